// The page of qzpc view, written for clouds loaded once beforehand: the time of writing it
// beyond the load, and its size against the samples it draws.
//
//   qzpc_view_bench CLOUD... [Google Benchmark options]
#include "LoadedFile.h"
#include "ViewPage.h"
#include "ViewPageTemplate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

void writePage(benchmark::State& state, const qzpc::LoadedFile* file) {
    const std::string out =
        (std::filesystem::temp_directory_path() / "qzpc-view-bench.html").string();
    qzpc::ViewPageSummary summary;
    for (auto _ : state)
        summary = qzpc::writeViewPage(*file, {}, out);
    // What the cloud adds to the built-in page, a drawn sample at a time.
    const double bytes = static_cast<double>(std::filesystem::file_size(out));
    const double script = static_cast<double>(qzpc::viewPageTemplate().size());
    state.counters["drawn"] = static_cast<double>(summary.drawn);
    state.counters["page_MB"] = bytes / 1e6;
    state.counters["bytes_per_drawn"] = (bytes - script) / static_cast<double>(summary.drawn);
    state.counters["values"] = file->cloud->valueCount;
    std::filesystem::remove(out);
}

} // namespace

int main(int argc, char** argv) {
    // The clouds: the arguments before the first option.
    std::vector<std::unique_ptr<qzpc::LoadedFile>> files;
    int first = 1;
    for (; first < argc && argv[first][0] != '-'; ++first) {
        files.push_back(std::make_unique<qzpc::LoadedFile>(qzpc::loadFile(argv[first])));
        if (!files.back()->cloud) {
            std::fprintf(stderr, "cannot load %s\n", argv[first]);
            return 1;
        }
        const std::string name =
            "view_page/" + std::filesystem::path(argv[first]).filename().string();
        benchmark::RegisterBenchmark(name.c_str(), writePage, files.back().get())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: qzpc_view_bench CLOUD... [benchmark options]\n");
        return 2;
    }
    argv[first - 1] = argv[0];
    int rest = argc - first + 1;
    benchmark::Initialize(&rest, argv + first - 1);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}

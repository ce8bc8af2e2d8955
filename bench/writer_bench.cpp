// The writer library's throughput: 10 M samples of 3 values written as a binary cloud, in arrays
// and one sample at a time, side by side with write() of the same number of bytes in 1 MiB
// pieces, without and with the fsync of the file and its folder that the writer's close makes:
// the synced one is what the writer cannot beat. Also, for scale, 1 M samples written as XML.
// The writer's runs report how far the process's resident memory rose above what it held before
// (peak_growth_MiB): the writer's buffer, however many samples.
// Files go to the folder given by QZ_BENCH_DIR (default: the system's temporary folder) and are
// removed after each iteration.
//
//   qz_writer_bench --benchmark_repetitions=3
#include "QZPointCloudWriter.h"

#include "common/PeakMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kSamples = 10'000'000;
constexpr std::size_t kXmlSamples = 1'000'000;
constexpr std::int32_t kValueCount = 3;
// The samples are handed over from one block of this many, again and again.
constexpr std::size_t kBlock = 65536;
// The binary file: a 176-byte header, 5 definitions of 40 bytes, records of 32 + 4 x 3 bytes.
constexpr std::uint64_t kFileBytes = 176 + 5 * 40 + kSamples * (32 + 4 * kValueCount);

struct Block {
    std::vector<float> positions, normals, values;
};

// A seeded spread of samples (no clock): positions in a 10-unit box, unit normals, values.
const Block& block() {
    static const Block b = [] {
        Block out;
        std::uint32_t state = 12345u;
        auto unit = [&] {
            state = state * 1664525u + 1013904223u;
            return float(state >> 8) * (1.0f / 16777216.0f);
        };
        for (std::size_t i = 0; i < kBlock; ++i) {
            for (int a = 0; a < 3; ++a)
                out.positions.push_back(10.0f * unit());
            out.normals.insert(out.normals.end(), {0.0f, 0.0f, 1.0f});
            for (int v = 0; v < kValueCount; ++v)
                out.values.push_back(unit());
        }
        return out;
    }();
    return b;
}

std::string benchPath(const char* name) {
    const char* dir = std::getenv("QZ_BENCH_DIR");
    const std::filesystem::path base =
        dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
    return (base / (std::string("qz_writer_bench_") + name)).string();
}

// Called before the first iteration: the peak from here on is the writer's.
std::uint64_t startPeak() {
    block();
    qztest::resetPeakResident();
    return qztest::residentBytes();
}

void reportPeak(benchmark::State& state, std::uint64_t before) {
    const std::uint64_t peak = qztest::peakResidentBytes();
    state.counters["peak_growth_MiB"] = double(peak > before ? peak - before : 0) / (1 << 20);
}

void writeCloud(benchmark::State& state, const std::string& path, std::size_t samples,
                bool oneByOne) {
    const Block& b = block();
    QZWriter* writer = QZWriterOpen(path.c_str(), kValueCount);
    std::size_t written = 0;
    while (written < samples && !QZWriterError(writer)) {
        const std::size_t n = std::min(kBlock, samples - written);
        if (oneByOne) {
            for (std::size_t i = 0; i < n; ++i)
                QZWriterAddSample(writer, &b.positions[3 * i], &b.normals[3 * i],
                                  &b.values[kValueCount * i]);
        } else {
            QZWriterAddSamples(writer, n, b.positions.data(), b.normals.data(), b.values.data());
        }
        written += n;
    }
    if (!QZWriterClose(writer)) state.SkipWithError(QZWriterError(writer));
    QZWriterDestroy(writer);
}

// Writes `samples` samples again and again into `name`, with arrays or one call per sample;
// `fileBytes`, where the file's size is known beforehand (binary), gives the rate in bytes.
void writeRepeatedly(benchmark::State& state, const char* name, std::size_t samples, bool oneByOne,
                     std::uint64_t fileBytes) {
    const std::string path = benchPath(name);
    const std::uint64_t before = startPeak();
    for (auto _ : state) {
        writeCloud(state, path, samples, oneByOne);
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    if (fileBytes > 0)
        state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileBytes));
    state.counters["samples/s"] =
        benchmark::Counter(double(samples), benchmark::Counter::kIsIterationInvariantRate);
    reportPeak(state, before);
}

void BM_WriterArrays(benchmark::State& state) {
    writeRepeatedly(state, "arrays.qzpc", kSamples, false, kFileBytes);
}

void BM_WriterOneByOne(benchmark::State& state) {
    writeRepeatedly(state, "single.qzpc", kSamples, true, kFileBytes);
}

// The same number of bytes through write() in 1 MiB pieces (the writer's buffer size), into a
// new file that is closed at the end; with `synced`, fsync'd before it is closed and its folder
// after, as the writer's is.
void plainWrite(benchmark::State& state, bool synced) {
    const std::string path = benchPath("plain.bin");
    std::vector<char> piece(std::size_t(1) << 20);
    std::memcpy(piece.data(), block().values.data(),
                std::min(piece.size(), 4 * block().values.size()));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        std::uint64_t left = kFileBytes;
        while (left > 0) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(left, piece.size()));
            if (::write(fd, piece.data(), n) != ssize_t(n)) {
                state.SkipWithError("write failed");
                break;
            }
            left -= n;
        }
        if (synced) ::fsync(fd);
        ::close(fd);
        if (synced) {
            const int folder = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY);
            ::fsync(folder);
            ::close(folder);
        }
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kFileBytes));
    state.counters["samples/s"] =
        benchmark::Counter(double(kSamples), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainWrite(benchmark::State& state) { plainWrite(state, false); }

void BM_PlainWriteSynced(benchmark::State& state) { plainWrite(state, true); }

void BM_WriterXml(benchmark::State& state) {
    writeRepeatedly(state, "arrays.xml", kXmlSamples, false, 0);
}

} // namespace

// Plain write() first, without and with the syncs the writer makes: the bound the writer is
// measured against.
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PlainWriteSynced)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriterArrays)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriterOneByOne)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_WriterXml)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();

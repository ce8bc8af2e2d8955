// The XML suite of the benchmark: loading XML clouds against libxml2's own streaming parse of
// the same file (`xmllint --stream --noout`, the floor), side by side in one run, with the peak
// memory of each load against the loaded cloud's own resident size, `qzpc check` on the same
// file, and, given a Windows load timer, the DLL's load under wine.
//
//   qz_xml_bench --data DIRECTORY [--sizes 100000,1000000] [--large] [--qzpc PATH]
//                [--windows-loader COMMAND] [--runs N]
//   qz_xml_bench --load FILE        (one load in this process: "load SECONDS PEAK RESIDENT",
//                                    kilobytes of peak growth and of resident growth)
//
// --large adds 10 000 000 samples (a file of about 2.7 GB). The clouds (three values a sample,
// seeded positions in the unit cube, bench/GeneratedClouds.h) are written once into DIRECTORY,
// as XML and as binary.
// Every figure is the best of N runs (default 5; at most 3 at the largest size), the runs of
// the programs taking turns.
#include "ExternalLoad.h"
#include "GeneratedClouds.h"

#include "QZPointCloudLib.h"

#include "common/PeakMemory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && status.st_size > 0;
}

double fileMegabytes(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? double(status.st_size) / 1e6 : 0.0;
}

// What one run of a program took: its time, its peak resident size (whole process), and what
// it printed.
struct Run {
    double seconds = 0;
    double peakMegabytes = 0;
    std::string output;
    bool ok = false;
};

Run runProgram(const std::vector<std::string>& arguments) {
    int pipeEnds[2];
    Run run;
    if (::pipe(pipeEnds) != 0) return run;
    const double start = now();
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], 1);
        const int null = ::open("/dev/null", 1);
        if (null >= 0) ::dup2(null, 2);
        ::close(pipeEnds[0]);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    run.seconds = now() - start;
    run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The child's side of a load.
int measureLoad(const char* path) {
    qztest::resetPeakResident();
    const std::uint64_t before = qztest::residentBytes();
    std::FILE* log = std::freopen("/dev/null", "w", stdout) ? stdout : nullptr;
    (void)log;
    const double start = now();
    QZCloud* cloud = QZCreateCloud(path);
    const double seconds = now() - start;
    const std::uint64_t peak = qztest::peakResidentBytes();
    const std::uint64_t resident = qztest::residentBytes();
    if (!cloud) return 1;
    std::fprintf(stderr, "load %.6f %llu %llu\n", seconds,
                 static_cast<unsigned long long>((peak - before) / 1024),
                 static_cast<unsigned long long>((resident - before) / 1024));
    QZDestroyCloud(cloud);
    return 0;
}

struct LoadFigures {
    double seconds = 1e30;
    double peakMegabytes = 0;
    double residentMegabytes = 0;
    bool ok = false;
};

// A load in a fresh process of this program; the best time of the runs, the peak of that run.
void loadOnce(const std::string& self, const std::string& path, LoadFigures& best) {
    // The child writes its figures on standard error; swap them onto the pipe.
    const Run run =
        runProgram({"/bin/sh", "-c", "'" + self + "' --load '" + path + "' 2>&1 >/dev/null"});
    double seconds = 0;
    unsigned long long peak = 0, resident = 0;
    if (!run.ok ||
        std::sscanf(run.output.c_str(), "load %lf %llu %llu", &seconds, &peak, &resident) != 3)
        return;
    best.ok = true;
    if (seconds < best.seconds) {
        best.seconds = seconds;
        best.peakMegabytes = double(peak) / 1024.0;
        best.residentMegabytes = double(resident) / 1024.0;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return measureLoad(argv[2]);

    std::string data, qzpc, windows;
    std::vector<std::uint32_t> sizes = {100000, 1000000};
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--data" && i + 1 < argc) {
            data = argv[++i];
        } else if (a == "--sizes" && i + 1 < argc) {
            sizes.clear();
            for (const char* p = argv[++i]; *p;) {
                sizes.push_back(
                    static_cast<std::uint32_t>(std::strtoul(p, const_cast<char**>(&p), 10)));
                if (*p == ',') ++p;
            }
        } else if (a == "--large") {
            sizes.push_back(10000000);
        } else if (a == "--qzpc" && i + 1 < argc) {
            qzpc = argv[++i];
        } else if (a == "--windows-loader" && i + 1 < argc) {
            windows = argv[++i];
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: qz_xml_bench --data DIRECTORY [--sizes N,N] [--large] "
                                 "[--qzpc PATH] [--windows-loader COMMAND] [--runs N]\n");
            return 2;
        }
    }
    if (data.empty()) return 2;
    const std::string self = argv[0];

    std::printf(
        "| samples | XML MB | floor s | load s | load / floor | us per sample | peak growth MB "
        "| cloud resident MB | peak - cloud MB | binary load s | check s | check / floor "
        "| check peak MB | Windows DLL s "
        "|\n|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    double perSampleAtMillion = 0, perSampleAtLargest = 0;
    for (const std::uint32_t size : sizes) {
        const std::string xml = data + "/xml-" + std::to_string(size) + ".xml";
        const std::string binary = data + "/xml-" + std::to_string(size) + ".qzpc";
        if ((!exists(xml) && !qzbench::writeCubeCloud(xml, size)) ||
            (!exists(binary) && !qzbench::writeCubeCloud(binary, size)))
            return 1;

        // The programs take turns, run after run.
        const int n = size >= 10000000 ? std::min(runs, 3) : runs;
        double floor = 1e30, check = 1e30, checkPeak = 0, dll = 0;
        LoadFigures load, binaryLoad;
        for (int r = 0; r < n; ++r) {
            const Run lint = runProgram({"xmllint", "--stream", "--noout", xml});
            if (lint.ok) floor = std::min(floor, lint.seconds);
            loadOnce(self, xml, load);
            loadOnce(self, binary, binaryLoad);
            if (!qzpc.empty()) {
                const Run checked = runProgram({qzpc, "check", xml});
                if (checked.seconds < check) {
                    check = checked.seconds;
                    checkPeak = checked.peakMegabytes;
                }
            }
        }
        if (!windows.empty()) {
            const qzbench::ExternalLoad timed = qzbench::timeExternalLoad(windows, xml, 1);
            if (timed.measured) dll = timed.bestSeconds;
        }
        const double perSample = load.ok ? 1e6 * load.seconds / size : 0;
        if (size == 1000000) perSampleAtMillion = perSample;
        perSampleAtLargest = perSample;
        auto figure = [](double v, const char* format) {
            char text[64];
            std::snprintf(text, sizeof text, format, v);
            return std::string(text);
        };
        std::printf("| %u | %.0f | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                    size, fileMegabytes(xml), figure(floor, "%.2f").c_str(),
                    load.ok ? figure(load.seconds, "%.2f").c_str() : "fails",
                    figure(load.seconds / floor, "%.2f").c_str(), figure(perSample, "%.2f").c_str(),
                    figure(load.peakMegabytes, "%.0f").c_str(),
                    figure(load.residentMegabytes, "%.0f").c_str(),
                    figure(load.peakMegabytes - load.residentMegabytes, "%.1f").c_str(),
                    figure(binaryLoad.seconds, "%.2f").c_str(),
                    qzpc.empty() ? "-" : figure(check, "%.2f").c_str(),
                    qzpc.empty() ? "-" : figure(check / floor, "%.2f").c_str(),
                    qzpc.empty() ? "-" : figure(checkPeak, "%.0f").c_str(),
                    windows.empty() ? "-" : (dll > 0 ? figure(dll, "%.2f").c_str() : "fails"));
        std::fflush(stdout);
    }
    if (perSampleAtMillion > 0 && sizes.back() > 1000000)
        std::printf("\nper-sample load time at %u samples / at 1 000 000: %.2f\n", sizes.back(),
                    perSampleAtLargest / perSampleAtMillion);
    return 0;
}

// Times QZCreateCloud on one file through the public interface alone, so that the same program
// measures the Linux library and, built for Windows and run under wine, the DLL.
//
//   qz_load_time FILE [COUNT]
//
// Loads FILE COUNT times (default 3), destroying each cloud before the next load, and prints
// "load_seconds BEST MEDIAN" on standard error (standard output carries the library's log).
#include "QZPointCloudLib.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: qz_load_time FILE [COUNT]\n");
        return 2;
    }
    const int count = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        QZCloud* cloud = QZCreateCloud(argv[1]);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
        if (!cloud) {
            std::fprintf(stderr, "cannot load %s\n", argv[1]);
            return 1;
        }
        QZDestroyCloud(cloud);
        times.push_back(spent.count());
    }
    std::sort(times.begin(), times.end());
    std::fprintf(stderr, "load_seconds %.6f %.6f\n", times.front(), times[times.size() / 2]);
    return 0;
}

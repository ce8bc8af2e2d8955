#pragma once

// The body shared by the two allocation-failure targets: the input becomes a cloud file on
// disk and is loaded twice through QZCreateCloud, first to count the allocations of the load,
// then with the k-th of them failing, k taken from the input. That load must fail cleanly: a
// null cloud and the line "Out of memory while loading file %s" on standard output; the
// sanitizers see to it that nothing leaks.

#include "FileFuzzTarget.h"
#include "common/FailingAllocation.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qzfuzz {

using qztest::allocationFailed;
using qztest::armAllocationFailure;
using qztest::disarmAllocationFailure;

// FNV-1a over the input: which allocation fails moves with every byte of it.
inline std::uint64_t inputHash(const std::uint8_t* data, std::size_t size) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Runs `load` with standard output going to `file`; returns what it wrote.
template <typename Load> std::string capturedOutput(const std::string& file, Load&& load) {
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || fd < 0 || dup2(fd, 1) < 0) std::abort();
    load();
    std::fflush(stdout);
    if (dup2(saved, 1) < 0) std::abort();
    close(saved);
    std::string text;
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

inline int runOutOfMemoryInput(const std::uint8_t* data, std::size_t size, const char* extension) {
    const std::string path = writeCloudInput(data, size, extension);
    const std::string output = scratchDirectory() + "/output.txt";

    // The allocations of a whole load.
    armAllocationFailure(0);
    QZCloud* cloud = QZCreateCloud(path.c_str());
    const std::uint64_t allocations = disarmAllocationFailure();
    QZDestroyCloud(cloud);
    if (allocations == 0) return 0;

    // The same load with one of them failing.
    const std::uint64_t k = 1 + inputHash(data, size) % allocations;
    const std::string text = capturedOutput(output, [&] {
        armAllocationFailure(k);
        cloud = QZCreateCloud(path.c_str());
        disarmAllocationFailure();
    });
    // A second load may need fewer allocations (a slab or a buffer made by the first one
    // serves it too); when the k-th never came, it was an ordinary load.
    if (!allocationFailed()) {
        QZDestroyCloud(cloud);
        return 0;
    }
    const std::string line = "[ERROR]    Out of memory while loading file " + path + "\n";
    if (cloud || text.find(line) == std::string::npos) {
        std::fprintf(stderr, "allocation %llu of %llu failed, but the load %s; it wrote:\n%s\n",
                     static_cast<unsigned long long>(k),
                     static_cast<unsigned long long>(allocations),
                     cloud ? "returned a cloud" : "did not report it", text.c_str());
        std::abort();
    }
    return 0;
}

} // namespace qzfuzz

#pragma once

// The body shared by the two file targets: the input becomes a cloud file on disk, is loaded
// through QZCreateCloud like a host would, answers a few lookups and is destroyed.

#include "QZPointCloudLib.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace qzfuzz {

// The host-side limit on a result buffer; a cloud whose values are longer is loaded and
// destroyed without lookups.
constexpr std::int32_t kMaxResultFloats = 1 << 20;

// A directory of this process's own, removed at exit. The name is never freed, so that the
// exit handler can still use it.
inline const std::string& scratchDirectory() {
    static const std::string* const directory = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qzpc-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(*directory, ignored);
        });
        return new std::string(pattern);
    }();
    return *directory;
}

inline void writeInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

// Lookups around the origin and the unit cube, with radii from nothing to everything; every
// result must stay in its buffer and the nearest lookup must leave the buffer alone when it
// finds nothing.
inline void lookUp(QZCloud* cloud) {
    const std::int32_t n = QZGetPointValueSize(cloud);
    if (!QZIsValidCloud(cloud) || n <= 0) {
        std::fprintf(stderr, "a loaded cloud is not valid or has value size %d\n", n);
        std::abort();
    }
    if (n > kMaxResultFloats) return;
    std::vector<float> result(static_cast<std::size_t>(n));
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const QZVec3 positions[] = {{0, 0, 0}, {0.5f, 0.5f, 0.5f}, {1, 1, 1}, {-1, 2, 0.25f}};
    const QZVec3 up = {0, 0, 1};
    const float radii[] = {0.0f, 1e-3f, 0.3f, 2.0f, 1e30f, inf, nan, -1.0f};
    for (const QZVec3& at : positions) {
        for (float radius : radii) {
            const float marker = -12345.0f;
            std::fill(result.begin(), result.end(), marker);
            const bool found = QZGetNearestPointValue(cloud, &at, &up, 2.5f, radius, result.data());
            if (!found && result[0] != marker) {
                std::fprintf(stderr, "a nearest lookup that found nothing wrote its result\n");
                std::abort();
            }
            QZGetFilteredPointValue(cloud, &at, &up, 2.5f, radius, 1.0f, result.data());
        }
    }
}

// Writes the input as the cloud file, and for XML its second document: an XML input splits at
// its first NUL byte (which no XML document holds) into the cloud file and the document that
// it may include, written as "part.xml" and "part.txt" beside it, so that the fuzzer reaches
// XInclude. Returns the cloud file's path.
inline std::string writeCloudInput(const std::uint8_t* data, std::size_t size,
                                   const char* extension) {
    const std::string path = scratchDirectory() + "/input" + extension;
    std::size_t cloudSize = size;
    if (std::string(extension) == ".xml") {
        const std::uint8_t* end = data + size;
        const std::uint8_t* split = std::find(data, end, std::uint8_t(0));
        cloudSize = static_cast<std::size_t>(split - data);
        const std::uint8_t* part = split == end ? end : split + 1;
        const std::size_t partSize = static_cast<std::size_t>(end - part);
        writeInput(scratchDirectory() + "/part.xml", part, partSize);
        writeInput(scratchDirectory() + "/part.txt", part, partSize);
    }
    writeInput(path, data, cloudSize);
    return path;
}

inline int runFileInput(const std::uint8_t* data, std::size_t size, const char* extension) {
    const std::string path = writeCloudInput(data, size, extension);
    QZCloud* cloud = QZCreateCloud(path.c_str());
    if (cloud) lookUp(cloud);
    QZDestroyCloud(cloud);
    return 0;
}

} // namespace qzfuzz

#pragma once

// A disk that a FileResource reads in tests: the bytes of a file in memory.

#include "io/ByteSource.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace qztest {

// The bytes of a file, delivered in pieces of at most `piece` bytes (as a network file system
// may), with every read from `failAt` on failing (a `failAt` past the end: none fails). Counts
// the reads asked for, and those after the first failure.
class FailingDisk final : public qz::ByteSource {
public:
    struct Counts {
        int reads = 0;
        int readsAfterFailure = 0;
    };

    FailingDisk(std::vector<std::uint8_t> bytes, std::size_t failAt, std::size_t piece,
                Counts& counts)
        : bytes(std::move(bytes)), failAt(failAt), piece(piece), counts(counts) {}

    std::int64_t read(void* buffer, std::size_t n) override {
        ++counts.reads;
        if (failed) ++counts.readsAfterFailure;
        if (failed || at >= failAt) {
            failed = true;
            return -1;
        }
        const std::size_t k = std::min({n, piece, failAt - at, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, k);
        at += k;
        return static_cast<std::int64_t>(k);
    }
    bool seekTo(std::uint64_t offset) override {
        at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes.size()));
        return true;
    }
    std::uint64_t size() override { return bytes.size(); }

private:
    std::vector<std::uint8_t> bytes;
    std::size_t failAt;
    std::size_t piece;
    Counts& counts;
    std::size_t at = 0;
    bool failed = false;
};

} // namespace qztest

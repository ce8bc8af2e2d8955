#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qzpc {

// The scalar properties of the vertices, one row of them per vertex, each value in its
// declared type and the machine's byte order. The rows are kept in blocks of about 64 KiB, each
// allocated no larger than the rest of the file could fill, so that what is allocated follows
// what the body delivers.
class PlyRows {
public:
    explicit PlyRows(std::size_t rowBytes)
        : rowBytes_(rowBytes), blockRows_(rowBytes < kBlockBytes ? kBlockBytes / rowBytes : 1) {}

    // A new row at the end, to be filled by the caller; `possible` is the most rows, this one
    // included, that the rest of the file can deliver.
    unsigned char* append(std::uint64_t possible);

    const unsigned char* row(std::size_t i) const {
        return blocks_[i / blockRows_].get() + (i % blockRows_) * rowBytes_;
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    std::size_t rowBytes_;
    std::size_t blockRows_;
    std::size_t capacity_ = 0; // rows of the last block
    std::size_t size_ = 0;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_;
};

} // namespace qzpc

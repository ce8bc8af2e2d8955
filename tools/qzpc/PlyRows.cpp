#include "PlyRows.h"

#include <cstring>

namespace qzpc {

unsigned char* PlyRows::append(std::uint64_t possible) {
    const std::size_t inBlock = size_ % blockRows_;
    if (inBlock == 0 || inBlock == capacity_) {
        // A new block, or the last one made larger should the rows outgrow it (which only a
        // file that grows while it is read can make them do).
        const std::uint64_t wanted = inBlock + (possible > 0 ? possible : 1);
        const std::size_t rows = wanted < blockRows_ ? std::size_t(wanted) : blockRows_;
        std::unique_ptr<unsigned char[]> block(new unsigned char[rows * rowBytes_]);
        if (inBlock == 0) {
            blocks_.push_back(std::move(block));
        } else {
            std::memcpy(block.get(), blocks_.back().get(), inBlock * rowBytes_);
            blocks_.back() = std::move(block);
        }
        capacity_ = rows;
    }
    ++size_;
    return blocks_.back().get() + inBlock * rowBytes_;
}

} // namespace qzpc

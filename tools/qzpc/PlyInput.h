#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qzpc {

// A PLY file that cannot be read, with the reason and where it was found.
class PlyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A PLY file read front to back through a buffer of fixed size, with the count of bytes still
// to come, against which every count the header announces is measured. Read errors throw
// PlyError.
class PlyInput {
public:
    // Opens a regular file; throws PlyError ("cannot open PATH") for anything else.
    explicit PlyInput(const std::string& path);
    ~PlyInput();
    PlyInput(const PlyInput&) = delete;
    PlyInput& operator=(const PlyInput&) = delete;

    const std::string& path() const { return path_; }
    std::uint64_t offset() const { return consumed_ + std::uint64_t(at_ - buffer_); }
    std::uint64_t remaining() const { return size_ > offset() ? size_ - offset() : 0; }

    // The next byte, or -1 at the end of the file.
    int get() {
        if (at_ == end_ && !refill(1)) return -1;
        return *at_++;
    }

    // The next `n` bytes (at most kMaxTake), or null when the file ends first.
    static constexpr std::size_t kMaxTake = 8;
    const unsigned char* take(std::size_t n) {
        if (std::size_t(end_ - at_) < n && !refill(n)) return nullptr;
        const unsigned char* bytes = at_;
        at_ += n;
        return bytes;
    }

    // Passes over `n` bytes; false when the file ends first.
    bool skip(std::uint64_t n);

    // Reads `n` bytes into `out`; false when the file ends first.
    bool read(char* out, std::size_t n);

    // Back to the first byte of the file.
    void rewind();

private:
    // Keeps the bytes not read yet and reads more, until at least `n` are there or the file
    // ends; false when fewer than `n` remain.
    bool refill(std::size_t n);

    static constexpr std::size_t kBufferBytes = 64 * 1024;

    std::string path_;
    std::FILE* file_ = nullptr;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0; // bytes of the file before the buffer's start
    unsigned char buffer_[kBufferBytes];
    unsigned char* at_ = buffer_;
    unsigned char* end_ = buffer_;
};

// `text` for a message: at most 40 bytes of it (then "..."), bytes that are not printable
// ASCII written as \xHH; plyQuoted() puts it between double quotes.
std::string plyExcerpt(std::string_view text);
inline std::string plyQuoted(std::string_view text) { return "\"" + plyExcerpt(text) + "\""; }

} // namespace qzpc

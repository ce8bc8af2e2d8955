/*
 * Serves a file's bytes from a fixed buffer, where at_ to end_ is the window of bytes read but not
 * yet handed out. Callers take from that window and reach refill() only when it is too short;
 * skip() and read() work through it in steps, so their lengths may exceed the buffer. The file
 * offset is consumed_ plus the place of at_ in the buffer, so the two must change together.
 */
#include "PlyInput.h"

#include "PrintableText.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace qzpc {

PlyInput::PlyInput(const std::string& path) : path_(path) {
    // Only a regular file: opening a FIFO or a device could block or never end.
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) throw PlyError("cannot open " + path);
    if (!std::filesystem::is_regular_file(status))
        throw PlyError("cannot open " + path + ": not a regular file");
    size_ = std::filesystem::file_size(path, error);
    if (error) throw PlyError("cannot open " + path);
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw PlyError("cannot open " + path);
}

// A constructor that throws runs no destructor, so file_ is never null here.
PlyInput::~PlyInput() { std::fclose(file_); }

bool PlyInput::refill(std::size_t n) {
    // The unread bytes to the front, then as many more as the buffer takes.
    const std::size_t kept = std::size_t(end_ - at_);
    consumed_ += std::uint64_t(at_ - buffer_);
    // The kept bytes can overlap their new place, which memcpy does not allow.
    std::memmove(buffer_, at_, kept);
    at_ = buffer_;
    end_ = buffer_ + kept;
    // `n` must not exceed the buffer: once it is full, fread is asked for 0 bytes, and its 0 would
    // pass for the end of the file.
    while (std::size_t(end_ - at_) < n) {
        const std::size_t got =
            std::fread(end_, 1, std::size_t(buffer_ + kBufferBytes - end_), file_);
        if (got == 0) {
            if (std::ferror(file_)) throw PlyError(path_ + ": read error");
            return false;
        }
        end_ += got;
    }
    return true;
}

bool PlyInput::skip(std::uint64_t n) {
    while (n > 0) {
        if (at_ == end_ && !refill(1)) return false;
        const std::size_t step =
            n < std::uint64_t(end_ - at_) ? std::size_t(n) : std::size_t(end_ - at_);
        at_ += step;
        n -= step;
    }
    return true;
}

bool PlyInput::read(char* out, std::size_t n) {
    while (n > 0) {
        if (at_ == end_ && !refill(1)) return false;
        const std::size_t step = n < std::size_t(end_ - at_) ? n : std::size_t(end_ - at_);
        std::memcpy(out, at_, step);
        out += step;
        at_ += step;
        n -= step;
    }
    return true;
}

void PlyInput::rewind() {
    // This also clears the stream's end-of-file mark, so reading works again after the end was
    // met.
    std::rewind(file_);
    consumed_ = 0;
    at_ = end_ = buffer_;
}

std::string plyExcerpt(std::string_view text) {
    constexpr std::size_t kMaxBytes = 40;
    std::string shown;
    for (std::size_t i = 0; i < text.size() && i < kMaxBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f)
            shown += char(c);
        else
            appendEscapedByte(shown, c);
    }
    // The limit counts bytes of `text`, not characters shown: 40 escaped bytes give 160 characters
    // and the dots.
    if (text.size() > kMaxBytes) shown += "...";
    return shown;
}

} // namespace qzpc

#include "io/FileResource.h"

#include "io/RegularFile.h"
#include "support/MessageLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qz {

namespace {

// A 4-byte value in file order (least significant byte first), whatever the host's order.
void encodeLittle(std::uint32_t bits, unsigned char* bytes) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::uint32_t decodeLittle(const unsigned char* bytes) {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return bits;
}

} // namespace

FileResource::FileResource(const std::string& filePath, std::int32_t openMode)
    : mode(openMode), path(filePath) {
    if (mode == 1) {
        stream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!stream.is_open())
            logMessage(Debug, kLogCategory, "FileResource: Could not open file %s", path.c_str());
        return;
    }
    auto file = std::make_unique<RegularFile>();
    if (!file->open(path)) {
        logMessage(Debug, kLogCategory, "FileResource: Could not open file %s", path.c_str());
        return;
    }
    fileSize = file->size();
    source = std::move(file);
}

FileResource::FileResource(const std::string& filePath, std::unique_ptr<ByteSource> bytes)
    : mode(0), path(filePath), source(std::move(bytes)) {
    if (source) fileSize = source->size();
}

FileResource::~FileResource() {
    if (stream.is_open()) stream.close();
}

bool FileResource::isOpen() const { return mode == 1 ? stream.is_open() : source != nullptr; }

bool FileResource::refill() {
    constexpr std::size_t kBlock = std::size_t(1) << 16;
    if (!source) return false;
    if (block.empty()) block.resize(kBlock);
    blockStart += blockEnd;
    blockEnd = 0;
    cursor = 0;
    // A failed read delivers nothing, like the end of the file, and is noted.
    errno = 0;
    const std::int64_t got = source->read(block.data(), kBlock);
    if (got < 0 && !readFailed_) {
        readFailed_ = true;
        readError_ = errno ? std::strerror(errno) : "the read failed";
    }
    blockEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return blockEnd > 0;
}

std::size_t FileResource::fetch(unsigned char* out, std::size_t n) {
    // A stream opened for writing reads (and fails) on its own.
    if (mode == 1) {
        stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<std::size_t>(stream.gcount());
    }
    if (failed) return 0;
    std::size_t copied = 0;
    while (copied < n) {
        if (cursor == blockEnd && !refill()) {
            endOfFile = true;
            failed = true;
            break;
        }
        const std::size_t k = std::min(blockEnd - cursor, n - copied);
        std::memcpy(out + copied, block.data() + cursor, k);
        cursor += k;
        copied += k;
    }
    return copied;
}

std::uint32_t FileResource::read(void* buffer, std::uint32_t n) {
    fetch(static_cast<unsigned char*>(buffer), n);
    return n;
}

std::uint64_t FileResource::readFloats(float* buffer, std::uint32_t count) {
    // All of them at hand in the buffer: decode them where they are.
    if (mode != 1 && !failed && (blockEnd - cursor) / 4 >= count) {
        const unsigned char* from = block.data() + cursor;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t bits = decodeLittle(from + 4 * i);
            if (swapBytes) reverseBytes(&bits, 4);
            std::memcpy(buffer + i, &bits, 4);
        }
        cursor += 4 * std::size_t(count);
        return 4ull * count;
    }
    constexpr std::uint32_t kChunk = 1024;
    unsigned char bytes[4 * kChunk];
    for (std::uint32_t done = 0; done < count && !(mode == 1 ? stream.fail() : failed);) {
        const std::uint32_t k = std::min(kChunk, count - done);
        float* out = buffer + done;
        // Lay the current floats out in file order, so that bytes the file does not deliver
        // keep their old values.
        for (std::uint32_t i = 0; i < k; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, out + i, 4);
            encodeLittle(bits, bytes + 4 * i);
        }
        fetch(bytes, 4 * std::size_t(k));
        for (std::uint32_t i = 0; i < k; ++i) {
            std::uint32_t bits = decodeLittle(bytes + 4 * i);
            if (swapBytes) reverseBytes(&bits, 4);
            std::memcpy(out + i, &bits, 4);
        }
        done += k;
    }
    return 4ull * count;
}

std::uint32_t FileResource::readValue(void* value, std::uint32_t n) {
    if (n != 4) {
        read(value, n);
        if (swapBytes) reverseBytes(value, n);
        return n;
    }
    // Four bytes at hand in the buffer: decode them where they are.
    if (mode != 1 && !failed && blockEnd - cursor >= 4) {
        std::uint32_t bits = decodeLittle(block.data() + cursor);
        cursor += 4;
        if (swapBytes) reverseBytes(&bits, 4);
        std::memcpy(value, &bits, 4);
        return 4;
    }
    // The same in-place merge as readFloats, for one value.
    std::uint32_t bits;
    std::memcpy(&bits, value, 4);
    unsigned char bytes[4];
    encodeLittle(bits, bytes);
    fetch(bytes, 4);
    bits = decodeLittle(bytes);
    if (swapBytes) reverseBytes(&bits, 4);
    std::memcpy(value, &bits, 4);
    return 4;
}

void FileResource::seek(std::int32_t offset, SeekOrigin origin) {
    if (mode == 1) {
        if (stream.fail()) return;
        std::ios_base::seekdir direction = std::ios::cur;
        if (origin == Begin) direction = std::ios::beg;
        if (origin == End) direction = std::ios::end;
        stream.seekp(offset, direction);
        return;
    }
    if (failed) return;

    // A move within the buffered block needs no call; any other goes to the file, and a move
    // that the file system refuses leaves the position and fails the stream.
    std::int64_t target;
    if (origin == End) {
        target = source ? static_cast<std::int64_t>(source->size()) + offset : -1;
        if (target < 0 || !source->seekTo(static_cast<std::uint64_t>(target))) {
            failed = true;
            return;
        }
    } else {
        const std::int64_t base = origin == Begin ? 0 : static_cast<std::int64_t>(position());
        target = base + offset;
        const std::int64_t start = static_cast<std::int64_t>(blockStart);
        if (target >= start && target <= start + static_cast<std::int64_t>(blockEnd)) {
            cursor = static_cast<std::size_t>(target - start);
            return;
        }
        if (target < 0 || !source || !source->seekTo(static_cast<std::uint64_t>(target))) {
            failed = true;
            return;
        }
    }
    blockStart = static_cast<std::uint64_t>(target);
    blockEnd = 0;
    cursor = 0;
}

bool FileResource::rewind() {
    if (mode == 1 || !source) return false;
    // The file's first block, when the buffer holds it, is read again from there; the file
    // stands at its end, where the next block begins.
    if (blockStart != 0 || blockEnd == 0) {
        if (!source->seekTo(0)) return false;
        blockStart = 0;
        blockEnd = 0;
    }
    cursor = 0;
    endOfFile = false;
    failed = false;
    return true;
}

std::uint64_t FileResource::remaining() {
    if (mode == 1 || failed || endOfFile) return 0;
    const std::uint64_t at = position();
    return at < fileSize ? fileSize - at : 0;
}

void FileResource::reverseBytes(void* buffer, std::uint32_t length) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    std::reverse(bytes, bytes + length);
}

} // namespace qz

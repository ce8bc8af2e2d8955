#include "io/FileResource.h"

#include "support/MessageLog.h"

#include <algorithm>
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
    const std::ios_base::openmode how = mode == 1
                                            ? std::ios::out | std::ios::trunc | std::ios::binary
                                            : std::ios::in | std::ios::binary;
    stream.open(path, how);
    if (!stream.is_open()) {
        logMessage(Debug, kLogCategory, "FileResource: Could not open file %s", path.c_str());
        return;
    }
    if (mode == 1) return;

    // Note the file's size, then go back to its start; a stream that cannot seek stays usable.
    stream.seekg(0, std::ios::end);
    const std::streamoff end = stream.tellg();
    if (end > 0) fileSize = static_cast<std::uint64_t>(end);
    stream.clear();
    stream.seekg(0, std::ios::beg);
    stream.clear();
}

FileResource::~FileResource() {
    if (stream.is_open()) stream.close();
}

bool FileResource::isOpen() const { return stream.is_open(); }

std::uint32_t FileResource::read(void* buffer, std::uint32_t n) {
    stream.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
    return n;
}

std::uint64_t FileResource::readFloats(float* buffer, std::uint32_t count) {
    constexpr std::uint32_t kChunk = 1024;
    unsigned char bytes[4 * kChunk];
    for (std::uint32_t done = 0; done < count && !stream.fail();) {
        const std::uint32_t k = std::min(kChunk, count - done);
        float* out = buffer + done;
        // Lay the current floats out in file order, so that bytes the file does not deliver
        // keep their old values.
        for (std::uint32_t i = 0; i < k; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, out + i, 4);
            encodeLittle(bits, bytes + 4 * i);
        }
        stream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(4 * k));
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
    // The same in-place merge as readFloats, for one value.
    std::uint32_t bits;
    std::memcpy(&bits, value, 4);
    unsigned char bytes[4];
    encodeLittle(bits, bytes);
    read(bytes, 4);
    bits = decodeLittle(bytes);
    if (swapBytes) reverseBytes(&bits, 4);
    std::memcpy(value, &bits, 4);
    return 4;
}

void FileResource::seek(std::int32_t offset, SeekOrigin origin) {
    if (stream.fail()) return;
    std::ios_base::seekdir direction = std::ios::cur;
    if (origin == Begin) direction = std::ios::beg;
    if (origin == End) direction = std::ios::end;
    if (mode == 1)
        stream.seekp(offset, direction);
    else
        stream.seekg(offset, direction);
}

bool FileResource::atEnd() const { return stream.eof(); }

std::uint64_t FileResource::remaining() {
    // tellg on a stream at its end would fail it: such a stream has nothing left anyway.
    if (mode == 1 || stream.fail() || stream.eof()) return 0;
    const std::streamoff position = stream.tellg();
    if (position < 0) return 0;
    const std::uint64_t at = static_cast<std::uint64_t>(position);
    return at < fileSize ? fileSize - at : 0;
}

void FileResource::reverseBytes(void* buffer, std::uint32_t length) {
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    std::reverse(bytes, bytes + length);
}

} // namespace qz

#pragma once

#include "io/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace qz {

enum SeekOrigin { Begin = 0, Current = 1, End = 2 };

// A binary file on one path, read as little-endian. Reading goes through a buffer of its own,
// refilled in large blocks from a regular file, with the states of a file stream kept
// alongside: a short read keeps what it found and sets the end-of-file and failed states, a
// failed state stops all reading and moving. A read that fails (a failing disk, a network file
// system) ends the file there, as its end would, and is kept for readFailed.
class FileResource {
public:
    // Mode 1 opens for writing (creating or truncating), anything else for reading, and then
    // only a regular file: a path that names a directory, a FIFO, a socket or a device is not
    // opened (nor waited on). A file that does not open is logged at Debug level; the object
    // stays usable and isOpen says false. The readers open every file in mode 0; mode 1 is for
    // code that writes through the same wrapper (the writer library stages its files instead).
    FileResource(const std::string& path, std::int32_t mode);
    // Reads the bytes of `source` as the file at `path` (tests stand in a failing disk this way).
    FileResource(const std::string& path, std::unique_ptr<ByteSource> source);
    ~FileResource();
    FileResource(const FileResource&) = delete;
    FileResource& operator=(const FileResource&) = delete;

    bool isOpen() const;

    // Plain read of n bytes. A short read keeps the bytes that were there, leaves the rest of
    // the buffer unchanged and sets the end-of-file and failed state; a failed stream stores
    // nothing. Returns n, the nominal size.
    std::uint32_t read(void* buffer, std::uint32_t n);
    // Reads `count` floats; returns 4 x count, the nominal size (64 bits wide, so that it never
    // wraps around).
    std::uint64_t readFloats(float* buffer, std::uint32_t count);
    // A 4-byte number (or, for n = 1, one byte), reversed when swapBytes is set.
    std::uint32_t readValue(void* value, std::uint32_t n);

    // The next n bytes when the read buffer holds them all, without moving on (null otherwise,
    // and always in mode 1 or on a failed stream): for readers that decode a whole record at
    // once. skip(n) then moves on past them.
    const unsigned char* peek(std::size_t n) const {
        return mode != 1 && !failed && blockEnd - cursor >= n ? block.data() + cursor : nullptr;
    }
    void skip(std::size_t n) { cursor += n; }
    // The 4-byte number at `bytes` (file order), reversed when swapBytes is set.
    std::uint32_t valueAt(const unsigned char* bytes) const {
        std::uint32_t bits =
            static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
        if (swapBytes) reverseBytes(&bits, 4);
        return bits;
    }

    // Moves the read (or, in mode 1, write) position; does nothing on a failed stream.
    void seek(std::int32_t offset, SeekOrigin origin);
    bool atEnd() const { return mode == 1 ? stream.eof() : endOfFile; }

    // Back to the start of the file, every state cleared; false when the file cannot move there.
    // A first block still in the buffer is kept, not read again.
    bool rewind();
    // Whether a read failed for another reason than the end of the file, and why.
    bool readFailed() const { return readFailed_; }
    const std::string& readError() const { return readError_; }

    // Bytes from the current position to the end of the file (0 on a failed stream).
    std::uint64_t remaining();

    static void reverseBytes(void* buffer, std::uint32_t length);

    // False once the file is open and set by nothing in the library: files are little-endian.
    // Code that reads a byte-swapped file through this wrapper may set it.
    bool swapBytes = false;
    std::int32_t mode;
    std::string path;
    // The file in mode 1; reading takes its bytes from `source`.
    std::fstream stream;

private:
    // Copies up to n bytes from the current position; fewer only at the end of the file, which
    // then sets the end-of-file and failed states. A failed stream delivers nothing. Returns the
    // number of bytes delivered.
    std::size_t fetch(unsigned char* out, std::size_t n);
    // Reads the next block of the file into the buffer; false at the end of the file and when
    // the read fails.
    bool refill();
    std::uint64_t position() const { return blockStart + cursor; }

    // The file opened for reading; null when it did not open.
    std::unique_ptr<ByteSource> source;
    // Size of the file when it was opened for reading (0 when it could not be told).
    std::uint64_t fileSize = 0;
    // The buffered block of the file: offset of its first byte, bytes held, next byte to
    // deliver. The stream stands at blockStart + blockEnd.
    std::vector<unsigned char> block;
    std::uint64_t blockStart = 0;
    std::size_t blockEnd = 0;
    std::size_t cursor = 0;
    bool endOfFile = false;
    bool failed = false;
    bool readFailed_ = false;
    std::string readError_;
};

} // namespace qz

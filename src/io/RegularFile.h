#pragma once

#include "io/ByteSource.h"

#include <cstdint>
#include <string>

namespace qz {

// A regular file opened for reading. A path that names anything else (a directory, a FIFO, a
// socket, a character or block device, or a file of a pseudo file system such as procfs) is
// refused at once, and never opened in a way that can wait: its type is looked up before the
// open, the open itself does not wait (for the writer of a FIFO, say), and the type of what was
// opened is looked up again, so that a path changed in between is refused as well.
class RegularFile final : public ByteSource {
public:
    RegularFile() = default;
    ~RegularFile() override;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // False, with nothing open, when the path is missing, cannot be read or is not a regular
    // file.
    bool open(const std::string& path);
    bool isOpen() const { return native != kClosed; }
    void close();

    std::int64_t read(void* buffer, std::size_t n) override;
    bool seekTo(std::uint64_t offset) override;
    std::uint64_t size() override;

private:
    static constexpr std::intptr_t kClosed = -1;
    // The file descriptor, or on Windows the file handle.
    std::intptr_t native = kClosed;
};

enum class PathKind { Missing, Regular, Other };

// What a path names: nothing (or nothing that can be looked up), a regular file, or something
// else (a file of a pseudo file system among them). Told without opening anything in a way
// that can wait.
PathKind pathKind(const std::string& path);

// The name of the pseudo file system ("procfs", "sysfs", "debugfs", ...) that holds what the
// path names, or of an open descriptor, or null. The kernel makes such files up as they are
// read: their sizes say nothing and a read may wait for ever (/proc/kmsg). Null on Windows.
const char* pseudoFileSystem(const std::string& path);
const char* pseudoFileSystemOf(int descriptor);

} // namespace qz

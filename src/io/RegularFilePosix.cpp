// Large files on 32-bit systems too: 64-bit offsets for stat, open and lseek.
#define _FILE_OFFSET_BITS 64

#include "io/RegularFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qz {

RegularFile::~RegularFile() { close(); }

bool RegularFile::open(const std::string& path) {
    close();
    // The type first: nothing but a regular file is opened at all.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;

    // An open that does not wait, then the type of what it opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }

    // Reads of a regular file then block as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    native = fd;
    return true;
}

void RegularFile::close() {
    if (native == kClosed) return;
    ::close(static_cast<int>(native));
    native = kClosed;
}

std::int64_t RegularFile::read(void* buffer, std::size_t n) {
    if (native == kClosed) return -1;
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(native), buffer, n);
        if (got >= 0) return static_cast<std::int64_t>(got);
        if (errno != EINTR) return -1;
    }
}

bool RegularFile::seekTo(std::uint64_t offset) {
    if (native == kClosed || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return ::lseek(static_cast<int>(native), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::uint64_t RegularFile::size() {
    struct stat status {};
    if (native == kClosed || ::fstat(static_cast<int>(native), &status) != 0) return 0;
    return status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

PathKind pathKind(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return PathKind::Missing;
    return S_ISREG(status.st_mode) ? PathKind::Regular : PathKind::Other;
}

} // namespace qz

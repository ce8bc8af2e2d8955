/*
 * Carries out the steps of a staged write with POSIX calls that report failure through errno:
 * exclusive creation, flush to the disk, rename, and sync of the folder.
 */
#include "writer/platform/FileStaging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace qz::platform {

namespace {

std::string errnoText() { return std::generic_category().message(errno); }

} // namespace

// The new file gets the permissions every new file of the process gets (0666 less the umask),
// as if opened with fopen.
std::FILE* createNewFile(const std::string& path, std::string& why) {
    // O_EXCL makes an existing name an error instead of truncating that file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = errnoText();
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    // A failed fdopen leaves the descriptor open and an empty file behind; the reason is taken
    // first because close and unlink may change errno.
    if (!file) {
        why = errnoText();
        ::close(fd);
        ::unlink(path.c_str());
    }
    return file;
}

bool moveOnto(const std::string& from, const std::string& to, std::string& why) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = errnoText();
    return false;
}

bool syncFile(std::FILE* file, std::string& why) {
    // fsync covers what the kernel holds, so stdio's buffer has to be flushed before it.
    if (std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0) return true;
    why = errnoText();
    return false;
}

bool syncFolderOf(const std::string& path, std::string& why) {
    const std::string::size_type slash = path.find_last_of('/');
    // "out/a" gives "out", "a" gives ".", and "/a" gives "/", where substr would give an empty
    // path.
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = errnoText();
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!synced) why = errnoText();
    ::close(fd);
    return synced;
}

unsigned long processNumber() { return static_cast<unsigned long>(::getpid()); }

} // namespace qz::platform

// Large files on 32-bit systems too: 64-bit offsets for stat, open and lseek.
#define _FILE_OFFSET_BITS 64

#include "io/RegularFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace qz {

namespace {

#if defined(__linux__)
// The file systems whose files the kernel makes up as they are read: their sizes say nothing,
// and a read may wait for ever (/proc/kmsg).
struct PseudoFileSystem {
    unsigned long magic;
    const char* name;
};
constexpr PseudoFileSystem kPseudoFileSystems[] = {
    {PROC_SUPER_MAGIC, "procfs"},     {SYSFS_MAGIC, "sysfs"},
    {DEBUGFS_MAGIC, "debugfs"},       {TRACEFS_MAGIC, "tracefs"},
    {SECURITYFS_MAGIC, "securityfs"}, {SELINUX_MAGIC, "selinuxfs"},
    {SMACK_MAGIC, "smackfs"},         {PSTOREFS_MAGIC, "pstore"},
    {EFIVARFS_MAGIC, "efivarfs"},     {CGROUP_SUPER_MAGIC, "cgroup"},
    {CGROUP2_SUPER_MAGIC, "cgroup2"}, {BPF_FS_MAGIC, "bpf"},
    {BINFMTFS_MAGIC, "binfmt_misc"},  {NSFS_MAGIC, "nsfs"},
    {0x62656570, "configfs"},
};

const char* pseudoFileSystemNamed(const struct statfs& system) {
    for (const PseudoFileSystem& pseudo : kPseudoFileSystems)
        if (static_cast<unsigned long>(system.f_type) == pseudo.magic) return pseudo.name;
    return nullptr;
}
#endif

} // namespace

const char* pseudoFileSystem(const std::string& path) {
#if defined(__linux__)
    struct statfs system {};
    if (::statfs(path.c_str(), &system) == 0) return pseudoFileSystemNamed(system);
#else
    (void)path;
#endif
    return nullptr;
}

const char* pseudoFileSystemOf(int descriptor) {
#if defined(__linux__)
    struct statfs system {};
    if (::fstatfs(descriptor, &system) == 0) return pseudoFileSystemNamed(system);
#else
    (void)descriptor;
#endif
    return nullptr;
}

RegularFile::~RegularFile() { close(); }

bool RegularFile::open(const std::string& path) {
    close();
    // The type first: nothing but a regular file of a file system that stores files is opened
    // at all.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || pseudoFileSystem(path))
        return false;

    // An open that does not wait, then the type of what it opened.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || pseudoFileSystemOf(fd)) {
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
    return S_ISREG(status.st_mode) && !pseudoFileSystem(path) ? PathKind::Regular : PathKind::Other;
}

} // namespace qz

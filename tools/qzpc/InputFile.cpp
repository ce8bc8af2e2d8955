/*
 * Turns a path or standard input into one string, refusing what is not a regular file before an
 * open could block. kindOf is the classification shared by the path checks and the check on an
 * open descriptor. readRegularFile runs the whole chain: check the path, open, check the
 * descriptor, read to the end. openProblem makes similar checks but returns its finding as text
 * instead of throwing Failure.
 */
#include "InputFile.h"

#include "CommandLine.h"

#include "io/RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzpc {

namespace {

// `pseudo` names the pseudo file system the file lies on, or is null.
std::optional<std::string> kindOf(const struct stat& info, const char* pseudo) {
    // This test must come before the plain S_ISREG one: a procfs file also has regular mode bits,
    // so the next line would accept it.
    if (S_ISREG(info.st_mode) && pseudo)
        return "a file of the " + std::string(pseudo) + " pseudo file system";
    if (S_ISREG(info.st_mode)) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return "a directory";
    if (S_ISFIFO(info.st_mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode)) return "a character device";
    if (S_ISBLK(info.st_mode)) return "a block device";
    return "not a regular file";
}

std::string errorText(int error) {
    switch (error) {
    case ENOENT:
        return "no such file";
    case ENOTDIR:
        return "no such file (a part of the path is not a directory)";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EISDIR:
        return "is a directory";
    default:
        return std::strerror(error);
    }
}

// Closes a descriptor on every way out.
struct Descriptor {
    // Negative after a failed open; the destructor then has nothing to close.
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

// Everything left to read from a descriptor.
std::string readAll(int fd, const std::string& name) {
    std::string content;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal that arrives before any data is no failure; the same read is tried again.
            if (errno == EINTR) continue;
            throw Failure("cannot read " + name + ": " + errorText(errno));
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
}

} // namespace

std::optional<std::string> nonRegularKind(const std::string& path) {
    struct stat info {};
    // A path that stat cannot reach gives the same answer as a regular file; callers that go on to
    // open it get the errno there.
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return kindOf(info, qz::pseudoFileSystem(path));
}

void requireRegularFile(const std::string& path) {
    if (const std::optional<std::string> kind = nonRegularKind(path))
        throw Failure(path + ": is " + *kind +
                      ", not a regular file; qzpc reads regular files only");
}

std::string openProblem(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return errorText(errno);
    if (const std::optional<std::string> kind = kindOf(info, qz::pseudoFileSystem(path)))
        return "is " + *kind;
    // The path may have become a FIFO since stat; O_NONBLOCK makes a read-only open of one return
    // at once instead of waiting for a writer.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) return errorText(errno);
    return "";
}

std::optional<std::uint64_t> regularFileSize(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

std::string readRegularFile(const std::string& path) {
    requireRegularFile(path);
    // Opened without blocking, then checked again: the path may have changed since.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) throw Failure("cannot open " + path + ": " + errorText(errno));
    struct stat info {};
    if (fstat(file.fd, &info) != 0) throw Failure("cannot read " + path + ": " + errorText(errno));
    if (const std::optional<std::string> kind = kindOf(info, qz::pseudoFileSystemOf(file.fd)))
        throw Failure(path + ": is " + *kind +
                      ", not a regular file; qzpc reads regular files only");
    // Only the open needed O_NONBLOCK. It is cleared before reading because readAll would treat
    // EAGAIN as a failure.
    fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
    return readAll(file.fd, path);
}

std::string readStandardInput() { return readAll(STDIN_FILENO, "standard input"); }

} // namespace qzpc

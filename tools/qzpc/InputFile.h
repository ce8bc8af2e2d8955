#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qzpc {

// What an existing path names when it is not a regular file ("a directory", "a FIFO (named
// pipe)", "a file of the procfs pseudo file system", ...), told from the file system alone; none
// for a regular file or a path that cannot be looked at.
std::optional<std::string> nonRegularKind(const std::string& path);

// Every file qzpc reads (cloud, PLY and query files) passes here first: a path that names a
// directory, a FIFO, a socket, a device or a file of a pseudo file system (procfs, sysfs, ...)
// throws Failure at once, before anything opens it, since opening or reading some of them
// blocks. A path that does not exist passes: the open that follows
// reports it.
void requireRegularFile(const std::string& path);

// Why the path cannot be opened for reading, in plain words ("no such file", "is a directory",
// "permission denied", or the system's text); empty when it can. Opens nothing that can block.
std::string openProblem(const std::string& path);

// The size of a regular file, or none when it cannot be told.
std::optional<std::uint64_t> regularFileSize(const std::string& path);

// The whole content of a regular file, opened so that the open cannot block and checked once
// open; throws Failure naming the path and the reason when it cannot be read.
std::string readRegularFile(const std::string& path);

// All of standard input, whatever it is connected to.
std::string readStandardInput();

} // namespace qzpc

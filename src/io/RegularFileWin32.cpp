#include "io/RegularFile.h"

#include <windows.h>

namespace qz {

namespace {

HANDLE handleOf(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

// Opens what the path names for reading, with the sharing of the C runtime's files. Returns
// INVALID_HANDLE_VALUE for a directory, for a device (reserved names such as NUL or CON) by its
// attributes, and when the open fails. Opening never waits: a pipe whose instances are all busy
// fails at once.
HANDLE openForReading(const std::string& path, bool& other) {
    other = false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return INVALID_HANDLE_VALUE;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        other = true;
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

RegularFile::~RegularFile() { close(); }

bool RegularFile::open(const std::string& path) {
    close();
    bool other = false;
    const HANDLE handle = openForReading(path, other);
    if (handle == INVALID_HANDLE_VALUE) return false;
    // Only a file on disk: a console, a printer port or a pipe is refused.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return false;
    }
    native = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

void RegularFile::close() {
    if (native == kClosed) return;
    CloseHandle(handleOf(native));
    native = kClosed;
}

std::int64_t RegularFile::read(void* buffer, std::size_t n) {
    if (native == kClosed) return -1;
    const DWORD ask = n > 0x40000000u ? 0x40000000u : static_cast<DWORD>(n);
    DWORD got = 0;
    if (!ReadFile(handleOf(native), buffer, ask, &got, nullptr))
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<std::int64_t>(got);
}

bool RegularFile::seekTo(std::uint64_t offset) {
    if (native == kClosed || offset > 0x7FFFFFFFFFFFFFFFull) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handleOf(native), to, nullptr, FILE_BEGIN) != 0;
}

std::uint64_t RegularFile::size() {
    LARGE_INTEGER size;
    if (native == kClosed || !GetFileSizeEx(handleOf(native), &size) || size.QuadPart < 0) return 0;
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Windows has no pseudo file systems of the kind.
const char* pseudoFileSystem(const std::string&) { return nullptr; }

const char* pseudoFileSystemOf(int) { return nullptr; }

PathKind pathKind(const std::string& path) {
    bool other = false;
    const HANDLE handle = openForReading(path, other);
    if (handle == INVALID_HANDLE_VALUE) return other ? PathKind::Other : PathKind::Missing;
    const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
    CloseHandle(handle);
    return disk ? PathKind::Regular : PathKind::Other;
}

} // namespace qz

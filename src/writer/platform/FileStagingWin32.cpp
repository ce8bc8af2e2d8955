#include "writer/platform/FileStaging.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <system_error>
#include <windows.h>

namespace qz::platform {

std::FILE* createNewFile(const std::string& path, std::string& why) {
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        why = std::generic_category().message(errno);
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (!file) {
        why = std::generic_category().message(errno);
        ::_close(fd);
        ::_unlink(path.c_str());
    }
    return file;
}

// rename() on Windows refuses an existing target; MoveFileEx replaces it. The replacement is
// refused for a while when another move onto the same name runs at the same moment, and for as
// long as a program holds the target open without sharing its deletion: tried again for about a
// second before giving up.
bool moveOnto(const std::string& from, const std::string& to, std::string& why) {
    DWORD pause = 1;
    for (DWORD waited = 0;; waited += pause, pause = pause < 64 ? 2 * pause : pause) {
        if (MoveFileExA(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited > 1000) {
            why = std::system_category().message(static_cast<int>(error));
            return false;
        }
        Sleep(pause);
    }
}

bool syncFile(std::FILE* file, std::string& why) {
    if (std::fflush(file) != 0) {
        why = std::generic_category().message(errno);
        return false;
    }
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(file)));
    if (handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle)) return true;
    why = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
bool syncFolderOf(const std::string&, std::string&) { return true; }

unsigned long processNumber() { return GetCurrentProcessId(); }

} // namespace qz::platform

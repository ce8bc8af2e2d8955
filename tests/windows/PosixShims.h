// Forced into every test program of the Windows build: the few POSIX calls the tests make that
// the mingw runtime lacks.
#pragma once

#if defined(_WIN32)

#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

// Replaces the trailing "XXXXXX" of `pattern` with a unique name and creates that directory.
inline char* mkdtemp(char* pattern) {
    const size_t length = strlen(pattern);
    if (length < 6 || strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        memcpy(pattern + length - 6, "XXXXXX", 6);
        if (_mktemp_s(pattern, length + 1) != 0) return nullptr;
        if (_mkdir(pattern) == 0) return pattern;
    }
    return nullptr;
}

#endif

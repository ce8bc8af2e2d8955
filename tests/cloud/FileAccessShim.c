/* Preloaded into a program that loads a cloud, to stand in for what the file system may do
   between and during reads of one file, named by QZ_SHIM_PATH:
   - QZ_SHIM_REPLACEMENT: every open of the file after the first opens this file instead (the
     file replaced between two opens);
   - QZ_SHIM_FAIL_FROM: reads of the file fail with EIO from this byte offset on (a disk that
     fails there).
   At exit it writes "opens N" (the opens of the file) on standard error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static int opens;

/* The next definition of a function, as a function pointer. */
static void next(const char* name, void* function, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(function, &found, size);
}
static int watched[1024];

static const char* setting(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : NULL;
}

static void report(void) { fprintf(stderr, "opens %d\n", opens); }

static int openFile(const char* name, int flags, mode_t mode, int wide) {
    typedef int (*Open)(const char*, int, ...);
    static Open realOpen, realOpen64;
    if (!realOpen) {
        next("open", &realOpen, sizeof realOpen);
        next("open64", &realOpen64, sizeof realOpen64);
        atexit(report);
    }
    const char* path = setting("QZ_SHIM_PATH");
    int isWatched = path && strcmp(name, path) == 0;
    if (isWatched && ++opens > 1 && setting("QZ_SHIM_REPLACEMENT"))
        name = setting("QZ_SHIM_REPLACEMENT");
    const int fd = (wide ? realOpen64 : realOpen)(name, flags, mode);
    if (fd >= 0 && fd < 1024) watched[fd] = isWatched;
    return fd;
}

int open(const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(arguments, int) : 0;
    va_end(arguments);
    return openFile(name, flags, mode, 0);
}

int open64(const char* name, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = (flags & O_CREAT) ? (mode_t)va_arg(arguments, int) : 0;
    va_end(arguments);
    return openFile(name, flags, mode, 1);
}

ssize_t read(int fd, void* buffer, size_t n) {
    typedef ssize_t (*Read)(int, void*, size_t);
    static Read realRead;
    if (!realRead) next("read", &realRead, sizeof realRead);
    const char* from = setting("QZ_SHIM_FAIL_FROM");
    if (from && fd >= 0 && fd < 1024 && watched[fd]) {
        const off_t limit = (off_t)atoll(from);
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= limit) {
            errno = EIO;
            return -1;
        }
        if ((off_t)n > limit - at) n = (size_t)(limit - at);
    }
    return realRead(fd, buffer, n);
}

#include "OutputCapture.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace qzpc {

namespace {

// The descriptor calls, under their POSIX and their Windows names.
#if defined(_WIN32)
int descriptorOf(std::FILE* file) { return _fileno(file); }
int duplicate(int fd) { return _dup(fd); }
int duplicateOnto(int fd, int onto) { return _dup2(fd, onto); }
void closeDescriptor(int fd) { _close(fd); }
#else
int descriptorOf(std::FILE* file) { return fileno(file); }
int duplicate(int fd) { return dup(fd); }
int duplicateOnto(int fd, int onto) { return dup2(fd, onto); }
void closeDescriptor(int fd) { close(fd); }
#endif

// A temporary file open for update, removed once closed. The C runtime's tmpfile makes its
// names from a counter of its own process and in the root of the drive on Windows, so programs
// running side by side there can ask for the same file; a name from the system's temporary
// folder and GetTempFileName is unique across processes.
struct TemporaryFile {
    TemporaryFile() {
#if defined(_WIN32)
        char folder[MAX_PATH + 1];
        char name[MAX_PATH + 1];
        const DWORD length = GetTempPathA(sizeof folder, folder);
        if (length == 0 || length > MAX_PATH || GetTempFileNameA(folder, "qzc", 0, name) == 0)
            return;
        path = name;
        file = std::fopen(name, "w+b");
#else
        file = std::tmpfile();
#endif
    }
    ~TemporaryFile() {
        if (file) std::fclose(file);
        if (!path.empty()) std::remove(path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    std::FILE* file = nullptr;
    std::string path;
};

// Runs `action` with the process's standard output on a temporary file, then hands `read` that
// file from its start.
void withCapturedOutput(const std::function<void()>& action,
                        const std::function<void(std::FILE*)>& read) {
    // Point descriptor 1 at a temporary file, keeping the real one for later.
    std::cout.flush();
    std::fflush(stdout);
    TemporaryFile temporary;
    std::FILE* sink = temporary.file;
    if (!sink) throw std::runtime_error("cannot create a temporary file");
    const int out = descriptorOf(stdout);
    const int saved = duplicate(out);
    if (saved < 0 || duplicateOnto(descriptorOf(sink), out) < 0) {
        if (saved >= 0) closeDescriptor(saved);
        throw std::runtime_error("cannot redirect standard output");
    }

    // Run, then put the real standard output back whatever happened.
    struct Restore {
        int out, saved;
        ~Restore() {
            std::cout.flush();
            std::fflush(stdout);
            duplicateOnto(saved, out);
            closeDescriptor(saved);
        }
    };
    {
        Restore restore{out, saved};
        action();
    }
    std::rewind(sink);
    read(sink);
}

} // namespace

std::string captureOutput(const std::function<void()>& action) {
    std::string text;
    withCapturedOutput(action, [&](std::FILE* sink) {
        for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
            text += static_cast<char>(c);
    });
    return text;
}

CapturedLines captureOutputLines(const std::function<void()>& action, std::size_t maxLines) {
    CapturedLines captured;
    withCapturedOutput(action, [&](std::FILE* sink) {
        // Characters of a line beyond the bound are passed over; its newline is counted.
        std::string line;
        bool pending = false;
        auto end = [&] {
            if (captured.lines.size() < maxLines)
                captured.lines.push_back(std::move(line));
            else
                ++captured.leftOut;
            line.clear();
            pending = false;
        };
        for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) {
            if (c == '\n') {
                end();
                continue;
            }
            pending = true;
            if (captured.lines.size() < maxLines) line += static_cast<char>(c);
        }
        if (pending) end();
    });
    return captured;
}

} // namespace qzpc

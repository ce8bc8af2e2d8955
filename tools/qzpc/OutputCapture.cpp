#include "OutputCapture.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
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

} // namespace

std::string captureOutput(const std::function<void()>& action) {
    // Point descriptor 1 at a temporary file, keeping the real one for later.
    std::cout.flush();
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (!sink) throw std::runtime_error("cannot create a temporary file");
    const int out = descriptorOf(stdout);
    const int saved = duplicate(out);
    if (saved < 0 || duplicateOnto(descriptorOf(sink), out) < 0) {
        std::fclose(sink);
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

    // Read the text back.
    std::string text;
    std::rewind(sink);
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink))
        text += static_cast<char>(c);
    std::fclose(sink);
    return text;
}

std::vector<std::string> captureOutputLines(const std::function<void()>& action) {
    const std::string text = captureOutput(action);
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

} // namespace qzpc

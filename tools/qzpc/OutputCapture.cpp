#include "OutputCapture.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>

#include <unistd.h>

namespace qzpc {

std::vector<std::string> captureOutputLines(const std::function<void()>& action) {
    // Point descriptor 1 at a temporary file, keeping the real one for later.
    std::cout.flush();
    std::fflush(stdout);
    std::FILE* sink = std::tmpfile();
    if (!sink) throw std::runtime_error("cannot create a temporary file");
    const int saved = dup(STDOUT_FILENO);
    if (saved < 0 || dup2(fileno(sink), STDOUT_FILENO) < 0) {
        std::fclose(sink);
        if (saved >= 0) close(saved);
        throw std::runtime_error("cannot redirect standard output");
    }

    // Run, then put the real standard output back whatever happened.
    struct Restore {
        int saved;
        ~Restore() {
            std::cout.flush();
            std::fflush(stdout);
            dup2(saved, STDOUT_FILENO);
            close(saved);
        }
    };
    {
        Restore restore{saved};
        action();
    }

    // Read the lines back.
    std::vector<std::string> lines;
    std::rewind(sink);
    std::string line;
    for (int c = std::fgetc(sink); c != EOF; c = std::fgetc(sink)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    if (!line.empty()) lines.push_back(line);
    std::fclose(sink);
    return lines;
}

} // namespace qzpc

#pragma once

#include <string>

namespace qzbench {

// A load timed by another program: the load timer (bench/load_time.cpp) of another build, such
// as the Windows DLL's under wine.
struct ExternalLoad {
    std::string command; // the program and whatever runs it, e.g. "wine .../qz_load_time.exe"
    std::string path;    // the file it loaded
    double bestSeconds = 0;
    double medianSeconds = 0;
    bool measured = false;
};

// Runs `command path count` and reads the timer's "load_seconds BEST MEDIAN" line; leaves
// `measured` false when the program gave none.
ExternalLoad timeExternalLoad(const std::string& command, const std::string& path, int count);

} // namespace qzbench

#include "ExternalLoad.h"

#include <cstdio>

namespace qzbench {

ExternalLoad timeExternalLoad(const std::string& command, const std::string& path, int count) {
    ExternalLoad load;
    load.command = command;
    load.path = path;
    // The timer writes its figure on standard error; the library's log goes with standard
    // output to /dev/null.
    const std::string line =
        command + " '" + path + "' " + std::to_string(count) + " 2>&1 >/dev/null";
    std::FILE* pipe = ::popen(line.c_str(), "r");
    char text[512];
    while (pipe && std::fgets(text, sizeof text, pipe)) {
        double best = 0, median = 0;
        if (std::sscanf(text, "load_seconds %lf %lf", &best, &median) == 2) {
            load.bestSeconds = best;
            load.medianSeconds = median;
            load.measured = true;
        }
    }
    if (pipe) ::pclose(pipe);
    return load;
}

} // namespace qzbench

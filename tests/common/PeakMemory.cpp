#include "common/PeakMemory.h"

#include <cstdlib>
#include <fstream>
#include <string>

// glibc can hand freed heap memory back (the standard headers above say whether it is glibc).
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace qztest {

namespace {

// A field of /proc/self/status given in kilobytes, in bytes.
std::uint64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
    return 0;
}

} // namespace

std::uint64_t residentBytes() { return statusBytes("VmRSS"); }

std::uint64_t peakResidentBytes() { return statusBytes("VmHWM"); }

bool resetPeakResident() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace qztest

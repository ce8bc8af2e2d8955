#pragma once

#include <cstdint>

namespace qz {

// One bit per level; a message carries exactly one of them. The library logs at Debug, Info,
// Warning and Error; Verbose, Progress and Bench are for code built on it.
enum LogLevel : std::uint32_t {
    Debug = 1,
    Verbose = 2,
    Progress = 4,
    Warning = 8,
    Info = 16,
    Bench = 32,
    Error = 64,
};

// Every message of the library is logged in this category. The filter keeps a mask for each of
// eight categories so that code built on the library may log in the others.
constexpr std::int32_t kLogCategory = 6;

// The process-wide filter: one level mask per category 0 to 7. Created by the first logMessage
// call, destroyed when the library is unloaded; the masks never change after construction.
class MessageLog {
public:
    static constexpr int kCategories = 8;
    static constexpr std::uint32_t kDefaultMask = Progress | Warning | Info | Bench | Error;
    // Limits of the formatted text and of the composed line, terminators included.
    static constexpr int kTextLimit = 4096;
    static constexpr int kLineLimit = 1024;

    static MessageLog& instance();

    bool enabled(std::uint32_t level, std::int32_t category) const;

private:
    MessageLog();

    std::uint32_t masks_[kCategories];
};

// The 11-character prefix of a level ("[INFO]     "), or "" for a value that is no level.
const char* levelPrefix(std::uint32_t level);

// Formats printf-style, filters by level and category, and writes one line to standard output:
// the prefix, the text, a newline; then flushes. A text longer than the limits is cut so that
// the line still ends with its newline. Safe to call from any thread. While the thread has a
// WarningLimit, warnings beyond its limit are dropped.
#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void logMessage(std::uint32_t level, std::int32_t category, const char* format, ...);

} // namespace qz

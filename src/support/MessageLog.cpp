#include "support/MessageLog.h"

#include "support/OutputLines.h"
#include "support/WarningLimit.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qz {

MessageLog::MessageLog() {
    for (std::uint32_t& mask : masks_)
        mask = kDefaultMask;
}

MessageLog& MessageLog::instance() {
    // A function-local static is constructed once, also when two threads log their first
    // message at the same moment.
    static MessageLog log;
    return log;
}

bool MessageLog::enabled(std::uint32_t level, std::int32_t category) const {
    if (category < 0 || category >= kCategories) return false;
    return (masks_[category] & level) != 0;
}

const char* levelPrefix(std::uint32_t level) {
    switch (level) {
    case Debug:
        return "[DEBUG]    ";
    case Verbose:
        return "[VERBOSE]  ";
    case Progress:
        return "[PROGRESS] ";
    case Warning:
        return "[WARNING]  ";
    case Info:
        return "[INFO]     ";
    case Bench:
        return "[BENCH]    ";
    case Error:
        return "[ERROR]    ";
    default:
        return "";
    }
}

void logMessage(std::uint32_t level, std::int32_t category, const char* format, ...) {
    // A warning beyond the limit of the thread's load is dropped before it is formatted.
    if (level == Warning && !WarningLimit::admits(format)) return;

    // Format into the text buffer; vsnprintf cuts a longer text and always terminates it.
    char text[MessageLog::kTextLimit];
    va_list args;
    va_start(args, format);
    const int formatted = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (formatted < 0) text[0] = '\0';

    if (!MessageLog::instance().enabled(level, category)) return;

    // Compose prefix, text and newline; the text is cut so that the newline always fits.
    char line[MessageLog::kLineLimit];
    const char* prefix = levelPrefix(level);
    std::size_t length = std::strlen(prefix);
    std::memcpy(line, prefix, length);
    const std::size_t room = sizeof line - 2 - length;
    const std::size_t textLength = std::min(std::strlen(text), room);
    std::memcpy(line + length, text, textLength);
    length += textLength;
    line[length++] = '\n';
    line[length] = '\0';

    writeOutputLine(line, length);
}

} // namespace qz

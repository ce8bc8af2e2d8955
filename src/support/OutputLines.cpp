#include "support/OutputLines.h"

#include <cstdio>
#include <new>

namespace qz {

namespace {

// The copy that receives the calling thread's lines, or null.
thread_local OutputLineCopy* tCurrentCopy = nullptr;

} // namespace

void writeOutputLine(const char* line, std::size_t length) {
    // One write and one flush: lines of different threads never interleave.
    std::fwrite(line, 1, length, stdout);
    std::fflush(stdout);

    // Keep a copy for this thread's OutputLineCopy; running out of memory only marks it.
    OutputLineCopy* copy = tCurrentCopy;
    if (!copy || !copy->complete_) return;
    std::size_t textLength = length;
    if (textLength > 0 && line[textLength - 1] == '\n') --textLength;
    try {
        copy->lines_.emplace_back(line, textLength);
    } catch (const std::bad_alloc&) {
        copy->complete_ = false;
    }
}

OutputLineCopy::OutputLineCopy() : outer_(tCurrentCopy) { tCurrentCopy = this; }

OutputLineCopy::~OutputLineCopy() { tCurrentCopy = outer_; }

} // namespace qz

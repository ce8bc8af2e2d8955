#include "support/OutputLines.h"

#include <cstdio>
#include <new>

namespace qz {

namespace {

// The copy that receives the calling thread's lines, or null.
thread_local OutputLineCopy* tCurrentCopy = nullptr;

// One write and one flush: lines of different threads never interleave.
void writeToStandardOutput(const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace

void writeOutputLine(const char* line, std::size_t length) {
    OutputLineCopy* copy = tCurrentCopy;
    if (!copy || !copy->complete_) {
        writeToStandardOutput(line, length);
        return;
    }
    if (copy->echo_ == OutputLineCopy::Echo::ToStandardOutput) writeToStandardOutput(line, length);

    // Keep a copy for this thread's OutputLineCopy; running out of memory only marks it, and a
    // line kept from standard output goes there after all.
    std::size_t textLength = length;
    if (textLength > 0 && line[textLength - 1] == '\n') --textLength;
    try {
        copy->lines_.emplace_back(line, textLength);
    } catch (const std::bad_alloc&) {
        copy->complete_ = false;
        if (copy->echo_ == OutputLineCopy::Echo::None) writeToStandardOutput(line, length);
    }
}

OutputLineCopy::OutputLineCopy(Echo echo) : outer_(tCurrentCopy), echo_(echo) {
    tCurrentCopy = this;
}

OutputLineCopy::~OutputLineCopy() { tCurrentCopy = outer_; }

} // namespace qz

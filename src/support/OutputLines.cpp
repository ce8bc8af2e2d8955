#include "support/OutputLines.h"

#include <cstdio>
#include <new>

namespace qz {

namespace {

// The copy that receives the calling thread's lines, or null.
thread_local OutputLineCopy* tCurrentCopy = nullptr;
// The hold that keeps the calling thread's lines back, or null.
thread_local OutputLineHold* tCurrentHold = nullptr;

// One write and one flush: lines of different threads never interleave.
void writeToStandardOutput(const char* line, std::size_t length) {
    std::fwrite(line, 1, length, stdout);
    std::fflush(stdout);
}

} // namespace

void writeOutputLine(const char* line, std::size_t length) {
    if (OutputLineHold* hold = tCurrentHold) {
        hold->lines_.emplace_back(line, length);
        return;
    }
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

OutputLineHold::OutputLineHold() { tCurrentHold = this; }

OutputLineHold::~OutputLineHold() { release(); }

void OutputLineHold::release(const std::function<void(std::size_t)>& before) {
    if (!active_) return;
    active_ = false;
    tCurrentHold = nullptr;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (before) before(i);
        writeOutputLine(lines_[i].data(), lines_[i].size());
    }
    if (before) before(lines_.size());
    lines_.clear();
}

void OutputLineHold::discard() {
    active_ = false;
    tCurrentHold = nullptr;
    lines_.clear();
}

} // namespace qz

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qz {

// Writes one line (`length` bytes ending in a newline) to standard output in a single write and
// flushes. When the calling thread has an OutputLineCopy, that copy also keeps the line (and a
// copy made to stand in for standard output keeps it alone). Errors while writing are ignored.
// Every line the library writes goes through here.
void writeOutputLine(const char* line, std::size_t length);

// While it lives, keeps a copy of every line that the thread which made it writes through
// writeOutputLine, newline removed, in order. Lines of other threads are not kept, and what
// reaches standard output is the same with or without a copy. Copies nest: the one made last
// on a thread receives the lines until it is destroyed. A copy must be destroyed on the thread
// that made it, in the reverse order of making.
class OutputLineCopy {
public:
    // Whether the lines a copy keeps still reach standard output.
    enum class Echo { ToStandardOutput, None };

    // Echo::None keeps the lines from standard output, for a host that reports them its own way
    // (the Python module): a line the copy cannot keep for want of memory, and every later one,
    // still goes to standard output, so that none is lost.
    explicit OutputLineCopy(Echo echo = Echo::ToStandardOutput);
    ~OutputLineCopy();
    OutputLineCopy(const OutputLineCopy&) = delete;
    OutputLineCopy& operator=(const OutputLineCopy&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    // False when memory ran out while a line was being kept: that line and later ones are
    // missing from lines(), though standard output received them.
    bool complete() const { return complete_; }

private:
    friend void writeOutputLine(const char* line, std::size_t length);

    OutputLineCopy* outer_;
    std::vector<std::string> lines_;
    bool complete_ = true;
    Echo echo_;
};

// While it lives, the lines that the thread which made it writes through writeOutputLine are
// held back instead of written: a load whose outcome is known only at its end (an XML document
// that may fail as a whole after its last sample) writes its lines once it is known. release
// writes them, in order, giving its caller a turn before each one and at the end to write lines
// of its own in between; discard drops them; the destructor releases what is still held. Not
// nested.
class OutputLineHold {
public:
    OutputLineHold();
    ~OutputLineHold();
    OutputLineHold(const OutputLineHold&) = delete;
    OutputLineHold& operator=(const OutputLineHold&) = delete;

    std::size_t size() const { return lines_.size(); }
    // `before`, when given, runs with the number of each held line before it is written, and
    // with size() after the last; what it writes goes to standard output at once.
    void release(const std::function<void(std::size_t)>& before = nullptr);
    void discard();

private:
    friend void writeOutputLine(const char* line, std::size_t length);

    std::vector<std::string> lines_;
    bool active_ = true;
};

} // namespace qz

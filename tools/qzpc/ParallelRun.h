#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

namespace qzpc {

// How much of a known amount of work is done, drawn as a bar on standard error while a
// parallel run goes on.
class Progress {
public:
    explicit Progress(std::size_t total) : total(total) {}
    void add(std::size_t amount) { done.fetch_add(amount, std::memory_order_relaxed); }
    void draw() const;

private:
    const std::size_t total;
    std::atomic<std::size_t> done{0};
};

// Runs task(i) for every i below count on up to `threads` threads, each thread taking the next
// index in turn; returns when all are done. The first exception a task throws stops the tasks
// not yet started and is thrown again here. With `progress`, the calling thread redraws it ten
// times a second meanwhile, and once more at the end.
void runParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task,
                 const Progress* progress = nullptr);

} // namespace qzpc

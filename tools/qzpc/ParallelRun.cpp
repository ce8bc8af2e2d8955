/*
 * Hands out indices to a pool of threads through one shared atomic counter, and draws a text bar
 * from a count raised separately through Progress::add. The mutex guards the number of active
 * workers and the first exception; the condition variable wakes the drawing thread as workers
 * leave.
 */
#include "ParallelRun.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qzpc {

void Progress::draw() const {
    constexpr std::size_t kWidth = 30;
    const std::size_t now = std::min(done.load(std::memory_order_relaxed), total);
    // Integer division rounds down, so the bar fills only when the work is done: 3 of 8 gives 11
    // cells and 37%. A total of zero is drawn as complete.
    const std::size_t filled = total ? kWidth * now / total : kWidth;
    const int percent = total ? static_cast<int>(100 * now / total) : 100;
    std::string bar(filled, '#');
    bar.append(kWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %3d%% %zu/%zu", bar.c_str(), percent, now, total);
    std::fflush(stderr);
}

void runParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& task,
                 const Progress* progress) {
    // Between one thread and one per task: 8 threads for 3 tasks become 3, and zero on either side
    // gives 1.
    threads =
        static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, count)));
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex mutex;
    std::condition_variable finished;
    unsigned active = threads;

    // Workers take indices one by one; the first exception stops the others.
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count) break;
            try {
                task(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
                // Moves the counter to the end, so that the other workers leave at their next
                // fetch; tasks already running finish first.
                next.store(count);
                break;
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        --active;
        finished.notify_all();
    };

    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(work);

    // Without a bar the calling thread is one of the workers; with one, it draws the bar.
    if (progress) {
        pool.emplace_back(work);
        std::unique_lock<std::mutex> lock(mutex);
        while (active > 0) {
            progress->draw();
            // The wait releases the mutex, which workers need in order to report that they left.
            finished.wait_for(lock, std::chrono::milliseconds(100));
        }
        progress->draw();
        std::fputc('\n', stderr);
    } else {
        work();
    }
    for (std::thread& t : pool)
        t.join();
    // Read without the mutex, as the joins have ended every worker.
    if (failure) std::rethrow_exception(failure);
}

} // namespace qzpc

/*
 * Turns lines of text into a list of queries, and runs numbered tasks on a pool of threads with an
 * optional progress bar. The two halves share no state; whoever supplies the task decides what an
 * index means. Workers draw indices from one atomic counter, so tasks are taken in index order but
 * may finish in another. Both halves report trouble by exception: a bad line discards the whole
 * list, and a failed task leaves later indices unrun.
 */
#include "QueryBatch.h"

#include "CommandLine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>

namespace qzpc {

namespace {

bool startsWithNumber(const std::string& line) {
    try {
        parseFloat(splitList(line, ',')[0], "");
        return true;
    } catch (const UsageError&) {
        return false;
    }
}

void drawProgress(std::size_t done, std::size_t total) {
    constexpr int kWidth = 30;
    // An empty batch counts as complete, which also avoids dividing by zero. Otherwise both
    // figures round down: 1 of 3 gives 10 marks and 33%.
    const int filled = total ? static_cast<int>(kWidth * done / total) : kWidth;
    const int percent = total ? static_cast<int>(100 * done / total) : 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d%% %zu/%zu", bar.c_str(), percent, done, total);
    std::fflush(stderr);
}

} // namespace

std::vector<Query> readQueries(std::istream& in, const std::string& source) {
    std::vector<Query> queries;
    std::string line;
    bool firstLine = true;
    for (std::size_t number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        // Only the first line that is neither blank nor a comment can be a header; a second x,y,z
        // line reaches parseFloat and fails.
        const bool header = firstLine && !startsWithNumber(text);
        firstLine = false;
        if (header) continue;

        const std::vector<std::string> fields = splitList(text, ',');
        if (fields.size() != 3 && fields.size() != 6)
            throw Failure(source + ":" + std::to_string(number) +
                          ": expected x,y,z or x,y,z,nx,ny,nz");
        Query q;
        try {
            q.position = {parseFloat(fields[0], "x"), parseFloat(fields[1], "y"),
                          parseFloat(fields[2], "z")};
            if (fields.size() == 6) {
                q.hasNormal = true;
                q.normal = {parseFloat(fields[3], "nx"), parseFloat(fields[4], "ny"),
                            parseFloat(fields[5], "nz")};
            }
        } catch (const UsageError& e) {
            throw Failure(source + ":" + std::to_string(number) + ": " + e.what());
        }
        q.positionText = trimmed(fields[0]) + "," + trimmed(fields[1]) + "," + trimmed(fields[2]);
        queries.push_back(q);
    }
    // getline ends the loop at the end of the input and on a read error alike; only bad() tells a
    // truncated list from a whole one.
    if (in.bad()) throw Failure(source + ": read error");
    return queries;
}

void runParallel(std::size_t count, unsigned threads, bool progress,
                 const std::function<void(std::size_t)>& answer) {
    // Between 1 and count threads: 8 threads for 3 tasks become 3, and an empty batch still gets
    // one, which finds nothing to do.
    threads = std::max(
        1u, std::min<unsigned>(threads, static_cast<unsigned>(std::max<std::size_t>(count, 1))));
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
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
                answer(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
                // Later draws now get at least count, so other workers finish their current task
                // and leave.
                next.store(count);
                break;
            }
            done.fetch_add(1, std::memory_order_relaxed);
        }
        // The lock taken in the catch block is released by its break, so locking again here cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(mutex);
        --active;
        finished.notify_all();
    };

    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back(work);

    // Meanwhile the calling thread redraws the bar ten times a second.
    if (progress) {
        std::unique_lock<std::mutex> lock(mutex);
        while (active > 0) {
            drawProgress(done.load(), count);
            // Waiting releases the mutex, which workers need in order to lower active.
            finished.wait_for(lock, std::chrono::milliseconds(100));
        }
        drawProgress(done.load(), count);
        std::fputc('\n', stderr);
    }
    // The workers refer to this function's locals, so all must end before it returns or throws;
    // after the joins, failure can be read without the lock.
    for (std::thread& t : pool)
        t.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace qzpc

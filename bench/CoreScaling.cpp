/*
 * Measures how fast the library's lookups run on each core alone and on all of them at once.
 * registerCores registers a benchmark whose single iteration calls measureCores, and that runs
 * pinned threads through ratesOn, first one core at a time, then all together. The rates leave as
 * the benchmark's counters, while its reported time is merely the length of the whole pass.
 * Threads share the loaded cloud and the queries, and write nothing in common while being timed.
 */
#include "CoreScaling.h"

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace qzbench {

namespace {

// The length of one run, not of the pass: 16 cores take 17 runs, so at least 5.1 seconds for each
// lookup.
constexpr double kSeconds = 0.3;

// The cores this process may run on.
std::vector<int> processCores() {
    // If the affinity cannot be read the list stays empty, and the counters come out as zeros.
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

void pinTo(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Runs one thread pinned to each of `cores` for `seconds`, all started together: each thread's
// lookups a second. The queries in turn, each thread from a query of its own, as the table's
// own runs take them.
std::vector<double> ratesOn(const Dataset& d, bool filtered, const std::vector<int>& cores,
                            double seconds) {
    const std::size_t n = cores.size();
    std::atomic<std::size_t> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<long> done(n);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            pinTo(cores[t]);
            // Counted after pinning, so that starting threads and moving them to their cores stay
            // outside the measured time.
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            float result[16];
            // The start depends on the core, not on t, which is 0 in every run alone. A core thus
            // begins with the same query alone and together.
            std::size_t i = firstQuery(std::size_t(cores[t]));
            long count = 0;
            // Relaxed order is enough, since the flag hands over no data: the counts are read
            // after join.
            while (!stop.load(std::memory_order_relaxed)) {
                for (int k = 0; k < kBatch; ++k) {
                    const Query& q = d.queries[i];
                    i = (i + 1) & (kQueryCount - 1);
                    if (filtered)
                        askFiltered(d, q, result);
                    else
                        askNearest(d, q, result);
                }
                count += kBatch;
            }
            // Written once at the end; counting in the shared vector would make neighbouring
            // threads fight over a cache line.
            done[t] = count;
        });
    while (ready.load() < n)
        std::this_thread::yield();
    const auto begin = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads)
        t.join();
    // Taken after the joins, so the time covers the batches still being finished when stop was
    // set.
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
    std::vector<double> rates;
    for (long count : done)
        rates.push_back(double(count) / spent.count());
    return rates;
}

void benchCores(benchmark::State& state, Dataset* d, bool filtered) {
    // Loads before the clock starts, so a first load does not count as part of the pass.
    const Dataset& data = ensureLoaded(*d);
    CoreRates rates;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        rates = measureCores(data, filtered, kSeconds);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    double aloneSum = 0, togetherSum = 0;
    for (double r : rates.alone)
        aloneSum += r;
    for (double r : rates.together)
        togetherSum += r;
    state.counters["alone_sum"] = aloneSum;
    // An empty list has no largest element to dereference, hence the zero.
    state.counters["alone_max"] =
        rates.alone.empty() ? 0 : *std::max_element(rates.alone.begin(), rates.alone.end());
    state.counters["together_sum"] = togetherSum;
    state.counters["cores"] = double(rates.alone.size());
}

// The name a lookup's pass on `d` is registered under; the benchmark's runs add its settings.
std::string coresPrefix(const char* lookup, const Dataset& d) {
    return std::string("cores/") + lookup + "/" + label(d) + "/qz";
}

} // namespace

CoreRates measureCores(const Dataset& d, bool filtered, double seconds) {
    const std::vector<int> cores = processCores();
    CoreRates rates;
    for (int core : cores)
        rates.alone.push_back(ratesOn(d, filtered, {core}, seconds).front());
    rates.together = ratesOn(d, filtered, cores, seconds);
    return rates;
}

void registerCores(Dataset* d) {
    // One iteration is enough because the pass sets its own length.
    for (bool filtered : {false, true})
        benchmark::RegisterBenchmark(coresPrefix(filtered ? "filtered" : "nearest", *d).c_str(),
                                     benchCores, d, filtered)
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(1);
}

std::string coresName(const char* lookup, const Dataset& d) {
    return coresPrefix(lookup, d) + "/iterations:1/manual_time";
}

} // namespace qzbench

#include "MachineLoops.h"

#include "support/platform/PageBlocks.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qzbench {

namespace {

constexpr std::size_t kLoopBytes = std::size_t(32) << 20;

// One line in eight words: the first holds the index of the next line of the chain.
constexpr std::size_t kWordsPerLine = 8;

// A random order of `lines` line indices, seeded by `seed`.
std::vector<std::uint32_t> shuffledLines(std::size_t lines, std::uint64_t seed) {
    std::vector<std::uint32_t> order(lines);
    for (std::size_t i = 0; i < lines; ++i)
        order[i] = std::uint32_t(i);
    std::uint64_t x = seed;
    for (std::size_t i = lines - 1; i > 0; --i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::swap(order[i], order[x % (i + 1)]);
    }
    return order;
}

// Links the lines of `next` into one cycle in `order`'s order.
void linkCycle(std::uint64_t* next, const std::vector<std::uint32_t>& order) {
    for (std::size_t i = 0; i < order.size(); ++i)
        next[order[i] * kWordsPerLine] = order[(i + 1) % order.size()];
}

// The buffer that benchSharedChase's threads share: one cycle through all its lines, and
// kStarts places on it spread evenly, where the threads' chains begin. Made by the first thread
// that asks for a buffer of that size, and kept until one of another size is asked for (one
// cloud's at a time).
constexpr std::size_t kChains = 8;
constexpr std::size_t kStarts = 128;

struct SharedCycle {
    std::size_t lines = 0;
    std::unique_ptr<std::uint64_t[]> next;
    std::uint32_t starts[kStarts] = {};
};

const SharedCycle& sharedCycle(std::size_t bytes) {
    static std::mutex guard;
    static SharedCycle cycle;
    std::lock_guard<std::mutex> hold(guard);
    const std::size_t lines = std::max<std::size_t>(bytes / 64, kStarts);
    if (cycle.lines != lines) {
        cycle.next.reset();
        // Not touched yet, so that the large pages asked for can still be given.
        cycle.next.reset(new std::uint64_t[lines * kWordsPerLine]);
        qz::platform::adviseLargePages(cycle.next.get(), lines * kWordsPerLine * 8);
        std::fill_n(cycle.next.get(), lines * kWordsPerLine, 0);
        const std::vector<std::uint32_t> order = shuffledLines(lines, 0x2545f4914f6cdd1dull);
        linkCycle(cycle.next.get(), order);
        for (std::size_t s = 0; s < kStarts; ++s)
            cycle.starts[s] = order[s * lines / kStarts];
        cycle.lines = lines;
    }
    return cycle;
}

} // namespace

void benchStream(benchmark::State& state) {
    std::vector<std::uint64_t> buffer(kLoopBytes / 8, 1);
    std::uint64_t sum = 0;
    for (auto _ : state) {
        for (std::uint64_t v : buffer)
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(kLoopBytes));
    state.SetItemsProcessed(state.iterations() * std::int64_t(kLoopBytes / 64));
}

void benchChase(benchmark::State& state) {
    const std::size_t lines = kLoopBytes / 64;
    const std::vector<std::uint32_t> order =
        shuffledLines(lines, 0x9e3779b97f4a7c15ull + std::uint64_t(state.thread_index()));
    std::vector<std::uint64_t> next(lines * kWordsPerLine);
    linkCycle(next.data(), order);
    std::uint64_t at = order[0];
    constexpr int kSteps = 4096;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k)
            at = next[at * kWordsPerLine];
        benchmark::DoNotOptimize(at);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void benchSharedChase(benchmark::State& state, Dataset* d) {
    const SharedCycle& cycle = sharedCycle(std::size_t(d->size) * kSharedBytesPerSample);
    const std::uint64_t* next = cycle.next.get();
    std::uint64_t at[kChains];
    for (std::size_t j = 0; j < kChains; ++j)
        at[j] = cycle.starts[(std::size_t(state.thread_index()) * kChains + j) % kStarts];
    constexpr int kSteps = 512;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k)
            for (std::size_t j = 0; j < kChains; ++j)
                at[j] = next[at[j] * kWordsPerLine];
        for (std::uint64_t a : at)
            benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * kSteps * std::int64_t(kChains));
}

void benchCompute(benchmark::State& state) {
    const float scale = 0.999999f, step = 1e-7f;
    float x0 = 1.0f, x1 = 1.1f, x2 = 1.2f, x3 = 1.3f;
    constexpr int kSteps = 4096;
    for (auto _ : state) {
        for (int k = 0; k < kSteps; ++k) {
            x0 = x0 * scale + step;
            x1 = x1 * scale + step;
            x2 = x2 * scale + step;
            x3 = x3 * scale + step;
        }
        benchmark::DoNotOptimize(x0);
        benchmark::DoNotOptimize(x1);
        benchmark::DoNotOptimize(x2);
        benchmark::DoNotOptimize(x3);
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

std::string loopName(const char* loop, int threads) {
    return std::string("machine/") + loop + "/real_time/threads:" + std::to_string(threads);
}

std::string sharedLoopName(const Dataset& d, int threads) {
    return "machine/shared/" + label(d) + "/real_time/threads:" + std::to_string(threads);
}

} // namespace qzbench

#include "support/platform/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qz::platform {

// One atomic word holds the signal (bit 0) and the number of sleeping threads (the bits
// above), so that a set with nobody asleep and a wait on a set event are one atomic operation
// each, and so that a set and a thread going to sleep always see each other. Sleepers wait on
// the condition variable under the mutex.
//
// Sleepers of an automatic-reset event draw tickets in arrival order; a set that finds
// sleepers serves the oldest ticket, so the signal goes to a thread that was already waiting
// and never to a latecomer (a wait takes a pending signal only while nobody sleeps). A
// manual-reset set starts a new generation, which frees every thread that slept when it
// happened even if a reset follows before they run.
struct Event::State {
    static constexpr std::uint32_t kSignal = 1;
    static constexpr std::uint32_t kSleeper = 2;

    State(Reset mode, bool initiallySet)
        : manual(mode == Reset::Manual), word(initiallySet ? kSignal : 0) {}

    const bool manual;
    std::atomic<std::uint32_t> word;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
    std::uint64_t nextTicket = 0;
    std::uint64_t servedTickets = 0;
};

Event::Event(Reset mode, bool initiallySet) : state_(std::make_unique<State>(mode, initiallySet)) {}

Event::~Event() = default;

void Event::set() {
    State& s = *state_;
    if (s.manual) {
        const std::uint32_t before = s.word.fetch_or(State::kSignal, std::memory_order_seq_cst);
        if (before < State::kSleeper) return;
        std::lock_guard<std::mutex> hold(s.mutex);
        ++s.generation;
        s.changed.notify_all();
        return;
    }

    // Nobody asleep: leave the signal for the next wait
    std::uint32_t seen = s.word.load(std::memory_order_seq_cst);
    while (seen < State::kSleeper)
        if (s.word.compare_exchange_weak(seen, seen | State::kSignal, std::memory_order_seq_cst))
            return;

    // Sleepers: serve the oldest ticket, or keep the signal when every ticket is served
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.servedTickets < s.nextTicket) {
        ++s.servedTickets;
        s.changed.notify_all();
    } else {
        s.word.fetch_or(State::kSignal, std::memory_order_seq_cst);
    }
}

void Event::reset() { state_->word.fetch_and(~State::kSignal, std::memory_order_seq_cst); }

void Event::wait() {
    State& s = *state_;
    if (s.manual) {
        if (s.word.load(std::memory_order_seq_cst) & State::kSignal) return;
        std::unique_lock<std::mutex> hold(s.mutex);
        const std::uint64_t arrival = s.generation;
        const std::uint32_t before = s.word.fetch_add(State::kSleeper, std::memory_order_seq_cst);
        if (!(before & State::kSignal))
            s.changed.wait(hold, [&] {
                return (s.word.load(std::memory_order_seq_cst) & State::kSignal) ||
                       s.generation != arrival;
            });
        s.word.fetch_sub(State::kSleeper, std::memory_order_seq_cst);
        return;
    }

    // Consume a pending signal while nobody sleeps
    std::uint32_t expected = State::kSignal;
    if (s.word.compare_exchange_strong(expected, 0, std::memory_order_seq_cst)) return;

    // Otherwise count in as a sleeper; a signal still pending with nobody ahead is taken
    std::unique_lock<std::mutex> hold(s.mutex);
    std::uint32_t seen = s.word.load(std::memory_order_seq_cst);
    for (;;) {
        if ((seen & State::kSignal) && s.servedTickets == s.nextTicket) {
            if (s.word.compare_exchange_weak(seen, seen & ~State::kSignal,
                                             std::memory_order_seq_cst))
                return;
            continue;
        }
        if (s.word.compare_exchange_weak(seen, seen + State::kSleeper, std::memory_order_seq_cst))
            break;
    }
    const std::uint64_t ticket = s.nextTicket++;
    s.changed.wait(hold, [&] { return ticket < s.servedTickets; });
    s.word.fetch_sub(State::kSleeper, std::memory_order_seq_cst);
}

} // namespace qz::platform

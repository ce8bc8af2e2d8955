#include "support/platform/Event.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qz::platform {

// Waiters of an automatic-reset event draw tickets in arrival order; a set while tickets are
// outstanding serves the oldest one, so the signal goes to a thread that was already waiting and
// never to a latecomer. A manual-reset set starts a new generation, which frees every thread that
// waited when it happened even if a reset follows before they run.
struct Event::State {
    State(Reset mode, bool initiallySet) : manual(mode == Reset::Manual), signalled(initiallySet) {}

    const bool manual;
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled;
    std::uint64_t generation = 0;
    std::uint64_t nextTicket = 0;
    std::uint64_t servedTickets = 0;
};

Event::Event(Reset mode, bool initiallySet) : state_(std::make_unique<State>(mode, initiallySet)) {}

Event::~Event() = default;

void Event::set() {
    State& s = *state_;
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.manual) {
        s.signalled = true;
        ++s.generation;
        s.changed.notify_all();
        return;
    }
    // Hand the signal to the oldest waiter, or keep it for the next wait
    if (s.servedTickets < s.nextTicket) {
        ++s.servedTickets;
        s.changed.notify_all();
    } else {
        s.signalled = true;
    }
}

void Event::reset() {
    std::lock_guard<std::mutex> hold(state_->mutex);
    state_->signalled = false;
}

void Event::wait() {
    State& s = *state_;
    std::unique_lock<std::mutex> hold(s.mutex);
    if (s.manual) {
        const std::uint64_t arrival = s.generation;
        s.changed.wait(hold, [&] { return s.signalled || s.generation != arrival; });
        return;
    }
    // Consume a pending signal, or queue for one
    if (s.signalled) {
        s.signalled = false;
        return;
    }
    const std::uint64_t ticket = s.nextTicket++;
    s.changed.wait(hold, [&] { return ticket < s.servedTickets; });
}

} // namespace qz::platform

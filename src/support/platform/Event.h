#pragma once

#include <memory>

namespace qz::platform {

// A kernel-style event. A manual-reset event stays set until reset and lets every waiter through;
// an automatic-reset event lets exactly one waiter through per set: a set that finds waiters
// hands its signal to one of them, a set that finds none leaves the event set until the next
// wait consumes it. Setting an event that is already set changes nothing.
class Event {
public:
    enum class Reset { Manual, Automatic };

    Event(Reset mode, bool initiallySet);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Blocks without time limit until the event is set; an automatic-reset event is then
    // cleared again by this wait.
    void wait();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace qz::platform

#include "support/platform/Event.h"

#include <windows.h>

namespace qz::platform {

// An unnamed kernel event with default security. The kernel hands an automatic-reset signal
// to exactly one thread that is already waiting, and a manual-reset set frees every thread
// waiting at that moment.
struct Event::State {
    HANDLE handle;
};

Event::Event(Reset mode, bool initiallySet)
    : state_(std::make_unique<State>(State{CreateEventA(
          nullptr, mode == Reset::Manual ? TRUE : FALSE, initiallySet ? TRUE : FALSE, nullptr)})) {}

Event::~Event() { CloseHandle(state_->handle); }

void Event::set() { SetEvent(state_->handle); }

void Event::reset() { ResetEvent(state_->handle); }

void Event::wait() { WaitForSingleObject(state_->handle, INFINITE); }

} // namespace qz::platform

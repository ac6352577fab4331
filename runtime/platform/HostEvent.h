#pragma once

#include <cstdint>

namespace kl {

namespace platform {
class Event;
}

// Handle to one host event. Operations return 0 or the host's error code.
class HostEvent {
public:
    HostEvent() = default;
    ~HostEvent();
    HostEvent(const HostEvent&) = delete;
    HostEvent& operator=(const HostEvent&) = delete;

    // A manual-reset event stays signalled until reset; an auto-reset event
    // releases one wait and clears itself.
    int create(bool manualReset, bool initiallySignalled);
    int close();
    int set();
    int reset();
    // Releases the waits present now and leaves the event clear.
    int pulse();
    // True when the event was not signalled within the time-out, or the wait failed.
    bool waitFor(uint32_t milliseconds);
    bool wait();

private:
    platform::Event* handle_ = nullptr;
};

} // namespace kl

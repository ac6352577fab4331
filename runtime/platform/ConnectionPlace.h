#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace kl::platform {

// A server's record of one connection's hold on its place: when the connection came and when it last
// sent something the server served. Any thread may mark it; the server reads it when it needs room.
class ConnectionPlace {
public:
    using Clock = std::chrono::steady_clock;

    ConnectionPlace() : ConnectionPlace(Clock::now()) {}
    explicit ConnectionPlace(Clock::time_point came);

    // The connection sent something useful (a request that was served, not stray bytes).
    void markUseful(Clock::time_point when = Clock::now());
    Clock::time_point came() const;
    // The last useful message, or the coming when there was none.
    Clock::time_point lastUseful() const;

private:
    const int64_t came_;
    std::atomic<int64_t> lastUseful_;
};

// Which connection gives its place to a newcomer when a server is full: a connection keeps its place
// for a grace after it came; of the older ones, the one that has sent nothing useful for longest gives
// way. Offer every connection the server would let go (not those it keeps anyway, such as bound
// ones); none is chosen while all of them are within their grace, and the newcomer is then refused.
class DisplacementChoice {
public:
    using Clock = ConnectionPlace::Clock;
    // Longer than a debugger takes from its connection to its first request, short enough that the
    // connections of a flood age and make room.
    static constexpr std::chrono::milliseconds kGrace{3000};

    explicit DisplacementChoice(Clock::time_point now = Clock::now(), Clock::duration grace = kGrace);

    // True when this place is the choice so far (the caller remembers whose it is).
    bool offer(const ConnectionPlace& place);
    bool found() const { return found_; }

private:
    Clock::time_point graceStart_;
    Clock::time_point lastUseful_{};
    Clock::time_point came_{};
    bool found_ = false;
};

} // namespace kl::platform

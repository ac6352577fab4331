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
    // Whether anything useful came at all.
    bool useful() const;
    // The last useful message, or the coming when there was none.
    Clock::time_point lastUseful() const;

private:
    const int64_t came_;
    std::atomic<int64_t> lastUseful_;
    std::atomic<bool> useful_{false};
};

// Which connections a choice may pick: only those that have sent nothing useful, or any it may let go.
enum class Yielding { SilentOnly, Any };

// Which connection gives its place to a newcomer when a server is full. One that has sent nothing
// useful holds no place against a newcomer: of those, the one that came first gives way, at any age, so
// that a flood of silent connections makes room for the newcomers beside it. One that has is kept for a
// grace from its last useful message; past it, the one silent for longest gives way, once no silent one
// is left. Offer every connection the server would let go (not those it keeps anyway, such as bound
// ones); none is chosen while each of them was useful within its grace, and the newcomer is then refused.
class DisplacementChoice {
public:
    using Clock = ConnectionPlace::Clock;
    // Longer than a debugger takes from one request to its next while it sets up, short enough that a
    // client that has gone quiet makes room.
    static constexpr std::chrono::milliseconds kGrace{3000};

    explicit DisplacementChoice(Clock::time_point now = Clock::now(), Yielding which = Yielding::Any,
                                Clock::duration grace = kGrace);

    // True when this place is the choice so far (the caller remembers whose it is).
    bool offer(const ConnectionPlace& place);
    bool found() const { return found_; }
    // Whether the choice so far has sent nothing useful.
    bool silent() const { return found_ && pick_.silent; }
    // The same moment and kind with nothing chosen: a second look at places, to compare with this one.
    DisplacementChoice anew() const;
    // Whether this choice gives way no later than `other`'s (true when `other` found none).
    bool notAfter(const DisplacementChoice& other) const;

private:
    struct Pick {
        bool silent;
        Clock::time_point lastUseful;
        Clock::time_point came;
    };
    // Whether `a` gives way before `b`.
    static bool before(const Pick& a, const Pick& b);

    Clock::time_point graceStart_;
    Yielding which_;
    Pick pick_{false, {}, {}};
    bool found_ = false;
};

} // namespace kl::platform

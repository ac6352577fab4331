#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kl {

class PeerWaitWake;

// The waits for one peer of the work of one simulation (a debugger's reply, a JSON-RPC client that does
// not read, the answer to a request sent to a client) and what ends them.
//
// Once the user ends that simulation's run (a termination signal, a shutdown call, a debugger's shutdown,
// the time limit, its release) every such wait ends at once with its peer taken as gone, and none begins;
// another simulation's waits go on. A synchronous call sent while the run ends (its last events) is still
// served: its answer is waited for until the end-of-run grace, counted from the end's beginning, has passed
// (one grace for every call and peer of the end together), or until endGrace().
class PeerWaits {
public:
    PeerWaits() = default;
    PeerWaits(const PeerWaits&) = delete;
    PeerWaits& operator=(const PeerWaits&) = delete;

    void end();
    // A new run: waits go on as the protocols give them.
    void resume();
    bool ended() const;
    // When end() was first called since the last resume(); meaningful only while ended().
    std::chrono::steady_clock::time_point endedAt() const;
    // Ends the run's waits if they are not yet, and the grace with them: the calls of the end wait no more.
    void endGrace();
    bool graceEnded() const;
    // A peer that let the grace of a call of the run's end pass: its later calls are not waited for.
    void markLeft(uint64_t peer);
    bool hasLeft(uint64_t peer) const;

private:
    friend class PeerWaitWake;
    void endAndWake(bool graceToo);
    mutable std::mutex mutex_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> graceEnded_{false};
    std::chrono::steady_clock::time_point endedAt_{};
    std::vector<PeerWaitWake*> wakes_;
    std::vector<uint64_t> left_;
};

// The waits of the calling thread's work: those of the simulation set by the innermost PeerWaitsContext
// of the thread, else the process's own (one simulation per process, or work of none).
PeerWaits& currentPeerWaits();
std::shared_ptr<PeerWaits> sharedCurrentPeerWaits();

// While it lives, the calling thread's work belongs to `waits`; threads a server starts take the waits of
// the thread that started it.
class PeerWaitsContext {
public:
    explicit PeerWaitsContext(std::shared_ptr<PeerWaits> waits);
    ~PeerWaitsContext();
    PeerWaitsContext(const PeerWaitsContext&) = delete;
    PeerWaitsContext& operator=(const PeerWaitsContext&) = delete;

private:
    std::shared_ptr<PeerWaits> previous_;
};

// `body` to run on a new thread with the waits of the thread that makes it (a server's or channel's
// thread serves the simulation that started it).
template <class Body>
auto withCurrentPeerWaits(Body body)
{
    return [waits = sharedCurrentPeerWaits(), body = std::move(body)]() mutable {
        PeerWaitsContext context(waits);
        body();
    };
}

// The calling thread's waits (currentPeerWaits()): end, resume, ask.
void endPeerWaits();
void resumePeerWaits();
bool peerWaitsEnded();

// While it lives, the end of its waits (those current where it is made, or the given ones) calls `wake` on
// the thread that ends the run: for a wait that sleeps on a signal of its own.
class PeerWaitWake {
public:
    explicit PeerWaitWake(std::function<void()> wake);
    PeerWaitWake(std::function<void()> wake, std::shared_ptr<PeerWaits> waits);
    ~PeerWaitWake();
    PeerWaitWake(const PeerWaitWake&) = delete;
    PeerWaitWake& operator=(const PeerWaitWake&) = delete;

private:
    friend class PeerWaits;
    std::function<void()> wake_;
    std::shared_ptr<PeerWaits> waits_;
};

// How often a wait that sleeps without a wake of its own looks at peerWaitsEnded().
constexpr uint32_t kPeerWaitPollMs = 50;

// How long a synchronous call sent while the run ends waits for its answer: SELK_END_OF_RUN_GRACE (ms),
// by default 5000, as a debug-interface callback's reply.
uint32_t endOfRunGraceMs();

// The wait of one synchronous call for its peer's answer, on the calling thread's waits. Begun before the
// run is ended, it is over when the run is ended; begun while the run ends, the peer is served and the
// wait is over once the end-of-run grace since the end began has passed or was ended, at once for a peer
// that let it pass before.
class PeerCallWait {
public:
    static constexpr uint64_t kAnyPeer = ~uint64_t(0);
    explicit PeerCallWait(uint64_t peer = kAnyPeer);
    bool over() const;
    // A call of the run's end: its peer is served meanwhile.
    bool duringEnd() const { return duringEnd_; }

private:
    std::shared_ptr<PeerWaits> waits_;
    uint64_t peer_;
    bool duringEnd_;
    std::chrono::steady_clock::time_point deadline_{};
};

// A wait that serves other peers' work meanwhile, on this thread. Work it runs that would wait in turn
// does not: it queues (JSON-RPC) or waits without serving (a debugger's reply), so waits never nest
// deeper than that.
class ServingWaitScope {
public:
    ServingWaitScope();
    ~ServingWaitScope();
    ServingWaitScope(const ServingWaitScope&) = delete;
    ServingWaitScope& operator=(const ServingWaitScope&) = delete;
    // True inside a serving wait of the calling thread.
    static bool active();
};

} // namespace kl

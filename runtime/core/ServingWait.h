#pragma once

#include <cstdint>
#include <functional>

namespace kl {

// The waits of the simulation thread for one peer (a debugger's reply, a JSON-RPC client that does not
// read, the answer to a request sent to a client) and what ends them.
//
// Once the user ends the run (a termination signal, a shutdown call, a debugger's shutdown, the time
// limit) every such wait ends at once with its peer taken as gone, and none begins. Process-wide: the
// servers are.
void endPeerWaits();
// While it lives, endPeerWaits() calls `wake` (on the thread that ends the run): for a wait that sleeps on
// a signal of its own.
class PeerWaitWake {
public:
    explicit PeerWaitWake(std::function<void()> wake);
    ~PeerWaitWake();
    PeerWaitWake(const PeerWaitWake&) = delete;
    PeerWaitWake& operator=(const PeerWaitWake&) = delete;

private:
    std::function<void()> wake_;
    friend void endPeerWaits();
};
// A new run: waits go on as the protocols give them.
void resumePeerWaits();
bool peerWaitsEnded();
// How often a wait that sleeps without a wake of its own looks at peerWaitsEnded().
constexpr uint32_t kPeerWaitPollMs = 50;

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

#pragma once

#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>

namespace kl {
class PeerCallWait;
}

namespace selk::r0master {

class SelkRequest;

// The outgoing requests of one endpoint that wait for their responses. A response completes the request
// with its id and wakes the waiters; one nobody waits for is logged and dropped.
class SelkPendingRequestSet : public SelkInterface {
public:
    explicit SelkPendingRequestSet(SelkLogChannel* log) : log_(log) {}

    // Before the request is sent.
    void insert(SelkRequest* request);
    // A request that will not be answered (its send failed).
    void remove(SelkRequest* request);
    size_t size() const;
    // Blocks until the request is completed, for a thread that cannot process messages itself; also
    // ends when the run is being ended (kl::peerWaitsEnded), unless `evenWhenEnded`.
    void waitFor(const SelkRequest& request, bool evenWhenEnded = false);
    // Blocks until the request is completed or the call's wait is over.
    void waitFor(const SelkRequest& request, const kl::PeerCallWait& wait);
    // Takes out a request its caller gives up on: true when nothing completes it any more, false when
    // its answer is being delivered (waitFor then sees it completed).
    bool abandon(SelkRequest* request);

    // Only responses; anything else raises SelkInternalError.
    void selkHandleMessage(const uint64_t* response) override;

private:
    std::condition_variable completed_;
    std::mutex waitMutex_;
    mutable std::mutex setMutex_;
    std::set<SelkRequest*> requests_;
    SelkLogChannel* log_;
};

} // namespace selk::r0master

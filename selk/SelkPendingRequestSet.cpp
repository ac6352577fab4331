#include "selk/SelkPendingRequestSet.h"

#include "selk/SelkException.h"
#include "selk/SelkRequest.h"
#include "runtime/core/ServingWait.h"

#include <chrono>

namespace selk::r0master {

void SelkPendingRequestSet::insert(SelkRequest* request)
{
    std::lock_guard<std::mutex> hold(setMutex_);
    requests_.insert(request);
}

void SelkPendingRequestSet::remove(SelkRequest* request)
{
    std::lock_guard<std::mutex> hold(setMutex_);
    requests_.erase(request);
}

size_t SelkPendingRequestSet::size() const
{
    std::lock_guard<std::mutex> hold(setMutex_);
    return requests_.size();
}

bool SelkPendingRequestSet::abandon(SelkRequest* request)
{
    std::lock_guard<std::mutex> hold(setMutex_);
    return requests_.erase(request) != 0;
}

void SelkPendingRequestSet::waitFor(const SelkRequest& request, bool evenWhenEnded)
{
    std::unique_lock<std::mutex> hold(waitMutex_);
    // Also ends when the run is being ended; the caller then takes the peer as gone.
    while (!request.isCompleted() && (evenWhenEnded || !kl::peerWaitsEnded()))
        completed_.wait_for(hold, std::chrono::milliseconds(kl::kPeerWaitPollMs));
}

void SelkPendingRequestSet::waitFor(const SelkRequest& request, const kl::PeerCallWait& wait)
{
    std::unique_lock<std::mutex> hold(waitMutex_);
    while (!request.isCompleted() && !wait.over())
        completed_.wait_for(hold, std::chrono::milliseconds(kl::kPeerWaitPollMs));
}

void SelkPendingRequestSet::selkHandleMessage(const uint64_t* response)
{
    if ((response[0] >> 56) != 0xE2)
        throw SelkInternalError("SelkPendingRequestSet::selkHandleMessage() must only be called with responses.");
    const uint64_t id = response[1];
    SelkRequest* found = nullptr;
    size_t pending = 0;
    {
        std::lock_guard<std::mutex> hold(setMutex_);
        for (SelkRequest* request : requests_) {
            if (request->getId() == id) {
                found = request;
                break;
            }
        }
        if (found != nullptr)
            requests_.erase(found);
        pending = requests_.size();
    }
    if (found == nullptr) {
        selkLogWarning(*log_,
                       "SelkPendingRequestSet: Received response with request id 0x%016llx but no such request is "
                       "waiting for a response (numPendingRequests=%lld).\n",
                       static_cast<unsigned long long>(id), static_cast<long long>(pending));
        return;
    }
    std::lock_guard<std::mutex> hold(waitMutex_);
    found->complete(response);
    completed_.notify_all();
}

} // namespace selk::r0master

#pragma once

#include "bus/Channel.h"
#include "bus/InlineVector.h"
#include "bus/Range.h"

namespace pv {

// The channels that end at a page in one direction.
class PageEndPoint {
public:
    // Drops direct access to the slave offsets of `slaveRange` from every channel ending here.
    virtual void revokeChannelsInRange(const range& slaveRange) = 0;

protected:
    ~PageEndPoint() = default;
};

// The last handler of a route. It keeps every channel that ends here so that it
// can revoke them; the list holds no reference: a channel that goes away tells
// this end point as one of its observers.
template <class A>
class DownstreamRequestEndpoint : public Channel<A>::Handler, public Channel<A>::Observer, public PageEndPoint {
public:
    DownstreamRequestEndpoint() = default;
    DownstreamRequestEndpoint(const DownstreamRequestEndpoint&) = delete;
    DownstreamRequestEndpoint& operator=(const DownstreamRequestEndpoint&) = delete;
    ~DownstreamRequestEndpoint() override { revokeAllChannels(); }

    void channelRevoked(Channel<A>* channel) override { channels_.remove(channel); }

    // Registers the request's channel here and performs its first access.
    Tx_Result& terminateRequest(Tx_Result& result, DownstreamRequest<A>* request)
    {
        request->channel->addObserver(this);
        channels_.pushBack(request->channel);
        return request->complete(result, this);
    }

    void revokeAllChannels()
    {
        while (Channel<A>* channel = channels_.popBackLive()) {
            channel->addReference();
            channel->notifyRevoked(this, nullptr);
            channel->release();
        }
    }

    void revokeChannelsInRange(const range& slaveRange) override
    {
        channels_.forEach([&](Channel<A>* channel) { channel->notifyRangeObservers(slaveRange); });
    }

    // An access in flight on any of these channels ends with RESET_OCCURRED.
    void bumpResetCounters()
    {
        channels_.forEach([](Channel<A>* channel) { channel->bumpResetCounter(Channel<A>::kSlaveReset); });
    }

    size_t channelCount() const { return channels_.liveCount(); }

private:
    InlineVector<Channel<A>, 4> channels_;
};

} // namespace pv

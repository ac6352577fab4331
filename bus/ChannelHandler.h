#pragma once

#include "bus/BusProtocol.h"
#include "bus/Channel.h"
#include "bus/ChannelHandlerBase.h"
#include "bus/InlineVector.h"
#include "bus/RemapRequest.h"

#include <cstdint>

namespace pv {

// Stands at the end of an upstream channel in place of an end point, for routes whose mapper decision must
// stay in the path. Every access that reaches it is issued downstream over a channel of its own, which it
// caches; revocations, resets and invalidations are relayed between the two channels, the mapper and the
// intermediary. Nothing a downstream end point grants for direct access reaches the master.
//
// Reference counted, starting at 2: one for the upstream channel (dropped when that channel dies empty) and
// one for the access that creates it (dropped by the creator's `release`).
template <class A>
class ChannelHandler : public Channel<A>::Handler,
                       public Channel<A>::Observer,
                       public Channel<A>::DestroyedAndEmptyObserver,
                       public BusMasterObserver,
                       public RemapContextTransactionGenerator,
                       public ChannelHandlerBase {
public:
    // The only starting handler of a new downstream channel: carries the request out of the downstream port.
    class forward_downstream_handler_t : public Channel<A>::Handler {
    public:
        explicit forward_downstream_handler_t(Bus& port) : port_(port) {}
        void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) override;

    private:
        Bus& port_;
    };

    enum DecisionState : uint32_t { kDeciding = 0, kUpstreamGone = 1, kFinal = 2 };

    ChannelHandler(ChannelHandlerBase::Observer* owner, ChannelHandlerBase::Observer* second, Bus& downstreamPort,
                   Channel<A>* upstream, const RemapRequest& request);

    // Makes the decision final and narrows the upstream channel to what the handler serves.
    void restrictChannel();

    void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) override;
    void channelRevoked(Channel<A>* channel) override;
    void channelDestroyedAndEmpty(Channel<A>* channel) override;
    void rangeRevoked(const range& upstreamRange) override;
    void resetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset) override;
    void access(Tx_Result& result, uint64_t address, TransactionRecord* record, bool keepRequest) override;
    void acquire() override;
    void release() override;
    void detachIntermediary() override;
    void invalidateRange(uint64_t base, uint64_t size) override;
    void resetOccurred() override;
    void ownerGone() override;

    // Every later access answers ABORT without going downstream.
    void setAborted() { aborted_ = true; }
    bool aborted() const { return aborted_; }

    Channel<A>* upstreamChannel() const { return upstream_; }
    Channel<A>* downstreamChannel() const { return downstream_; }
    const range& window() const { return window_; }
    RemapTransactionIntermediary* intermediary() const { return intermediary_; }
    uint32_t decisionState() const { return state_; }
    uint32_t references() const { return references_; }

private:
    ~ChannelHandler() override;
    void dropDownstream(Channel<A>* channel);
    // Lets the cached downstream channel go, revoked.
    void revokeDownstream();

    forward_downstream_handler_t forwarder_;
    Channel<A>* upstream_;
    Channel<A>* downstream_ = nullptr;
    range window_;
    RemapTransactionIntermediary* intermediary_;
    uint32_t state_ = kDeciding;
    uint32_t invalidations_ = 0;
    uint32_t resets_ = 0;
    InlineVector<Channel<A>, 4> revoked_;
    bool aborted_ = false;
    uint32_t references_ = 2;
};

extern template class ChannelHandler<AccessRead>;
extern template class ChannelHandler<AccessWrite>;

} // namespace pv

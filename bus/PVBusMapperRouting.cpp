/*
 * Routes a transaction from an upstream port to a downstream bus chosen by the remap behaviour. A
 * stack-held tracker is given to that behaviour, which may just decide, ask to see the transaction
 * first, or answer it itself. The routing then applies the decisions to the channel, adds an
 * observer and an intermediary's handler where there is one, and sends the request on. The tracker
 * has to finish before that, because finishing applies the remap or puts the original operation
 * back.
 */
#include "bus/PVBusMapper.h"

#include "bus/ChannelHandler.h"
#include "bus/EndPointObserver.h"

namespace pv {

namespace {

// Operation tables: bits 5..0 the operation used below the mapper, bits 7..6 the response class.
constexpr uint8_t kNonCoherentOperationTable[kHQXOperationCount] = {0,  0,  0,  0,  0,  0,  6,  7,  8,  21, 21, 11,
                                                                    11, 11, 11, 11, 11, 21, 18, 19, 20, 21, 22, 23};
constexpr uint8_t kOnceOperationTable[kHQXOperationCount] = {1,  1,  1,  1,  1,  1,  6,  7,  8,  21, 21, 12,
                                                             12, 12, 12, 12, 12, 21, 18, 19, 20, 21, 22, 23};
constexpr uint8_t kPreservingOperationTable[kHQXOperationCount] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                                                   0xC7, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
                                                                   0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7};

constexpr uint32_t kNoOperation = static_cast<uint32_t>(HQXOperation::NoOperation);
constexpr uint64_t kPageMask = ~uint64_t(0xFFF);
// Even bits of the metadata permissions are reads, odd bits writes.
constexpr uint64_t kReadPermissionBits = 0x5555555555555555ull;

bool isCoherent(uint32_t flags)
{
    const uint32_t domain = (flags >> attr::kDomainShift) & 3;
    return (domain == 1 || domain == 2) && (flags & 0xCC) != 0;
}

template <class A>
Tx_Result callDoAccess(Bus& port, DownstreamRequest<A>& request)
{
    if constexpr (Channel<A>::kRead)
        return port.doReadAccess(&request);
    else
        return port.doWriteAccess(&request);
}

template <class A>
bool doAccessUnbound(Bus& port)
{
    if constexpr (Channel<A>::kRead)
        return port.doReadAccess.isUnbound();
    else
        return port.doWriteAccess.isUnbound();
}

// After a one-shot completion: the route is not kept, so a host pointer of this direction must not be either.
template <class A>
void withdrawHostPointer(TransactionRecord& record)
{
    constexpr bool kRead = Channel<A>::kRead;
    const bool ownPointer = kRead ? record.directReadPointer != nullptr : record.directWritePointer != nullptr;
    if (record.directWindow.empty() || !ownPointer)
        return;
    const range metadata{record.metadataWindow.base, record.metadataWindow.top};
    range window = record.directWindow;
    // An empty metadata window sets no limit; otherwise the pointer is withdrawn only if the two
    // windows overlap.
    if (!metadata.empty())
        window = intersectRanges(window, metadata);
    if (window.empty())
        return;
    if (kRead) {
        record.directReadPointer = nullptr;
        record.readServedDirectly = 0;
        // Permissions 0xF become 0xA here, which keeps the write bits; the write branch turns 0xF
        // into 0x5.
        record.metadataWindow.permissions &= ~kReadPermissionBits;
    } else {
        record.directWritePointer = nullptr;
        record.writeServedDirectly = 0;
        record.metadataWindow.permissions &= kReadPermissionBits;
    }
    // The metadata window serves both directions, so it is reset when the opposite one has no
    // pointer left.
    const bool otherPointer = kRead ? record.directWritePointer != nullptr : record.directReadPointer != nullptr;
    if (!otherPointer || record.directWindow.empty())
        record.metadataWindow.reset();
}

} // namespace

// The remap request of one routing, which is also the end point that a delivered transaction runs to. Lives on
// the routing's stack.
template <class A>
class SoleTransactionTrackerAndRemapRequest : public RemapRequest, public Channel<A>::Handler {
public:
    SoleTransactionTrackerAndRemapRequest(uint32_t upstreamPort, DownstreamRequest<A>& request,
                                          bool* addressesTranslatedFlag)
        : RemapRequest(upstreamPort, &request.channel->attributes, request.address, request.transaction->beats == 0,
                       Channel<A>::kRead),
          request_(request), addressesTranslatedFlag_(addressesTranslatedFlag)
    {
    }

    // Lets the behaviour see the transaction before it chooses a port. The default remap comes
    // first, so the request runs with its new page; completing it with this object as end point
    // leads to handleAccess(), which fills view_. The returned pointer is valid only as long as
    // the tracker.
    const DeliveredTransaction* deliverTransaction() override
    {
        applyDefaultRemap();
        TransactionRecord* record = request_.transaction;
        Tx_Result delivered;
        request_.complete(delivered, this);
        // The real end point takes the tracker's place when the request goes on.
        request_.channel->dropEndPoint();
        request_.hop = 0;
        savedOperation_ = record->operation;
        const uint8_t* table = request_.channel->operationTable;
        if (table != nullptr && record->operationCode() < kHQXOperationCount) {
            // Preserving entry 0xC9 gives operation 9 and class 3, while once entry 1 gives
            // operation 1 and class 0.
            const uint8_t entry = table[record->operationCode()];
            record->operation = entry & kOperationCodeMask;
            responseClass_ = uint8_t(entry >> 6);
        } else {
            responseClass_ = 3;
        }
        return &view_;
    }

    void terminateTransaction(Tx_Result result) override
    {
        // Outcome 2 makes finishDecision() return true, so route() returns this result and sends
        // nothing downstream.
        outcome = 2;
        result_ = result;
        request_.channel->revoke(nullptr);
    }

    void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) override
    {
        result = Tx_Result(Tx_Result::OK);
        view_.address = request->address;
        view_.transaction = request->transaction;
        // The attributes are copied, so later changes to the channel do not show in the view; the
        // transaction is shared by pointer.
        view_.attributeCopy = request->channel->attributes;
        view_.attributes = &view_.attributeCopy;
        outcome = 1;
    }

    // After the behaviour: the default remap, or the saved operation back; true when the request is answered.
    bool finishDecision()
    {
        // Outcome 0 means the behaviour neither asked for delivery nor terminated, so the default
        // remap is still due. After a delivery it has already run and is not repeated.
        if (outcome == 0) {
            applyDefaultRemap();
            return false;
        }
        Channel<A>::restoreOperation(request_.transaction, savedOperation_, responseClass_);
        return outcome == 2;
    }

    Tx_Result result() const { return result_; }

private:
    void applyDefaultRemap()
    {
        selectOperationTable();
        narrowToPage();
    }

    void selectOperationTable()
    {
        const bool before = isCoherent(attributes.flags);
        const bool after = isCoherent(liveAttributes->flags);
        Channel<A>& channel = *request_.channel;
        // Preserving wins over the coherency comparison. When both sides are non-coherent, or both
        // coherent without the once option, the channel keeps the table it has.
        if (preserveOperations != 0)
            channel.operationTable = kPreservingOperationTable;
        else if (!before && after)
            channel.operationTable = kOnceOperationTable;
        else if (before && after && useOnceOperations != 0)
            channel.operationTable = kOnceOperationTable;
        else if (before && !after)
            channel.operationTable = kNonCoherentOperationTable;
    }

    void narrowToPage()
    {
        if (noNarrowing != 0)
            return;
        // Address 0x12345 with page base 0x80000 gives old base 0x12000 and new base 0x80000, so
        // the route is limited to 0x12000..0x12FFF and the translation flag is set.
        const uint64_t oldBase = address & kPageMask;
        const uint64_t newBase = pageBase & kPageMask;
        // Only a moved page makes downstream ranges differ from upstream ones; a route narrowed in place
        // (a snooper's) leaves later map changes their own range.
        if (newBase != oldBase)
            *addressesTranslatedFlag_ = true;
        request_.restrictAndTranslate(RangeRestriction{oldBase, oldBase + 0xFFF, newBase});
    }

    uint32_t savedOperation_ = kNoOperation;
    uint8_t responseClass_ = 0;
    DownstreamRequest<A>& request_;
    Tx_Result result_ = Tx_Result(0u);
    bool* addressesTranslatedFlag_;
    DeliveredTransaction view_;
};

Tx_Result PVBusMapperCore::doReadAccess(int32_t port, DownstreamRequest<AccessRead>* request)
{
    // A discovery read is answered OK here without being routed.
    if (busDiscovery(&busNode())) {
        discoverDownstreamBus();
        return Tx_Result(Tx_Result::OK);
    }
    return routeRead(uint32_t(port), *request);
}

Tx_Result PVBusMapperCore::doWriteAccess(int32_t port, DownstreamRequest<AccessWrite>* request)
{
    return routeWrite(uint32_t(port), *request);
}

Tx_Result PVBusMapperCore::routeRead(uint32_t port, DownstreamRequest<AccessRead>& request)
{
    return route(port, request);
}

Tx_Result PVBusMapperCore::routeWrite(uint32_t port, DownstreamRequest<AccessWrite>& request)
{
    return route(port, request);
}

template <class A>
Tx_Result PVBusMapperCore::route(uint32_t port, DownstreamRequest<A>& request)
{
    // applyReset() reads this flag to report a first reset that comes after traffic. Debug
    // accesses count here, though they raise no reset trace below.
    busActivitySeen = true;
    Channel<A>* channel = request.channel;
    if (inReset && !channel->attributes.isDebug())
        busActiveDuringResetTrace.fire();

    SoleTransactionTrackerAndRemapRequest<A> tracker(port, request, &addressesTranslated);
    Bus& target = selectDownstreamPort(tracker);

    if (tracker.revokeChannel != 0)
        channel->revoke(nullptr);
    if (tracker.directionIndependent == 0)
        channel->otherDirectionDirectAllowed = false;
    const bool answered = tracker.finishDecision();
    // Decisions are recorded even for a request the behaviour answered itself.
    tracker.recordDecisions(channel);
    if (answered)
        return tracker.result();

    EndPointObserver<A>* observer;
    if constexpr (Channel<A>::kRead)
        observer = tracker.readObserver();
    else
        observer = tracker.writeObserver();
    if (observer != nullptr) {
        channel->pushHandler(observer);
        if (observer->needsPageBase())
            channel->pageBase = request.address & kPageMask;
    }

    // A target without a behaviour for this direction aborts: a port bound for reads alone sends
    // writes to the abort port.
    Bus& destination = doAccessUnbound<A>(target) ? abortPort : target;
    if (tracker.intermediary == nullptr)
        return callDoAccess(destination, request);

    auto* handler = new ChannelHandler<A>(this, tracker.intermediary->state(), destination, channel, tracker);
    Tx_Result result;
    // With no upstream handlers the access is one-shot, so it runs straight into the handler and
    // its host pointer is withdrawn. Otherwise the handler becomes the channel's end point and the
    // access runs through the channel.
    if (channel->upstream.empty()) {
        request.complete(result, handler);
        withdrawHostPointer<A>(*request.transaction);
    } else {
        channel->setEndPoint(handler);
        channel->access(result, &request, true);
    }
    handler->restrictChannel();
    // Gives up this function's reference, so the handler must not be used after this line.
    handler->release();
    return result;
}

Bus& PVBusMapperCore::selectDownstreamPort(RemapRequest& request)
{
    if (control.remap.isUnbound())
        return downstream_[0];
    if (resetSeen || busMapChangedPolicy == kUseRemapDecisionGroup)
        request.addDecisionGroup(decisionGroup_);
    const uint32_t index = control.remap(request);
    // Checked before the range test, which would otherwise take this value for an index out of
    // range. With two downstream ports, 0 and 1 pick a port and 2 aborts.
    if (index == 0xFFFFFFFE)
        return acceptPort;
    if (index < downstreamCount_)
        return downstream_[index];
    return abortPort;
}

} // namespace pv

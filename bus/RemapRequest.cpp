#include "bus/RemapRequest.h"

#include "bus/EndPointObserver.h"

namespace pv {

RemapRequestAttributes::RemapRequestAttributes(uint32_t upstreamPort, uint64_t address, bool isRead,
                                               const TransactionAttributes& attributes)
    : attributes(attributes), address(address), upstreamPort(upstreamPort), isRead(isRead ? 1 : 0),
      pageBase(address & ~uint64_t(0xFFF))
{
}

RemapRequest::RemapRequest(uint32_t upstreamPort, TransactionAttributes* attributes, uint64_t address, bool noDataBeats,
                           bool isRead)
    : RemapRequestAttributes(upstreamPort, address, isRead, *attributes), liveAttributes(attributes),
      noDataBeats(noDataBeats ? 1 : 0)
{
}

RemapRequest::~RemapRequest() = default;

void RemapRequest::addDecisionGroup(RemapDecisionGroup& group)
{
    decisionGroups.push_back({&group, group.generation()});
}

template <class A>
void RemapRequest::recordDecisions(Channel<A>* channel)
{
    while (!decisionGroups.empty()) {
        const DecisionGroupEntry entry = decisionGroups.back();
        decisionGroups.pop_back();
        entry.group->recordDecision(channel, entry.generation);
    }
}

void RemapRequest::setObserver(EndPointObserver<AccessRead>* readObserver)
{
    observer = readObserver;
    observerIsRead = 1;
}

void RemapRequest::setObserver(EndPointObserver<AccessWrite>* writeObserver)
{
    observer = writeObserver;
    observerIsRead = 0;
}

EndPointObserver<AccessRead>* RemapRequest::readObserver() const
{
    return isRead == 1 && observerIsRead == 1 ? static_cast<EndPointObserver<AccessRead>*>(observer) : nullptr;
}

EndPointObserver<AccessWrite>* RemapRequest::writeObserver() const
{
    return isRead == 0 && observerIsRead == 0 ? static_cast<EndPointObserver<AccessWrite>*>(observer) : nullptr;
}

template void RemapRequest::recordDecisions<AccessRead>(Channel<AccessRead>*);
template void RemapRequest::recordDecisions<AccessWrite>(Channel<AccessWrite>*);

} // namespace pv

#pragma once

#include "bus/RemapDecisionGroup.h"
#include "bus/Transaction.h"

#include <cstdint>
#include <vector>

namespace pv {

class RemapTransactionIntermediary;
template <class A>
class EndPointObserver;

// What a mapper tells the component behind its control port about one route being built, and the options
// through which that component shapes the route.
struct RemapRequestAttributes {
    RemapRequestAttributes() = default;
    RemapRequestAttributes(uint32_t upstreamPort, uint64_t address, bool isRead,
                           const TransactionAttributes& attributes);

    // The access's attribute record as it arrived at the mapper (its extension pointer included).
    TransactionAttributes attributes;
    uint64_t address = 0;
    uint32_t upstreamPort = 0;
    uint8_t isRead = 0;
    // Never set by the mapper; whoever names an intermediary may leave a word for it here.
    uint64_t contextWord = 0;
    // The 4 KiB page the access is mapped to; its low 12 bits are ignored.
    uint64_t pageBase = 0;
    // With an access coherent before and after the decision, still use the once operations.
    uint8_t useOnceOperations = 0;
    // Keep every operation but MakeInvalid, which becomes CleanInvalid, and keep the response bits.
    uint8_t preserveOperations = 0;
    // Neither narrow the route to a page nor move the address.
    uint8_t noNarrowing = 0;
    // The decision holds for both directions: direct pointers of the other direction stay usable.
    uint8_t directionIndependent = 0;
};

// The transaction as a control component sees it after deliverTransaction.
struct DeliveredTransaction {
    uint64_t address = 0;
    TransactionRecord* transaction = nullptr;
    // Points at `attributeCopy` once delivered.
    const TransactionAttributes* attributes = nullptr;
    TransactionAttributes attributeCopy;
};

// One routing question to a mapper's control port. Everything handed out is valid until `remap` returns.
class RemapRequest : public RemapRequestAttributes {
public:
    struct DecisionGroupEntry {
        RemapDecisionGroup* group = nullptr;
        RemapDecisionGroup::Generation generation;
    };

    RemapRequest(uint32_t upstreamPort, TransactionAttributes* attributes, uint64_t address, bool noDataBeats,
                 bool isRead);
    RemapRequest(const RemapRequest&) = delete;
    RemapRequest& operator=(const RemapRequest&) = delete;
    virtual ~RemapRequest();

    // Runs the access to the mapper itself, so that the control component can look at it (and its data) before
    // deciding; at most once per routing.
    virtual const DeliveredTransaction* deliverTransaction() = 0;
    // Answers the access with `result` without forwarding it; the route is revoked.
    virtual void terminateTransaction(Tx_Result result) = 0;

    // The decision is remembered by `group` (queried now, recorded once the route is decided).
    void addDecisionGroup(RemapDecisionGroup& group);
    // Records the decision of every added group for `channel`, last added first; empties the list.
    template <class A>
    void recordDecisions(Channel<A>* channel);

    void setObserver(EndPointObserver<AccessRead>* readObserver);
    void setObserver(EndPointObserver<AccessWrite>* writeObserver);
    EndPointObserver<AccessRead>* readObserver() const;
    EndPointObserver<AccessWrite>* writeObserver() const;

    // The route's own attribute record: what later accesses over it carry.
    TransactionAttributes* liveAttributes;
    uint8_t noDataBeats;
    // Revoke the route once decided.
    uint8_t revokeChannel = 0;
    std::vector<DecisionGroupEntry> decisionGroups;
    // Must see every access of the route being built; null for none.
    RemapTransactionIntermediary* intermediary = nullptr;
    // An end-point observer of either direction; read back for the request's direction only.
    void* observer = nullptr;
    uint8_t observerIsRead = 0;
    // 0 routed normally, 1 delivered to the mapper, 2 answered by the control component.
    int32_t outcome = 0;
};

extern template void RemapRequest::recordDecisions<AccessRead>(Channel<AccessRead>*);
extern template void RemapRequest::recordDecisions<AccessWrite>(Channel<AccessWrite>*);

} // namespace pv

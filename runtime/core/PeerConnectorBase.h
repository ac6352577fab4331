#pragma once

#include "runtime/core/ConnectorBase.h"
#include "runtime/core/InvokeBase.h"

#include <vector>

namespace kl {

class PeerConnectorBase;

// Shared by the members of one connected set of peer connectors: one active
// list over every member's bindings, in member order.
struct PeerGroup {
    std::vector<PeerConnectorBase*> members;
    BehaviourList active;
    bool valid = false;

    void removeMember(PeerConnectorBase* member);
};

// The symmetric end of a behaviour: every member of the group reaches the bound
// behaviours of all members, its own included.
class PeerConnectorBase : public virtual ConnectorBase, public InvokeBase {
public:
    PeerConnectorBase();
    ~PeerConnectorBase() override;

    bool connect(Connectable* peer) override;
    bool connect(Connectable* peer, const EdgeLabelPtr& label) override;
    bool isCompatible(const Connectable* peer) const override;
    bool disconnect(Connectable* peer) override;
    void disconnectAll() override;
    void dump() const override;

    const PeerConnectorBase* asPeerConnector() const override { return this; }
    PeerConnectorBase* asPeerConnector() override { return this; }

    void onBehaviourBound(const Delegate& delegate) override;
    void onBehaviourUnbound(const Delegate& delegate) override;
    void onCallIdBehaviourBound(const Delegate& delegate) override;
    void onCallIdBehaviourUnbound(const Delegate& delegate) override;
    BehaviourList* getActiveBehaviourList() override;

    void addPeer(PeerConnectorBase* other);
    void removePeer(PeerConnectorBase* other);
    void joinGroup(PeerGroup* group);
    void createGroup();
    static void dissolveGroup(PeerGroup* group);
    void leaveGroup();

    const std::vector<PeerConnectorBase*>& peers() const { return peers_; }
    PeerGroup* group() const { return group_; }

private:
    // Dissolves this connector's group, or drops its fast-call choice when it has none.
    void dropGroupOrInvoker();

    std::vector<PeerConnectorBase*> peers_;
    PeerGroup* group_ = nullptr;
};

} // namespace kl

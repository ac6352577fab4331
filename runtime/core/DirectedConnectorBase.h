#pragma once

#include "runtime/core/ConnectorBase.h"
#include "runtime/core/InvokeBase.h"

#include <vector>

namespace kl {

// The directed link family: master (direction 0) and slave (direction 1) ends.
// A master behaviour is implemented on the connecting side and reached from the
// side connected to; a slave behaviour the other way round.
class DirectedConnectorBase : public virtual ConnectorBase, public InvokeBase {
public:
    enum Direction : int { Master = 0, Slave = 1 };

    explicit DirectedConnectorBase(int direction);
    ~DirectedConnectorBase() override;

    bool connect(Connectable* peer) override;
    bool connect(Connectable* peer, const EdgeLabelPtr& label) override;
    bool isCompatible(const Connectable* peer) const override;
    bool disconnect(Connectable* peer) override;
    void disconnectAll() override;
    void dump() const override;

    const DirectedConnectorBase* asDirectedConnector() const override { return this; }
    DirectedConnectorBase* asDirectedConnector() override { return this; }

    void onBehaviourBound(const Delegate& delegate) override;
    void onBehaviourUnbound(const Delegate& delegate) override;
    void onCallIdBehaviourBound(const Delegate& delegate) override;
    void onCallIdBehaviourUnbound(const Delegate& delegate) override;
    BehaviourList* getActiveBehaviourList() override;

    // A local connector's active list is its own bindings only.
    void setLocal(bool local);
    bool isLocal() const { return local_; }
    int direction() const { return direction_; }

    // Marks the active list invalid, and every non-local list built on it.
    void invalidateActiveList();
    bool isActiveListValid() const { return activeValid_; }

    const std::vector<DirectedConnectorBase*>& connectedTo() const { return connectedTo_; }
    const std::vector<DirectedConnectorBase*>& connectedFrom() const { return connectedFrom_; }

private:
    const std::vector<DirectedConnectorBase*>& upstream() const
    {
        return direction_ == Master ? connectedFrom_ : connectedTo_;
    }
    const std::vector<DirectedConnectorBase*>& downstream() const
    {
        return direction_ == Master ? connectedTo_ : connectedFrom_;
    }
    void invalidateUnlessLocal(DirectedConnectorBase* connector);
    void unlinkFromPartners();

    std::vector<DirectedConnectorBase*> connectedTo_;
    std::vector<DirectedConnectorBase*> connectedFrom_;
    int direction_;
    bool local_ = false;
    BehaviourList own_;
    BehaviourList active_;
    bool activeValid_ = true;
};

} // namespace kl

/*
 * Links master and slave ends and derives from the links the list of behaviours a call reaches. A
 * link is stored on both sides, in connectedTo_ here and connectedFrom_ there, and the direction
 * decides which of the two is upstream. Changes only mark lists invalid, spreading downstream;
 * getActiveBehaviourList() rebuilds on demand by pulling from upstream. A local connector neither
 * pulls nor is invalidated by its neighbours, but its own bindings still flow downstream.
 */
#include "runtime/core/DirectedConnectorBase.h"

#include "runtime/core/SameDynamicType.h"

#include <iostream>

namespace kl {

DirectedConnectorBase::DirectedConnectorBase(int direction)
    : InvokeBase(static_cast<ConnectorBase*>(this)), direction_(direction)
{
}

DirectedConnectorBase::~DirectedConnectorBase()
{
    // disconnectAll() would end in invalidateInvoker(), which this class leaves to a derived
    // class, already destroyed by now.
    unlinkFromPartners();
}

bool DirectedConnectorBase::connect(Connectable* peer)
{
    return connect(peer, EdgeLabelPtr());
}

bool DirectedConnectorBase::connect(Connectable* peer, const EdgeLabelPtr& label)
{
    DirectedConnectorBase* other = peer ? peer->asDirectedConnector() : nullptr;
    if (other == nullptr)
        return false;
    const bool compatible = isCompatible(other);
    // A failed compatibility test is only an input here; the verdict alone decides.
    const int verdict = directedConnectVerdict(*other, label, this, other, compatible);
    if (verdict == Interceptor::Refuse || verdict == Interceptor::Incompatible)
        return false;
    // Reports success although no link is stored on either side.
    if (verdict == Interceptor::PretendConnected)
        return true;

    // Repeats are not filtered here: a pair linked twice has two entries, so its behaviours appear
    // twice in the active list, and a single disconnect() removes both.
    connectedTo_.push_back(other);
    other->connectedFrom_.push_back(this);
    // The list to invalidate belongs to the end that gained an upstream: other for a master, this
    // connector for a slave.
    if (direction_ == Master)
        invalidateUnlessLocal(other);
    else
        invalidateUnlessLocal(this);
    return true;
}

bool DirectedConnectorBase::isCompatible(const Connectable* peer) const
{
    const DirectedConnectorBase* other = peer ? peer->asDirectedConnector() : nullptr;
    return other != nullptr && sameDynamicType(*other, *this) && other->direction_ == direction_;
}

bool DirectedConnectorBase::disconnect(Connectable* peer)
{
    DirectedConnectorBase* other = peer ? peer->asDirectedConnector() : nullptr;
    if (other == nullptr)
        return false;
    if (directedDisconnectHandled(this, other))
        return true;
    // Nothing checks that a link existed, so unconnected peers also give true.
    detail::eraseAll(connectedTo_, other);
    detail::eraseAll(other->connectedFrom_, this);
    if (direction_ == Master)
        invalidateUnlessLocal(other);
    else
        invalidateUnlessLocal(this);
    return true;
}

// Changes the partners' vectors and leaves this connector's own entries to the caller:
// disconnectAll() clears them, the destructor lets them go with the object.
void DirectedConnectorBase::unlinkFromPartners()
{
    noticeDisconnectAll();
    for (DirectedConnectorBase* from : connectedFrom_) {
        detail::eraseAll(from->connectedTo_, this);
        if (direction_ == Slave)
            invalidateUnlessLocal(from);
    }
    for (DirectedConnectorBase* to : connectedTo_) {
        detail::eraseAll(to->connectedFrom_, this);
        if (direction_ == Master)
            invalidateUnlessLocal(to);
    }
}

void DirectedConnectorBase::disconnectAll()
{
    unlinkFromPartners();
    connectedTo_.clear();
    connectedFrom_.clear();
    // Both vectors are empty by now, so this reaches no partner; those that needed it were
    // invalidated during the unlinking.
    invalidateActiveList();
}

void DirectedConnectorBase::invalidateUnlessLocal(DirectedConnectorBase* connector)
{
    if (!connector->local_)
        connector->invalidateActiveList();
}

void DirectedConnectorBase::invalidateActiveList()
{
    // An invalid list implies that the non-local lists built on it are invalid too, because
    // rebuilding one of them would have made this one valid again. The walk can therefore stop
    // here.
    if (!activeValid_)
        return;
    // Cleared before the walk, so a connector reached a second time returns at once.
    activeValid_ = false;
    for (DirectedConnectorBase* d : downstream())
        invalidateUnlessLocal(d);
    invalidateInvoker();
}

BehaviourList* DirectedConnectorBase::getActiveBehaviourList()
{
    if (activeValid_)
        return &active_;
    active_.clear();
    // The own bindings mirror the bound list element for element; origins name the bound list.
    active_.appendBound(own_, bound_);
    // Own bindings come first, then the upstream lists in link order. If master A with normal
    // behaviour f connects to B with g, B's list is g, f; once B is local it is just g.
    if (!local_) {
        for (DirectedConnectorBase* up : upstream())
            active_.append(*up->getActiveBehaviourList());
    }
    activeValid_ = true;
    return &active_;
}

void DirectedConnectorBase::onBehaviourBound(const Delegate& delegate)
{
    own_.normalBehaviours.push_back(delegate);
    invalidateActiveList();
}

void DirectedConnectorBase::onBehaviourUnbound(const Delegate& delegate)
{
    // Takes out the first equal entry, as removeElement() does in bound_, so both lists stay
    // parallel and the origin indices keep fitting.
    detail::eraseFirst(own_.normalBehaviours, delegate);
    invalidateActiveList();
}

void DirectedConnectorBase::onCallIdBehaviourBound(const Delegate& delegate)
{
    own_.callIdBehaviours.push_back(delegate);
    invalidateActiveList();
}

void DirectedConnectorBase::onCallIdBehaviourUnbound(const Delegate& delegate)
{
    detail::eraseFirst(own_.callIdBehaviours, delegate);
    invalidateActiveList();
}

void DirectedConnectorBase::setLocal(bool local)
{
    local_ = local;
    invalidateActiveList();
    noticeLocalChanged(local);
}

void DirectedConnectorBase::dump() const
{
    std::ostream& out = std::cout;
    const ConnectorBase* self = this;
    out << (direction_ == Master ? "MasterConnector: " : "SlaveConnector:  ") << getHierarchicalName() << "("
        << static_cast<const void*>(self) << "), " << (local_ ? "local" : "not local") << ", connected to "
        << connectedTo_.size() << " slaves";
    if (!connectedTo_.empty())
        out << ": ";
    out << std::endl;
    for (const DirectedConnectorBase* to : connectedTo_)
        out << "    " << to->getHierarchicalName() << std::endl;

    out << "  connected from " << connectedFrom_.size() << " masters";
    if (!connectedFrom_.empty())
        out << ": ";
    out << std::endl;
    for (const DirectedConnectorBase* from : connectedFrom_)
        out << "    " << from->getHierarchicalName() << std::endl;

    // Shows the cached pointer without rebuilding, so after a change the counts can still be those
    // of the previous list.
    out << "Active behaviour list @" << static_cast<const void*>(activeList_) << ": ";
    if (activeList_ == nullptr) {
        out << "0 behaviours" << std::endl;
    } else {
        out << activeList_->normalBehaviours.size() << " normal behaviours" << std::endl;
        out << activeList_->callIdBehaviours.size() << " call id behaviours" << std::endl;
    }
    out << own_.normalBehaviours.size() << " normal local bindings" << std::endl;
    out << own_.callIdBehaviours.size() << " call id local bindings" << std::endl;
}

} // namespace kl

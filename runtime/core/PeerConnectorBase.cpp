#include "runtime/core/PeerConnectorBase.h"

#include "runtime/core/SameDynamicType.h"

#include <iostream>
#include <utility>

namespace kl {

void PeerGroup::removeMember(PeerConnectorBase* member)
{
    detail::eraseAll(members, member);
    valid = false;
}

PeerConnectorBase::PeerConnectorBase() : InvokeBase(static_cast<ConnectorBase*>(this)) {}

PeerConnectorBase::~PeerConnectorBase()
{
    // The typed classes disconnect first; this only covers a connector that
    // still has links or a group. Its own invoker is gone by now, so it leaves
    // its group before the group is dissolved.
    if (PeerGroup* g = group_) {
        group_ = nullptr;
        g->removeMember(this);
        dissolveGroup(g);
    }
    for (PeerConnectorBase* peer : peers_) {
        if (peer != this) {
            peer->dropGroupOrInvoker();
            detail::eraseAll(peer->peers_, this);
        }
    }
}

bool PeerConnectorBase::connect(Connectable* peer)
{
    return connect(peer, EdgeLabelPtr());
}

bool PeerConnectorBase::connect(Connectable* peer, const EdgeLabelPtr& label)
{
    PeerConnectorBase* other = peer ? peer->asPeerConnector() : nullptr;
    if (other == nullptr)
        return false;
    const bool compatible = isCompatible(other);
    const int verdict = peerConnectVerdict(*other, label, this, other, compatible);
    if (verdict == Interceptor::Refuse || verdict == Interceptor::Incompatible)
        return false;
    if (verdict == Interceptor::PretendConnected)
        return true;
    addPeer(other);
    other->addPeer(this);
    return true;
}

bool PeerConnectorBase::isCompatible(const Connectable* peer) const
{
    const PeerConnectorBase* other = peer ? peer->asPeerConnector() : nullptr;
    return other != nullptr && sameDynamicType(*other, *this);
}

bool PeerConnectorBase::disconnect(Connectable* peer)
{
    PeerConnectorBase* other = peer ? peer->asPeerConnector() : nullptr;
    if (other == nullptr)
        return false;
    if (peerDisconnectHandled(this, other))
        return true;
    removePeer(other);
    other->removePeer(this);
    return true;
}

void PeerConnectorBase::disconnectAll()
{
    dropGroupOrInvoker();
    std::vector<PeerConnectorBase*> former;
    former.swap(peers_);
    for (PeerConnectorBase* peer : former) {
        peer->dropGroupOrInvoker();
        detail::eraseAll(peer->peers_, this);
    }
}

void PeerConnectorBase::dropGroupOrInvoker()
{
    if (group_ != nullptr)
        dissolveGroup(group_);
    else
        invalidateInvoker();
}

void PeerConnectorBase::addPeer(PeerConnectorBase* other)
{
    dropGroupOrInvoker();
    peers_.push_back(other);
}

void PeerConnectorBase::removePeer(PeerConnectorBase* other)
{
    dropGroupOrInvoker();
    detail::eraseAll(peers_, other);
}

void PeerConnectorBase::dissolveGroup(PeerGroup* group)
{
    std::vector<PeerConnectorBase*> members;
    members.swap(group->members);
    for (PeerConnectorBase* member : members) {
        if (PeerGroup* g = member->group_) {
            g->removeMember(member);
            member->group_ = nullptr;
            member->invalidateInvoker();
        }
    }
    delete group;
}

void PeerConnectorBase::joinGroup(PeerGroup* group)
{
    // Depth first along the peers lists, each member once; iterative so that
    // long chains cannot exhaust the stack.
    struct Frame {
        PeerConnectorBase* connector;
        size_t nextPeer;
    };
    if (group_ == group)
        return;
    std::vector<Frame> stack;
    auto enter = [&](PeerConnectorBase* c) {
        group->members.push_back(c);
        group->valid = false;
        c->group_ = group;
        stack.push_back(Frame{c, 0});
    };
    enter(this);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextPeer == top.connector->peers_.size()) {
            stack.pop_back();
            continue;
        }
        PeerConnectorBase* peer = top.connector->peers_[top.nextPeer++];
        if (peer->group_ != group)
            enter(peer);
    }
}

void PeerConnectorBase::createGroup()
{
    joinGroup(new PeerGroup());
}

void PeerConnectorBase::leaveGroup()
{
    if (group_ == nullptr)
        return;
    // Group calls in progress no longer reach this member.
    detail::noteListsGone(bound_);
    group_->removeMember(this);
    group_ = nullptr;
    invalidateInvoker();
}

BehaviourList* PeerConnectorBase::getActiveBehaviourList()
{
    if (group_ == nullptr)
        createGroup();
    if (!group_->valid) {
        group_->active.clear();
        for (const PeerConnectorBase* member : group_->members)
            group_->active.appendBound(member->bound_, member->bound_);
        group_->valid = true;
    }
    return &group_->active;
}

void PeerConnectorBase::onBehaviourBound(const Delegate&)
{
    dropGroupOrInvoker();
}

void PeerConnectorBase::onBehaviourUnbound(const Delegate&)
{
    dropGroupOrInvoker();
}

void PeerConnectorBase::onCallIdBehaviourBound(const Delegate&)
{
    dropGroupOrInvoker();
}

void PeerConnectorBase::onCallIdBehaviourUnbound(const Delegate&)
{
    dropGroupOrInvoker();
}

void PeerConnectorBase::dump() const
{
    std::ostream& out = std::cout;
    const ConnectorBase* self = this;
    out << "PeerConnector: " << getHierarchicalName() << "(" << static_cast<const void*>(self)
        << "), connected to " << peers_.size() << " peers";
    if (!peers_.empty())
        out << ": ";
    out << std::endl;
    for (const PeerConnectorBase* peer : peers_)
        out << "    " << peer->getHierarchicalName() << std::endl;
    if (group_ != nullptr) {
        out << "  Peer Group @" << static_cast<const void*>(group_) << std::endl;
        for (const PeerConnectorBase* member : group_->members)
            out << "    " << member->getHierarchicalName() << std::endl;
    }
    if (activeList_ != nullptr)
        out << "  Active behaviour list: " << static_cast<const void*>(activeList_) << " ("
            << activeList_->normalBehaviours.size() << " normal behaviours and "
            << activeList_->callIdBehaviours.size() << " call id behaviours)";
    else
        out << "  NULL active behaviour list";
    out << std::endl << "  " << bound_.normalBehaviours.size() << " normal local bindings";
    out << std::endl << "  " << bound_.callIdBehaviours.size() << " call id local bindings";
    out << std::endl << "  " << precall_.normalBehaviours.size() << " default bindings" << std::endl;
}

} // namespace kl

#include "runtime/core/Port.h"

#include "runtime/core/NullPort.h"
#include "runtime/services/Scanners.h"

#include <cstdlib>
#include <iostream>

namespace kl {

namespace {

bool isProtocolIdentifier(const std::string& text)
{
    return scanQualifiedName(text, 0, kNoPosition).ok;
}

void callIfBound(Port::Notification& notification)
{
    if (!notification.isUnbound())
        notification();
}

} // namespace

Port::Port() : InvokeBase(this)
{
    setName("(unpublished port)");
    changing_.setName("portConnectionChanging");
    changing_.setParent(this);
    changed_.setName("portConnectionChanged");
    changed_.setParent(this);
}

Port::~Port()
{
    if (ownsConnectors_) {
        for (Behaviour& b : behaviours_)
            delete b.connector;
    }
    behaviours_.clear();
}

void Port::addBehaviour(const std::string& name, Connectable* connector)
{
    behaviours_.push_back(Behaviour{name, connector});
    connector->setName(name);
    connector->setParent(this);
}

Port::Behaviours::iterator Port::findBehaviour(const std::string& name)
{
    for (auto it = behaviours_.begin(); it != behaviours_.end(); ++it) {
        if (it->name == name)
            return it;
    }
    return behaviours_.end();
}

Port::Behaviours::const_iterator Port::findBehaviour(const std::string& name) const
{
    return const_cast<Port*>(this)->findBehaviour(name);
}

bool Port::setProtocolID(const std::string& protocolId)
{
    if (!isProtocolIdentifier(protocolId))
        return false;
    protocolId_ = protocolId;
    return true;
}

void Port::setProtocol(const std::string& protocolId)
{
    setProtocolID(protocolId);
}

bool Port::connect(Connectable* peer)
{
    Port* other = peer ? peer->asPort() : nullptr;
    if (other == nullptr)
        return false;
    return connectPort(other, EdgeLabelPtr());
}

bool Port::connect(Connectable* peer, const EdgeLabelPtr& label)
{
    Port* other = peer ? peer->asPort() : nullptr;
    if (other == nullptr)
        return false;
    return connectPort(other, label ? label->labelFor(this, other) : EdgeLabelPtr());
}

bool Port::connectPort(Port* peer, const EdgeLabelPtr& label)
{
    // What a failed lookup returned connects to nothing: ports connected to it would otherwise share its
    // notifications and fire each other's handlers.
    if (peer == NullPort::instance())
        return false;
    const int verdict = portConnectVerdict(*peer, label, this, peer);
    if (verdict == Interceptor::PretendConnected)
        return true;
    if (verdict == Interceptor::Incompatible)
        return false;
    if (verdict == Interceptor::Connect) {
        changing_.connect(&peer->changing_, label);
        changed_.connect(&peer->changed_, label);
    }

    callIfBound(changing_);
    for (const Behaviour& b : behaviours_) {
        auto match = peer->findBehaviour(b.name);
        if (match == peer->behaviours_.end())
            continue;
        if (!b.connector->connect(match->connector, label))
            reportIncompatible(b.name, b.connector, match->connector);
    }
    callIfBound(changed_);
    return true;
}

void Port::reportIncompatible(const std::string& name, const Connectable* source, const Connectable* target) const
{
    std::ostream& out = std::cout;
    out << "Connecting '" << name << "' from " << source->getHierarchicalName() << " to "
        << target->getHierarchicalName() << " : FAILED" << std::endl;
    out << std::endl;
    out << "*** ERROR: incompatible '" << name << "' behavior in port protocols." << std::endl;
    out << "  Cannot connect the following two behaviors:" << std::endl;
    out << "    Source: \"" << source->getHierarchicalName() << "\" (" << source->getTypeName() << ")" << std::endl;
    out << "    Target: \"" << target->getHierarchicalName() << "\" (" << target->getTypeName() << ")" << std::endl;
    out << std::endl;
    out << "----- detailed dumps of failing connectors -----" << std::endl;
    source->dump();
    target->dump();
    out << "----- end detailed dumps of failing connectors -----" << std::endl;
    out << std::endl;
    std::exit(1);
}

bool Port::isCompatible(const Connectable* peer) const
{
    const Port* other = peer ? peer->asPort() : nullptr;
    if (other == nullptr)
        return false;
    for (const Behaviour& b : behaviours_) {
        auto match = other->findBehaviour(b.name);
        if (match == other->behaviours_.end())
            return false;
        if (!b.connector->isCompatible(match->connector))
            return false;
    }
    return true;
}

bool Port::disconnect(Connectable* peer)
{
    Port* other = peer ? peer->asPort() : nullptr;
    if (other == nullptr)
        return false;
    const bool keepNotifications = portDisconnectHandled(this, other);
    callIfBound(changing_);
    for (const Behaviour& b : behaviours_) {
        auto match = other->findBehaviour(b.name);
        if (match != other->behaviours_.end())
            b.connector->disconnect(match->connector);
    }
    callIfBound(changed_);
    if (!keepNotifications) {
        changing_.disconnect(&other->changing_);
        changed_.disconnect(&other->changed_);
    }
    return true;
}

void Port::disconnectAll()
{
    noticeDisconnectAll();
    callIfBound(changing_);
    for (const Behaviour& b : behaviours_)
        b.connector->disconnectAll();
    callIfBound(changed_);
    changing_.disconnectAll();
    changed_.disconnectAll();
}

void Port::dump() const
{
    std::ostream& out = std::cout;
    out << "<<< Port: " << getHierarchicalName() << std::endl;
    for (const Behaviour& b : behaviours_)
        b.connector->dump();
    changing_.dump();
    changed_.dump();
    if (!protocolId_.empty()) {
        out << "ProtocolID : ";
        printProtocolID(out, protocolId_) << "\n";
    }
    out << ">>> Port: " << getHierarchicalName() << std::endl;
}

Connectable* Port::clone() const
{
    auto* copy = new Port();
    for (const Behaviour& b : behaviours_)
        copy->addBehaviour(b.name, b.connector->clone());
    copy->protocolId_ = protocolId_;
    copy->ownsConnectors_ = true;
    return copy;
}

} // namespace kl

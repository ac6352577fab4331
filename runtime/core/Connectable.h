#pragma once

#include "runtime/core/Interceptor.h"
#include "runtime/core/Node.h"

#include <memory>
#include <ostream>
#include <string>

namespace kl {


// The root of everything that can be connected: ports and behaviour connectors.
class Connectable : public NodeImplWithBase<Node> {
public:
    Connectable();

    std::string getTypeName() const override;
    std::string getProtocolID() const { return protocolId_; }

    virtual bool connect(Connectable* peer) = 0;
    virtual bool connect(Connectable* peer, const EdgeLabelPtr& label) = 0;
    virtual bool isCompatible(const Connectable* peer) const = 0;
    virtual bool disconnect(Connectable* peer) = 0;
    virtual void disconnectAll() = 0;
    // Writes a description to standard output.
    virtual void dump() const = 0;

    // The only type tests of the connection code.
    virtual const Port* asPort() const { return nullptr; }
    virtual Port* asPort() { return nullptr; }
    virtual const PeerConnectorBase* asPeerConnector() const { return nullptr; }
    virtual PeerConnectorBase* asPeerConnector() { return nullptr; }
    virtual const DirectedConnectorBase* asDirectedConnector() const { return nullptr; }
    virtual DirectedConnectorBase* asDirectedConnector() { return nullptr; }
    virtual const void* asExtension() const { return nullptr; }
    virtual void* asExtension() { return nullptr; }

    // A new, unconnected object of the same kind, owned by the caller.
    virtual Connectable* clone() const = 0;
    virtual void addSelfBinding() = 0;
    virtual void removeSelfBinding() = 0;

protected:
    std::string protocolId_;
};

// Writes "Protocol[<id>]", or "UnknownProtocol" for an empty identifier.
std::ostream& printProtocolID(std::ostream& out, const std::string& protocolId);

} // namespace kl

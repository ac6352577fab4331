#pragma once

#include "runtime/core/Connectable.h"
#include "runtime/core/InvokeBase.h"
#include "runtime/core/TypedConnector.h"

#include <string>
#include <vector>

namespace kl {

// A named connection point: an ordered set of behaviour connectors, a protocol
// identifier and two notification behaviours. Connecting two ports connects
// their same-named behaviours.
class Port : public Connectable, public InvokeBase {
public:
    struct Behaviour {
        std::string name;
        Connectable* connector;
    };
    using Behaviours = std::vector<Behaviour>;
    using Notification = PeerConnector<void()>;

    Port();
    ~Port() override;

    void addBehaviour(const std::string& name, Connectable* connector);
    Behaviours::iterator findBehaviour(const std::string& name);
    Behaviours::const_iterator findBehaviour(const std::string& name) const;
    const Behaviours& behaviours() const { return behaviours_; }

    // Accepts only identifiers of the form "A::B.C"; false keeps the old one.
    bool setProtocolID(const std::string& protocolId);
    void setProtocol(const std::string& protocolId);

    bool connect(Connectable* peer) override;
    bool connect(Connectable* peer, const EdgeLabelPtr& label) override;
    bool isCompatible(const Connectable* peer) const override;
    bool disconnect(Connectable* peer) override;
    void disconnectAll() override;
    void dump() const override;

    const Port* asPort() const override { return this; }
    Port* asPort() override { return this; }

    // A plain Port with clones of the behaviour connectors, which it owns.
    Connectable* clone() const override;
    void addSelfBinding() override {}
    void removeSelfBinding() override {}

    void setOwnsConnectors(bool owns) { ownsConnectors_ = owns; }
    Notification& connectionChanging() { return changing_; }
    Notification& connectionChanged() { return changed_; }

private:
    bool connectPort(Port* peer, const EdgeLabelPtr& label);
    [[noreturn]] void reportIncompatible(const std::string& name, const Connectable* source,
                                         const Connectable* target) const;

    Notification changing_;
    Notification changed_;
    Behaviours behaviours_;
    bool ownsConnectors_ = false;
};

} // namespace kl

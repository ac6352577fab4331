#pragma once

#include "runtime/core/ComponentBaseForwarder.h"
#include "runtime/core/MTDomainConfig.h"
#include "runtime/core/MTDomainCreation.h"

#include <memory>
#include <string>
#include <vector>

namespace kl {
class ComponentFactory;
class Params;
class Port;
class SimulationContext;
} // namespace kl

namespace gen {

// The part every thread-domain wrapper MT::Component__<Type> shares. The wrapper owns the wrapped
// component and one mirror port for each of its external ports (every published port but the "$" ones),
// of the same port class, under the same name and in the order the component published them. Each
// mirror is connected to the component's port of that name, so that calls pass through in both
// directions. Identity and port lookups answer with the wrapped component's.
// Teardown: the mirror ports last-first, then the forwarder part deletes the wrapped component.
class MTComponentBase : public kl::ComponentBaseForwarder {
public:
    struct MirrorPort {
        std::string name;
        std::unique_ptr<kl::Port> port;
        // As connectForwardedPort takes it: 0 when the component calls out through the port, 1 when
        // calls go into the component through it.
        int mode;
    };

    ~MTComponentBase() override;
    MTComponentBase(const MTComponentBase&) = delete;
    MTComponentBase& operator=(const MTComponentBase&) = delete;

    const std::vector<MirrorPort>& ports() const { return ports_.items; }
    // The mirror port of that name, or null.
    kl::Port* port(const std::string& name) const;
    // The flag of the creation record.
    bool creationFlag() const { return flag_; }

protected:
    MTComponentBase() : kl::ComponentBaseForwarder(nullptr) {}
    // Takes the created component as the forward target (owned from here on), builds the mirror ports
    // from its published ports and connects each to the component's port of the same name.
    void wrap(const kl::MTDomainCreation& creation);

private:
    // Destroys its ports last-first, in normal teardown and when a constructor throws.
    struct PortList {
        PortList() = default;
        PortList(const PortList&) = delete;
        PortList& operator=(const PortList&) = delete;
        ~PortList();
        std::vector<MirrorPort> items;
    };

    PortList ports_;
    bool flag_ = false;
};

// A fresh port of the same class as `port`: the board's generated port classes through their own
// constructor, any other class as a plain port with the same behaviours and protocol identifier.
std::unique_ptr<kl::Port> makeMirrorPort(const kl::Port& port);

// How a wrapper connects the mirror of a component's port, read from what the component made of the
// port before anything outside was connected: 1 (calls go into the component) when it binds a slave
// behaviour, else 0 (the component calls out) when it binds a master one; else 1 when the port connects
// to a port inside, 0 when a port inside connects to it; else 1 when a peer behaviour is bound or linked
// and 0 when nothing is.
int forwardingMode(kl::Port& port);

// MT::Component__<Type>: creates the component through the thread-domain creation step and wraps it.
template <class Component>
class MTComponent : public MTComponentBase {
public:
    MTComponent(kl::ComponentFactory* factory, const kl::MTDomainConfig& config, const std::string& threadDomain,
                const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
    {
        const kl::MTDomainCreation creation =
            createComponentForThreadDomain(factory, config, threadDomain, instanceName, context, params);
        wrapped_ = dynamic_cast<Component*>(creation.created);
        wrap(creation);
    }

    // Null when nothing was created.
    Component* wrapped() const { return wrapped_; }

private:
    Component* wrapped_ = nullptr;
};

} // namespace gen

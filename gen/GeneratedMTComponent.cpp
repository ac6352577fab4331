/*
 * Surrounds a created component with mirror ports, so that callers on the outside reach it through
 * the wrapper. wrap() takes over the component, then makes one mirror for each external published
 * name with makeMirrorPort() and reads its direction with forwardingMode(). Only when the whole
 * list stands does a second pass connect the mirrors. Lookup and teardown then work on that same
 * ordered list.
 */
#include "gen/GeneratedMTComponent.h"

#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/DirectedConnectorBase.h"
#include "runtime/core/PeerConnectorBase.h"
#include "runtime/core/Port.h"

#include <typeinfo>

namespace gen {

namespace {

// Names the framework gives its own ports start with this; they are not re-exported.
const char kFrameworkPortMark = '$';

bool isExternal(const std::string& name)
{
    return !name.empty() && name[0] != kFrameworkPortMark;
}

} // namespace

MTComponentBase::PortList::~PortList()
{
    // A vector's own destructor promises no element order, so the ports are popped from the back
    // one at a time.
    while (!items.empty())
        items.pop_back();
}

MTComponentBase::~MTComponentBase() = default;

kl::Port* MTComponentBase::port(const std::string& name) const
{
    // A linear scan; the returned pointer stays owned by this wrapper.
    for (const MirrorPort& mirror : ports_.items) {
        if (mirror.name == name)
            return mirror.port.get();
    }
    return nullptr;
}

void MTComponentBase::wrap(const kl::MTDomainCreation& creation)
{
    setComponent(creation.forwardTo);
    flag_ = creation.flag;
    // The forward target is already set at this point, so a component without ports is still
    // forwarded to. A null target also fails the cast and leaves the port list empty.
    auto* component = dynamic_cast<kl::ComponentWithPorts*>(creation.forwardTo);
    if (component == nullptr)
        return;

    // Every mode is taken before the first connection changes what the component's ports are linked to.
    for (const std::string& name : component->publicationOrder()) {
        if (!isExternal(name))
            continue;
        kl::Port* original = component->lookupPort(name);
        if (original == nullptr)
            continue;
        MirrorPort mirror{name, makeMirrorPort(*original), forwardingMode(*original)};
        mirror.port->setName(name);
        mirror.port->setParent(this);
        // Growing the vector moves only the unique_ptr, so a port's address stays valid for the
        // connections made below.
        ports_.items.push_back(std::move(mirror));
    }
    for (MirrorPort& mirror : ports_.items)
        connectForwardedPort(mirror.mode, mirror.name, mirror.port.get());
}

#define TOLVEX_MIRROR_OF_GENERATED_CLASS(Proto, TABLE)                                                                 \
    if (typeid(port) == typeid(IoT_Halvane_48_NMS::Proto##_1F))                                                        \
        return std::make_unique<IoT_Halvane_48_NMS::Proto##_1F>();

std::unique_ptr<kl::Port> makeMirrorPort(const kl::Port& port)
{
    // The typeid test matches the exact class, so a class derived from a listed one falls through
    // to clone().
    TOLVEX_BOARD_PROTOCOLS(TOLVEX_MIRROR_OF_GENERATED_CLASS)
    kl::Connectable* copy = port.clone();
    if (kl::Port* plain = copy->asPort())
        return std::unique_ptr<kl::Port>(plain);
    // A clone that is no port is deleted here, and a bare port takes its place.
    delete copy;
    return std::make_unique<kl::Port>();
}

#undef TOLVEX_MIRROR_OF_GENERATED_CLASS

int forwardingMode(kl::Port& port)
{
    bool slaveBound = false;
    bool masterBound = false;
    bool linksInward = false;
    bool linkedFromInside = false;
    bool peerUsed = false;
    for (const kl::Port::Behaviour& behaviour : port.behaviours()) {
        if (kl::DirectedConnectorBase* directed = behaviour.connector->asDirectedConnector()) {
            const bool bound = !directed->boundBehaviours().empty();
            if (directed->direction() == kl::DirectedConnectorBase::Slave)
                slaveBound = slaveBound || bound;
            else
                masterBound = masterBound || bound;
            linksInward = linksInward || !directed->connectedTo().empty();
            linkedFromInside = linkedFromInside || !directed->connectedFrom().empty();
        } else if (kl::PeerConnectorBase* peer = behaviour.connector->asPeerConnector()) {
            peerUsed = peerUsed || !peer->boundBehaviours().empty() || !peer->peers().empty();
        }
    }
    // The flags cover all behaviours before anything is decided, so their order has no influence.
    // A port with one bound slave and one bound master gives 1, because the slave test comes
    // first.
    if (slaveBound)
        return 1;
    if (masterBound)
        return 0;
    if (linksInward)
        return 1;
    if (linkedFromInside)
        return 0;
    return peerUsed ? 1 : 0;
}

} // namespace gen

#include "runtime/core/ComponentWithPorts.h"

#include "runtime/core/Port.h"
#include "runtime/platform/TypeName.h"

#include <algorithm>
#include <typeinfo>

namespace kl {

ComponentWithPorts::ComponentWithPorts(const std::string& name) : NodeImplWithBase<ComponentBase>(name) {}

ComponentWithPorts::~ComponentWithPorts()
{
    for (ComponentBase* child : subcomponents_)
        delete child;
}

std::string ComponentWithPorts::getTypeName() const
{
    return platform::typeName(typeid(*this));
}

Port* ComponentWithPorts::lookupPort(const std::string& name)
{
    return ports_.lookup(name);
}

Port* ComponentWithPorts::lookupPort(const std::string& name, int index)
{
    return lookupPort(portElementName(name, index));
}

Port* ComponentWithPorts::findPort(const std::string& name)
{
    // Through the virtual lookup, so that a derived class's table is used.
    if (Port* port = lookupPort(name))
        return port;
    return ports_.find(name, *this);
}

Port* ComponentWithPorts::findPort(const std::string& name, int index)
{
    return findPort(portElementName(name, index));
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port)
{
    ports_.publish(name, port, this);
    return true;
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port, unsigned index)
{
    return publishPeerPort(portElementName(name, index), port);
}

Port* ComponentWithPorts::unpublishPort(const std::string& name)
{
    return ports_.unpublish(name);
}

bool ComponentWithPorts::unpublishPort(Port* port)
{
    return ports_.unpublish(port);
}

void ComponentWithPorts::unpublishPortArray(const std::string& name, unsigned count)
{
    ports_.unpublishArray(name, count);
}

void ComponentWithPorts::addSubcomponent(ComponentBase* child)
{
    subcomponents_.push_back(child);
    child->setParent(this);
    onSubcomponentAdded(child);
}

void ComponentWithPorts::removeSubcomponent(ComponentBase* child)
{
    subcomponents_.erase(std::remove(subcomponents_.begin(), subcomponents_.end(), child), subcomponents_.end());
    onSubcomponentRemoved(child);
}

void ComponentWithPorts::addVEXIInterface(const std::string& subName, eslapi::CAInterface* iface)
{
    vexiInterfaces_.add(vexiKey(getName(), subName), iface);
}

eslapi::CAInterface* ComponentWithPorts::removeVEXIInterface(const std::string& subName)
{
    return vexiInterfaces_.remove(vexiKey(getName(), subName));
}

void ComponentWithPorts::onSubcomponentAdded(ComponentBase*) {}

void ComponentWithPorts::onSubcomponentRemoved(ComponentBase*) {}

void ComponentWithPorts::populateSubcomponentVEXIMap(VEXIMap&, const std::string&) {}

void ComponentWithPorts::populateVEXIMap(VEXIMap& map, const std::string& prefix)
{
    vexiInterfaces_.populate(map, prefix);
    populateSubcomponentVEXIMap(map, prefix);
}

} // namespace kl

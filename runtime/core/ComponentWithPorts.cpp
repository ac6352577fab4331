#include "runtime/core/ComponentWithPorts.h"

#include "runtime/core/NullPort.h"
#include "runtime/core/Port.h"
#include "runtime/platform/TypeName.h"

#include <algorithm>
#include <iostream>
#include <typeinfo>

namespace kl {

std::string portElementName(const std::string& name, long long index)
{
    return name + "[" + std::to_string(index) + "]";
}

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
    auto it = ports_.find(name);
    return it == ports_.end() ? nullptr : it->second;
}

Port* ComponentWithPorts::lookupPort(const std::string& name, int index)
{
    return lookupPort(portElementName(name, index));
}

Port* ComponentWithPorts::findPort(const std::string& name)
{
    if (Port* port = lookupPort(name))
        return port;
    std::ostream& out = std::cout;
    out << "findPort() failed for '" << name << "' in " << getHierarchicalName() << " (" << getTypeName() << ")"
        << std::endl;
    out << "Published ports are:" << std::endl;
    for (const auto& [portName, port] : ports_)
        out << "\t" << portName << "\t" << port->getTypeName() << std::endl;
    return NullPort::instance();
}

Port* ComponentWithPorts::findPort(const std::string& name, int index)
{
    return findPort(portElementName(name, index));
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port)
{
    if (ports_.count(name) != 0) {
        std::cout << "publishPeerPort(" << name << ", " << port->getHierarchicalName() << " @"
                  << static_cast<const void*>(port) << ") : a port with that name already exists!" << std::endl;
    } else {
        ports_.emplace(name, port);
    }
    port->setName(name);
    port->setParent(this);
    return true;
}

bool ComponentWithPorts::publishPeerPort(const std::string& name, Port* port, unsigned index)
{
    return publishPeerPort(portElementName(name, index), port);
}

Port* ComponentWithPorts::unpublishPort(const std::string& name)
{
    auto it = ports_.find(name);
    if (it == ports_.end())
        return nullptr;
    Port* port = it->second;
    ports_.erase(it);
    return port;
}

bool ComponentWithPorts::unpublishPort(Port* port)
{
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->second == port) {
            ports_.erase(it);
            return true;
        }
    }
    return false;
}

void ComponentWithPorts::unpublishPortArray(const std::string& name, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        ports_.erase(portElementName(name, i));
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

std::string ComponentWithPorts::vexiKey(const std::string& subName) const
{
    return subName.empty() ? getName() : getName() + "." + subName;
}

void ComponentWithPorts::addVEXIInterface(const std::string& subName, eslapi::CAInterface* iface)
{
    vexiInterfaces_.emplace(vexiKey(subName), iface);
}

eslapi::CAInterface* ComponentWithPorts::removeVEXIInterface(const std::string& subName)
{
    auto it = vexiInterfaces_.find(vexiKey(subName));
    if (it == vexiInterfaces_.end())
        return nullptr;
    eslapi::CAInterface* iface = it->second;
    vexiInterfaces_.erase(it);
    return iface;
}

void ComponentWithPorts::onSubcomponentAdded(ComponentBase*) {}

void ComponentWithPorts::onSubcomponentRemoved(ComponentBase*) {}

void ComponentWithPorts::populateSubcomponentVEXIMap(VEXIMap&, const std::string&) {}

void ComponentWithPorts::populateVEXIMap(VEXIMap& map, const std::string& prefix)
{
    for (const auto& [key, iface] : vexiInterfaces_)
        map.emplace(prefix + key, iface);
    populateSubcomponentVEXIMap(map, prefix);
}

} // namespace kl

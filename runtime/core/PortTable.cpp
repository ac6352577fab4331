#include "runtime/core/PortTable.h"

#include "runtime/core/ComponentBase.h"
#include "runtime/core/NullPort.h"
#include "runtime/core/Port.h"

#include <algorithm>
#include <iostream>

namespace kl {

Port* PortTable::lookup(const std::string& name) const
{
    auto it = ports_.find(name);
    return it == ports_.end() ? nullptr : it->second;
}

Port* PortTable::find(const std::string& name, const ComponentBase& owner) const
{
    if (Port* port = lookup(name))
        return port;
    std::ostream& out = std::cout;
    out << "findPort() failed for '" << name << "' in " << owner.getHierarchicalName() << " (" << owner.getTypeName()
        << ")" << std::endl;
    out << "Published ports are:" << std::endl;
    for (const auto& [portName, port] : ports_)
        out << "\t" << portName << "\t" << port->getTypeName() << std::endl;
    return NullPort::instance();
}

void PortTable::publish(const std::string& name, Port* port, Node* parent)
{
    if (ports_.count(name) != 0) {
        std::cout << "publishPeerPort(" << name << ", " << port->getHierarchicalName() << " @"
                  << static_cast<const void*>(port) << ") : a port with that name already exists!" << std::endl;
    } else {
        ports_.emplace(name, port);
        order_.push_back(name);
    }
    port->setName(name);
    port->setParent(parent);
}

Port* PortTable::unpublish(const std::string& name)
{
    auto it = ports_.find(name);
    if (it == ports_.end())
        return nullptr;
    Port* port = it->second;
    ports_.erase(it);
    forget(name);
    return port;
}

bool PortTable::unpublish(Port* port)
{
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (it->second == port) {
            forget(it->first);
            ports_.erase(it);
            return true;
        }
    }
    return false;
}

void PortTable::unpublishArray(const std::string& name, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        unpublish(portElementName(name, i));
}

void PortTable::forget(const std::string& name)
{
    auto it = std::find(order_.begin(), order_.end(), name);
    if (it != order_.end())
        order_.erase(it);
}

eslapi::CAInterface* VEXITable::remove(const std::string& key)
{
    auto it = interfaces_.find(key);
    if (it == interfaces_.end())
        return nullptr;
    eslapi::CAInterface* iface = it->second;
    interfaces_.erase(it);
    return iface;
}

void VEXITable::populate(VEXIMap& map, const std::string& prefix) const
{
    for (const auto& [key, iface] : interfaces_)
        map.emplace(prefix + key, iface);
}

std::string vexiKey(const std::string& componentName, const std::string& subName)
{
    return subName.empty() ? componentName : componentName + "." + subName;
}

std::string portElementName(const std::string& name, long long index)
{
    return name + "[" + std::to_string(index) + "]";
}

InstanceName::InstanceName(const std::string& instanceName) : name(instanceName), fullName(instanceName)
{
    const auto colon = instanceName.rfind(':');
    if (colon != std::string::npos) {
        name = instanceName.substr(colon + 1);
        fullName[colon] = '.';
    }
}

} // namespace kl

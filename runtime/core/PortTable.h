#pragma once

#include "runtime/core/CAInterface.h"

#include <map>
#include <string>
#include <vector>

namespace kl {

class ComponentBase;
class Node;
class Port;

// Debug interfaces gathered down the component tree, by name.
using VEXIMap = std::map<std::string, eslapi::CAInterface*>;

// A component's published ports by name, and their names in the order they were published; the ports
// are not owned.
class PortTable {
public:
    Port* lookup(const std::string& name) const;
    // On a miss, reports it with the owner's names and published ports and
    // returns the process's null port.
    Port* find(const std::string& name, const ComponentBase& owner) const;
    // A duplicate name keeps the first port; the port is renamed and re-parented either way.
    void publish(const std::string& name, Port* port, Node* parent);
    Port* unpublish(const std::string& name);
    bool unpublish(Port* port);
    void unpublishArray(const std::string& name, unsigned count);

    const std::map<std::string, Port*>& ports() const { return ports_; }
    const std::vector<std::string>& publicationOrder() const { return order_; }

private:
    void forget(const std::string& name);

    std::map<std::string, Port*> ports_;
    std::vector<std::string> order_;
};

// A component's debug interfaces under "<name>.<sub-name>"; the first registration of a key stays.
class VEXITable {
public:
    void add(const std::string& key, eslapi::CAInterface* iface) { interfaces_.emplace(key, iface); }
    eslapi::CAInterface* remove(const std::string& key);
    // Enters every interface under prefix + key; keys already in the map keep theirs.
    void populate(VEXIMap& map, const std::string& prefix) const;

    const VEXIMap& interfaces() const { return interfaces_; }

private:
    VEXIMap interfaces_;
};

// The registration key of a debug interface: the component's name, "." and the
// sub-name, or the name alone for an empty sub-name.
std::string vexiKey(const std::string& componentName, const std::string& subName);

// "name[index]", the name of an element of a port array.
std::string portElementName(const std::string& name, long long index);

// A factory hands a child "<parent path>:<child name>": the name is the text after
// the last ':', the full name the whole text with that ':' turned into '.'.
struct InstanceName {
    explicit InstanceName(const std::string& instanceName);
    std::string name;
    std::string fullName;
};

} // namespace kl

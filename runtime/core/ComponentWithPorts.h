#pragma once

#include "runtime/core/CAInterface.h"
#include "runtime/core/ComponentBase.h"
#include "runtime/core/Node.h"
#include "runtime/core/PortTable.h"

#include <map>
#include <string>
#include <vector>

namespace kl {

class Port;

// The concrete base of generated and engine-side components: published ports,
// registered debug interfaces and owned subcomponents.
class ComponentWithPorts : public NodeImplWithBase<ComponentBase> {
public:
    explicit ComponentWithPorts(const std::string& name);
    ~ComponentWithPorts() override;

    std::string getTypeName() const override;

    // Never null: a name that was never published gives the process's null port.
    Port* findPort(const std::string& name, int index) override;
    Port* findPort(const std::string& name) override;
    Port* lookupPort(const std::string& name, int index) override;
    Port* lookupPort(const std::string& name) override;

    // On a duplicate name the first port stays published; the port is renamed
    // and re-parented either way.
    bool publishPeerPort(const std::string& name, Port* port);
    bool publishPeerPort(const std::string& name, Port* port, unsigned index);
    Port* unpublishPort(const std::string& name);
    bool unpublishPort(Port* port);
    void unpublishPortArray(const std::string& name, unsigned count);

    // The child is owned from now on and deleted, first added first, with this component.
    void addSubcomponent(ComponentBase* child);
    void removeSubcomponent(ComponentBase* child);

    // Registered under <own name>.<subName>, or the own name for an empty subName.
    void addVEXIInterface(const std::string& subName, eslapi::CAInterface* iface);
    eslapi::CAInterface* removeVEXIInterface(const std::string& subName);

    virtual void onSubcomponentAdded(ComponentBase* child);
    virtual void onSubcomponentRemoved(ComponentBase* child);
    virtual void populateSubcomponentVEXIMap(VEXIMap& map, const std::string& prefix);
    virtual void populateVEXIMap(VEXIMap& map, const std::string& prefix);

    const std::map<std::string, Port*>& publishedPorts() const { return ports_.ports(); }
    // The names of publishedPorts() in the order they were published.
    const std::vector<std::string>& publicationOrder() const { return ports_.publicationOrder(); }
    const VEXIMap& vexiInterfaces() const { return vexiInterfaces_.interfaces(); }
    const std::vector<ComponentBase*>& subcomponents() const { return subcomponents_; }

private:
    PortTable ports_;
    VEXITable vexiInterfaces_;
    std::vector<ComponentBase*> subcomponents_;
};

} // namespace kl

#pragma once

#include "runtime/core/ComponentBase.h"
#include "runtime/core/PortTable.h"

#include <cstdint>
#include <string>

namespace kl {

// A component that owns another one and answers for it: identity and port
// lookup go to the wrapped component, whose ports it re-exports through ports
// of its own. The wrapped component must be set before anything is asked.
class ComponentBaseForwarder : public ComponentBase {
public:
    explicit ComponentBaseForwarder(ComponentBase* component) : component_(component) {}
    ~ComponentBaseForwarder() override;
    ComponentBaseForwarder(const ComponentBaseForwarder&) = delete;
    ComponentBaseForwarder& operator=(const ComponentBaseForwarder&) = delete;

    std::string getName() const override;
    std::string getTypeName() const override;
    Node* getParent() const override;
    void setParent(Node* parent) override;
    std::string getHierarchicalName() const override;
    Port* findPort(const std::string& name, int index) override;
    Port* findPort(const std::string& name) override;
    Port* lookupPort(const std::string& name, int index) override;
    Port* lookupPort(const std::string& name) override;

    // Takes ownership; the previous component is not deleted.
    void setComponent(ComponentBase* component) { component_ = component; }
    ComponentBase* getComponent() const { return component_; }

    // Mode 0: the wrapped port calls out through port. Modes 1 and 2: port
    // calls into the wrapped port. Other modes connect nothing.
    void connectForwardedPort(int mode, const std::string& name, Port* port);
    // The same for each element name[i] and ports[i].
    template <class P>
    void connectForwardedPortArray(int mode, const std::string& name, P* ports, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            connectForwardedPort(mode, portElementName(name, i), &ports[i]);
    }

private:
    ComponentBase* component_;
};

} // namespace kl

#pragma once

#include "runtime/core/ComponentBase.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Node.h"
#include "runtime/core/PortTable.h"
#include "runtime/services/StreamBuffers.h"

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kl {

class SimulationContext;

// Base of the hand-written components: a "$control" port wired to an internal
// peer that drives the children, message streams of five levels, and the
// "$extra_control_port" through which a connected party asks for the port table.
class Component : public NodeImplWithBase<ComponentBase> {
public:
    // Text written and flushed on a level stream becomes one message of that level.
    class stream_t : public krostream {
    public:
        stream_t(Component& owner, int level);

    protected:
        void deliver(const char* text) override;

    private:
        Component& owner_;
        std::string text_;
        int level_;
    };

    struct internal_t {
        using PortMap = std::map<std::string, Port*>;
        static constexpr const char* kBehaviour = "getPublishedPorts";

        class slave_port_t : public Port {
        public:
            slave_port_t();
            ~slave_port_t() override;
            SlaveConnector<const PortMap*()> getPublishedPorts;
        };

        explicit internal_t(Component* owner);
        const PortMap* publishedPorts() { return nullptr; }

        Component* owner;
        slave_port_t port;
    };

    Component(const std::string& instanceName, SimulationContext* context);
    ~Component() override;

    std::string getTypeName() const override;
    // The full instance name; it does not follow the parent chain.
    std::string getHierarchicalName() const override;
    Port* findPort(const std::string& name, int index) override;
    Port* findPort(const std::string& name) override;
    Port* lookupPort(const std::string& name, int index) override;
    Port* lookupPort(const std::string& name) override;
    virtual void populateVEXIMap(VEXIMap& map, const std::string& prefix);

    bool publishPeerPort(const std::string& name, Port* port);
    bool publishPeerPort(const std::string& name, Port* port, unsigned index);
    Port* unpublishPort(const std::string& name);
    bool unpublishPort(Port* port);
    void unpublishPortArray(const std::string& name, unsigned count);

    // The instance name of a child called `name`: this component's instance name, ":" and the name.
    std::string childInstanceName(const std::string& name) const { return getHierarchicalName() + ":" + name; }

    // The child is owned from now on; the internal peer drives its "$control".
    void addSubcomponent(ComponentBase* child);
    void removeSubcomponent(ComponentBase* child);

    void addVEXIInterface(const std::string& subName, eslapi::CAInterface* iface);
    eslapi::CAInterface* removeVEXIInterface(const std::string& subName);

    // Sent up the control path when that reaches a binding, else printed with
    // its level's prefix; an unbound fatal message aborts the process.
    void message(const std::string& text, int level);
    void messagef(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The output stream of a level from -2 (fatal) to 2 (debug).
    std::ostream& levelStream(int level);

    void printPorts(std::ostream& out);

    KLControlProtocol& controlPort() { return control_; }
    KLControlProtocol& internalControlPeer() { return internalPeer_; }
    SimulationContext* getSimulationContext() const { return context_; }
    const std::vector<ComponentBase*>& subcomponents() const { return subcomponents_; }

private:
    static constexpr int kLowestLevel = -2;
    static constexpr int kLevelCount = 5;

    std::unique_ptr<stream_t> streams_[kLevelCount];
    std::string fullName_;
    SimulationContext* context_;
    std::vector<ComponentBase*> subcomponents_;
    KLControlProtocol control_;
    KLControlProtocol internalPeer_;
    PortTable ports_;
    VEXITable vexiInterfaces_;
    std::unique_ptr<internal_t> internal_;
};

} // namespace kl

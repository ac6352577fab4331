#pragma once

#include "debug/VEXIInterface.h"
#include "net/VEPBackend.h"
#include "net/VirtualEthernet.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/ValuePorts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kl {
class Params;
}

class HostBridgeComponent;

// The bridge's debug object: one text register, "actualUserNetPorts".
class HostBridgeComponentVEXI : public kr::VEXIInterface {
public:
    HostBridgeComponentVEXI(const std::string& name, kl::SimulationContext* context, HostBridgeComponent* bridge);
    ~HostBridgeComponentVEXI() override;
    // Declares the register group and its register.
    void declareRegisters();
    // A string register's read: at most 255 characters and a terminating zero into a 256-byte buffer.
    uint32_t readRegister(uint32_t userValue, void* value, bool doSideEffects);

private:
    HostBridgeComponent* bridge_;
};

// Connects the controller's Ethernet to the host through one back end chosen by the parameters. The
// controller drives it through "state", a two-step register: a write selects a state (1 to 4), the
// next read or write serves that state and clears the selection.
class HostBridgeComponent : public kl::Component {
public:
    // Makes the back end for the parameters read; null for none.
    using BackendMaker = std::function<std::unique_ptr<VEPBackend>(
        HostBridgeComponent& bridge, kl::SimulationContext* context, VirtualEthernet& eth, int32_t offload)>;

    // With a parent, the debug interface is registered with the parent under "hostbridge"; the parent
    // outlives the bridge, as it does its children.
    HostBridgeComponent(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params,
                        kl::Component* parent = nullptr);
    // With another back end than the parameters choose.
    HostBridgeComponent(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params,
                        const BackendMaker& maker, kl::Component* parent = nullptr);
    ~HostBridgeComponent() override;
    std::string getTypeName() const override;

    // The ports user-mode networking listens on, or why there are none.
    std::string actualUserNetPorts() const;
    HostBridgeComponentVEXI& vexi() { return *vexi_; }
    // The full instance name without everything up to its first ".".
    std::string messageName() const;

    void configure(const kl::Params& params);
    void init();
    void terminate();
    void sendToHost(EthernetFrame* frame);
    uint64_t readState();
    void writeState(uint64_t value);

    VEPBackend* backend() const { return backend_.get(); }
    bool userNetworking() const { return userNetworking_; }
    const std::string& interfaceName() const { return interfaceName_; }
    const std::string& userNetSubnet() const { return userNetSubnet_; }
    const std::string& userNetPorts() const { return userNetPorts_; }
    const std::string& userNetOptions() const { return userNetOptions_; }
    VirtualEthernet& eth() { return eth_; }
    kl::ValueStatePort64& state() { return state_; }

private:
    bool checkBackend();
    void warn(const std::string& text);

    // The sub-name and the table the debug interface is registered under.
    const char* vexiSubName() const { return parent_ != nullptr ? "hostbridge" : ""; }
    kl::Component& vexiOwner() { return parent_ != nullptr ? *parent_ : *this; }
    eslapi::CAInterface* vexiInterface();

    kl::Component* parent_;
    std::unique_ptr<HostBridgeComponentVEXI> vexi_;
    VirtualEthernet eth_;
    kl::ValueStatePort64 state_;
    uint32_t selectedState_ = 0;
    bool userNetworking_ = false;
    std::string interfaceName_;
    std::string userNetSubnet_;
    std::string userNetPorts_;
    std::string userNetOptions_;
    std::unique_ptr<VEPBackend> backend_;
};

// Creates the bridge, with the factory's parent when it has one; one record with the bridge's five
// declared parameters.
class HostBridgeComponentFactory : public kl::KRComponentFactory {
public:
    explicit HostBridgeComponentFactory(kl::Component* parent = nullptr);
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;

private:
    kl::Component* parent_;
};

kl::ComponentFactory* HostBridgeComponent_GetFactory();
kl::ComponentFactory* HostBridgeComponent_GetFactory(kl::Component* parent);

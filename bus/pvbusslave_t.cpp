#include "bus/pvbusslave_t.h"

#include "bus/PortObjectFactories.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/Component.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <iostream>

namespace pv {

namespace {

// A slave port object's slave serves up to 8 bytes per beat.
constexpr int32_t kSlaveAccessWidthLog2 = 3;

kl::ComponentBase* createRouter(const std::string& name, kl::SimulationContext* context)
{
    if (portObjectFactories().mapper == nullptr) {
        std::cerr << "pvbusslave_t: no bus mapper is available for '" << name << "'; the port has no router\n";
        return nullptr;
    }
    kl::ComponentFactory* factory = portObjectFactories().mapper();
    kl::ComponentBase* router = factory->instantiate(name, context, kl::Params());
    factory->release();
    return router;
}

} // namespace

pvbusslave_t::pvbusslave_t() = default;

pvbusslave_t::~pvbusslave_t()
{
    unbindDeviceInterface();
    extraPorts_.clear();
    if (dvmNode_) {
        kl::unbindMemberBehaviour<&PortObjectDVMNode::acceptDownstreamVisitor>(discoverDownstreamChildDVMNodes,
                                                                               dvmNode_.get());
        dvmNode_.reset();
    }
    ownedSlave_.reset();
    ownedRouter_.reset();
}

void pvbusslave_t::unbindDeviceInterface()
{
    if (deviceInterface_ == nullptr)
        return;
    kl::unbindOwnedMemberBehaviour<&device_if::read>(device.read, portIndex_, deviceInterface_);
    kl::unbindOwnedMemberBehaviour<&device_if::write>(device.write, portIndex_, deviceInterface_);
    kl::unbindOwnedMemberBehaviour<&device_if::debugRead>(device.debugRead, portIndex_, deviceInterface_);
    kl::unbindOwnedMemberBehaviour<&device_if::debugWrite>(device.debugWrite, portIndex_, deviceInterface_);
    if (routerComponent_ != nullptr)
        kl::unbindOwnedMemberBehaviour<&device_if::remap>(mapperControl.remap, portIndex_, deviceInterface_);
}

void pvbusslave_t::createSubComponents(kl::SimulationContext* context, int portIndex, const std::string& name,
                                       uint64_t size, device_if* deviceInterface, kl::Component* parent,
                                       bool wantRouter, slave_config_t* config)
{
    portIndex_ = portIndex;
    deviceInterface_ = deviceInterface;
    const std::string local = name + "[" + std::to_string(portIndex) + "]";
    const std::string instanceName = parent != nullptr ? parent->childInstanceName(local) : local;

    BusSlave* slave = createBusSlave(instanceName, context, size, kSlaveAccessWidthLog2);
    slaveComponent_ = slave;
    if (parent != nullptr)
        parent->addSubcomponent(slave);
    else
        ownedSlave_.reset(slave);

    slave->device.connect(&device);
    if (deviceInterface != nullptr) {
        kl::bindOwnedMemberBehaviour<&device_if::read>(device.read, portIndex, deviceInterface);
        kl::bindOwnedMemberBehaviour<&device_if::write>(device.write, portIndex, deviceInterface);
        kl::bindOwnedMemberBehaviour<&device_if::debugRead>(device.debugRead, portIndex, deviceInterface);
        kl::bindOwnedMemberBehaviour<&device_if::debugWrite>(device.debugWrite, portIndex, deviceInterface);
    }
    control.connect(&slave->control);

    kl::ComponentBase* router = wantRouter ? createRouter(instanceName + "_router", context) : nullptr;
    if (router != nullptr) {
        routerComponent_ = router;
        if (parent != nullptr)
            parent->addSubcomponent(router);
        else
            ownedRouter_.reset(router);
        router->findPort("control")->connect(&mapperControl);
        if (deviceInterface != nullptr)
            kl::bindOwnedMemberBehaviour<&device_if::remap>(mapperControl.remap, portIndex, deviceInterface);
        connect(router->findPort("pvbus_s"));
        router->findPort("pvbus_m", 0)->connect(&slave->pvbus_s);
    } else {
        connect(&slave->pvbus_s);
    }

    if (config != nullptr && control.configure.isBound())
        control.configure(config);
}

void pvbusslave_t::createSubComponentsWithDVM(kl::SimulationContext* context, int portIndex, const std::string& name,
                                              uint64_t size, device_if* deviceInterface, kl::Component* parent,
                                              bool wantRouter, slave_config_t* config, dvm_if* dvmInterface)
{
    dvmInterface_ = dvmInterface;
    if (dvmInterface != nullptr) {
        if (portObjectFactories().dvmNode == nullptr) {
            std::cerr << "pvbusslave_t: no DVM node is available for port " << portIndex << " of '" << name
                      << "'; the port takes no DVM messages\n";
        } else {
            dvmNode_.reset(portObjectFactories().dvmNode(dvmInterface, portIndex));
            kl::bindMemberBehaviour<&PortObjectDVMNode::acceptDownstreamVisitor>(discoverDownstreamChildDVMNodes,
                                                                                 dvmNode_.get());
            // The node finds the masters above through this port; nothing happens while nobody is connected.
            dvmNode_->setUpstreamDiscovery([this](DVM::UpstreamVisitor* visitor) {
                if (discoverUpstreamParentDVMNodes.isBound())
                    discoverUpstreamParentDVMNodes(visitor);
            });
        }
    }
    createSubComponents(context, portIndex, name, size, deviceInterface, parent, wantRouter, config);
}

void pvbusslave_t::printDVMRoutes()
{
    if (!dvmNode_)
        return;
    const uint32_t reachable = dvmNode_->discoverReachableUpstream();
    for (uint32_t item = 0; item < reachable; ++item)
        std::cout << "pvbusslave_t: ===================  port_index " << portIndex_ << " : item " << item << " -> " << 1
                  << "\n";
}

Bus* pvbusslave_t::downstreamPort(uint32_t n)
{
    auto found = extraPorts_.find(n);
    if (found != extraPorts_.end())
        return found->second.get();
    auto port = std::make_unique<Bus>();
    if (routerComponent_ != nullptr) {
        if (kl::Port* routerPort = routerComponent_->findPort("pvbus_m", int(n + 1)))
            routerPort->connect(port.get());
    }
    return extraPorts_.emplace(n, std::move(port)).first->second.get();
}

} // namespace pv

#include "net/HostBridgeComponent.h"

#include "net/HostBridgeDescription.h"
#include "net/VEPTun.h"
#include "net/usernet/UserNet.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <algorithm>
#include <cstring>

namespace {

std::unique_ptr<VEPBackend> chooseBackend(HostBridgeComponent& bridge, kl::SimulationContext* context,
                                          VirtualEthernet& eth, int32_t offload)
{
    if (bridge.userNetworking())
        return std::make_unique<UserNet>(context, &bridge, bridge.userNetSubnet(), bridge.userNetPorts(),
                                         bridge.userNetOptions(), &eth, offload);
    if (bridge.interfaceName().empty())
        return nullptr;
    return std::make_unique<VEPTun>(context, &bridge, bridge.interfaceName(), &eth, offload);
}

// Writes from a debugger are taken and change nothing.
uint32_t ignoreWrite(uint32_t, const void*, bool)
{
    return 0;
}

constexpr size_t kRegisterTextSize = 256;

} // namespace

HostBridgeComponentVEXI::HostBridgeComponentVEXI(const std::string& name, kl::SimulationContext* context,
                                                 HostBridgeComponent* bridge)
    : kr::VEXIInterface(name, context), bridge_(bridge)
{
    eslapi::copyTextField(features_.targetName, "HostBridge");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
}

HostBridgeComponentVEXI::~HostBridgeComponentVEXI() = default;

void HostBridgeComponentVEXI::declareRegisters()
{
    setRegisterGroup("Default", kl::makeMemberDelegate<&HostBridgeComponentVEXI::readRegister>(this),
                     kl::makeFunctionDelegate(&ignoreWrite), false);
    addStringRegister("actualUserNetPorts", 0, 0, "Listening ports exposed in user-mode networking.", 0, false);
}

uint32_t HostBridgeComponentVEXI::readRegister(uint32_t, void* value, bool)
{
    const std::string text = bridge_->actualUserNetPorts();
    const size_t length = std::min(text.size(), kRegisterTextSize - 1);
    std::memcpy(value, text.data(), length);
    static_cast<char*>(value)[length] = '\0';
    return 0;
}

HostBridgeComponent::HostBridgeComponent(const std::string& instanceName, kl::SimulationContext* context,
                                         const kl::Params& params, kl::Component* parent)
    : HostBridgeComponent(instanceName, context, params, chooseBackend, parent)
{
}

HostBridgeComponent::HostBridgeComponent(const std::string& instanceName, kl::SimulationContext* context,
                                         const kl::Params& params, const BackendMaker& maker, kl::Component* parent)
    : kl::Component(instanceName, context), parent_(parent),
      vexi_(std::make_unique<HostBridgeComponentVEXI>("HostBridge", context, this))
{
    const int32_t offload = params.intValue("offload", 0);
    userNetworking_ = params.boolValue("userNetworking", false);
    interfaceName_ = params.value("interfaceName");
    if (userNetworking_) {
        userNetSubnet_ = params.stringValue("userNetSubnet", "172.20.51.0/24");
        userNetPorts_ = params.value("userNetPorts");
        userNetOptions_ = params.value("userNetOptions");
    }
    backend_ = maker(*this, context, eth_, offload);

    publishPeerPort("eth", &eth_);
    publishPeerPort("state", &state_);
    kl::bindMemberBehaviour<&HostBridgeComponent::sendToHost>(eth_.sendToSlave, this);
    kl::bindMemberBehaviour<&HostBridgeComponent::readState>(state_.getValue, this);
    kl::bindMemberBehaviour<&HostBridgeComponent::writeState>(state_.setValue, this);
    kl::bindMemberBehaviour<&HostBridgeComponent::configure>(controlPort().configure, this);
    kl::bindMemberBehaviour<&HostBridgeComponent::init>(controlPort().init, this);
    kl::bindMemberBehaviour<&HostBridgeComponent::terminate>(controlPort().terminate, this);
    vexiOwner().addVEXIInterface(vexiSubName(), vexiInterface());
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));
}

HostBridgeComponent::~HostBridgeComponent()
{
    backend_.reset();
    // A registration that was not ours (the key was taken before) stays.
    eslapi::CAInterface* removed = vexiOwner().removeVEXIInterface(vexiSubName());
    if (removed != nullptr && removed != vexiInterface())
        vexiOwner().addVEXIInterface(vexiSubName(), removed);
}

eslapi::CAInterface* HostBridgeComponent::vexiInterface()
{
    return vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr);
}

void HostBridgeComponent::init()
{
    vexi_->declareRegisters();
}

std::string HostBridgeComponent::actualUserNetPorts() const
{
    if (!userNetworking_)
        return "Only valid for user-mode networking";
    const auto* userNet = dynamic_cast<const UserNet*>(backend_.get());
    return userNet != nullptr ? userNet->actualPorts() : std::string();
}

std::string HostBridgeComponent::getTypeName() const
{
    return hostBridgeDescription().targetInfo().targetName;
}

std::string HostBridgeComponent::messageName() const
{
    const std::string name = getHierarchicalName();
    const size_t dot = name.find('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

void HostBridgeComponent::warn(const std::string& text)
{
    message(messageName() + ": " + text, 0);
}

void HostBridgeComponent::configure(const kl::Params&)
{
    if (backend_ && !backend_->open())
        backend_.reset();
}

void HostBridgeComponent::terminate()
{
    backend_.reset();
}

bool HostBridgeComponent::checkBackend()
{
    if (backend_)
        return true;
    if (!userNetworking_ && !interfaceName_.empty())
        return false;
    if (!userNetworking_) {
        warn("No TAP device is specified");
        interfaceName_ = " ";
    }
    return false;
}

void HostBridgeComponent::sendToHost(EthernetFrame* frame)
{
    if (!checkBackend())
        return;
    if (!backend_->send(frame->data, static_cast<uint32_t>(frame->length)))
        warn("Failed to send ethernet frame, size=" + std::to_string(frame->length));
}

uint64_t HostBridgeComponent::readState()
{
    const uint32_t selected = selectedState_;
    selectedState_ = 0;
    // Only a read of a selected state asks for the back end.
    const bool present = selected != 0 && checkBackend();
    switch (selected) {
    case 1: return present ? (backend_->running() ? 2 : 1) : 0;
    case 2: return present ? static_cast<uint32_t>(backend_->offload) : 0;
    case 3: return present ? static_cast<uint32_t>(backend_->stateValue3()) : 0;
    case 4: return present ? backend_->stateValue4() : 0;
    default: warn("Retrieve invalid state #" + std::to_string(selected)); return 0;
    }
}

void HostBridgeComponent::writeState(uint64_t value)
{
    if (selectedState_ == 0) {
        if (value >= 1 && value <= 4)
            selectedState_ = static_cast<uint32_t>(value);
        else
            warn("Specify invalid state #" + std::to_string(value));
        return;
    }
    const uint32_t selected = selectedState_;
    selectedState_ = 0;
    if (!checkBackend())
        return;
    if (selected == 1 && value == 1) {
        backend_->stop();
    } else if (selected == 1 && value == 2) {
        backend_->start();
    } else if (selected == 2) {
        const int32_t word = static_cast<int32_t>(static_cast<uint32_t>(value));
        if (word != backend_->offload)
            backend_->reconfigure(word);
    } else {
        warn("Ignore setting on state #" + std::to_string(selected));
    }
}

HostBridgeComponentFactory::HostBridgeComponentFactory(kl::Component* parent) : parent_(parent)
{
    addComponentInfo(hostBridgeDescription().entry(), "");
}

kl::ComponentBase* HostBridgeComponentFactory::instantiate(const std::string& instanceName,
                                                           kl::SimulationContext* context, const kl::Params& params)
{
    return new HostBridgeComponent(instanceName, context, params, parent_);
}

kl::ComponentFactory* HostBridgeComponent_GetFactory()
{
    return new HostBridgeComponentFactory();
}

kl::ComponentFactory* HostBridgeComponent_GetFactory(kl::Component* parent)
{
    return new HostBridgeComponentFactory(parent);
}

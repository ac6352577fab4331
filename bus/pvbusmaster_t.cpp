#include "bus/pvbusmaster_t.h"

#include "bus/BusMaster.h"
#include "bus/PortObjectFactories.h"
#include "runtime/core/Component.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <iostream>

namespace pv {

namespace {

// The generator option the port object sets; the random-context generator ignores it.
constexpr uint32_t kGeneratorOption = 1000;

kl::ComponentBase* createLogger(const std::string& name, kl::SimulationContext* context, const kl::Params* params)
{
    if (portObjectFactories().logger == nullptr) {
        std::cerr << "pvbusmaster_t: no bus logger is available for '" << name << "'; the port logs nothing\n";
        return nullptr;
    }
    kl::ComponentFactory* factory = portObjectFactories().logger();
    kl::ComponentBase* logger = factory->instantiate(name, context, params != nullptr ? *params : kl::Params());
    factory->release();
    return logger;
}

} // namespace

pvbusmaster_t::pvbusmaster_t() = default;

pvbusmaster_t::~pvbusmaster_t()
{
    delete generator_;
    generator_ = nullptr;
    if (dvmNode_) {
        kl::unbindMemberBehaviour<&PortObjectDVMNode::acceptUpstreamVisitor>(discoverUpstreamParentDVMNodes,
                                                                             dvmNode_.get());
        dvmNode_.reset();
    }
    ownedMaster_.reset();
    ownedLogger_.reset();
    loggerPort_.reset();
    if (snoopHandler_ != nullptr) {
        kl::unbindOwnedMemberBehaviour<&snoop_if::snoop>(hqxSnoopRequest, portIndex_, snoopHandler_);
        kl::unbindOwnedMemberBehaviour<&snoop_if::debugSnoop>(debugHQXSnoopRequest, portIndex_, snoopHandler_);
    }
}

void pvbusmaster_t::setGeneratorOption(uint32_t value)
{
    generator_->setHint(value);
}

void pvbusmaster_t::read(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                         RandomContextAccessRequest* request)
{
    generator_->read(status, attributes, head, address, request);
}

void pvbusmaster_t::write(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                          RandomContextAccessRequest* request)
{
    RandomContextAccessRequest copy = *request;
    generator_->write(status, attributes, head, address, &copy);
}

void pvbusmaster_t::createSubComponents(int portIndex, const std::string& name, kl::Component* parent,
                                        snoop_if* snoopHandler)
{
    createSubComponents(portIndex, name, parent, nullptr, snoopHandler, false);
}

void pvbusmaster_t::createSubComponentsWithDVM(int portIndex, const std::string& name, kl::Component* parent,
                                               const kl::Params* loggerParams, snoop_if* snoopHandler, bool wantLogger,
                                               dvm_if* dvmInterface)
{
    dvmInterface_ = dvmInterface;
    if (dvmInterface != nullptr) {
        if (portObjectFactories().dvmNode == nullptr) {
            std::cerr << "pvbusmaster_t: no DVM node is available for port " << portIndex << " of '" << name
                      << "'; the port takes no DVM messages\n";
        } else {
            dvmNode_.reset(portObjectFactories().dvmNode(dvmInterface, portIndex));
            kl::bindMemberBehaviour<&PortObjectDVMNode::acceptUpstreamVisitor>(discoverUpstreamParentDVMNodes,
                                                                               dvmNode_.get());
            // The node finds the slaves below through this port; nothing happens while nobody is connected.
            dvmNode_->setDownstreamDiscovery([this](DVM::DownstreamVisitor* visitor) {
                if (discoverDownstreamChildDVMNodes.isBound())
                    discoverDownstreamChildDVMNodes(visitor);
            });
        }
    }
    createSubComponents(portIndex, name, parent, loggerParams, snoopHandler, wantLogger);
}

void pvbusmaster_t::createSubComponents(int portIndex, const std::string& name, kl::Component* parent,
                                        const kl::Params* loggerParams, snoop_if* snoopHandler, bool wantLogger)
{
    snoopHandler_ = snoopHandler;
    portIndex_ = portIndex;
    const std::string local = name + "[" + std::to_string(portIndex) + "].pvbusmaster";
    const std::string instanceName = parent != nullptr ? parent->childInstanceName(local) : local;
    kl::SimulationContext* context = parent != nullptr ? parent->getSimulationContext() : nullptr;

    auto* master = new BusMasterImpl(instanceName, context);
    masterComponent_ = master;
    kl::ComponentBase* logger = wantLogger ? createLogger(instanceName, context, loggerParams) : nullptr;
    loggerComponent_ = logger;
    if (parent != nullptr) {
        parent->addSubcomponent(master);
        if (logger != nullptr)
            parent->addSubcomponent(logger);
    } else {
        ownedMaster_.reset(master);
        ownedLogger_.reset(logger);
    }

    control.connect(&master->control);
    if (logger == nullptr) {
        master->pvbus_m.connect(this);
    } else {
        kl::Port* loggerIn = logger->findPort("pvbus_s");
        loggerPort_ = std::make_unique<Bus>();
        loggerPort_->connect(loggerIn);
        master->pvbus_m.connect(loggerIn);
        logger->findPort("pvbus_m")->connect(this);
    }

    if (snoopHandler != nullptr) {
        kl::bindOwnedMemberBehaviour<&snoop_if::snoop>(hqxSnoopRequest, portIndex, snoopHandler);
        kl::bindOwnedMemberBehaviour<&snoop_if::debugSnoop>(debugHQXSnoopRequest, portIndex, snoopHandler);
    }

    generator_ = control.createRandomContextTransactionGenerator();
    setGeneratorOption(kGeneratorOption);
}

} // namespace pv

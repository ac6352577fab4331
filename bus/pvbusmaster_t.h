#pragma once

#include "bus/BusProtocol.h"
#include "bus/PortObjectDVMNode.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/TransactionMasterControl.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kl {
class Component;
class ComponentBase;
class Params;
} // namespace kl

namespace pv {

// A component's master port that owns the bus master behind it (and, on request, a bus logger in between) and
// issues its accesses through a random-context generator.
class pvbusmaster_t : public Bus {
public:
    // Implemented by an owner that answers snoops; every call carries the port index it gave.
    class snoop_if {
    public:
        virtual ~snoop_if() = default;
        virtual void snoop(int portIndex, HQX::SnoopRequest* request) = 0;
        virtual void debugSnoop(int portIndex, HQX::SnoopRequest* request) = 0;
    };

    pvbusmaster_t();
    ~pvbusmaster_t() override;
    pvbusmaster_t(const pvbusmaster_t&) = delete;
    pvbusmaster_t& operator=(const pvbusmaster_t&) = delete;

    virtual void setGeneratorOption(uint32_t value);
    virtual void read(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                      RandomContextAccessRequest* request);
    // Runs on a copy of the request: the caller's servedDirectly and timeDownstream stay as they were.
    virtual void write(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                       RandomContextAccessRequest* request);

    // Builds the bus master "<name>[<portIndex>].pvbusmaster" (children of `parent` when given), with
    // `wantLogger` a bus logger of that name between it and this port, and binds the snoop behaviours.
    void createSubComponents(int portIndex, const std::string& name, kl::Component* parent,
                             const kl::Params* loggerParams, snoop_if* snoopHandler, bool wantLogger);
    void createSubComponents(int portIndex, const std::string& name, kl::Component* parent, snoop_if* snoopHandler);
    // With a handler, first makes the DVM node and binds the port's upstream DVM discovery to it.
    void createSubComponentsWithDVM(int portIndex, const std::string& name, kl::Component* parent,
                                    const kl::Params* loggerParams, snoop_if* snoopHandler, bool wantLogger,
                                    dvm_if* dvmInterface);

    TransactionMasterControl control;

    RandomContextTransactionGenerator* generator() const { return generator_; }
    int portIndex() const { return portIndex_; }
    snoop_if* snoopHandler() const { return snoopHandler_; }
    dvm_if* dvmInterface() const { return dvmInterface_; }
    PortObjectDVMNode* dvmNode() const { return dvmNode_.get(); }
    // The inner components, whoever owns them; null before createSubComponents or without a logger.
    kl::ComponentBase* busMaster() const { return masterComponent_; }
    kl::ComponentBase* logger() const { return loggerComponent_; }
    Bus* loggerPort() const { return loggerPort_.get(); }

private:
    RandomContextTransactionGenerator* generator_ = nullptr;
    int portIndex_ = 0;
    snoop_if* snoopHandler_ = nullptr;
    dvm_if* dvmInterface_ = nullptr;
    std::unique_ptr<PortObjectDVMNode> dvmNode_;
    std::unique_ptr<kl::ComponentBase> ownedMaster_;
    std::unique_ptr<kl::ComponentBase> ownedLogger_;
    std::unique_ptr<Bus> loggerPort_;
    kl::ComponentBase* masterComponent_ = nullptr;
    kl::ComponentBase* loggerComponent_ = nullptr;
};

} // namespace pv

#pragma once

#include "bus/BusProtocol.h"
#include "bus/ChannelHandlerBase.h"
#include "bus/DVMNode.h"
#include "bus/LegacyAccessAdapter.h"
#include "bus/MapperBusNode.h"
#include "bus/PVBusMapperControl.h"
#include "bus/RemapDecisionGroup.h"
#include "bus/RemapRequest.h"
#include "runtime/core/Component.h"
#include "runtime/core/Signal.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class SingleValueSlave;

namespace kl {
class ComponentFactory;
class Params;
class SimulationContext;
} // namespace kl

namespace kr {
class VEXITraceStub;
}

namespace pv {

// The mapper's identity in the DVM node graph. The component's own name and the node's name differ (the node
// answers the hierarchical name), so the node's name comes through an operation of its own.
class MapperDVMNode : public DVMNode {
public:
    const std::string& getName() const final { return getDVMName(); }
    virtual const std::string& getDVMName() const = 0;
};

// Everything of a bus mapper but its port arrays, which PVBusMapper<U, D> holds and hands over.
class PVBusMapperCore : public kl::Component, public MapperDVMNode, public ChannelHandlerBase::Observer {
public:
    // Values of the DVM and snoop policies.
    enum Policy : int32_t { kPolicyError = 0, kForward = 1, kTerminate = 2, kHandle = 3 };
    // Values of the bus-map-change policy.
    enum BusMapChangedPolicy : int32_t {
        kBusMapChangedError = 0,
        kBusMapChangedForward = 1,
        kUseRemapDecisionGroup = 2
    };

    // "ArchMsg.Warning.BusDeadlockDetected": a reset cut an access through this mapper short.
    class bus_deadlock_trace_t : public trace_source_t<bool, bool, bool> {
    public:
        void defineEvent();
        void fire(bool intermediaryReset, bool interconnectReset, bool slaveReset);
    };

    // "ArchMsg.Error.BusActiveDuringReset": a route was asked for while reset was asserted.
    class bus_active_during_reset_t : public trace_source_t<> {
    public:
        void defineEvent();
        void fire();
    };

    // The DVM nodes found through one side's ports.
    class dvm_node_collection_t : public DVM::UpstreamVisitor, public DVM::DownstreamVisitor {
    public:
        explicit dvm_node_collection_t(DVMNode* owner = nullptr) : owner(owner) {}
        // Both visits record {node, arc} for the port on top of the stack, once.
        void visit(DVMNode* node, int32_t arc) override;
        void print(std::ostream& os, const std::string& indent) const;

        DVMNode* owner;
        std::vector<uint32_t> portStack;
        bool discovered = false;
        std::vector<DVMNodeRecord> records;
    };

    ~PVBusMapperCore() override;

    uint32_t upstreamCount() const { return upstreamCount_; }
    uint32_t downstreamCount() const { return downstreamCount_; }
    Bus& upstreamPort(uint32_t i) { return upstream_[i]; }
    Bus& downstreamPort(uint32_t i) { return downstream_[i]; }
    MapperBusNode& busNode() { return busNode_; }
    RemapDecisionGroup& decisionGroup() { return decisionGroup_; }
    kr::VEXITraceStub* traceStub() const { return traceStub_.get(); }

    // Routing entries of every upstream port.
    Tx_Result doReadAccess(int32_t port, DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(int32_t port, DownstreamRequest<AccessWrite>* request);
    Tx_Result routeRead(uint32_t port, DownstreamRequest<AccessRead>& request);
    Tx_Result routeWrite(uint32_t port, DownstreamRequest<AccessWrite>& request);
    // Asks the control port; the chosen downstream port, acceptPort or abortPort.
    Bus& selectDownstreamPort(RemapRequest& request);

    // Bus-map changes and reset.
    void busMapChanged(int32_t port, uint64_t base, uint64_t size);
    void allBusMapChanging();
    void sendAllBusMapChangingToUpstreamPort(uint32_t port);
    // The control port's reset: enter reset, then leave it.
    void controlReset();
    // The "reset" signal: state 0 asserts.
    void setValue(kl::Signal::State state);
    void applyReset(bool asserted);
    void resetDuringAccess(bool intermediaryReset, bool interconnectReset, bool slaveReset) override;

    // The DVM node.
    MapperPortRef* getArc(int32_t port) override;
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int32_t port) override;
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int32_t port) override;
    const std::string& getDVMName() const override;
    void discoverNeighbours() override;
    void print(std::ostream& os, const std::string& indent) override;
    DVM::error_response_t handleMessageFromDownstream(DVMNode* sender, int32_t port, DVM::Message* message) override;
    DVM::error_response_t handleMessageFromUpstream(DVMNode* sender, int32_t port, DVM::Message* message) override;

    // DVM and snoop behaviours of the control and bus ports.
    bool getDVMNodesCanSendTo(std::vector<DVMNodeRecord>& upstream, std::vector<DVMNodeRecord>& downstream);
    void* getMyArcIdentifier();
    void printDVMNodes(std::ostream& os, const std::string& indent);
    void injectSnoopRequest(HQX::SnoopRequest* request, bool debug);
    void injectSnoopRequestOnUpstreamPort(uint32_t port, HQX::SnoopRequest* request, bool debug);
    void hqxSnoopRequestFromDownstream(HQX::SnoopRequest* request);
    void debugHQXSnoopRequestFromDownstream(HQX::SnoopRequest* request);
    void discoverDownstreamThroughUpstreamPort(DVM::DownstreamVisitor* visitor);
    void discoverUpstreamThroughDownstreamPort(int32_t port, DVM::UpstreamVisitor* visitor);
    // A bus-discovery probe reached the mapper: discover behind every downstream port.
    void discoverDownstreamBus();

    PVBusMapperControl control;
    kl::Signal reset;
    Bus abortPort;
    Bus acceptPort;

    bool addressesTranslated = false;
    int32_t dvmFromUpstreamPolicy = kForward;
    int32_t dvmFromDownstreamPolicy = kForward;
    mutable std::string cachedDVMName;
    std::vector<std::unique_ptr<MapperPortRef>> arcs;
    dvm_node_collection_t upstreamNodes;
    dvm_node_collection_t downstreamNodes;
    int32_t snoopPolicy = kForward;
    int32_t busMapChangedPolicy = kBusMapChangedForward;
    bool inReset = false;
    bus_deadlock_trace_t busDeadlockTrace;
    bus_active_during_reset_t busActiveDuringResetTrace;
    bool busActivitySeen = false;
    bool resetSeen = false;

    // The join mask given to bindBehaviours between upstream port 0 and every downstream port.
    uint32_t joinMask() const { return joinMask_; }

protected:
    PVBusMapperCore(const std::string& instanceName, kl::SimulationContext* context, uint32_t upstreamCount,
                    uint32_t downstreamCount);
    // Everything after the port arrays exist: adapters, slaves, publishing, parameters, bindings, traces.
    void initialise(Bus* upstream, Bus* downstream, LegacyAccessAdapter* adapters, const kl::Params& params);
    // Arcs, trace stub, the internal ports and slaves, the remembered decisions and the routes kept through
    // channel handlers end, then the reset, control, downstream and upstream ports are disconnected; a
    // second call finds nothing to do.
    void tearDown();

private:
    template <class A>
    Tx_Result route(uint32_t port, DownstreamRequest<A>& request);
    void frameworkReset(int level);
    void readPolicies(const kl::Params& params);
    void bindPolicies();

    MapperBusNode busNode_;
    uint32_t upstreamCount_;
    uint32_t downstreamCount_;
    Bus* upstream_ = nullptr;
    Bus* downstream_ = nullptr;
    LegacyAccessAdapter* adapters_ = nullptr;
    RemapDecisionGroup decisionGroup_;
    std::unique_ptr<SingleValueSlave> abortSlave_;
    std::unique_ptr<SingleValueSlave> acceptSlave_;
    std::unique_ptr<kr::VEXITraceStub> traceStub_;
    uint32_t joinMask_ = 0;
};

// A bus mapper with U upstream ports "pvbus_s" and D downstream ports "pvbus_m": the component bound to
// "control" picks each new route's downstream port and may edit, move, observe or answer it.
template <uint32_t U, uint32_t D>
class PVBusMapper : public PVBusMapperCore {
public:
    PVBusMapper(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
        : PVBusMapperCore(instanceName, context, U, D)
    {
        initialise(pvbus_s, pvbus_m, adapters, params);
    }
    // The teardown runs while the port arrays are still there.
    ~PVBusMapper() override { tearDown(); }

    Bus pvbus_s[U];
    Bus pvbus_m[D];
    LegacyAccessAdapter adapters[U];
};

extern template class PVBusMapper<1, 1>;
extern template class PVBusMapper<1, 2>;
extern template class PVBusMapper<1, 64>;
extern template class PVBusMapper<1, 128>;
extern template class PVBusMapper<256, 257>;

// The factories; each call makes a new factory with one reference.
kl::ComponentFactory* PVBusModifier_GetFactory();
kl::ComponentFactory* PVBusModifierx2_GetFactory();
kl::ComponentFactory* PVBusMapper_GetFactory();
kl::ComponentFactory* PVBusMapper128_GetFactory();
kl::ComponentFactory* PVBusCrossBar_GetFactory();

} // namespace pv

#pragma once

#include "bus/AddressMapControl.h"
#include "bus/BusMap.h"
#include "bus/BusProtocol.h"
#include "bus/Channel.h"
#include "bus/InlineVector.h"
#include "bus/LegacyAccessAdapter.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pv {

class DecoderBusNode : public BusNode {
public:
    uint32_t kind() const override { return 3; }
    bool isMaster() const override { return false; }
    void dumpDetails(std::ostream& out) const override { out << "ports = " << portCount_; }
    void setPortCount(uint32_t count) { portCount_ = count; }
    uint32_t portCount() const { return portCount_; }

private:
    uint32_t portCount_ = 0;
};

// Ends the requests that no window takes: every beat aborts.
template <class A>
class AbortingDownStreamRequestEndpoint : public Channel<A>::Handler {
public:
    void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) override
    {
        result = Tx_Result(Tx_Result::ABORT);
        TransactionRecord* record = request->transaction;
        record->beatsDone = record->beats;
        if (record->responses != nullptr) {
            for (uint32_t i = 0; i < record->beats; ++i)
                record->responses[i] = Tx_Result::ABORT;
        }
    }
};

// Routes each access, by its 4 KiB page, to the newest window that holds it, else to the default port, else to an
// end point that aborts it; the channel is narrowed to that page and carries the window's translation.
class BusDecoder : public kl::Component {
public:
    // One downstream port and the window [base, end) it serves, moved to `target` and repeated every `modulus`.
    class BusMapping : public Bus {
    public:
        BusMapping(BusDecoder* decoder, const std::string& name, uint64_t base, uint64_t end, uint64_t target,
                   uint64_t modulus, bool takesAddresses);
        ~BusMapping() override;

        bool holds(uint64_t address) const { return takesAddresses && base <= address && address < end; }

        BusDecoder* decoder;
        Bus* upstream;
        uint64_t base;
        uint64_t end;
        uint64_t target;
        uint64_t modulus;
        // False for a window whose target window is empty or wrapped.
        bool takesAddresses;

    private:
        void busMapChangedBehaviour(uint64_t changedBase, uint64_t changedSize);
        void forwardDVMDiscovery(DVM::UpstreamVisitor* visitor);
        void forwardSnoop(HQX::SnoopRequest* request);
        void forwardDebugSnoop(HQX::SnoopRequest* request);
    };

    BusDecoder(const std::string& instanceName, kl::SimulationContext* context);
    ~BusDecoder() override;

    AddressMapControl& controlPortRange() { return control_; }
    Bus& slavePort() { return slave_; }
    const LegacyAccessAdapter& legacyAccessAdapter() const { return adapter_; }
    DecoderBusNode& node() { return node_; }
    // The window ports in list order, emptied slots included (null).
    size_t mappingSlots() const { return mappings_.size(); }
    BusMapping* mapping(size_t i) const { return i < mappings_.size() ? mappings_[i] : nullptr; }
    BusMapping* defaultMapping() const { return default_; }

private:
    kl::Port* mapRange(uint64_t base, uint64_t top, uint64_t targetBase, uint64_t targetTop);
    void unmapRange(kl::Port* port);
    kl::Port* mapDefault();
    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor);

    template <class A>
    Tx_Result route(DownstreamRequest<A>* request, AbortingDownStreamRequestEndpoint<A>& aborter);
    BusMapping* find(uint64_t address);
    void discover();
    void mappingChanged(BusMapping* mapping, uint64_t changedBase, uint64_t changedSize);
    void defaultChanged(uint64_t changedBase, uint64_t changedSize);
    void reportUp(const std::vector<std::pair<uint64_t, uint64_t>>& reports);
    // Whether a change report reaches anyone: the upstream master or the adapter's own master.
    bool changesHeard();
    void reportChange(uint64_t base, uint64_t size);
    template <class Connector, class Argument>
    void forwardUp(Connector& connector, Argument argument);

    DecoderBusNode node_;
    AddressMapControl control_;
    Bus slave_;
    LegacyAccessAdapter adapter_;
    InlineVector<BusMapping, 4> mappings_;
    BusMapping* default_ = nullptr;
    AbortingDownStreamRequestEndpoint<AccessRead> readAborter_;
    AbortingDownStreamRequestEndpoint<AccessWrite> writeAborter_;
    bool forwardingUp_ = false;
    bool reportingUp_ = false;
};

// A new factory of decoders on every call, holding one reference.
kl::ComponentFactory* BusDecoder_GetFactory();

} // namespace pv

/*
 * Supplies what the port object tests run against: a recording peripheral, a caller-side
 * transaction, and doubles for the mapper, the bus logger and the DVM node. DoubleFactories puts
 * makers for the three doubles into the table returned by portObjectFactories(), and a port object
 * created after that gets its parts from them. A finished double is reachable through its class's
 * static last(), which its destructor clears. The mapper and logger doubles pass accesses on,
 * while the peripheral records them and answers with fixed patterns, so a test can compare what
 * arrived with what was sent.
 */
#pragma once

#include "bus/BusProtocol.h"
#include "bus/LegacyAccessAdapter.h"
#include "bus/PVBusMapperControl.h"
#include "bus/PortObjectFactories.h"
#include "bus/pvbusslave_t.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bustest {

// One call the device behind a slave port object received.
struct DeviceCall {
    std::string kind;
    int portIndex;
    uint64_t address;
    uint32_t flags;
    uint32_t masterId;
    // Data of a write; reads are recorded with 0 because the device makes up the answer
    // afterwards.
    uint64_t value;
};

// The peripheral behind a slave port object: records every call; reads answer 0xA0 + port index in every byte.
class RecordingDevice : public pv::pvbusslave_t::device_if {
public:
    pv::Tx_Result read(int portIndex, pv::ReadTransaction t) override
    {
        note("read", portIndex, t, 0);
        // The multiplication copies the low byte into all eight: port 3 gives 0xA3A3A3A3A3A3A3A3.
        // The sum has to stay within one byte, so port indexes up to 95 work.
        return t.setData64(0x0101010101010101ull * uint64_t(0xA0 + portIndex));
    }
    pv::Tx_Result write(int portIndex, pv::WriteTransaction t) override
    {
        note("write", portIndex, t, t.getData64());
        return pv::Tx_Result(pv::Tx_Result::OK);
    }
    pv::Tx_Result debugRead(int portIndex, pv::ReadTransaction t) override
    {
        note("debugRead", portIndex, t, 0);
        // Another base tells debug reads from plain ones: port 3 gives 0xD3 in each byte, and 47
        // is the highest index that fits.
        return t.setData64(0x0101010101010101ull * uint64_t(0xD0 + portIndex));
    }
    pv::Tx_Result debugWrite(int portIndex, pv::WriteTransaction t) override
    {
        note("debugWrite", portIndex, t, t.getData64());
        return pv::Tx_Result(pv::Tx_Result::OK);
    }
    uint32_t remapPage(int portIndex, uint64_t context, uint64_t pageBase, uint8_t flag) override
    {
        remaps.push_back({portIndex, context, pageBase, flag});
        return remapAnswer;
    }

    struct Remap {
        int portIndex;
        uint64_t context;
        uint64_t pageBase;
        uint8_t flag;
    };
    std::vector<DeviceCall> calls;
    std::vector<Remap> remaps;
    // Mapper output that the next remap picks. 0 is the port's own slave, so routed accesses come
    // back to this device unless a test changes it.
    uint32_t remapAnswer = 0;

private:
    // Copies the values out, since the transaction does not outlast the call. It must carry
    // attributes by the time it gets here, even if the original caller passed none, because both
    // fields are read through the pointer.
    void note(const char* kind, int portIndex, const pv::Transaction& t, uint64_t value)
    {
        calls.push_back(
            {kind, portIndex, t.getAddress(), t.getAttributes()->flags, t.getAttributes()->masterId, value});
    }
};

// A transaction call as a debugger or legacy master makes it: its own record, attributes and buffers.
struct TransactionCall {
    // The record points into this object's own arrays, so a copy would still use the original's
    // buffers, and the object has to outlive the transactions made from it. Width and beats must
    // fit the 64 data bytes: width 2 with 4 beats takes 4 * 4 = 16.
    TransactionCall(uint64_t address, int32_t widthLog2, uint32_t beats = 1) : address(address)
    {
        record.width = widthLog2;
        record.beats = beats;
        record.data = data;
        record.responses = responses;
    }
    pv::ReadTransaction read(const pv::TransactionAttributes* a) { return pv::ReadTransaction(address, &record, a); }
    pv::WriteTransaction write(const pv::TransactionAttributes* a) { return pv::WriteTransaction(address, &record, a); }
    // Takes the first eight bytes in host byte order whatever the width of the access.
    uint64_t value64() const
    {
        uint64_t v;
        std::memcpy(&v, data, 8);
        return v;
    }
    void setValue64(uint64_t v) { std::memcpy(data, &v, 8); }

    uint64_t address;
    pv::TransactionRecord record;
    alignas(16) uint8_t data[64] = {};
    uint8_t responses[8] = {};
};

// A remap request that no mapper routes: nothing to deliver or terminate.
class PlainRemapRequest : public pv::RemapRequest {
public:
    PlainRemapRequest(uint64_t address, pv::TransactionAttributes* attributes)
        : pv::RemapRequest(0, attributes, address, false, true)
    {
    }
    const pv::DeliveredTransaction* deliverTransaction() override { return nullptr; }
    void terminateTransaction(pv::Tx_Result) override {}
};

// The 1-to-64 mapper as the port objects see it: asks "control" remap for every new route and sends it on
// through that "pvbus_m" port.
class MapperDouble : public kl::Component {
public:
    MapperDouble(const std::string& name, kl::SimulationContext* context) : kl::Component(name, context)
    {
        publishPeerPort("control", &control);
        publishPeerPort("pvbus_s", &pvbus_s);
        // Makes outputs 0 to 64: 0 for the port's own slave and 1 to 64 for its extra ports.
        for (unsigned i = 0; i < 65; ++i) {
            // Allocated one by one so that the published address stays valid when the vector
            // grows.
            pvbus_m.push_back(std::make_unique<pv::Bus>());
            publishPeerPort("pvbus_m", pvbus_m.back().get(), i);
        }
        kl::bindMemberBehaviour<&MapperDouble::doRead>(pvbus_s.doReadAccess, this);
        kl::bindMemberBehaviour<&MapperDouble::doWrite>(pvbus_s.doWriteAccess, this);
        adapter.setUp(&pvbus_s, getName(), this);
    }
    // Clears the pointer without asking which double it names, so last() is reliable with one live
    // mapper at a time.
    ~MapperDouble() override { last() = nullptr; }

    pv::Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // The route is decided anew for the access; at() throws std::out_of_range for an answer
        // above 64 and does not index past the outputs.
        return pvbus_m.at(decide(request->address))->doReadAccess(request);
    }
    pv::Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        return pvbus_m.at(decide(request->address))->doWriteAccess(request);
    }
    // Asks with default attributes of its own, so the owner's answer cannot depend on those of the
    // access. The request and its attributes live until this function returns.
    uint32_t decide(uint64_t address)
    {
        pv::TransactionAttributes attributes;
        PlainRemapRequest request(address, &attributes);
        request.contextWord = contextWord;
        return control.remap(request);
    }

    // Returned by reference so that the factory can assign through it; a local static needs no
    // definition outside the header.
    static MapperDouble*& last()
    {
        static MapperDouble* made = nullptr;
        return made;
    }

    pv::PVBusMapperControl control;
    pv::Bus pvbus_s;
    std::vector<std::unique_ptr<pv::Bus>> pvbus_m;
    pv::LegacyAccessAdapter adapter;
    uint64_t contextWord = 0x5EED;
};

// The bus logger as the master port object sees it: counts and passes on what enters "pvbus_s".
class LoggerDouble : public kl::Component {
public:
    LoggerDouble(const std::string& name, kl::SimulationContext* context, const kl::Params& params)
        : kl::Component(name, context), params(params)
    {
        publishPeerPort("pvbus_s", &pvbus_s);
        publishPeerPort("pvbus_m", &pvbus_m);
        kl::bindMemberBehaviour<&LoggerDouble::doRead>(pvbus_s.doReadAccess, this);
        kl::bindMemberBehaviour<&LoggerDouble::doWrite>(pvbus_s.doWriteAccess, this);
    }
    ~LoggerDouble() override { last() = nullptr; }

    pv::Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // Counted before it is passed on, so an access that fails further down is counted too; its
        // result goes back unchanged.
        ++reads;
        return pvbus_m.doReadAccess(request);
    }
    pv::Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        ++writes;
        return pvbus_m.doWriteAccess(request);
    }

    static LoggerDouble*& last()
    {
        static LoggerDouble* made = nullptr;
        return made;
    }

    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
    kl::Params params;
    int reads = 0;
    int writes = 0;
};

template <class C>
class DoubleFactory : public kl::BasicComponentFactory {
public:
    // The factory deletes itself, so it must come from new, as get() makes it, and may not be
    // touched after this call.
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& name, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        C* made;
        // Chosen at compile time: LoggerDouble takes the parameters, while MapperDouble has no
        // such constructor and is made without them.
        if constexpr (std::is_constructible_v<C, const std::string&, kl::SimulationContext*, const kl::Params&>)
            made = new C(name, context, params);
        else
            made = new C(name, context);
        C::last() = made;
        return made;
    }
    static kl::ComponentFactory* get() { return new DoubleFactory; }
};

// The DVM module's node as the port objects see it: records what reaches it.
class DVMNodeDouble : public pv::PortObjectDVMNode {
public:
    // Registers itself here because make() creates it directly, without DoubleFactory, which does
    // this for the other two doubles.
    DVMNodeDouble(pv::dvm_if* handler, int portIndex) : handler(handler), portIndex(portIndex) { last() = this; }
    ~DVMNodeDouble() override { last() = nullptr; }
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor) override { downstreamVisitors.push_back(visitor); }
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor) override { upstreamVisitors.push_back(visitor); }
    void setUpstreamDiscovery(std::function<void(DVM::UpstreamVisitor*)> discover) override
    {
        upstreamDiscovery = std::move(discover);
    }
    void setDownstreamDiscovery(std::function<void(DVM::DownstreamVisitor*)> discover) override
    {
        downstreamDiscovery = std::move(discover);
    }
    // Both directions give the same number, so a test sets one value whichever way the port asks.
    uint32_t discoverReachableUpstream() override { return reachable; }
    uint32_t discoverReachableDownstream() override { return reachable; }
    bool sendUpstream(DVM::Message*) override { return true; }
    bool sendDownstream(DVM::Message*) override { return true; }
    DVMNode* asDVMNode() override { return nullptr; }

    static pv::PortObjectDVMNode* make(pv::dvm_if* handler, int portIndex)
    {
        return new DVMNodeDouble(handler, portIndex);
    }
    static DVMNodeDouble*& last()
    {
        static DVMNodeDouble* made = nullptr;
        return made;
    }

    pv::dvm_if* handler;
    int portIndex;
    uint32_t reachable = 0;
    std::vector<DVM::DownstreamVisitor*> downstreamVisitors;
    std::vector<DVM::UpstreamVisitor*> upstreamVisitors;
    std::function<void(DVM::UpstreamVisitor*)> upstreamDiscovery;
    std::function<void(DVM::DownstreamVisitor*)> downstreamDiscovery;
};

// Installs the mapper, logger and DVM node doubles for one test and puts the modules' factories back after it.
class DoubleFactories {
public:
    // saved_ is initialised before the body runs, so it holds the table as it was and not the
    // doubles.
    DoubleFactories() : saved_(pv::portObjectFactories())
    {
        pv::portObjectFactories().mapper = &DoubleFactory<MapperDouble>::get;
        pv::portObjectFactories().logger = &DoubleFactory<LoggerDouble>::get;
        pv::portObjectFactories().dvmNode = &DVMNodeDouble::make;
    }
    ~DoubleFactories() { pv::portObjectFactories() = saved_; }

private:
    pv::PortObjectFactories saved_;
};

// Every slave address a device region (the default) or memory.
inline void makeMemory(pv::BusSlaveControl& control)
{
    // Spans all 64-bit addresses, so the call does not depend on the slave's size.
    control.setAccess(0, ~uint64_t(0), pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
}

} // namespace bustest

#pragma once

#include "bus/BusProtocol.h"
#include "bus/PVBusMapper.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"
#include "tests/bus/MasterTestBench.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mappertest {

using pv::Tx_Result;

class TestContext : public kl::SimulationContext {};

// The component behind a mapper's control port: answers remap with `answer` or through `decide`.
class ScriptedControl {
public:
    struct Asked {
        uint64_t address;
        uint64_t pageBase;
        uint32_t upstreamPort;
        uint8_t isRead;
        uint8_t noDataBeats;
        uint32_t flags;
    };

    explicit ScriptedControl(pv::PVBusMapperCore& mapper)
    {
        kl::bindMemberBehaviour<&ScriptedControl::remap>(port.remap, this);
        mapper.control.connect(&port);
    }

    uint32_t remap(pv::RemapRequest& request)
    {
        asked.push_back({request.address, request.pageBase, request.upstreamPort, request.isRead, request.noDataBeats,
                         request.attributes.flags});
        return decide ? decide(request) : answer;
    }

    pv::PVBusMapperControl port;
    uint32_t answer = 0;
    std::function<uint32_t(pv::RemapRequest&)> decide;
    std::vector<Asked> asked;
};

// Stands above a component's "$control" and keeps its messages.
struct ControlParent {
    explicit ControlParent(kl::Component& child)
    {
        kl::bindMemberBehaviour<&ControlParent::message>(port.message, this);
        port.connect(child.findPort("$control"));
    }
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }
    kl::KLControlProtocol port;
    std::vector<std::string> messages;
};

inline std::unique_ptr<pv::BusSlave> memory(const std::string& name, uint64_t size = 0x10000)
{
    std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave(name, nullptr, size, 3));
    slave->setAccess(0, size - 1, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    return slave;
}

inline void poke32(pv::BusSlave& slave, uint64_t address, uint32_t value)
{
    uint64_t limit = 0;
    uint8_t* storage = slave.getWriteStorage(address, &limit);
    std::memcpy(storage, &value, 4);
}

inline uint32_t peek32(pv::BusSlave& slave, uint64_t address)
{
    uint64_t limit = 0;
    const uint8_t* storage = slave.getReadStorage(address, &limit);
    uint32_t value = 0;
    std::memcpy(&value, storage, 4);
    return value;
}

// What a master saw of one 4-byte access.
struct Outcome {
    uint32_t status = 0;
    uint32_t value = 0;
    uint32_t operation = 0;
    uint8_t responseFlags = 0;
    const uint8_t* readPointer = nullptr;
    uint8_t* writePointer = nullptr;
};

// A bus master's channel caches in front of a port of the test's own, whose busMapChanged it records.
class PortMaster {
public:
    PortMaster() { kl::bindMemberBehaviour<&PortMaster::busMapChanged>(port.busMapChanged, this); }
    void busMapChanged(uint64_t base, uint64_t size)
    {
        changes.push_back({base, size});
        cache.busMapChanged(base, size);
    }

    Outcome read32(uint64_t address, uint32_t operation = uint32_t(pv::HQXOperation::Default),
                   uint8_t responseFlags = 0)
    {
        Outcome out;
        pv::TransactionRecord record;
        uint8_t responses[1] = {};
        uint32_t value = 0xDEADBEEF;
        record.data = reinterpret_cast<uint8_t*>(&value);
        record.width = 2;
        record.responses = responses;
        record.operation = operation;
        record.responseFlags = responseFlags;
        record.wantDirectAccess = wantDirectAccess;
        out.status = cache.readThroughCache(cache.readHead(), address, &record, attributes).status.status();
        out.value = value;
        out.readPointer = record.directReadPointer;
        out.writePointer = record.directWritePointer;
        out.operation = record.operation;
        out.responseFlags = record.responseFlags;
        return out;
    }

    Outcome write32(uint64_t address, uint32_t value, uint32_t operation = uint32_t(pv::HQXOperation::Default),
                    uint8_t responseFlags = 0)
    {
        Outcome out;
        pv::TransactionRecord record;
        uint8_t responses[1] = {};
        record.data = reinterpret_cast<uint8_t*>(&value);
        record.width = 2;
        record.responses = responses;
        record.operation = operation;
        record.responseFlags = responseFlags;
        out.status = cache.writeThroughCache(cache.writeHead(), address, &record, attributes).status.status();
        out.operation = record.operation;
        out.responseFlags = record.responseFlags;
        return out;
    }

    pv::Bus port;
    pv::ChannelBusMaster cache{&port};
    pv::TransactionAttributes attributes;
    uint8_t wantDirectAccess = 0;
    std::vector<std::pair<uint64_t, uint64_t>> changes;
};

// A trace consumer keeping each record's field bytes.
class EventRecords {
public:
    explicit EventRecords(kl::EventSourceBase& source)
    {
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(~0u));
        eventClass_->RegisterCallback(&EventRecords::keep, this);
    }
    ~EventRecords() { eventClass_->UnregisterCallback(&EventRecords::keep, this); }
    std::vector<std::vector<uint8_t>> records;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        static_cast<EventRecords*>(self)->records.emplace_back(record + 2, record + eventClass->GetRecordSize());
    }
    kl::KLEventClass* eventClass_;
};

// A master port, a mapper with U upstream and D downstream ports, its controller and memories on some ports.
template <uint32_t U, uint32_t D>
class Rig {
public:
    explicit Rig(const kl::Params& params = kl::Params(), kl::SimulationContext* context = nullptr,
                 uint32_t masterPort = 0)
        : mapper("board:mapper", context, params), control(mapper)
    {
        master.port.connect(&mapper.pvbus_s[masterPort]);
    }

    pv::BusSlave& attachMemory(uint32_t port)
    {
        memories.push_back(memory("board:ram" + std::to_string(port)));
        mapper.pvbus_m[port].connect(&memories.back()->pvbus_s);
        return *memories.back();
    }

    pv::PVBusMapper<U, D> mapper;
    ScriptedControl control;
    PortMaster master;
    std::vector<std::unique_ptr<pv::BusSlave>> memories;
};

} // namespace mappertest

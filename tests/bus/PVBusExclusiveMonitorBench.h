/*
 * Sets up a small board around one exclusive monitor, so that a test can act as several bus
 * masters and then look at statuses, memory, excl_cleared pulses and trace events. Accesses run
 * from a Master through the monitor's pvbus_s to the memory, and the status comes back as the
 * return value. Bench connects the ports and resets the monitor before it attaches the event
 * recorders, so the reset is not recorded. Each Master has one data buffer that its loads and
 * stores share.
 */
#pragma once

// The exclusive monitor component as a board uses it: bus masters into pvbus_s, a memory slave behind
// pvbus_m, a probe on excl_cleared and trace consumers on the monitor's sources.

#include "bus/AtomicRequest.h"
#include "bus/PVBusExclusiveMonitor.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/Params.h"
#include "tests/bus/ExclusiveMonitorHarness.h"
#include "tests/bus/MasterTestBench.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace monitorbench {

using pv::Tx_Result;

constexpr uint64_t kMemorySize = 0x10000;

// Records each state driven on the line it is connected to.
class SignalProbe {
public:
    // The line keeps a pointer to this object, so a probe must stay where it was built while it is
    // connected.
    SignalProbe() { kl::bindMemberBehaviour<&SignalProbe::setValue>(line.setValue, this); }
    void setValue(kl::Signal::State state) { states.push_back(int(state)); }
    kl::Signal line;
    std::vector<int> states;
};

// Gets the fatal message instead of the process ending on it.
class MessageSink {
public:
    explicit MessageSink(kl::Component& component)
    {
        kl::bindMemberBehaviour<&MessageSink::message>(port.message, this);
        port.connect(component.findPort("$control"));
    }
    void message(const std::string& text, int level) { received.push_back(std::to_string(level) + ":" + text); }
    kl::KLControlProtocol port;
    std::vector<std::string> received;
};

// The part of the name after the colon becomes the component's own name. The factory is released
// once it has built the component, and the caller owns the result.
inline std::unique_ptr<PVBusExclusiveMonitor> makeMonitor(const kl::Params& params,
                                                          const std::string& name = "board:exclusiveMonitor_0")
{
    PVBusExclusiveMonitorFactory* factory = PVBusExclusiveMonitor_GetFactory();
    auto* made = static_cast<PVBusExclusiveMonitor*>(factory->instantiate(name, nullptr, params));
    factory->release();
    return std::unique_ptr<PVBusExclusiveMonitor>(made);
}

// One bus master with its own id and security state, issuing single-beat accesses.
class Master {
public:
    Master(pv::Bus& port, uint32_t id, bool nonSecure = false)
        : wired_(port, nullptr, ("board.cpu" + std::to_string(id)).c_str())
    {
        generator_ = wired_.randomContext();
        attributes.masterId = id;
        attributes.flags = nonSecure ? pv::attr::kNonSecure : 0;
    }

    // width is the base-2 logarithm of the access size: 1 is 2 bytes, 2 is 4 bytes, 3 is 8 bytes.
    // Only the flag differs from a plain access, so a master's exclusive and plain accesses share
    // its id and security state.
    Tx_Result ldrex(uint64_t address, int32_t width = 2) { return access(true, exclusive(), address, width); }
    Tx_Result load(uint64_t address, int32_t width = 2) { return access(true, attributes, address, width); }
    Tx_Result strex(uint64_t address, uint64_t value, int32_t width = 2)
    {
        // All 8 bytes are copied whatever the width, and the record's width decides how many of
        // them are stored.
        std::memcpy(data, &value, 8);
        return access(false, exclusive(), address, width);
    }
    Tx_Result store(uint64_t address, uint64_t value, int32_t width = 2)
    {
        std::memcpy(data, &value, 8);
        return access(false, attributes, address, width);
    }
    // A far atomic add of `size` bytes; true when the memory carried it out.
    bool atomicAdd(uint64_t address, uint64_t operand, unsigned size = 4)
    {
        far_atomic::AtomicRequest request;
        far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, false, &operand, size);
        return wired_.cache().atomicAccess(&request, attributes, address, nullptr);
    }
    // Loads clear the buffer first, so a narrow load reads back zero-extended. After a store this
    // returns the stored value instead.
    uint64_t loaded() const
    {
        uint64_t v = 0;
        std::memcpy(&v, data, 8);
        return v;
    }
    pv::TransactionAttributes exclusive() const
    {
        pv::TransactionAttributes a = attributes;
        a.flags |= pv::attr::kExclusive;
        return a;
    }

    Tx_Result access(bool read, const pv::TransactionAttributes& a, uint64_t address, int32_t width)
    {
        pv::TransactionRecord record;
        record.wantDirectAccess = askForDirectAccess ? 1 : 0;
        record.width = width;
        record.beats = 1;
        record.data = data;
        uint8_t responses[1] = {};
        record.responses = responses;
        Tx_Result status;
        if (read) {
            std::memset(data, 0, sizeof data);
            generator_->readWithAttributes(&status, a, address, &record);
        } else {
            generator_->writeWithAttributes(&status, a, address, &record);
        }
        grantedDirectly = record.directReadPointer != nullptr || record.directWritePointer != nullptr;
        return status;
    }

    mastertest::WiredMaster& wired() { return wired_; }

    pv::TransactionAttributes attributes;
    uint8_t data[16] = {};
    // Accesses ask for a direct-memory grant; whether the last one came back with a host pointer.
    bool askForDirectAccess = false;
    bool grantedDirectly = false;

private:
    mastertest::WiredMaster wired_;
    pv::RandomContextTransactionGenerator* generator_;
};

// The component between masters and a 64 KiB memory.
class Bench {
public:
    explicit Bench(const kl::Params& params = kl::Params())
    {
        monitor = makeMonitor(params);
        ram.reset(pv::createBusSlave("board:ram", nullptr, kMemorySize, 3));
        ram->setAccess(0, kMemorySize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        pv::slave_config_t config = ram->configuration();
        // The far atomic tests need the memory to carry out the operation itself. The current
        // configuration is read and written back so that the other settings stay.
        config.memoryPerformsAtomics = true;
        ram->configure(&config);
        EXPECT_TRUE(monitor->findPort("pvbus_m")->connect(&ram->pvbus_s));
        EXPECT_TRUE(cleared.line.connect(monitor->findPort("excl_cleared")));
        // The simulation's initial reset, before any traffic.
        monitor->controlPort().reset(0);
        // When monitor() is null both recorders stay null, and triggers() must not be called.
        if (monitor->monitor() != nullptr) {
            global = std::make_unique<monitortest::EventRecorder>(source("GLOBAL_MONITOR"));
            transactions = std::make_unique<monitortest::EventRecorder>(source("MONITOR_TRANSACTION"));
        }
    }
    ~Bench()
    {
        // Masters go first because they are wired to the monitor's port, then the recorders, whose
        // sources the monitor provides. The monitor is reset here because member order alone would
        // destroy the probe and the memory before it.
        masters.clear();
        global.reset();
        transactions.reset();
        monitor.reset();
    }

    kl::EventSourceBase* source(const char* name)
    {
        auto* trace = static_cast<kl::ComponentTrace*>(
            monitor->debugObject()->ObtainInterface(kl::ComponentTrace::IFNAME(), 0, nullptr));
        return trace == nullptr ? nullptr : static_cast<kl::EventSourceBase*>(trace->GetTraceSource(name));
    }

    Master& addMaster(uint32_t id, bool nonSecure = false)
    {
        // Held by pointer, so references returned earlier stay valid when the vector grows.
        masters.push_back(std::make_unique<Master>(monitor->pvbus_s, id, nonSecure));
        return *masters.back();
    }

    // Reads the memory's own storage and not the bus, so a check adds no event and disturbs no
    // reservation. Gives 0 where the memory returns no storage for the address.
    uint32_t memory32(uint64_t address)
    {
        uint32_t value = 0;
        if (const uint8_t* bytes = ram->getReadStorage(address, nullptr))
            std::memcpy(&value, bytes, 4);
        return value;
    }

    std::vector<uint64_t> triggers() const
    {
        std::vector<uint64_t> t;
        for (const auto& e : global->events)
            t.push_back(e.at("TRIGGER"));
        return t;
    }

    std::unique_ptr<PVBusExclusiveMonitor> monitor;
    std::unique_ptr<pv::BusSlave> ram;
    SignalProbe cleared;
    std::unique_ptr<monitortest::EventRecorder> global;
    std::unique_ptr<monitortest::EventRecorder> transactions;
    std::vector<std::unique_ptr<Master>> masters;
};

} // namespace monitorbench

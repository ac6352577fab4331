#pragma once

#include "bus/EndPointObserver.h"
#include "bus/ExclusiveMonitorConfig.h"
#include "runtime/services/BaseCheckpoint.h"
#include "runtime/services/SerializationInterface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kl {
class ComponentTrace;
class EventSourceBase;
} // namespace kl

namespace pv {

class ExclusiveMonitorCheckpointInterface;

namespace ExclusiveMonitor {

// Implemented by the monitor's owner.
class ExternalInterface {
public:
    virtual ~ExternalInterface() = default;
    // An exclusive entry is about to be cleared.
    virtual void monitorCleared(uint32_t masterId, uint64_t address, uint32_t log2GranuleSize, bool nonSecure) = 0;
};

// Read-only view of the entries by index; an index beyond the table gives 0.
class DebugInterface {
public:
    virtual ~DebugInterface() = default;
    virtual uint64_t getAddress(uint32_t index) const = 0;
    virtual uint32_t getNonSecure(uint32_t index) const = 0;
    virtual uint32_t isExclusive(uint32_t index) const = 0;
    virtual uint32_t getMasterId(uint32_t index) const = 0;
};

// Why an entry changed state.
enum Trigger : uint8_t {
    kExclusiveStoreSuccess = 0,
    kExclusiveStoreFail = 1,
    kExclusiveStoreSuccessOther = 2,
    kStoreSame = 3,
    kStoreOther = 4,
    kReset = 5,
    kEvicted = 6,
    kFarAtomic = 7,
    kExclusiveLoad = 9,
};

// The observer a route gets from selectHandler: at most one of the two is set.
struct HandlerChoice {
    EndPointObserver<AccessRead>* read = nullptr;
    EndPointObserver<AccessWrite>* write = nullptr;
};

// The global exclusive monitor: a fixed table of reservations, kept by snoopers that sit on the routes of
// monitored channels. Runs on the simulation thread only.
class Impl : public cp::Serializable, public DebugInterface {
public:
    // Throws std::invalid_argument with configError's text for a table that cannot be made.
    Impl(ExternalInterface* owner, const Config& config);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // The parameter error of a configuration, or an empty text.
    static std::string configError(const Config& config);
    // The parameter error of a table of `count` entries that cannot be allocated.
    static std::string allocationError(uint32_t count);

    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    // Creates the two trace sources and adds them to the component trace.
    virtual void defineTrace(kl::ComponentTrace& trace);
    // Which observer joins a channel being built; may clear the exclusive flag in `liveAttributes`.
    // `direction` is 1 for a read, 0 for a write.
    virtual HandlerChoice selectHandler(TransactionAttributes* liveAttributes, uint32_t direction);
    virtual void traceMonitorChange(uint32_t masterId, bool open, uint64_t address, bool nonSecure, int32_t widthLog2,
                                    uint8_t trigger);

    // Clears every reservation.
    void reset();
    ExclusiveMonitorCheckpointInterface* checkpointInterface(eslapi::CAInterface* context);
    DebugInterface* debugInterface() { return this; }

    uint64_t getAddress(uint32_t index) const override;
    uint32_t getNonSecure(uint32_t index) const override;
    uint32_t isExclusive(uint32_t index) const override;
    uint32_t getMasterId(uint32_t index) const override;

    const Config& config() const { return config_; }
    uint32_t nextEvictId() const { return nextEvictId_; }
    uint32_t inUseCount() const { return inUse_; }
    kl::EventSourceBase* globalMonitorSource() const { return globalMonitor_; }
    kl::EventSourceBase* monitorTransactionSource() const { return monitorTransaction_; }

    struct MonitorAttributes {
        uint32_t masterId = 0;
        bool nonSecure = false;
    };
    class ExclSnooper;
    class NonExclSnooper;
    class Snooper;

private:
    struct Entry {
        Impl* owner = nullptr;
        uint64_t page = 0;
        uint64_t address = 0;
        bool isOpen = true;
        bool nonSecure = false;
        int32_t width = -1;
        uint32_t masterId = 0;
    };

    Snooper& snooperFor(uint32_t masterId, bool nonSecure);
    uint32_t findEntry(uint32_t masterId);
    void openEntry(uint32_t index, uint32_t masterId, bool nonSecure, uint64_t granule, int32_t widthLog2,
                   uint64_t notifyStart, uint64_t endPointKey);
    void clearEntry(uint32_t index, uint8_t trigger);
    bool exclusiveStore(uint32_t masterId, bool nonSecure, uint64_t address, int32_t widthLog2);
    // Clears matching reservations; true when the store's page holds one.
    bool ordinaryStore(uint32_t masterId, bool nonSecure, uint64_t address, int32_t widthLog2);
    void farAtomic(uint32_t masterId, bool nonSecure, uint64_t address, int32_t widthCode);
    void traceTransaction(uint8_t type, const MonitorAttributes& who, uint64_t address, const TransactionRecord* record,
                          uint32_t status);

    Config config_;
    ExternalInterface* owner_;
    std::unique_ptr<Entry[]> entries_;
    uint32_t nextEvictId_ = 0;
    uint32_t inUse_ = 0;
    bool clearOn_[8] = {};
    std::unordered_map<uint64_t, std::unique_ptr<Snooper>> snoopers_;
    std::vector<Snooper*> announceTo_;
    kl::EventSourceBase* globalMonitor_ = nullptr;
    kl::EventSourceBase* monitorTransaction_ = nullptr;
    std::unique_ptr<ExclusiveMonitorCheckpointInterface> checkpoint_;
};

} // namespace ExclusiveMonitor

// Saves and restores the monitor's table in stream "root" under "impl".
class ExclusiveMonitorCheckpointInterface : public cp::BaseCheckpoint {
public:
    ExclusiveMonitorCheckpointInterface(eslapi::CAInterface* context, ExclusiveMonitor::Impl* monitor)
        : cp::BaseCheckpoint(context), monitor_(monitor)
    {
    }
    void serializeState(cp::StreamInterface* store, int32_t mode) override;

private:
    ExclusiveMonitor::Impl* monitor_;
};

} // namespace pv

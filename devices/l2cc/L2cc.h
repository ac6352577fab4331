#pragma once

#include "devices/kit/RegisterTable.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"
#include "gen/KX206_L2CC.h"
#include "trace/SizeAndPointer.h"
#include "trace/TraceSourceTemplate.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace IoT_Halvane_48_NMS {

// The level-2 cache controller: accesses enter at `pvbus_s`, pass the child bus cache "cache_handler"
// and leave at `pvbus_m`. The child asks this component where each access goes: the 4 KiB register
// page at `REGFILEBASE` ends here, everything else passes straight on.
class Component__KX206_L2CC : public gen::GeneratedComponent<gen::types::kKX206_L2CC>, public dev::RegisterDevice {
public:
    // What a register write did; the bus answers ABORT, DECODEABORT and OK for them.
    enum WriteResult : uint32_t { kRefused = 0, kRefusedNonSecure = 1, kDone = 2 };

    Component__KX206_L2CC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__KX206_L2CC() override;

    // Register access by offset in the page, as the bus and the debugger make it; both trace.
    uint32_t readRegisterAt(uint32_t offset, bool nonSecure);
    WriteResult writeRegisterAt(uint32_t offset, uint32_t value, bool nonSecure);

    // The trace sources, named and given their fields at init when the debug object offers a trace.
    static constexpr unsigned kMaxTracedLine = 4096;
    using LineBytes = kl::size_and_pointer<kMaxTracedLine>;
    struct register_read_trace_t : trace_source_t<bool, uint64_t, uint32_t, bool, const char*> {
        void defineEvent() override;
    };
    struct register_write_trace_t : trace_source_t<bool, uint64_t, uint32_t, bool, const char*> {
        void defineEvent() override;
    };
    struct interrupt_status_trace_t : trace_source_t<uint32_t, uint32_t> {
        void defineEvent() override;
    };
    struct cache_line_refill_start_trace_t : trace_source_t<uint32_t, bool, uint64_t, uint32_t> {
        void defineEvent() override;
    };
    struct cache_line_refill_trace_t : trace_source_t<uint32_t, bool, uint64_t, uint32_t, LineBytes> {
        void defineEvent() override;
    };
    struct cache_line_eviction_trace_t : trace_source_t<uint32_t, bool, uint64_t, uint32_t, LineBytes> {
        void defineEvent() override;
    };
    struct CACHE_READ_HIT_t : trace_source_t<bool, uint64_t, uint32_t> {
        void defineEvent() override;
    };
    struct CACHE_READ_MISS_t : trace_source_t<bool, uint64_t> {
        void defineEvent() override;
    };
    struct CACHE_WRITE_HIT_t : trace_source_t<bool, uint64_t, uint32_t> {
        void defineEvent() override;
    };
    struct CACHE_WRITE_MISS_t : trace_source_t<bool, uint64_t> {
        void defineEvent() override;
    };

    uint32_t ways() const { return ways_; }
    uint32_t sets() const { return sets_; }
    bool enabled() const { return (reg(kCtrl) & 1) != 0; }
    // The line records (empty before init): flags, tag and world of each line.
    static constexpr uint32_t kLineCount = 524288;
    const KX206_L2CCLines& lines() const { return lines_; }
    uint32_t lineTag(uint32_t line) const { return tags_ ? tags_.get()[line] : 0; }
    bool lineNonSecure(uint32_t line) const { return nonSecure_ ? nonSecure_.get()[line] != 0 : false; }

    // dev::RegisterDevice: the debugger's accesses, always secure.
    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override;
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;
    // The value a read would give, without clearing a register or tracing the read.
    uint32_t peekRegister(uint32_t offset, const dev::RegisterRow* row) override;

private:
    static constexpr uint32_t kCtrl = 0x100;

    uint32_t parameter(const gen::ParameterIdRow& id) const;
    uint32_t& reg(uint32_t offset) { return registers_[(offset & 0xFFF) / 4]; }
    uint32_t reg(uint32_t offset) const { return registers_[(offset & 0xFFF) / 4]; }
    bool onRegisterPage(uint64_t address) const { return (address & ~uint64_t(0xFFF)) == (regFileBase_ & ~0xFFFull); }
    bool auxBit(unsigned bit) const { return ((auxCtrl_ >> bit) & 1) != 0; }

    // Cache-device behaviours the child calls.
    pv::Tx_Result cacheRead(uint32_t port, pv::ReadTransaction transaction);
    pv::Tx_Result cacheWrite(uint32_t port, pv::WriteTransaction transaction);
    pv::CacheRoutingDecision routeTransaction(uint32_t port, pv::Transaction transaction);
    // Whether a register access has the one shape the register file serves.
    static bool registerFormat(const pv::Transaction& transaction);

    void modelInit() override;
    void modelReset(int32_t level) override;
    void modelTerminate() override;
    void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows) override;

    // Modelled cache state.
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    uint32_t setOf(uint64_t address) const { return static_cast<uint32_t>(address >> 5) & (sets_ - 1); }
    bool hasLines() const { return modelled_ && !lines_.flags.empty(); }
    bool isValid(uint32_t line) const { return (lines_.flags[line] & KX206_L2CCLines::kValid) != 0; }
    bool isLocked(uint32_t line) const { return (lines_.flags[line] & KX206_L2CCLines::kLocked) != 0; }
    int32_t lookup(uint64_t address, bool nonSecure) const;
    bool cacheable(const pv::TransactionAttributes& attributes) const;
    bool exclusivePattern(const pv::TransactionAttributes& attributes) const;
    int32_t lineForRead(const pv::Transaction& access);
    int32_t lineForWrite(const pv::Transaction& access);
    int32_t lineForPrefetch(uint64_t address, const pv::Transaction& access);
    int32_t chooseVictim(uint64_t address, const pv::TransactionAttributes& attributes, uint64_t delay);
    bool fill(uint32_t line, const pv::Transaction& access, pv::Tx_Result& answer);
    bool writeBack(uint32_t line);
    void clean(uint32_t line);
    void invalidate(uint32_t line);
    bool mayTouch(uint32_t line, bool nonSecure) const { return !nonSecure || nonSecure_.get()[line] != 0; }
    void maintainByAddress(uint32_t value, bool nonSecure, bool cleanFirst, bool invalidateAfter);
    void maintainByIndexWay(uint32_t value, bool nonSecure, bool invalidateAfter);
    void maintainByWay(uint32_t ways, bool nonSecure, bool cleanFirst, bool invalidateAfter);
    void unlockWays(uint32_t ways, bool nonSecure);
    pv::Tx_Result readPath(pv::ReadTransaction& access);
    pv::Tx_Result writePath(pv::WriteTransaction& access);
    void prefetch(const pv::ReadTransaction& access, bool missed, pv::Tx_Result& answer);
    // A cache maintenance kind from upstream: warned about and passed on.
    bool maintenanceKind(const pv::Transaction& access);
    void raiseSlaveError();

    uint32_t registerValue(uint32_t offset, bool clearOnRead = true);
    WriteResult applyWrite(uint32_t offset, uint32_t value, bool nonSecure);
    void registerTraceSources();

    void registerReset();
    void revokeRouting();
    void setAuxCtrl(uint32_t value);
    uint32_t composedAuxCtrl() const;
    void computeCacheType();
    void clearInterrupts(uint32_t value);
    WriteResult writeMaintenance(uint32_t offset, uint32_t value, bool nonSecure);

    register_read_trace_t registerReadTrace_;
    register_write_trace_t registerWriteTrace_;
    interrupt_status_trace_t interruptStatusTrace_;
    cache_line_refill_start_trace_t refillStartTrace_;
    cache_line_refill_trace_t refillTrace_;
    cache_line_eviction_trace_t evictionTrace_;
    CACHE_READ_HIT_t readHitTrace_;
    CACHE_READ_MISS_t readMissTrace_;
    CACHE_WRITE_HIT_t writeHitTrace_;
    CACHE_WRITE_MISS_t writeMissTrace_;

    Signal_1F DECERRINTR_;
    Signal_1F ECNTRINTR_;
    Signal_1F ERRRDINTR_;
    Signal_1F ERRRTINTR_;
    Signal_1F ERRWDINTR_;
    Signal_1F ERRWTINTR_;
    Signal_1F L2CCINTR_;
    Signal_1F PARRDINTR_;
    Signal_1F PARRTINTR_;
    Signal_1F SLVERRINTR_;
    PVBus_1F pvbus_s_;
    PVBus_1F pvbus_m_;
    PVBusCacheControl_1F cacheControl_;
    PVBusCacheDevice_1F cacheDevice_;

    bool modelled_;
    uint32_t associativity_;
    uint32_t cacheId_;
    uint32_t regFileBase_;
    uint32_t waySize_;
    uint32_t bigEndian_;
    uint32_t lockdownByMaster_;
    uint32_t lockdownByLine_;
    uint32_t perBeatDelay_;
    uint32_t missDelay_;
    uint32_t hitDelay_;

    std::array<uint32_t, 1024> registers_{};
    // AuxCtrl's writable fields; bit 25 and the bits that read 0 are added at each read.
    uint32_t auxCtrl_ = 0;
    uint32_t ways_ = 8;
    uint32_t sets_ = 1024;
    uint32_t replacementPointer_ = 0;
    pv::TransactionGenerator* fillGenerator_ = nullptr;
    pv::TransactionGenerator* writeBackGenerator_ = nullptr;
    pv::TransactionAttributes fillAttributes_;
    pv::TransactionAttributes writeBackAttributes_;
    KX206_L2CCLines lines_;
    std::unique_ptr<uint32_t, Free> tags_;
    std::unique_ptr<uint8_t, Free> nonSecure_;
    dev::RegisterBank table_;
};

} // namespace IoT_Halvane_48_NMS

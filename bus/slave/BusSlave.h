/*
 * Declares the memory-and-device slave that terminates a bus, with its trace sources and its
 * factory. Requests arrive at doReadAccess and doWriteAccess, while the control methods change the
 * state that decides how an address is served: two access maps, one for reads and one for writes,
 * and a map of storage records. Pages live in pages_, keyed by a 64-bit number, and call back into
 * the slave through the MemoryPageOwner overrides for their memory, storage records,
 * configuration, device accesses and warnings. Maps, pages and configuration are therefore shared
 * state, and a change to one can affect pages that already exist.
 */
#pragma once

#include "bus/BusProtocol.h"
#include "bus/BusSlaveControl.h"
#include "bus/LegacyAccessAdapter.h"
#include "bus/MemoryPage.h"
#include "bus/slave/RegionMaps.h"
#include "bus/slave/SlaveBusNode.h"
#include "debug/VEXIBase.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/Signal.h"
#include "trace/SizeAndPointer.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pv {

// The component at the far end of a bus for memory and memory-mapped devices:
// sparse 4 KiB pages made on first use, each address served from memory, by the
// device behind the slave, aborted or ignored as the owner configured it.
class BusSlave : public kl::Component, public MemoryPageOwner {
public:
    // The slave's debug object: trace sources only.
    class BusSlave_VEXI : public kl::VEXIBase {
    public:
        // The template arguments and the parameters of fire() describe the same four fields in the
        // same order, so a field added to one must be added to the other and to defineEvent().
        class warning_uninitialized_data_read_t : public trace_source_t<uint64_t, uint8_t, uint64_t, uint64_t> {
        public:
            void defineEvent() override;
            void fire(uint64_t paddr, uint8_t width, uint64_t mask, uint64_t mask2);
        };
        class warning_unmonitored_exclusive_access_t : public trace_source_t<uint64_t, bool, uint32_t> {
        public:
            void defineEvent() override;
            void fire(uint64_t paddr, bool nonSecure, uint32_t direction);
        };
        // Nine fields, again in the order of fire(). The operation is a far_atomic_op_t in the
        // template but a plain uint32_t in fire(), so callers hand over the raw number. The last
        // four are operand, compare, load and store; they share one type, so the compiler won't
        // notice if two are swapped.
        class atomic_slave_access_t
            : public trace_source_t<uint32_t, uint64_t, bool, far_atomic::far_atomic_op_t, uint32_t,
                                    kl::size_and_pointer<16>, kl::size_and_pointer<16>, kl::size_and_pointer<16>,
                                    kl::size_and_pointer<16>> {
        public:
            void defineEvent() override;
            void fire(uint32_t master, uint64_t paddr, bool nonSecure, uint32_t operation, uint32_t result,
                      kl::size_and_pointer<16> operand, kl::size_and_pointer<16> compare, kl::size_and_pointer<16> load,
                      kl::size_and_pointer<16> store);
        };

        BusSlave_VEXI(const std::string& name, kl::ComponentBase* engine);
        ~BusSlave_VEXI() override;

        warning_uninitialized_data_read_t uninitializedDataRead;
        warning_unmonitored_exclusive_access_t unmonitoredExclusiveAccess;
        atomic_slave_access_t atomicSlaveAccess;
    };

    // size 0 stands for 2^64; maxAccessWidthLog2 0..4, or -1 for an unsupported width.
    BusSlave(const std::string& name, kl::SimulationContext* context, uint64_t size, int32_t maxAccessWidthLog2);
    ~BusSlave() override;

    SlaveBusNode& node() { return node_; }

private:
    // Built before the ports and destroyed after them.
    SlaveBusNode node_;

public:
    pv::Bus pvbus_s;
    pv::Device device;
    pv::BusSlaveControl control;
    kl::Signal reset;

    uint64_t size() const { return size_; }
    // A log2, not a byte count: 3 means 8 bytes per beat and 4 means 16. Test for -1 before using
    // it as a shift count.
    int32_t maxAccessWidthLog2() const { return maxAccessWidth_; }
    // The slave keeps ownership. The pointer is null when no debug object was made, so check it
    // before use.
    BusSlave_VEXI* debugObject() const { return vexi_.get(); }
    const LegacyAccessAdapter& legacyAccessAdapter() const { return adapter_; }
    const AccessIntervalMap& readAccessMap() const { return readMap_; }
    const AccessIntervalMap& writeAccessMap() const { return writeMap_; }
    const StorageIntervalMap& storageMap() const { return storage_; }
    int32_t hostPageAlignedPercent() const { return hostPagePercent_; }
    int32_t alignedThreshold() const { return alignedThreshold_; }
    size_t pageCount() const { return pages_.size(); }
    // Being const, this can't add an entry to pages_, so it suits callers that want to look
    // without making a page, unlike pageFor().
    MemoryPage* existingPage(uint64_t address) const;

    // The page that holds the (wrapped) slave-local address, made on demand.
    MemoryPage* pageFor(uint64_t address);

    // The placement generator: one draw, reduced modulo n.
    uint32_t drawModulo(uint32_t n);
    void reseed(uint32_t seed);

    // Control behaviours.
    void setFillPattern(uint32_t fill1, uint32_t fill2);
    // Reads and writes have separate maps, so one range can be memory for reads and go to the
    // device for writes.
    void setAccess(uint64_t base, uint64_t top, accessType type, accessMode mode);
    // The checkpoint code treats the value put in limit as an exclusive end address, not a length.
    // For address 0x1800 and limit 0x2000, the returned pointer covers 0x800 bytes, and the caller
    // asks again at 0x2000 for more.
    const uint8_t* getReadStorage(uint64_t address, uint64_t* limit);
    uint8_t* getWriteStorage(uint64_t address, uint64_t* limit);
    uint32_t getRegionIterHandle();
    // Callers loop until this returns false. The end in info is exclusive, so a region's size is
    // end - base.
    bool getNextRegionInfo(uint32_t handle, PVBusSlaveRegionInfo* info);
    void closeRegionIterHandle(uint32_t handle);
    void provideReadStorage(uint64_t base, uint64_t limit, const uint8_t* storage);
    void provideReadStorageEx(uint64_t base, uint64_t limit, const uint8_t* storage, double readLatency);
    void provideWriteStorage(uint64_t base, uint64_t limit, uint8_t* storage);
    void provideWriteStorageEx(uint64_t base, uint64_t limit, uint8_t* storage, double writeLatency);
    void provideReadWriteStorage(uint64_t base, uint64_t limit, uint8_t* storage);
    void provideReadWriteStorageEx(uint64_t base, uint64_t limit, uint8_t* storage, double readLatency,
                                   double writeLatency);
    void configure(slave_config_t* config);
    void resetSlave();

    // Device and reset behaviours.
    void revokePrefetch(RevokeTransaction* handle, kl::range_t<uint64_t> range);
    void setValue(kl::Signal::State state);

    // Bus behaviours.
    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);

    // Trace hooks; nothing without a debug object.
    void traceUninitializedDataRead(uint64_t address, unsigned widthBits, uint32_t mask);
    void traceUnmonitoredExclusiveAccess(uint64_t address, bool nonSecure, uint32_t direction);
    void traceAtomicSlaveAccess(uint64_t address, const TransactionRecord& record,
                                const TransactionAttributes& attributes, const uint8_t* memory);

    // What the pages use.
    uint8_t* allocatePageMemory() override;
    MemoryPage& fillPage() override { return fill_; }
    bool trackUnwrittenData() const override { return config_.trackUnwrittenData; }
    void warnUninitialisedRead(uint64_t offset, unsigned widthBits, uint32_t mask) override;
    const slave_config_t& configuration() const override { return config_; }
    int32_t maxAccessWidth() const override { return maxAccessWidth_; }
    // Fast path for runs of accesses close together: an offset inside the remembered run, both
    // bounds included, skips the map search. Whatever changes storage_ must also drop or refresh
    // the remembered run, or later calls would return a record that no longer applies.
    const StorageRecord& storageAt(uint64_t offset) const override
    {
        if (offset >= lastRunLow_ && offset <= lastRunHigh_)
            return *lastRun_;
        return lookUpStorage(offset);
    }
    Tx_Result deviceRead(const ReadTransaction& access, bool debug) override;
    Tx_Result deviceWrite(const WriteTransaction& access, bool debug) override;
    void warnUnmonitoredExclusive(uint64_t offset, bool nonSecure, uint32_t direction) override;
    void noteAtomicAccess(uint64_t offset, const TransactionRecord& record, const TransactionAttributes& attributes,
                          const uint8_t* memory) override;

private:
    void readPlacementSettings();
    // The pointer is const whatever the kind, so storage meant for writing needs its constness
    // cast away before use. Latencies are integers here but doubles in the public Ex methods, so a
    // fraction is lost unless it is scaled before this call.
    void provideStorage(uint64_t base, uint64_t limit, const uint8_t* storage, uint32_t kind, uint64_t readLatency,
                        uint64_t writeLatency);
    uint64_t nextRandom();
    // Finds the run and keeps it for the next call at an offset inside it.
    const StorageRecord& lookUpStorage(uint64_t offset) const;

    kl::SimulationContext* context_;
    std::unique_ptr<BusSlave_VEXI> vexi_;
    // Because 0 stands for 2^64, a plain test such as address >= size_ would reject every address
    // of a full-range slave. Handle 0 separately before comparing or reducing by it.
    uint64_t size_;
    int32_t maxAccessWidth_;
    slave_config_t config_ = slave_config_t();
    // One page held by value and lent out by reference through fillPage(), so a change to it is
    // seen wherever that reference is used. It is declared before pages_ and so outlives them on
    // destruction.
    MemoryPage fill_;
    // Sparse, with each page owned by its entry. Map nodes don't move, so a MemoryPage pointer
    // stays valid while other pages are added.
    std::map<uint64_t, std::unique_ptr<MemoryPage>> pages_;
    // Both access maps begin with a single entry at 0 in device mode; memory behaviour has to be
    // set up afterwards.
    AccessIntervalMap readMap_{{0, ACCESSMODE_DEVICE}};
    AccessIntervalMap writeMap_{{0, ACCESSMODE_DEVICE}};
    StorageIntervalMap storage_{{0, StorageRecord()}};
    LegacyAccessAdapter adapter_;
    // Raw pointers: destroying the vector releases none of the blocks they point to, so that has
    // to be done explicitly.
    std::vector<void*> backing_;
    // Unused pages of the last run of page memory, and the size of the next run.
    static constexpr size_t kLongestRunPages = 256;
    // Both start null, which makes an empty range, so the first page needs a new run.
    uint8_t* spareFrom_ = nullptr;
    uint8_t* spareEnd_ = nullptr;
    // Four pages of 4 KiB give a first run of 16 KiB; the cap of 256 pages is 1 MiB.
    size_t nextRunPages_ = 4;
    uint32_t nextHandle_ = 1;
    // Stored lists rather than live cursors, so several iterations can be in progress at once.
    std::map<uint32_t, std::vector<PVBusSlaveRegionInfo>> iterations_;
    // A fixed starting state, not one taken from the clock; reseed() is there to choose another.
    uint64_t generator_ = 0x1234ABCD330E;
    int32_t hostPagePercent_ = 100;
    int32_t alignedThreshold_ = 0;
};

// The width is a log2 as in the constructor: pass 3 for 8 bytes, not 8.
BusSlave* createBusSlave(const std::string& name, kl::SimulationContext* context, uint64_t size,
                         int32_t maxAccessWidthLog2);

// Builds slaves from the parameters "size" and "max_access_width".
class BusSlaveFactory : public kl::KRComponentFactory {
public:
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

BusSlaveFactory* BusSlave_GetFactory();

// Bytes per beat to the log2 a slave stores: 1, 2, 4, 8, 16 give 0..4, anything else -1.
int32_t accessWidthLog2(uint64_t bytes);

} // namespace pv

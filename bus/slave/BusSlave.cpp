#include "bus/slave/BusSlave.h"

#include "bus/AlignedPages.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/ComponentSecondsToTicks.h"
#include "runtime/core/Params.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "runtime/services/Scanners.h"
#include "trace/KLEventClass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace pv {

namespace {

constexpr const char* kUnalignedVariable = "KORROW_BUS_SLAVE_UNALIGNED";
constexpr int32_t kUnsigned = 0;
constexpr int32_t kBoolean = 2;

// Assigns `value` to [first, last]; runs equal to their neighbours are not merged.
template <class Map, class Value>
void assignRun(Map& map, uint64_t first, uint64_t last, const Value& value)
{
    const Value old = runAt(map, first)->second;
    if (last == kAddressMax) {
        map.erase(map.upper_bound(first), map.end());
    } else {
        const Value after = runAt(map, last + 1)->second;
        map.erase(map.upper_bound(first), map.upper_bound(last + 1));
        if (after != value)
            map[last + 1] = after;
    }
    if (old == value)
        return;
    map[first] = value;
}

// Byte i of the result is 0xFF when bit i of the mask is set.
uint64_t expandByteMask(uint32_t bits)
{
    uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if ((bits >> i) & 1)
            mask |= uint64_t(0xFF) << (8 * i);
    }
    return mask;
}

[[noreturn]] void placementParseFailure(const std::string& value)
{
    std::cerr << "Failed to parse environment variable " << kUnalignedVariable << ":-\n"
              << "    " << value << "\n";
    std::cerr.flush();
    std::abort();
}

} // namespace

int32_t accessWidthLog2(uint64_t bytes)
{
    switch (bytes) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return -1;
    }
}

void BusSlave::BusSlave_VEXI::warning_uninitialized_data_read_t::defineEvent()
{
    if (*GetName() == '\0')
        setName("ArchMsg.Warning.uninitialized_data_read");
    if (*GetDescription() == '\0')
        setDescription("Unwritten data read warning for ACCESSMODE_TRACKED_MEMORY.\n"
                       "DISPLAY At %{PADDR:x}, %{WIDTH:d}bit read contains uninitialized bytes in position %{MASK:x}");
    addField(this, "PADDR", TraceFieldDescription("Physical address"), kUnsigned, 8, 0);
    addField(this, "WIDTH", TraceFieldDescription("Bit width of access"), kUnsigned, 1, 0);
    addField(this, "MASK", TraceFieldDescription("Set bits indicate uninitialized data in bits [63:0]"), kUnsigned, 8,
             0);
    addField(this, "MASK2", TraceFieldDescription("Set bits indicate uninitialized data in bits [127:64]"), kUnsigned,
             8, 0);
}

void BusSlave::BusSlave_VEXI::warning_uninitialized_data_read_t::fire(uint64_t paddr, uint8_t width, uint64_t mask,
                                                                       uint64_t mask2)
{
    kl::emitTraceEvent(*this, paddr, width, mask, mask2);
}

void BusSlave::BusSlave_VEXI::warning_unmonitored_exclusive_access_t::defineEvent()
{
    if (*GetName() == '\0')
        setName("ArchMsg.Warning.unmonitored_exclusive_access");
    if (*GetDescription() == '\0')
        setDescription("Exclusive access to address not covered by an exclusive monitor.\n"
                       "DISPLAY Exclusive %{NS:(|non-}secure %{DIRECTION:(write to|read from)} physical address "
                       "%{PADDR:x} not covered by an exclusive monitor");
    addField(this, "PADDR", TraceFieldDescription("Physical address"), kUnsigned, 8, 0);
    addField(this, "NS", TraceFieldDescription("Transaction is Non-Secure"), kBoolean, 1, 0);
    addField(this, "DIRECTION", TraceFieldDescription("Access direction (read/write)").add(0, "write").add(1, "read"),
             kUnsigned, 4, 0);
}

void BusSlave::BusSlave_VEXI::warning_unmonitored_exclusive_access_t::fire(uint64_t paddr, bool nonSecure,
                                                                            uint32_t direction)
{
    kl::emitTraceEvent(*this, paddr, nonSecure, direction);
}

void BusSlave::BusSlave_VEXI::atomic_slave_access_t::defineEvent()
{
    if (*GetName() == '\0')
        setName("ATOMIC_SLAVE_ACCESS");
    if (*GetDescription() == '\0')
        setDescription("Information on the atomic operation at slave side.");
    addField(this, "MASTER", TraceFieldDescription("ID of master which initiated the transaction"), kUnsigned, 4, 0);
    addField(this, "PADDR", TraceFieldDescription("Physical address"), kUnsigned, 8, 0);
    addField(this, "NS", TraceFieldDescription("Transaction is Non-Secure"), kBoolean, 1, 0);
    addField(this, "OPERATION", TraceFieldDescription("Type of atomic operation"), kUnsigned, 4, 0);
    const TraceFieldDescription result =
        TraceFieldDescription("Result of atomic access").add(0, "SUCCESS").add(1, "READ_FAIL").add(2, "WRITE_FAIL");
    addField(this, "ACCESS_RESULT", result, kUnsigned, 4, 0);
    // Byte blocks: a variable size of at most 16 bytes.
    addField(this, "OPERAND_VALUE", TraceFieldDescription("Incoming operand value provided by core"), kUnsigned, 0,
             16);
    addField(this, "COMPARE_VALUE", TraceFieldDescription("Value to be compared with memory by CAS"), kUnsigned, 0, 16);
    addField(this, "LOAD_VALUE",
             TraceFieldDescription("Value to be loaded from memory as a result of atomic operation"), kUnsigned, 0, 16);
    addField(this, "STORE_VALUE",
             TraceFieldDescription("Value to be stored to memory as a result of atomic operation"), kUnsigned, 0, 16);
}

void BusSlave::BusSlave_VEXI::atomic_slave_access_t::fire(uint32_t master, uint64_t paddr, bool nonSecure,
                                                          uint32_t operation, uint32_t result,
                                                          kl::size_and_pointer<16> operand,
                                                          kl::size_and_pointer<16> compare,
                                                          kl::size_and_pointer<16> load,
                                                          kl::size_and_pointer<16> store)
{
    kl::emitTraceEvent(*this, master, paddr, nonSecure, operation, result, operand, compare, load, store);
}

BusSlave::BusSlave_VEXI::BusSlave_VEXI(const std::string& name, kl::ComponentBase* engine)
    : kl::VEXIBase(name, engine)
{
    eslapi::copyTextField(features_.targetName, "PVBusSlave");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
}

BusSlave::BusSlave_VEXI::~BusSlave_VEXI() = default;

BusSlave::BusSlave(const std::string& name, kl::SimulationContext* context, uint64_t size, int32_t maxAccessWidthLog2)
    : kl::Component(name, context), context_(context), size_(size), maxAccessWidth_(maxAccessWidthLog2), fill_(0, *this)
{
    stableConfig_ = &config_;
    stableMaxAccessWidth_ = maxAccessWidth_;
    if (context_ != nullptr)
        vexi_ = std::make_unique<BusSlave_VEXI>(getName(), context_->getSimulationEngine());
    readPlacementSettings();

    adapter_.setUp(&pvbus_s, getName(), this);
    kl::bindMemberBehaviour<&BusSlave::setFillPattern>(control.setFillPattern, this);
    kl::bindMemberBehaviour<&BusSlave::setAccess>(control.setAccess, this);
    kl::bindMemberBehaviour<&BusSlave::getReadStorage>(control.getReadStorage, this);
    kl::bindMemberBehaviour<&BusSlave::getWriteStorage>(control.getWriteStorage, this);
    kl::bindMemberBehaviour<&BusSlave::getRegionIterHandle>(control.getRegionIterHandle, this);
    kl::bindMemberBehaviour<&BusSlave::getNextRegionInfo>(control.getNextRegionInfo, this);
    kl::bindMemberBehaviour<&BusSlave::closeRegionIterHandle>(control.closeRegionIterHandle, this);
    kl::bindMemberBehaviour<&BusSlave::provideReadStorage>(control.provideReadStorage, this);
    kl::bindMemberBehaviour<&BusSlave::provideReadStorageEx>(control.provideReadStorageEx, this);
    kl::bindMemberBehaviour<&BusSlave::provideWriteStorage>(control.provideWriteStorage, this);
    kl::bindMemberBehaviour<&BusSlave::provideWriteStorageEx>(control.provideWriteStorageEx, this);
    kl::bindMemberBehaviour<&BusSlave::provideReadWriteStorage>(control.provideReadWriteStorage, this);
    kl::bindMemberBehaviour<&BusSlave::provideReadWriteStorageEx>(control.provideReadWriteStorageEx, this);
    kl::bindMemberBehaviour<&BusSlave::configure>(control.configure, this);
    kl::bindMemberBehaviour<&BusSlave::resetSlave>(control.reset, this);
    kl::bindMemberBehaviour<&BusSlave::revokePrefetch>(device.revokePrefetch, this);
    kl::bindMemberBehaviour<&BusSlave::doReadAccess>(pvbus_s.doReadAccess, this);
    kl::bindMemberBehaviour<&BusSlave::doWriteAccess>(pvbus_s.doWriteAccess, this);
    kl::bindMemberBehaviour<&BusSlave::setValue>(reset.setValue, this);

    setFillPattern(0, 0);

    publishPeerPort("pvbus_s", &pvbus_s);
    publishPeerPort("device", &device);
    publishPeerPort("control", &control);
    publishPeerPort("reset", &reset);

    if (vexi_) {
        addVEXIInterface("", vexi_->ObtainInterface("eslapi.VEXI2", 0, nullptr));
        kl::EventSourceBase* sources[] = {&vexi_->uninitializedDataRead, &vexi_->unmonitoredExclusiveAccess,
                                          &vexi_->atomicSlaveAccess};
        vexi_->uninitializedDataRead.defineEvent();
        vexi_->unmonitoredExclusiveAccess.defineEvent();
        vexi_->atomicSlaveAccess.defineEvent();
        for (kl::EventSourceBase* source : sources)
            vexi_->trace().addTraceSource(source);
    }
}

BusSlave::~BusSlave()
{
    pages_.clear();
    for (void* block : backing_)
        alignedPageFree(block);
    backing_.clear();
    if (vexi_) {
        removeVEXIInterface("");
        vexi_.reset();
    }
    iterations_.clear();
}

void BusSlave::readPlacementSettings()
{
    std::string value;
    if (!QZEnvironmentVariables::try_get_env(kUnalignedVariable, value, true))
        return;
    int32_t hostPage = -1;
    int32_t oneKiB = 0;
    uint64_t position = 0;
    while (position != kl::kNoPosition && position < value.size()) {
        const kl::KeyValueToken token = kl::parseKeyValueToken(value, ",", position, kl::kNoPosition);
        if (!token.hasKey || !token.hasValue)
            placementParseFailure(value);
        const std::string key = value.substr(token.keyStart, token.keyLength);
        const kl::NumberToken number =
            kl::parseNumberToken(value, token.valueStart, token.valueStart + token.valueLength, false);
        if (token.valueLength == 0 || !number.ok)
            placementParseFailure(value);
        if (key == "percent_aligned_host_page")
            hostPage = int32_t(uint32_t(number.value));
        else if (key == "percent_aligned_1KiB")
            oneKiB = int32_t(uint32_t(number.value));
        else
            placementParseFailure(value);
        position = token.next;
    }
    if (hostPage == -1)
        hostPage = 100 - oneKiB;
    hostPagePercent_ = hostPage;
    alignedThreshold_ = int32_t(uint32_t(hostPage) + uint32_t(oneKiB));
    if (uint32_t(alignedThreshold_) > 100) {
        std::cerr << "Failed to parse environment variable " << kUnalignedVariable << ":-\n"
                  << "    " << value << "\n"
                  << "Total percentages add up to more than 100!"
                  << "    percent_aligned_host_page  = " << hostPage << "\n"
                  << "    percent_aligned_1KiB       = " << oneKiB << "\n";
        std::cerr.flush();
    }
    std::cout << kUnalignedVariable << ":-\n"
              << "    percent_aligned_host_page  = " << hostPage << "\n"
              << "    percent_aligned_1KiB       = " << oneKiB << "\n"
              << "    percent_unaligned_1KiB     = " << int32_t(100 - oneKiB - hostPage) << "\n";
    std::cout.flush();
}

uint64_t BusSlave::nextRandom()
{
    generator_ = (generator_ * 0x5DEECE66DULL + 11) & ((uint64_t(1) << 48) - 1);
    return generator_;
}

uint32_t BusSlave::drawModulo(uint32_t n)
{
    const uint64_t first = nextRandom();
    const uint64_t second = nextRandom();
    const uint32_t value = uint32_t((first >> 17) & 0x7FFFFFFF) | uint32_t(second & 0x80000000u);
    return n == 0 ? value : value % n;
}

void BusSlave::reseed(uint32_t seed)
{
    generator_ = (uint64_t(seed) << 16) + 0x330E;
}

uint8_t* BusSlave::allocatePageMemory()
{
    size_t pages = 1;
    uint64_t offset = 0;
    if (hostPagePercent_ != 100) {
        const uint32_t r = drawModulo(100);
        if (int64_t(r) >= int64_t(hostPagePercent_)) {
            pages = 2;
            const uint32_t v = drawModulo(0);
            offset = int64_t(r) < int64_t(alignedThreshold_) ? 1024 + 1024 * (v % 3) : v % 4096;
        }
    }
    // Page-aligned pages come one after another out of growing runs, so that pages made in
    // address order lie in order in host memory too.
    const bool fromRun = pages == 1 && offset == 0;
    if (fromRun && spareFrom_ != spareEnd_) {
        uint8_t* page = spareFrom_;
        spareFrom_ += 4096;
        return page;
    }
    const size_t count = fromRun ? nextRunPages_ : pages;
    void* block = alignedPageAlloc(count);
    if (block == nullptr) {
        std::fprintf(stderr, "FATAL ERROR: %s: page memory could not be allocated\n", getName().c_str());
        std::exit(1);
    }
    backing_.push_back(block);
    if (!fromRun)
        return static_cast<uint8_t*>(block) + offset;
    nextRunPages_ = std::min<size_t>(nextRunPages_ * 2, kLongestRunPages);
    spareFrom_ = static_cast<uint8_t*>(block) + 4096;
    spareEnd_ = static_cast<uint8_t*>(block) + count * 4096;
    return static_cast<uint8_t*>(block);
}

const StorageRecord& BusSlave::lookUpStorage(uint64_t offset) const
{
    const auto run = runAt(storage_, offset);
    const auto next = std::next(run);
    lastRun_ = &run->second;
    lastRunLow_ = run->first;
    lastRunHigh_ = next == storage_.end() ? ~uint64_t(0) : next->first - 1;
    return *lastRun_;
}

MemoryPage* BusSlave::existingPage(uint64_t address) const
{
    auto it = pages_.find(address & ~uint64_t(0xFFF));
    return it == pages_.end() ? nullptr : it->second.get();
}

MemoryPage* BusSlave::pageFor(uint64_t address)
{
    const uint64_t key = address & ~uint64_t(0xFFF);
    auto it = pages_.find(key);
    if (it != pages_.end())
        return it->second.get();
    auto page = std::make_unique<MemoryPage>(key, *this);
    page->applyStorageMap(storage_, true, fill_);
    page->applyRegionKindLow(readMap_);
    page->applyRegionKindHigh(writeMap_);
    MemoryPage* made = page.get();
    pages_.emplace(key, std::move(page));
    return made;
}

void BusSlave::setFillPattern(uint32_t fill1, uint32_t fill2)
{
    if (fill_.block(0).writeData == nullptr)
        fill_.allocateBlock(0);
    uint8_t* memory = fill_.block(0).writeData;
    for (size_t offset = 0; offset < MemoryPage::kPageSize; offset += 8) {
        std::memcpy(memory + offset, &fill1, 4);
        std::memcpy(memory + offset + 4, &fill2, 4);
    }
}

void BusSlave::setAccess(uint64_t base, uint64_t top, accessType type, accessMode mode)
{
    if (top <= base && top != kAddressMax)
        return;
    const uint64_t last = top == kAddressMax ? kAddressMax : top - 1;
    const bool reads = type == ACCESSTYPE_READ || type == ACCESSTYPE_READ_WRITE;
    const bool writes = type == ACCESSTYPE_WRITE || type == ACCESSTYPE_READ_WRITE;
    if (!reads && !writes)
        return;
    if (reads)
        assignRun(readMap_, base, last, mode);
    if (writes)
        assignRun(writeMap_, base, last, mode);
    const range changed{base, last};
    for (auto it = pages_.lower_bound(base & ~uint64_t(0xFFF)); it != pages_.end(); ++it) {
        if (top != kAddressMax && it->first >= top)
            break;
        MemoryPage& page = *it->second;
        if (reads) {
            page.applyRegionKindLow(readMap_);
            page.revokeReadChannels(changed);
        }
        if (writes) {
            page.applyRegionKindHigh(writeMap_);
            page.revokeWriteChannels(changed);
        }
    }
}

const uint8_t* BusSlave::getReadStorage(uint64_t address, uint64_t* limit)
{
    return pageFor(address)->readStorage(address & 0xFFF, limit);
}

uint8_t* BusSlave::getWriteStorage(uint64_t address, uint64_t* limit)
{
    return pageFor(address)->writeStorage(address & 0xFFF, limit);
}

uint32_t BusSlave::getRegionIterHandle()
{
    const uint32_t handle = nextHandle_++;
    std::vector<PVBusSlaveRegionInfo> regions;
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
        MemoryPage& page = *it->second;
        for (size_t i = 0; i < page.blockCount(); ++i) {
            const range span = page.blockRange(i);
            page.block(i).attributes |= MemoryPage::kReadGranted;
            if (page.block(i).readData == nullptr)
                continue;
            page.writeStorage(span.low & 0xFFF, nullptr);
            regions.push_back({span.low, span.high + 1});
        }
    }
    iterations_[handle] = std::move(regions);
    return handle;
}

bool BusSlave::getNextRegionInfo(uint32_t handle, PVBusSlaveRegionInfo* info)
{
    auto it = iterations_.find(handle);
    if (it == iterations_.end())
        return false;
    if (it->second.empty()) {
        iterations_.erase(it);
        return false;
    }
    if (info != nullptr)
        *info = it->second.back();
    it->second.pop_back();
    return true;
}

void BusSlave::closeRegionIterHandle(uint32_t handle)
{
    iterations_.erase(handle);
}

void BusSlave::provideStorage(uint64_t base, uint64_t limit, const uint8_t* storage, uint32_t kind,
                              uint64_t readLatency, uint64_t writeLatency)
{
    // An empty or wrapped range would reach pages the caller never named.
    if (limit <= base) {
        messagef(0, "%s: storage range [0x%llx, 0x%llx) is empty; ignored\n", getName().c_str(),
                 static_cast<unsigned long long>(base), static_cast<unsigned long long>(limit));
        return;
    }
    StorageRecord record;
    record.kind = storage == nullptr ? uint32_t(StorageRecord::NONE) : kind;
    record.delta = uint64_t(reinterpret_cast<uintptr_t>(storage)) - base;
    record.readLatency = readLatency;
    record.writeLatency = writeLatency;
    lastRunLow_ = 1;
    lastRunHigh_ = 0;
    assignRun(storage_, base, limit - 1, record);
    for (auto it = pages_.lower_bound(base & ~uint64_t(0xFFF)); it != pages_.end() && it->first < limit; ++it)
        it->second->applyStorageMap(storage_, false, fill_);
}

void BusSlave::provideReadStorage(uint64_t base, uint64_t limit, const uint8_t* storage)
{
    provideStorage(base, limit, storage, StorageRecord::READ, 0, 0);
}

void BusSlave::provideReadStorageEx(uint64_t base, uint64_t limit, const uint8_t* storage, double readLatency)
{
    provideStorage(base, limit, storage, StorageRecord::READ, kl::componentSecondsToTicks(readLatency, context_), 0);
}

void BusSlave::provideWriteStorage(uint64_t base, uint64_t limit, uint8_t* storage)
{
    provideStorage(base, limit, storage, StorageRecord::WRITE, 0, 0);
}

void BusSlave::provideWriteStorageEx(uint64_t base, uint64_t limit, uint8_t* storage, double writeLatency)
{
    provideStorage(base, limit, storage, StorageRecord::WRITE, 0, kl::componentSecondsToTicks(writeLatency, context_));
}

void BusSlave::provideReadWriteStorage(uint64_t base, uint64_t limit, uint8_t* storage)
{
    provideStorage(base, limit, storage, StorageRecord::READ_WRITE, 0, 0);
}

void BusSlave::provideReadWriteStorageEx(uint64_t base, uint64_t limit, uint8_t* storage, double readLatency,
                                         double writeLatency)
{
    provideStorage(base, limit, storage, StorageRecord::READ_WRITE, kl::componentSecondsToTicks(readLatency, context_),
                   kl::componentSecondsToTicks(writeLatency, context_));
}

void BusSlave::configure(slave_config_t* config)
{
    if (config != nullptr)
        config_ = *config;
}

void BusSlave::resetSlave()
{
    for (auto& entry : pages_) {
        entry.second->readEndPoint().bumpResetCounters();
        entry.second->writeEndPoint().bumpResetCounters();
    }
}

void BusSlave::revokePrefetch(RevokeTransaction* handle, kl::range_t<uint64_t> revoked)
{
    if (handle != nullptr) {
        auto* page = reinterpret_cast<MemoryPage*>(handle);
        page->revokeReadChannels(revoked);
        page->revokeWriteChannels(revoked);
        return;
    }
    for (auto& entry : pages_) {
        const range whole{entry.first, entry.first | 0xFFF};
        entry.second->revokeReadChannels(whole);
        entry.second->revokeWriteChannels(whole);
    }
}

void BusSlave::setValue(kl::Signal::State state)
{
    if (state == kl::Signal::Set)
        resetSlave();
}

namespace {

template <class A>
MemoryPage* routeToPage(BusSlave& slave, DownstreamRequest<A>* request)
{
    const uint64_t address = request->address;
    const uint64_t upstreamPage = address & ~uint64_t(0xFFF);
    const uint64_t wrapped = slave.size() != 0 ? address % slave.size() : address;
    const uint64_t targetPage = wrapped & ~uint64_t(0xFFF);
    request->address = (address - upstreamPage) + targetPage;
    request->channel->restrictRange(RangeRestriction{upstreamPage, upstreamPage | 0xFFF, targetPage});
    return slave.pageFor(wrapped);
}

} // namespace

Tx_Result BusSlave::doReadAccess(DownstreamRequest<AccessRead>* request)
{
    if (busDiscovery(&node_)) {
        node_.setSize(size_);
        node_.setName(getHierarchicalName(), true);
        return Tx_Result(Tx_Result::OK);
    }
    Tx_Result result;
    routeToPage(*this, request)->readEndPoint().terminateRequest(result, request);
    return result;
}

Tx_Result BusSlave::doWriteAccess(DownstreamRequest<AccessWrite>* request)
{
    Tx_Result result;
    routeToPage(*this, request)->writeEndPoint().terminateRequest(result, request);
    return result;
}

Tx_Result BusSlave::deviceRead(const ReadTransaction& access, bool debug)
{
    return debug ? device.debugRead(access) : device.read(access);
}

Tx_Result BusSlave::deviceWrite(const WriteTransaction& access, bool debug)
{
    return debug ? device.debugWrite(access) : device.write(access);
}

void BusSlave::warnUninitialisedRead(uint64_t offset, unsigned widthBits, uint32_t mask)
{
    traceUninitializedDataRead(offset, widthBits, mask);
}

void BusSlave::warnUnmonitoredExclusive(uint64_t offset, bool nonSecure, uint32_t direction)
{
    traceUnmonitoredExclusiveAccess(offset, nonSecure, direction);
}

void BusSlave::noteAtomicAccess(uint64_t offset, const TransactionRecord& record,
                                const TransactionAttributes& attributes, const uint8_t* memory)
{
    traceAtomicSlaveAccess(offset, record, attributes, memory);
}

void BusSlave::traceUninitializedDataRead(uint64_t address, unsigned widthBits, uint32_t mask)
{
    if (!vexi_)
        return;
    vexi_->uninitializedDataRead.fire(address, uint8_t(widthBits), expandByteMask(mask & 0xFF),
                                      expandByteMask((mask >> 8) & 0xFF));
}

void BusSlave::traceUnmonitoredExclusiveAccess(uint64_t address, bool nonSecure, uint32_t direction)
{
    if (!vexi_)
        return;
    vexi_->unmonitoredExclusiveAccess.fire(address, nonSecure, direction);
}

void BusSlave::traceAtomicSlaveAccess(uint64_t address, const TransactionRecord& record,
                                      const TransactionAttributes& attributes, const uint8_t* memory)
{
    if (!vexi_ || !vexi_->atomicSlaveAccess.isActive())
        return;
    if (record.payload == nullptr || record.payload->data == nullptr)
        return;
    const auto& request = *static_cast<const far_atomic::AtomicRequest*>(record.payload->data);
    if (request.operation == far_atomic::atomic_metadata_op)
        return;
    const uint32_t s = request.size > 16 ? 16 : request.size;
    const bool swap = request.operation == far_atomic::atomic_compare_and_swap;
    const kl::size_and_pointer<16> operand(s, request.operand + (swap ? s : 0));
    const kl::size_and_pointer<16> compare = swap ? kl::size_and_pointer<16>(s, request.operand)
                                                   : kl::size_and_pointer<16>();
    const kl::size_and_pointer<16> load =
        request.priorValueValid ? kl::size_and_pointer<16>(s, request.priorValue) : kl::size_and_pointer<16>();
    vexi_->atomicSlaveAccess.fire(attributes.masterId, address, attributes.isNonSecure(), request.operation, 0,
                                  operand, compare, load, kl::size_and_pointer<16>(s, memory));
}

BusSlave* createBusSlave(const std::string& name, kl::SimulationContext* context, uint64_t size,
                         int32_t maxAccessWidthLog2)
{
    return new BusSlave(name, context, size, maxAccessWidthLog2);
}

kl::ComponentBase* BusSlaveFactory::instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                                const kl::Params& params)
{
    uint64_t size = 0;
    params["size"].get(size);
    uint64_t width = 8;
    params["max_access_width"].get(width);
    return createBusSlave(instanceName, context, size, accessWidthLog2(width));
}

BusSlaveFactory* BusSlave_GetFactory()
{
    return new BusSlaveFactory();
}

} // namespace pv

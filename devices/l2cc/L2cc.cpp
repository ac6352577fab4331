/*
 * Models a cache controller: a memory-mapped register file plus the policy that picks the line of
 * a child cache for each access. routeTransaction() steers accesses here; cacheRead() and
 * cacheWrite() serve the register page themselves and hand memory accesses to readPath() and
 * writePath(). Those find or choose a line, fill it and write it back through two transaction
 * generators. Line state lives in lines_, tags_ and nonSecure_, line data in the child behind
 * cacheControl_. Register writes set the geometry, lockdown and allocation bits the memory paths
 * read. modelInit() has to run first, since it allocates the line state and loads the register
 * defaults.
 */
#include "devices/l2cc/L2cc.h"

#include "bus/TransactionGenerator.h"
#include "devices/kit/ComponentWiring.h"
#include "runtime/platform/StandardOutput.h"
#include "runtime/core/TypedConnector.h"
#include "trace/ComponentTrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using dev::RegisterRow;

constexpr uint32_t kCacheID = 0x000;
constexpr uint32_t kCacheType = 0x004;
constexpr uint32_t kAuxCtrl = 0x104;
constexpr uint32_t kTagLatencyCtrl = 0x108;
constexpr uint32_t kDataLatencyCtrl = 0x10C;
constexpr uint32_t kEventCounterCtrl = 0x200;
constexpr uint32_t kEventCounter1Cfg = 0x204;
constexpr uint32_t kEventCounter0Cfg = 0x208;
constexpr uint32_t kEventCounter1 = 0x20C;
constexpr uint32_t kEventCounter0 = 0x210;
constexpr uint32_t kInterruptMask = 0x214;
constexpr uint32_t kMaskedInterruptStatus = 0x218;
constexpr uint32_t kRawInterruptStatus = 0x21C;
constexpr uint32_t kInterruptClear = 0x220;
constexpr uint32_t kCacheSync = 0x730;
constexpr uint32_t kInvalidateByPA = 0x770;
constexpr uint32_t kInvalidateByWay = 0x77C;
constexpr uint32_t kCleanByPA = 0x7B0;
constexpr uint32_t kCleanByIdxWay = 0x7B8;
constexpr uint32_t kCleanByWay = 0x7BC;
constexpr uint32_t kCleanInvalByPA = 0x7F0;
constexpr uint32_t kCleanInvalByIdxWay = 0x7F8;
constexpr uint32_t kCleanInvalByWay = 0x7FC;
constexpr uint32_t kLockdownFirst = 0x900;
constexpr uint32_t kLockdownLast = 0x93C;
constexpr uint32_t kLockdownByLineEnable = 0x950;
constexpr uint32_t kUnlockAll = 0x954;
constexpr uint32_t kAFilterStart = 0xC00;
constexpr uint32_t kAFilterEnd = 0xC04;
constexpr uint32_t kDebugControl = 0xF40;
constexpr uint32_t kPrefetchOffset = 0xF60;

// Our identification in CacheID outside its CACHEID field (bits 15:10).
constexpr uint32_t kCacheIdFixed = 0x410000C8;
// AuxCtrl bits a write takes; bit 25 always reads 1.
constexpr uint32_t kAuxWritable = 0xFDFF37FF;
constexpr uint32_t kAuxFixedOne = 1u << 25;
constexpr uint32_t kSlaveErrorBit = 1u << 7;
constexpr uint32_t kDecodeErrorBit = 1u << 8;
constexpr uint32_t kFirstMaintenanceKind = 6;
constexpr uint32_t kLastMaintenanceKind = 8;
const char* const kMaintenanceIgnored =
    "Ignoring cache maintenance operation. Are we connected to an HQX master upstream?";

// Attribute word 0 bits the allocation policy reads.
constexpr uint32_t kInnerBufferable = 1u << 0;
constexpr uint32_t kInnerNormal = 1u << 1;
constexpr uint32_t kInnerAllocate = 3u << 2;
constexpr uint32_t kOuterBufferable = 1u << 4;
constexpr uint32_t kOuterNormal = 1u << 5;
constexpr uint32_t kOuterReadAllocate = 1u << 6;
constexpr uint32_t kOuterWriteAllocate = 1u << 7;
constexpr uint32_t kOuterAllocate = kOuterReadAllocate | kOuterWriteAllocate;
constexpr uint32_t kOuterAttributes = 0xF0;
// Flag bits a refill takes over from the access that caused it, so downstream sees the same
// privilege, security and outer attributes. The other flag bits of fillAttributes_ stay as they
// were.
constexpr uint32_t kCopiedToFills =
    pv::attr::kPrivileged | pv::attr::kInstruction | pv::attr::kNonSecure | kOuterAttributes;
// Has to stay in step with kLineBytes, as it clears the five offset bits of a 32-byte line:
// 0x80001234 becomes 0x80001220. tags_ holds this whole line address, which lets fill() and
// writeBack() use a tag directly as the bus address.
constexpr uint32_t kLineMask = 0xFFFFFFE0;
constexpr uint32_t kLineBytes = 32;
constexpr uint32_t kWriteBackMasterId = 3;

// Attribute word 2 bits that keep an access off the register file.
constexpr uint32_t kRegisterFileRefused = (1u << 26) | (1u << 27);

// Data and instruction lockdown words alternate, one pair for each n: n = 3 gives 0x918 for data
// and 0x91C for instructions. chooseVictim() computes the same layout from the master ID, so the
// two must change together.
#define L2CC_DATA_LOCKDOWN(n)                                                                                          \
    {                                                                                                                  \
        0x900 + 8 * n, "DataLockdown" #n, 32, 0, Access::ReadWrite, "r9 Data Lockdown %u By Way"                       \
    }
#define L2CC_INSTRUCTION_LOCKDOWN(n)                                                                                   \
    {                                                                                                                  \
        0x904 + 8 * n, "InstructionLockdown" #n, 32, 0, Access::ReadWrite, "r9 Instruction Lockdown %u By Way"         \
    }

// The register file, in the order the debugger lists it.
constexpr RegisterRow kRegisters[] = {
    {kCacheID, "CacheID", 32, 0, Access::ReadWrite, "r0 Cache ID"},
    {kCacheType, "CacheType", 32, 0, Access::ReadWrite, "r0 Cache Type"},
    {0x100, "Ctrl", 32, 0, Access::ReadWrite, "r1 Control"},
    {kAuxCtrl, "AuxCtrl", 32, 0, Access::ReadWrite, "r1 Auxiliary Control"},
    {kTagLatencyCtrl, "TagLatencyCtrl", 32, 0, Access::ReadWrite, "r1 Tag RAM Latency Control"},
    {kDataLatencyCtrl, "DataLatencyCtrl", 32, 0, Access::ReadWrite, "r1 Data RAM Latency Control"},
    {kEventCounterCtrl, "EventCounterCtrl", 32, 0, Access::ReadWrite, "r2 Event Counter Control"},
    {kEventCounter1Cfg, "EventCounter1Cfg", 32, 0, Access::ReadWrite, "r2 Event Counter1 Configuration"},
    {kEventCounter0Cfg, "EventCounter0Cfg", 32, 0, Access::ReadWrite, "r2 Event Counter0 Configuration"},
    {kEventCounter1, "EventCounter1", 32, 0, Access::ReadWrite, "r2 Event Counter1 Value"},
    {kEventCounter0, "EventCounter0", 32, 0, Access::ReadWrite, "r2 Event Counter0 Value"},
    {kInterruptMask, "InterruptMask", 32, 0, Access::ReadWrite, "r2 Interrupt Mask"},
    {kMaskedInterruptStatus, "MaskedInterruptStatus", 32, 0, Access::ReadWrite, "r2 Masked Interrupt Status"},
    {kRawInterruptStatus, "RawInterruptStatus", 32, 0, Access::ReadWrite, "r2 Raw Interrupt Status"},
    {kInterruptClear, "InterruptClear", 32, 0, Access::ReadWrite, "r2 Interrupt Clear"},
    {kCacheSync, "CacheSync", 32, 0, Access::ReadWrite, "r7 Cache Sync"},
    {kInvalidateByPA, "InvalidateByPA", 32, 0, Access::ReadWrite, "r7 Invalidate Line By PA"},
    {kInvalidateByWay, "InvalidateByWay", 32, 0, Access::ReadWrite, "r7 Invalidate By Way"},
    {kCleanByPA, "CleanByPA", 32, 0, Access::ReadWrite, "r7 Clean Line By PA"},
    {kCleanByIdxWay, "CleanByIdxWay", 32, 0, Access::ReadWrite, "r7 Clean Line By Index/Way"},
    {kCleanByWay, "CleanByWay", 32, 0, Access::ReadWrite, "r7 Clean By Way"},
    {kCleanInvalByPA, "CleanInvalByPA", 32, 0, Access::ReadWrite, "r7 Clean and Invalidate Line By PA"},
    {kCleanInvalByIdxWay, "CleanInvalByIdxWay", 32, 0, Access::ReadWrite, "r7 Clean and Invalidate Line By Index/Way"},
    {kCleanInvalByWay, "CleanInvalByWay", 32, 0, Access::ReadWrite, "r7 Clean and Invalidate By Way"},
    L2CC_DATA_LOCKDOWN(0),
    L2CC_DATA_LOCKDOWN(1),
    L2CC_DATA_LOCKDOWN(2),
    L2CC_DATA_LOCKDOWN(3),
    L2CC_DATA_LOCKDOWN(4),
    L2CC_DATA_LOCKDOWN(5),
    L2CC_DATA_LOCKDOWN(6),
    L2CC_DATA_LOCKDOWN(7),
    L2CC_INSTRUCTION_LOCKDOWN(0),
    L2CC_INSTRUCTION_LOCKDOWN(1),
    L2CC_INSTRUCTION_LOCKDOWN(2),
    L2CC_INSTRUCTION_LOCKDOWN(3),
    L2CC_INSTRUCTION_LOCKDOWN(4),
    L2CC_INSTRUCTION_LOCKDOWN(5),
    L2CC_INSTRUCTION_LOCKDOWN(6),
    L2CC_INSTRUCTION_LOCKDOWN(7),
    {kLockdownByLineEnable, "LockdownByLineEnable", 32, 0, Access::ReadWrite, "r9 Lockdown by Line Enable"},
    {kUnlockAll, "UnlockAll", 32, 0, Access::ReadWrite, "r9 Unlock All Lines by Way"},
    {kAFilterStart, "AFilterStart", 32, 0, Access::ReadWrite, "r12 Address Filtering Start"},
    {kAFilterEnd, "AFilterEnd", 32, 0, Access::ReadWrite, "r12 Address Filtering End"},
    {kDebugControl, "DebugControl", 32, 0, Access::ReadWrite, "r15 Debug Control Register"},
    {kPrefetchOffset, "PrefetchOffset", 32, 0, Access::ReadWrite, "r15 Prefetch Offset Register"},
};
#undef L2CC_DATA_LOCKDOWN
#undef L2CC_INSTRUCTION_LOCKDOWN
static_assert(sizeof(kRegisters) / sizeof(kRegisters[0]) == 46, "46 registers");

bool lockdownRegister(uint32_t offset)
{
    return offset >= kLockdownFirst && offset <= kLockdownLast;
}

// Bits 11:8 of the offset name the 256-byte group for which non-secure writes are judged: 0x950
// gives 0x9 and 0xF40 gives 0xF.
uint32_t page(uint32_t offset)
{
    return (offset >> 8) & 0xF;
}

// Event counters take a written value only while their source field is off or reserved.
bool counterWritable(uint32_t config)
{
    // The source field is bits 5:2. A configuration of 0x2C gives 11 and lets a counter write
    // through; 0x04 gives 1, and applyWrite() then drops the value but still reports success.
    const uint32_t source = (config >> 2) & 0xF;
    return source == 0 || source >= 11;
}

constexpr uint32_t kUnsignedField = 0;
constexpr uint32_t kBoolField = 2;
constexpr uint32_t kTextField = kl::EventSourceBase::kTextType;
constexpr uint16_t kLongestName = 64;

// One field of a trace event. A fixed field states its byte count in size; a size of 0 goes with a
// maxSize that bounds variable data, such as a register name or the bytes of a line.
struct TraceFieldRow {
    const char* name;
    const char* description;
    uint32_t type;
    uint16_t size;
    uint16_t maxSize;
    // Carries the value names of the outer memory attributes.
    bool memoryAttributes;
};

// A trace event with room for five fields. A row that lists fewer leaves the rest zeroed, and the
// null name is what ends the loop in defineSource().
struct TraceSourceRow {
    const char* name;
    const char* description;
    TraceFieldRow fields[5];
};

constexpr TraceFieldRow kNsField = {"ns", "Non-secure.", kBoolField, 1, 0, false};
constexpr TraceFieldRow kAddrField = {"addr", "Address.", kUnsignedField, 8, 0, false};
constexpr TraceFieldRow kLineField = {"cache_line_index", "Cache line index.", kUnsignedField, 4, 0, false};
constexpr TraceFieldRow kAttributesField = {"memory_attributes", "Memory attributes", kUnsignedField, 4, 0, true};
constexpr TraceFieldRow kAccessAddrField = {"addr", "Address of transaction", kUnsignedField, 8, 0, false};
constexpr TraceFieldRow kAccessNsField = {"ns", "Access is non-secure", kBoolField, 1, 0, false};
constexpr TraceFieldRow kOffsetField = {"offset", "Offset of register in file.\n", kUnsignedField, 8, 0, false};
constexpr TraceFieldRow kNameField = {"name", "The register name.", kTextField, 0, kLongestName, false};

// Indexes kTraceSources, so both must keep the same order. A mismatch would still compile and give
// a source the name and fields of another event.
enum TraceRow : size_t {
    kRegisterReadRow,
    kRegisterWriteRow,
    kInterruptStatusRow,
    kRefillStartRow,
    kRefillRow,
    kEvictionRow,
    kReadHitRow,
    kReadMissRow,
    kWriteHitRow,
    kWriteMissRow,
};

const TraceSourceRow kTraceSources[] = {
    {"register_read",
     "A register read occurred.",
     {kAccessNsField,
      kOffsetField,
      {"data", "Data read", kUnsignedField, 4, 0, false},
      {"ok", "True if a valid register.", kBoolField, 1, 0, false},
      kNameField}},
    {"register_write",
     "A register write occurred.",
     {kAccessNsField,
      kOffsetField,
      {"data", "Data written", kUnsignedField, 4, 0, false},
      {"ok", "True if ok.", kBoolField, 1, 0, false},
      kNameField}},
    {"interrupt_status",
     "The raw interrupt status.",
     {{"new_value", "New interrupt status value.", kUnsignedField, 4, 0, false},
      {"mask_of_new_bit", "A mask of which bit was changed.", kUnsignedField, 4, 0, false}}},
    {"cache_line_refill_start",
     "The cache is starting to refill a line from downstream.",
     {kLineField, kNsField, kAddrField, kAttributesField}},
    {"cache_line_refill",
     "The cache refilled a line from downstream.",
     {kLineField,
      kNsField,
      kAddrField,
      kAttributesField,
      {"data", "Data or empty on error.", kUnsignedField, 0, Component__KX206_L2CC::kMaxTracedLine, false}}},
    {"cache_line_eviction",
     "The cache is starting to evict a line to downstream.",
     {{"cache_line_index", "Cache line index", kUnsignedField, 4, 0, false},
      kNsField,
      kAddrField,
      kAttributesField,
      {"data", "Data being evicted.", kUnsignedField, 0, Component__KX206_L2CC::kMaxTracedLine, false}}},
    {"CACHE_READ_HIT", "A line read hit occurred", {kNsField, kAccessAddrField, kLineField}},
    {"CACHE_READ_MISS", "A line read miss occurred", {kNsField, kAccessAddrField}},
    {"CACHE_WRITE_HIT", "A line write hit occurred", {kNsField, kAccessAddrField, kLineField}},
    {"CACHE_WRITE_MISS", "A line write miss occurred", {kNsField, kAccessAddrField}},
};

// Names of the outer memory attributes, by value.
const char* const kMemoryAttributeNames[16] = {
    "nGnRnE",     "nGnRE",      "NC_NB", "NC",   "reserved_4",  "reserved_5",  "raWT",   "raWB",
    "reserved_8", "reserved_9", "waWT",  "waWB", "reserved_12", "reserved_13", "rawaWT", "rawaWB",
};

const char* const kUnknownReadName = "<unknown>";
const char* const kUnknownWriteName = "Unknown[%03x]";

// Names the source unless it has a name (or description) already, and gives it its fields.
template <class Source>
void defineSource(Source& source, TraceRow row)
{
    const TraceSourceRow& table = kTraceSources[row];
    if (*source.GetName() == '\0')
        source.setName(table.name);
    if (*source.GetDescription() == '\0')
        source.setDescription(table.description);
    for (const TraceFieldRow& field : table.fields) {
        if (field.name == nullptr)
            break;
        TraceFieldDescription description(field.description);
        if (field.memoryAttributes)
            for (int32_t value = 0; value < 16; ++value)
                description.add(value, kMemoryAttributeNames[value]);
        source.addField(&source, field.name, description, static_cast<int32_t>(field.type), field.size, field.maxSize);
    }
}

// Yields bits 7:4 as a number from 0 to 15, the index into kMemoryAttributeNames. Flags of 0x70
// (bufferable, normal, read-allocate) give 7, which is raWB.
uint32_t outerAttributes(const pv::TransactionAttributes& attributes)
{
    return (attributes.flags >> 4) & 0xF;
}

} // namespace

// registerTraceSources() calls defineEvent() just for sources that have no fields yet, because
// defineSource() appends and a second call would add the same fields again. The same holds for the
// nine below.
void Component__KX206_L2CC::register_read_trace_t::defineEvent()
{
    defineSource(*this, kRegisterReadRow);
}

void Component__KX206_L2CC::register_write_trace_t::defineEvent()
{
    defineSource(*this, kRegisterWriteRow);
}

void Component__KX206_L2CC::interrupt_status_trace_t::defineEvent()
{
    defineSource(*this, kInterruptStatusRow);
}

void Component__KX206_L2CC::cache_line_refill_start_trace_t::defineEvent()
{
    defineSource(*this, kRefillStartRow);
}

void Component__KX206_L2CC::cache_line_refill_trace_t::defineEvent()
{
    defineSource(*this, kRefillRow);
}

void Component__KX206_L2CC::cache_line_eviction_trace_t::defineEvent()
{
    defineSource(*this, kEvictionRow);
}

void Component__KX206_L2CC::CACHE_READ_HIT_t::defineEvent()
{
    defineSource(*this, kReadHitRow);
}

void Component__KX206_L2CC::CACHE_READ_MISS_t::defineEvent()
{
    defineSource(*this, kReadMissRow);
}

void Component__KX206_L2CC::CACHE_WRITE_HIT_t::defineEvent()
{
    defineSource(*this, kWriteHitRow);
}

void Component__KX206_L2CC::CACHE_WRITE_MISS_t::defineEvent()
{
    defineSource(*this, kWriteMissRow);
}

// Wires the component around its cache_handler child: pvbus_s leads into the child's bus_in and
// its bus_out leads to pvbus_m, so all traffic passes through the child. The child calls back over
// its device port, which is why the three cacheDevice_ behaviours are bound before the ports are
// connected, and cacheControl_ is the way to give it orders.
Component__KX206_L2CC::Component__KX206_L2CC(const char* instanceName, kl::SimulationContext* context,
                                             const kl::Params& params)
    : GeneratedComponent(instanceName, context, params), modelled_(parameter(gen::param::cache_state_modelled) != 0),
      associativity_(parameter(gen::param::ASSOCIATIVITY)), cacheId_(parameter(gen::param::CACHEID)),
      regFileBase_(parameter(gen::param::REGFILEBASE)), waySize_(parameter(gen::param::WAYSIZE)),
      bigEndian_(parameter(gen::param::CFGBIGEND)), lockdownByMaster_(parameter(gen::param::LOCKDOWN_BY_MASTER)),
      lockdownByLine_(parameter(gen::param::LOCKDOWN_BY_LINE)),
      perBeatDelay_(parameter(gen::param::delay_cache_perbeat)), missDelay_(parameter(gen::param::delay_cache_miss)),
      hitDelay_(parameter(gen::param::delay_cache_hit)), table_(kRegisters, dev::WriteRule::AlignedWord, *this)
{
    kl::bindMemberBehaviour<&Component__KX206_L2CC::cacheRead>(cacheDevice_.cacheRead, this);
    kl::bindMemberBehaviour<&Component__KX206_L2CC::cacheWrite>(cacheDevice_.cacheWrite, this);
    kl::bindMemberBehaviour<&Component__KX206_L2CC::routeTransaction>(cacheDevice_.routeTransaction, this);

    publishPeerPort("DECERRINTR", &DECERRINTR_);
    publishPeerPort("ECNTRINTR", &ECNTRINTR_);
    publishPeerPort("ERRRDINTR", &ERRRDINTR_);
    publishPeerPort("ERRRTINTR", &ERRRTINTR_);
    publishPeerPort("ERRWDINTR", &ERRWDINTR_);
    publishPeerPort("ERRWTINTR", &ERRWTINTR_);
    publishPeerPort("L2CCINTR", &L2CCINTR_);
    publishPeerPort("PARRDINTR", &PARRDINTR_);
    publishPeerPort("PARRTINTR", &PARRTINTR_);
    publishPeerPort("SLVERRINTR", &SLVERRINTR_);
    publishPeerPort("pvbus_s", &pvbus_s_);
    publishPeerPort("pvbus_m", &pvbus_m_);

    kl::ComponentBase* cache = child("cache_handler");
    if (cache != nullptr) {
        if (kl::Port* in = cache->lookupPort("bus_in", 0))
            pvbus_s_.connect(in);
        if (kl::Port* out = cache->lookupPort("bus_out", 0))
            out->connect(&pvbus_m_);
    }
    if (kl::Port* device = dev::childPort(cache, "device"))
        device->connect(&cacheDevice_);
    dev::joinChild(cacheControl_, cache, "control");
}

// modelTerminate() nulls both pointers after deleting them, so these deletes do nothing after a
// normal shutdown and still free the generators when the object goes without one.
Component__KX206_L2CC::~Component__KX206_L2CC()
{
    delete fillGenerator_;
    delete writeBackGenerator_;
}

// A parameter that isn't found reads as 0, which for the delays and switches means none or off.
// Values are cut to 32 bits.
uint32_t Component__KX206_L2CC::parameter(const gen::ParameterIdRow& id) const
{
    const int32_t row = parameterIndex(id.id);
    return row >= 0 ? static_cast<uint32_t>(loadInteger(static_cast<uint32_t>(row))) : 0;
}

pv::CacheRoutingDecision Component__KX206_L2CC::routeTransaction(uint32_t, pv::Transaction transaction)
{
    // Register accesses come here even with the cache off; otherwise software could not reach Ctrl
    // to turn it on. For other addresses the answer depends on the enable bit, so whoever changes
    // that bit has to call revokeRouting() afterwards.
    if (onRegisterPage(transaction.getAddress()))
        return pv::kRouteToCache;
    // A route is kept for the channel, so maintenance kinds are told apart per access, in the paths.
    return modelled_ && enabled() ? pv::kRouteToCache : pv::CacheRoutingDecision(0);
}

// Accepts one aligned, non-exclusive beat of width 2, the shape that the 32-bit data calls in
// cacheRead() and cacheWrite() expect. A burst of four beats or an address ending in 2 is turned
// down, and the caller answers with an abort.
bool Component__KX206_L2CC::registerFormat(const pv::Transaction& transaction)
{
    const pv::TransactionRecord& record = *transaction.getRecord();
    return record.width == 2 && (transaction.getAddress() & 3) == 0 && !transaction.isExclusive() &&
           record.beats <= 1 && (transaction.getAttributes()->userFlags & kRegisterFileRefused) == 0;
}

pv::Tx_Result Component__KX206_L2CC::cacheRead(uint32_t, pv::ReadTransaction transaction)
{
    if (!onRegisterPage(transaction.getAddress()))
        return readPath(transaction);
    if (!registerFormat(transaction))
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    uint32_t value = readRegisterAt(static_cast<uint32_t>(transaction.getAddress() & 0xFFF), transaction.isNonSecure());
    // The swap comes after readRegisterAt() has traced the value, so traces show register order
    // whatever the bus order. With bigEndian_ set, 0x00000777 leaves as 0x77070000. cacheWrite()
    // mirrors this and swaps before the write is applied.
    if (bigEndian_ != 0)
        value = __builtin_bswap32(value);
    return transaction.setData32(value);
}

pv::Tx_Result Component__KX206_L2CC::cacheWrite(uint32_t, pv::WriteTransaction transaction)
{
    if (!onRegisterPage(transaction.getAddress()))
        return writePath(transaction);
    const uint32_t offset = static_cast<uint32_t>(transaction.getAddress() & 0xFFF);
    const bool nonSecure = transaction.isNonSecure();
    const uint32_t area = page(offset);
    // Security is judged before the format, so a non-secure write to one of these pages gets a
    // decode abort even if its size is wrong as well. Later beats of a burst skip this test and
    // end in the plain abort, because registerFormat() refuses more than one beat.
    if (nonSecure && transaction.getRecord()->beatsDone == 0 && (area == 0x1 || area == 0xC || area == 0xF))
        return pv::Tx_Result(pv::Tx_Result::DECODEABORT);
    if (!registerFormat(transaction))
        return pv::Tx_Result(pv::Tx_Result::ABORT);
    uint32_t value = transaction.getData32();
    if (bigEndian_ != 0)
        value = __builtin_bswap32(value);
    switch (writeRegisterAt(offset, value, nonSecure)) {
    case kRefused: return pv::Tx_Result(pv::Tx_Result::ABORT);
    case kRefusedNonSecure: return pv::Tx_Result(pv::Tx_Result::DECODEABORT);
    default: return pv::Tx_Result(pv::Tx_Result::OK);
    }
}

// Bus reads and readRegister() both come through here, so both are traced and both have the
// clearing effect of registerValue(). An offset without a table row reads as 0 and is traced as
// not ok.
uint32_t Component__KX206_L2CC::readRegisterAt(uint32_t offset, bool nonSecure)
{
    offset &= 0xFFC;
    const uint32_t value = registerValue(offset);
    const RegisterRow* row = table_.row(offset);
    registerReadTrace_.emit(nonSecure, offset, value, row != nullptr,
                                  row != nullptr ? row->name : kUnknownReadName);
    return value;
}

Component__KX206_L2CC::WriteResult Component__KX206_L2CC::writeRegisterAt(uint32_t offset, uint32_t value,
                                                                          bool nonSecure)
{
    offset &= 0xFFC;
    const WriteResult result = applyWrite(offset, value, nonSecure);
    // The fallback name is formatted just when a listener is active. The offset is at most 0xFFC,
    // so the text is twelve characters, such as Unknown[110], and fits the buffer with its
    // terminator.
    if (registerWriteTrace_.isActive()) {
        const RegisterRow* row = table_.row(offset);
        char unknown[16];
        if (row == nullptr)
            std::snprintf(unknown, sizeof(unknown), kUnknownWriteName, offset);
        registerWriteTrace_.emit(nonSecure, offset, value, result == kDone, row != nullptr ? row->name : unknown);
    }
    return result;
}

// Composes AuxCtrl instead of trusting the stored word, and returns 0 for the registers that act
// as commands. clearOnRead separates a real read, which may zero the stored word, from a peek,
// which must leave the state alone. Offsets without a row read as 0.
uint32_t Component__KX206_L2CC::registerValue(uint32_t offset, bool clearOnRead)
{
    switch (offset) {
    case kAuxCtrl: return composedAuxCtrl();
    case kInterruptClear: return 0;
    case kEventCounterCtrl: return reg(offset) & 1;
    case kUnlockAll:
    case kInvalidateByWay:
        if (clearOnRead)
            reg(offset) = 0;
        return 0;
    default: return table_.row(offset) != nullptr ? reg(offset) : 0;
    }
}

// Holds the access rules of each register. Security is tested before the enable bit, so a
// non-secure write gets kRefusedNonSecure whether or not the cache is on. kDone also covers writes
// that are accepted and dropped. cacheWrite() turns kRefused into an abort and kRefusedNonSecure
// into a decode abort.
Component__KX206_L2CC::WriteResult Component__KX206_L2CC::applyWrite(uint32_t offset, uint32_t value, bool nonSecure)
{
    switch (offset) {
    case kCtrl: {
        if (nonSecure)
            return kRefusedNonSecure;
        // The old bit is compared before it is overwritten, and routing is revoked after the
        // store, so decisions taken anew see the new state. Writing the value already held costs
        // no revocation.
        const bool changed = ((reg(kCtrl) ^ value) & 1) != 0;
        reg(kCtrl) = value & 1;
        if (changed && modelled_)
            revokeRouting();
        return kDone;
    }
    case kAuxCtrl:
    case kTagLatencyCtrl:
    case kDataLatencyCtrl:
        if (nonSecure)
            return kRefusedNonSecure;
        // ways_ and sets_ determine which line number a set and way stand for. Changing them while
        // lines are in use would make lookup() search in the wrong places, so these registers are
        // locked while the cache is enabled.
        if (enabled())
            return kRefused;
        if (offset == kAuxCtrl)
            setAuxCtrl(value);
        else
            reg(offset) = value & 0x777;
        return kDone;
    case kInterruptMask:
    case kInterruptClear:
        if (nonSecure && !auxBit(27))
            return kRefusedNonSecure;
        if (offset == kInterruptMask)
            reg(offset) = value & 0x1FF;
        else
            clearInterrupts(value);
        return kDone;
    case kLockdownByLineEnable:
    case kUnlockAll:
        if (nonSecure && !auxBit(26))
            return kRefusedNonSecure;
        reg(offset) = offset == kUnlockAll ? value : value & 1;
        if (offset == kUnlockAll)
            unlockWays(value & 0xFFFF, nonSecure);
        return kDone;
    case kAFilterStart:
    case kAFilterEnd:
    case kDebugControl:
    case kPrefetchOffset: {
        if (nonSecure)
            return kRefusedNonSecure;
        // AFilterStart keeps bits 31:20 and bit 0, AFilterEnd bits 31:20, DebugControl two bits.
        // PrefetchOffset keeps five bits, which limits prefetch() to 32 lines ahead.
        const uint32_t mask = offset == kAFilterStart   ? 0xFFF00001
                              : offset == kAFilterEnd   ? 0xFFF00000
                              : offset == kDebugControl ? 3
                                                        : 0x1F;
        reg(offset) = value & mask;
        return kDone;
    }
    case kEventCounterCtrl:
        // Bits 2 and 1 are one-time commands to zero counter 1 and counter 0 and aren't stored.
        // Writing 7 clears both counters and leaves the register at 1.
        if ((value & 4) != 0)
            reg(kEventCounter1) = 0;
        if ((value & 2) != 0)
            reg(kEventCounter0) = 0;
        reg(offset) = value & 1;
        return kDone;
    case kEventCounter1Cfg:
    case kEventCounter0Cfg: reg(offset) = value & 0x3F; return kDone;
    case kEventCounter1:
    case kEventCounter0:
        if (counterWritable(reg(offset == kEventCounter1 ? kEventCounter1Cfg : kEventCounter0Cfg)))
            reg(offset) = value;
        return kDone;
    // Writes to these are accepted without effect. CacheSync has nothing to wait for, since
    // maintenance runs to its end inside the register write that starts it.
    case kCacheID:
    case kCacheType:
    case kMaskedInterruptStatus:
    case kRawInterruptStatus:
    case kCacheSync: return kDone;
    default: break;
    }
    if (lockdownRegister(offset)) {
        if (nonSecure && !auxBit(26))
            return kRefusedNonSecure;
        reg(offset) = value & 0xFFFF;
        return kDone;
    }
    // The cases above take every other listed register, so just the eight maintenance registers
    // get here. A row added to kRegisters without a case of its own would land in the default
    // branch of writeMaintenance() and be run as an operation by way.
    if (table_.row(offset) != nullptr)
        return writeMaintenance(offset, value, nonSecure);
    // Offsets without a row. A secure write is ignored, except from 0x110 to 0x1FF, where it is
    // refused. A non-secure write follows the rule of its page, so an unlisted offset in page 9
    // depends on AuxCtrl bit 26 just as the lockdown registers do.
    if (!nonSecure)
        return offset >= 0x110 && offset <= 0x1FF ? kRefused : kDone;
    switch (page(offset)) {
    case 0x1:
    case 0xC:
    case 0xF: return kRefusedNonSecure;
    case 0x9: return auxBit(26) ? kDone : kRefusedNonSecure;
    default: return kDone;
    }
}

// Maintenance by address, index and way, or way. Without modelled lines the operations find nothing;
// the registers still take the values software reads back.
Component__KX206_L2CC::WriteResult Component__KX206_L2CC::writeMaintenance(uint32_t offset, uint32_t value,
                                                                           bool nonSecure)
{
    switch (offset) {
    case kInvalidateByPA:
    case kCleanByPA:
    case kCleanInvalByPA:
        // Bit 0 reads as 1 while the operation runs and as 0 once it is done. A written 0x80001234
        // is held as 0x80001221 during the work and as 0x80001220 afterwards.
        reg(offset) = (value & 0xFFFFFFE1) | 1;
        maintainByAddress(value, nonSecure, offset != kInvalidateByPA, offset != kCleanByPA);
        reg(offset) &= ~1u;
        break;
    case kCleanByIdxWay:
    case kCleanInvalByIdxWay:
        // Keeps the way in bits 31:28 and the set index from bit 5 upward. sets_ is a power of
        // two, so sets_ - 1 is a mask; with 1024 sets the index part is 0x7FE0.
        reg(offset) = value & (0xF0000000 | ((sets_ - 1) << 5));
        maintainByIndexWay(value, nonSecure, offset == kCleanInvalByIdxWay);
        break;
    default:
        // The offset decides the two steps: InvalidateByWay skips the clean, CleanByWay skips the
        // invalidation, CleanInvalByWay does both. Storing 0 afterwards tells software that polls
        // the register that no way is still busy.
        maintainByWay(value & 0xFFFF, nonSecure, offset != kInvalidateByWay, offset != kCleanByWay);
        reg(offset) = 0;
        break;
    }
    return kDone;
}

// Table reads and writes count as secure, so they aren't stopped by the non-secure rules. They are
// traced like bus accesses and have the same side effects; peekRegister() is the way to look
// without either.
uint32_t Component__KX206_L2CC::readRegister(uint32_t offset, const dev::RegisterRow*)
{
    return readRegisterAt(offset, false);
}

void Component__KX206_L2CC::writeRegister(uint32_t offset, const dev::RegisterRow*, uint32_t value)
{
    writeRegisterAt(offset, value, false);
}

uint32_t Component__KX206_L2CC::peekRegister(uint32_t offset, const dev::RegisterRow*)
{
    return registerValue(offset & 0xFFC, false);
}

// Keeps the register word, ways_, sets_ and CacheType in step, so geometry changes must go through
// here. The size field is limited to 1 to 6 just for computing sets_; the register and CacheType
// still show the field as written, even if it is 0 or 7.
void Component__KX206_L2CC::setAuxCtrl(uint32_t value)
{
    auxCtrl_ = value & kAuxWritable;
    ways_ = auxBit(16) ? 16 : 8;
    uint32_t size = (auxCtrl_ >> 17) & 7;
    size = size < 1 ? 1 : size > 6 ? 6 : size;
    sets_ = 512u << size;
    reg(kAuxCtrl) = composedAuxCtrl();
    computeCacheType();
}

uint32_t Component__KX206_L2CC::composedAuxCtrl() const
{
    return auxCtrl_ | kAuxFixedOne;
}

void Component__KX206_L2CC::computeCacheType()
{
    uint32_t base = 0x18000000;
    if (lockdownByMaster_ != 0)
        base |= 1u << 26;
    if (lockdownByLine_ != 0)
        base |= 1u << 25;
    // The size field goes to bits 10:8 and the associativity bit to bit 6, then the same pattern
    // is repeated twelve bits higher. Sixteen ways with a size field of 3 give c = 0x340, and with
    // both lockdown options off CacheType becomes 0x18340340.
    const uint32_t c = (((auxCtrl_ >> 17) & 7) << 8) | (((auxCtrl_ >> 16) & 1) << 6);
    reg(kCacheType) = base | c | (c << 12);
}

void Component__KX206_L2CC::clearInterrupts(uint32_t value)
{
    // Taken before the raw status is changed, because it tells which of the written bits were
    // really pending; an output line is lowered just for those.
    const uint32_t cleared = reg(kRawInterruptStatus) & value;
    if ((cleared & kSlaveErrorBit) != 0)
        drive(SLVERRINTR_, kl::Signal::Clear);
    if ((cleared & kDecodeErrorBit) != 0)
        drive(DECERRINTR_, kl::Signal::Clear);
    reg(kRawInterruptStatus) &= ~value;
    interruptStatusTrace_.emit(reg(kRawInterruptStatus), value);
    const uint32_t masked = reg(kInterruptMask) & reg(kRawInterruptStatus);
    // The combined line drops when the last masked cause goes. With raw and mask both 0x180,
    // writing 0x80 leaves masked at 0x100 and L2CCINTR stays up; writing 0x100 next brings masked
    // to 0 and lowers it.
    const bool changed = masked != reg(kMaskedInterruptStatus);
    reg(kMaskedInterruptStatus) = masked;
    if (changed && masked == 0)
        drive(L2CCINTR_, kl::Signal::Clear);
}

// Stores straight into the registers, past the checks of applyWrite(), which would refuse AuxCtrl
// and the latency registers while the cache is still enabled. Since Ctrl is cleared without
// applyWrite() too, the routing has to be revoked here as well.
void Component__KX206_L2CC::registerReset()
{
    setAuxCtrl((associativity_ << 16) | (waySize_ << 17));
    reg(kCtrl) = 0;
    reg(kTagLatencyCtrl) = 0x777;
    reg(kDataLatencyCtrl) = 0x777;
    for (uint32_t offset : {kEventCounterCtrl,
                            kEventCounter1Cfg,
                            kEventCounter0Cfg,
                            kEventCounter1,
                            kEventCounter0,
                            kInterruptMask,
                            kMaskedInterruptStatus,
                            kRawInterruptStatus,
                            kCacheSync,
                            kInvalidateByPA,
                            kInvalidateByWay,
                            kCleanByPA,
                            kCleanByIdxWay,
                            kCleanByWay,
                            kCleanInvalByPA,
                            kCleanInvalByIdxWay,
                            kCleanInvalByWay,
                            kLockdownByLineEnable,
                            kUnlockAll,
                            kAFilterStart,
                            kAFilterEnd,
                            kDebugControl,
                            kPrefetchOffset})
        reg(offset) = 0;
    for (uint32_t offset = kLockdownFirst; offset <= kLockdownLast; offset += 4)
        reg(offset) = 0;
    // The CACHEID parameter is placed at bit 10, so a value of 3 gives 0x41000CC8.
    reg(kCacheID) = kCacheIdFixed | (cacheId_ << 10);
    computeCacheType();
    replacementPointer_ = 0;
    if (modelled_)
        revokeRouting();
}

// Routing answers are kept for a channel, so without this call accesses would go on using the
// decision made before the enable bit changed. The port may be unbound, in which case there is
// nobody to tell.
void Component__KX206_L2CC::revokeRouting()
{
    if (cacheControl_.revokeRoutingDecisions.isBound())
        cacheControl_.revokeRoutingDecisions();
}

void Component__KX206_L2CC::modelInit()
{
    GeneratedComponent::modelInit();
    registerTraceSources();
    // Zero pages: only the lines in use are ever touched.
    tags_.reset(static_cast<uint32_t*>(std::calloc(kLineCount, sizeof(uint32_t))));
    nonSecure_.reset(static_cast<uint8_t*>(std::calloc(kLineCount, 1)));
    // The flags get their size just when both arrays were allocated. If either allocation fails,
    // the flags stay empty and no line is ever set up in them.
    if (tags_ && nonSecure_)
        lines_.flags.assign(kLineCount, 0);
    // Forwards line changes reported by lines_ to the child, so that it gives up hits it has
    // remembered for that line. The lambda holds this, so lines_ must not outlive the component.
    lines_.lineChanged = [this](uint32_t line, uint32_t change) {
        cacheControl_.invalidateLineHit(line, pv::CacheRevocation(change));
    };
    // The created generators belong to this component, which deletes them in modelTerminate() or
    // the destructor. If the port is unbound both stay null; fill() and writeBack() test for that
    // and report failure.
    if (cacheControl_.createTransactionGenerator.isBound()) {
        fillGenerator_ = cacheControl_.createTransactionGenerator(0);
        writeBackGenerator_ = cacheControl_.createTransactionGenerator(0);
    }
    fillAttributes_ = pv::TransactionAttributes();
    fillAttributes_.masterId = 0;
    writeBackAttributes_ = pv::TransactionAttributes();
    writeBackAttributes_.masterId = kWriteBackMasterId;
    // Write-backs carry fixed attributes with all four outer bits set, whatever access caused
    // them. writeBack() changes just the non-secure bit for each line.
    writeBackAttributes_.flags = pv::attr::kPrivileged | kOuterAttributes;
    if (fillGenerator_ != nullptr)
        fillGenerator_->setAttributes(fillAttributes_);
    if (writeBackGenerator_ != nullptr)
        writeBackGenerator_->setAttributes(writeBackAttributes_);
    if (cacheControl_.setTimingAnnotationConfig.isBound()) {
        pv::PVBusCacheTAConfig timing;
        timing.perBeatLatency = perBeatDelay_;
        cacheControl_.setTimingAnnotationConfig(timing);
    }
    // Comes after the generators and the line state are in place and gives ways_ and sets_ their
    // first values from the parameters.
    registerReset();
    kl::platform::makeStandardOutputUnbuffered();
}

void Component__KX206_L2CC::registerTraceSources()
{
    auto* trace = debugObject_ == nullptr
                      ? nullptr
                      : dynamic_cast<kl::ComponentTrace*>(debugObject_->ObtainInterface(
                            kl::ComponentTrace::IFNAME(), kl::ComponentTrace::IFREVISION(), nullptr));
    // Without a debug object or a trace interface the sources are left unregistered and the model
    // runs on.
    if (trace == nullptr)
        return;
    auto add = [trace](auto& source) {
        if (source.GetNumFields() == 0)
            source.defineEvent();
        trace->addTraceSource(&source);
    };
    add(registerReadTrace_);
    add(registerWriteTrace_);
    add(interruptStatusTrace_);
    add(refillStartTrace_);
    add(refillTrace_);
    add(evictionTrace_);
    add(readHitTrace_);
    add(readMissTrace_);
    add(writeHitTrace_);
    add(writeMissTrace_);
}

void Component__KX206_L2CC::modelReset(int32_t level)
{
    // The base class reset runs on zeroed registers; registerReset() comes last because it loads
    // the defaults that aren't zero, such as 0x777 for the latencies.
    registers_.fill(0);
    GeneratedComponent::modelReset(level);
    registerReset();
}

// Releases what modelInit() acquired before the base class shuts down. Nulling the pointers keeps
// the destructor from deleting twice, and assigning a fresh vector gives the flag storage back,
// which clear() alone would not do.
void Component__KX206_L2CC::modelTerminate()
{
    delete fillGenerator_;
    fillGenerator_ = nullptr;
    delete writeBackGenerator_;
    writeBackGenerator_ = nullptr;
    lines_.flags = std::vector<uint8_t>();
    tags_.reset();
    nonSecure_.reset();
    GeneratedComponent::modelTerminate();
}

void Component__KX206_L2CC::appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows)
{
    const std::vector<kl::VEXIRegisterEntry> own = table_.debugRows();
    rows.insert(rows.end(), own.begin(), own.end());
}

// True for operation kinds 6 to 8 while the cache is enabled, after a warning. Both paths then
// pass the access downstream and leave the lines untouched. Callers test modelled_ and hasLines()
// first, so the warning doesn't appear when no lines are modelled.
bool Component__KX206_L2CC::maintenanceKind(const pv::Transaction& access)
{
    const uint32_t kind = access.getRecord()->operation;
    if (!enabled() || kind < kFirstMaintenanceKind || kind > kLastMaintenanceKind)
        return false;
    message(kMaintenanceIgnored, Warning);
    return true;
}

// The raw bit is recorded whatever the mask says. With mask bit 7 clear neither output is driven,
// and software can find the error just by reading RawInterruptStatus.
void Component__KX206_L2CC::raiseSlaveError()
{
    if ((reg(kInterruptMask) & kSlaveErrorBit) != 0) {
        reg(kMaskedInterruptStatus) |= kSlaveErrorBit;
        drive(SLVERRINTR_, kl::Signal::Set);
        drive(L2CCINTR_, kl::Signal::Set);
    }
    reg(kRawInterruptStatus) |= kSlaveErrorBit;
    interruptStatusTrace_.emit(reg(kRawInterruptStatus), kSlaveErrorBit);
}

int32_t Component__KX206_L2CC::lookup(uint64_t address, bool nonSecure) const
{
    if (!hasLines())
        return -1;
    const uint32_t tag = static_cast<uint32_t>(address) & kLineMask;
    const uint32_t first = setOf(address) * ways_;
    for (uint32_t line = first; line < first + ways_; ++line)
        if (isValid(line) && tags_.get()[line] == tag && (nonSecure_.get()[line] != 0) == nonSecure)
            return static_cast<int32_t>(line);
    return -1;
}

// Needs outer normal memory plus one more reason: an outer allocate hint, or domain 2 while
// AuxCtrl bit 22 is clear. Setting bit 22 therefore leaves memory without allocate hints uncached.
bool Component__KX206_L2CC::cacheable(const pv::TransactionAttributes& attributes) const
{
    const uint32_t flags = attributes.flags;
    return (flags & kOuterNormal) != 0 && ((flags & kOuterAllocate) != 0 || (!auxBit(22) && attributes.domain() == 2));
}

// Applies just with AuxCtrl bit 12 set and to data accesses. All four bufferable and normal bits
// must be present, whereas one inner and one outer allocate bit are enough, which is why the first
// test compares with the mask and the others with 0.
bool Component__KX206_L2CC::exclusivePattern(const pv::TransactionAttributes& attributes) const
{
    const uint32_t flags = attributes.flags;
    const uint32_t bufferableNormal = kInnerBufferable | kInnerNormal | kOuterBufferable | kOuterNormal;
    return auxBit(12) && !attributes.isInstruction() && (flags & bufferableNormal) == bufferableNormal &&
           (flags & kInnerAllocate) != 0 && (flags & kOuterAllocate) != 0;
}

// Returns a valid line on a hit, a freshly chosen line on an allocating miss, or -1 when the
// access should go past the cache. The caller tells the first two apart with isValid(). A result
// of 0 or more also proves that the attributes pointer isn't null.
int32_t Component__KX206_L2CC::lineForRead(const pv::Transaction& access)
{
    const pv::TransactionAttributes* attributes = access.getAttributes();
    if (!hasLines() || !enabled() || attributes == nullptr || !cacheable(*attributes))
        return -1;
    const int32_t found = lookup(access.getAddress(), attributes->isNonSecure());
    if (found >= 0)
        return found;
    if ((attributes->flags & kOuterReadAllocate) == 0 || exclusivePattern(*attributes))
        return -1;
    return chooseVictim(access.getAddress(), *attributes, access.getRecord()->timeDownstream + missDelay_);
}

int32_t Component__KX206_L2CC::lineForWrite(const pv::Transaction& access)
{
    const pv::TransactionAttributes* attributes = access.getAttributes();
    if (!hasLines() || !enabled() || attributes == nullptr || !cacheable(*attributes))
        return -1;
    const int32_t found = lookup(access.getAddress(), attributes->isNonSecure());
    if (found >= 0)
        return found;
    bool allocate = false;
    // An access of the exclusive pattern with user flag bit 8 set gets a line whatever the
    // override field says; without that bit it follows the normal rule below.
    if (exclusivePattern(*attributes) && (attributes->userFlags & (1u << 8)) != 0) {
        allocate = true;
    } else {
        // AuxCtrl bits 24:23 can override the hints. 0 follows the write-allocate hint, 2 also
        // accepts a read-allocate hint, and 1 and 3 allocate nothing.
        switch ((auxCtrl_ >> 23) & 3) {
        case 0: allocate = (attributes->flags & kOuterWriteAllocate) != 0; break;
        case 2: allocate = (attributes->flags & kOuterAllocate) != 0; break;
        default: break;
        }
    }
    if (!allocate)
        return -1;
    return chooseVictim(access.getAddress(), *attributes, access.getRecord()->timeDownstream + missDelay_);
}

// Unlike the other two, this returns -1 when the line is already present, since there is nothing
// to fetch then. A result of 0 or more is a line that still has to be filled.
int32_t Component__KX206_L2CC::lineForPrefetch(uint64_t address, const pv::Transaction& access)
{
    const pv::TransactionAttributes* attributes = access.getAttributes();
    if (!hasLines() || !enabled() || attributes == nullptr || !cacheable(*attributes) ||
        exclusivePattern(*attributes) || lookup(address, attributes->isNonSecure()) >= 0)
        return -1;
    return chooseVictim(address, *attributes, access.getRecord()->timeDownstream + missDelay_);
}

int32_t Component__KX206_L2CC::chooseVictim(uint64_t address, const pv::TransactionAttributes& attributes,
                                            uint64_t delay)
{
    if (writeBackGenerator_ != nullptr)
        writeBackGenerator_->setTimeDownstream(delay);
    // The lockdown word depends on the kind of access and the low three bits of the master ID. An
    // instruction fetch by master 9 uses 9 & 7 = 1, so the word at 0x90C; each bit set there bars
    // the way of that number.
    const uint32_t lockdown =
        reg((attributes.isInstruction() ? kLockdownFirst + 4 : kLockdownFirst) + 8 * (attributes.masterId & 7));
    const uint32_t first = setOf(address) * ways_;
    const uint8_t* flags = lines_.flags.data();
    // Moves the pointer on before testing and stops at the first usable way, so the next search
    // starts behind the line just taken. One pointer serves all sets. A search that fails makes
    // ways_ steps and leaves the pointer where it began, so the next pass covers the same ways.
    auto step = [&](auto usable) -> int32_t {
        for (uint32_t i = 0; i < ways_; ++i) {
            replacementPointer_ = (replacementPointer_ + 1) % ways_;
            if (usable(first + replacementPointer_, (lockdown >> replacementPointer_) & 1))
                return static_cast<int32_t>(first + replacementPointer_);
        }
        return -1;
    };
    // First choice is an empty line, which costs no write-back. A locked line or a way barred by
    // lockdown is passed over.
    int32_t victim = step([&](uint32_t line, uint32_t lockedWay) {
        return (flags[line] & (KX206_L2CCLines::kValid | KX206_L2CCLines::kLocked)) == 0 && lockedWay == 0;
    });
    // Second choice, with AuxCtrl bit 12 set, is a line that readPath() marked kEvictFirst. The
    // way lockdown isn't asked here, just the lock of the line itself.
    if (victim < 0 && auxBit(12))
        victim = step([&](uint32_t line, uint32_t) {
            return (flags[line] & (KX206_L2CCLines::kEvictFirst | KX206_L2CCLines::kLocked)) ==
                   KX206_L2CCLines::kEvictFirst;
        });
    // Last choice is any line in an open way that isn't locked itself. If all are barred the
    // result is -1, and the access is served without a line.
    if (victim < 0)
        victim = step([&](uint32_t line, uint32_t lockedWay) { return lockedWay == 0 && !isLocked(line); });
    if (victim < 0)
        return -1;
    const uint32_t line = static_cast<uint32_t>(victim);
    // The old contents must go out before the tag is replaced below, because writeBack() takes the
    // bus address and the security state from tags_ and nonSecure_.
    if ((lines_.flags[line] & KX206_L2CCLines::kModified) != 0 && writeBack(line))
        lines_.flags[line] &= static_cast<uint8_t>(~KX206_L2CCLines::kModified);
    lines_.dropCleanLine(line);
    // fill() reads its address from this entry, so the new tag has to be in place before the
    // caller starts the refill.
    tags_.get()[line] = static_cast<uint32_t>(address) & kLineMask;
    nonSecure_.get()[line] = attributes.isNonSecure() ? 1 : 0;
    return victim;
}

// Loads a line in four beats of eight bytes from the address in tags_. With no generator or no
// line storage it returns false at once and leaves answer as it was. After a failed beat the
// remaining ones are still read, so each failure is reported through raiseSlaveError().
bool Component__KX206_L2CC::fill(uint32_t line, const pv::Transaction& access, pv::Tx_Result& answer)
{
    pv::TransactionRecord& record = *access.getRecord();
    uint8_t* data = reinterpret_cast<uint8_t*>(cacheControl_.getLineContentsForWrite(line));
    if (fillGenerator_ == nullptr || data == nullptr)
        return false;
    const pv::TransactionAttributes& attributes = *access.getAttributes();
    fillAttributes_.flags = (fillAttributes_.flags & ~kCopiedToFills) | (attributes.flags & kCopiedToFills);
    fillGenerator_->setPrivileged(attributes.isPrivileged());
    fillGenerator_->setInstruction(attributes.isInstruction());
    fillGenerator_->setNonSecure(attributes.isNonSecure());
    fillGenerator_->setAttributes(fillAttributes_);
    fillGenerator_->setTimeDownstream(record.timeDownstream + missDelay_);

    const uint32_t lineAddress = tags_.get()[line];
    const bool nonSecure = attributes.isNonSecure();
    const uint32_t outer = outerAttributes(attributes);
    refillStartTrace_.emit(line, nonSecure, lineAddress, outer);
    const uint32_t start = static_cast<uint32_t>(access.getAddress());
    const uint32_t end = start + static_cast<uint32_t>(record.beatSize());
    bool filled = true;
    for (uint32_t beat = 0; beat < kLineBytes; beat += 8) {
        uint64_t value = 0;
        const bool ok = fillGenerator_->read64(lineAddress + beat, &value);
        if (ok)
            std::memcpy(data + beat, &value, sizeof(value));
        fillGenerator_->setTimeDownstream(fillGenerator_->getTimeDownstream() + perBeatDelay_);
        if (ok)
            continue;
        filled = false;
        raiseSlaveError();
        const uint32_t first = lineAddress + beat;
        // The access itself aborts just when the failed beat holds its first or last byte. A
        // four-byte read at line offset 0x0C ends at 0x10: a failure of the beat at 0x08 aborts
        // it, a failure of the beat at 0x10 doesn't.
        if ((start >= first && start < first + 8) || (end > first && end <= first + 8))
            answer = pv::Tx_Result(pv::Tx_Result::ABORT);
    }
    refillTrace_.emit(line, nonSecure, lineAddress, outer, filled ? LineBytes(kLineBytes, data) : LineBytes());
    if (filled) {
        // kValid is set after all four beats have arrived. With lockdown by line on, the line is
        // locked at the same moment, and chooseVictim() passes it over until unlockWays() clears
        // the lock.
        lines_.flags[line] |= KX206_L2CCLines::kValid;
        if ((reg(kLockdownByLineEnable) & 1) != 0)
            lines_.flags[line] |= KX206_L2CCLines::kLocked;
    }
    // Hands the generator's time back to the access, which thus carries the miss delay and the
    // delay of every beat of the refill, even when the refill failed.
    record.timeDownstream = fillGenerator_->getTimeDownstream();
    return filled;
}

// Sends a line downstream under its stored address and security state. It doesn't touch the flags:
// callers clear kModified themselves, and just on true, so a line that couldn't be written stays
// marked.
bool Component__KX206_L2CC::writeBack(uint32_t line)
{
    const uint8_t* data = reinterpret_cast<const uint8_t*>(cacheControl_.getLineContentsForWrite(line));
    if (writeBackGenerator_ == nullptr || data == nullptr)
        return false;
    const bool nonSecure = nonSecure_.get()[line] != 0;
    writeBackAttributes_.flags =
        (writeBackAttributes_.flags & ~pv::attr::kNonSecure) | (nonSecure ? pv::attr::kNonSecure : 0);
    writeBackGenerator_->setNonSecure(nonSecure);
    writeBackGenerator_->setAttributes(writeBackAttributes_);
    const uint32_t lineAddress = tags_.get()[line];
    evictionTrace_.emit(line, nonSecure, lineAddress, outerAttributes(writeBackAttributes_),
                              LineBytes(kLineBytes, data));
    bool written = true;
    for (uint32_t beat = 0; beat < kLineBytes; beat += 8) {
        uint64_t value = 0;
        std::memcpy(&value, data + beat, sizeof(value));
        if (!writeBackGenerator_->write64(lineAddress + beat, &value))
            written = false;
    }
    // All four beats are tried even after one fails, and the failure is raised once for the whole
    // line, whereas fill() raises it for each failed beat.
    if (!written)
        raiseSlaveError();
    return written;
}

void Component__KX206_L2CC::clean(uint32_t line)
{
    if ((lines_.flags[line] & KX206_L2CCLines::kModified) != 0 && writeBack(line))
        lines_.flags[line] &= static_cast<uint8_t>(~KX206_L2CCLines::kModified);
}

// Maintenance invalidation takes locked lines too.
void Component__KX206_L2CC::invalidate(uint32_t line)
{
    if (!isValid(line))
        return;
    // kLocked isn't in the mask, so the lock of the line survives. The child is told afterwards,
    // because it may still hold a hit for the line that no longer counts.
    lines_.flags[line] &=
        static_cast<uint8_t>(~(KX206_L2CCLines::kValid | KX206_L2CCLines::kModified | KX206_L2CCLines::kEvictFirst));
    cacheControl_.invalidateLineHit(line, pv::CacheRevocation(2));
}

void Component__KX206_L2CC::maintainByAddress(uint32_t value, bool nonSecure, bool cleanFirst, bool invalidateAfter)
{
    if (!hasLines())
        return;
    int32_t line = lookup(value, nonSecure);
    if (line >= 0 && cleanFirst)
        clean(static_cast<uint32_t>(line));
    // Cleaning sends bus writes, so the line is looked up afresh before it is invalidated instead
    // of relying on the number found earlier.
    if (cleanFirst && invalidateAfter)
        line = lookup(value, nonSecure);
    if (line >= 0 && invalidateAfter)
        invalidate(static_cast<uint32_t>(line));
}

void Component__KX206_L2CC::maintainByIndexWay(uint32_t value, bool nonSecure, bool invalidateAfter)
{
    if (!hasLines())
        return;
    const uint32_t line = ((value >> 5) & (sets_ - 1)) * ways_ + (value >> 28);
    if (line >= kLineCount || !mayTouch(line, nonSecure))
        return;
    clean(line);
    if (invalidateAfter)
        invalidate(line);
}

void Component__KX206_L2CC::maintainByWay(uint32_t selected, bool nonSecure, bool cleanFirst, bool invalidateAfter)
{
    if (!hasLines())
        return;
    // All selected ways are cleaned in the first pass before any line is dropped in the second.
    // Bits for ways the cache doesn't have are ignored: with 8 ways, 0xFF00 selects nothing.
    for (int pass = 0; pass < 2; ++pass) {
        const bool cleaning = pass == 0;
        if ((cleaning && !cleanFirst) || (!cleaning && !invalidateAfter))
            continue;
        for (uint32_t way = 0; way < ways_; ++way) {
            if (((selected >> way) & 1) == 0)
                continue;
            for (uint32_t set = 0; set < sets_; ++set) {
                const uint32_t line = set * ways_ + way;
                if (!mayTouch(line, nonSecure))
                    continue;
                if (cleaning)
                    clean(line);
                else
                    invalidate(line);
            }
        }
    }
}

// Clears the line locks set by fill(), which makes the lines available to chooseVictim() again.
// Contents, valid and modified state aren't changed.
void Component__KX206_L2CC::unlockWays(uint32_t selected, bool nonSecure)
{
    if (!hasLines())
        return;
    for (uint32_t way = 0; way < ways_; ++way) {
        if (((selected >> way) & 1) == 0)
            continue;
        for (uint32_t set = 0; set < sets_; ++set) {
            const uint32_t line = set * ways_ + way;
            if (mayTouch(line, nonSecure))
                lines_.flags[line] &= static_cast<uint8_t>(~KX206_L2CCLines::kLocked);
        }
    }
}

pv::Tx_Result Component__KX206_L2CC::readPath(pv::ReadTransaction& access)
{
    if (!modelled_ || !hasLines() || maintenanceKind(access))
        return cacheControl_.passThroughRead(0, access);
    pv::TransactionRecord& record = *access.getRecord();
    const pv::TransactionAttributes* attributes = access.getAttributes();
    // A debug read must not disturb the model: it adds no delay, emits no hit or miss, allocates
    // nothing and leaves the replacement pointer alone. It still looks in the cache first, since a
    // modified line may be newer than memory.
    if (attributes != nullptr && (attributes->flags & pv::attr::kDebug) != 0) {
        const int32_t found = enabled() ? lookup(access.getAddress(), attributes->isNonSecure()) : -1;
        if (found < 0)
            return cacheControl_.passThroughRead(0, access);
        const uint64_t size = record.beatSize();
        const uint8_t* data = reinterpret_cast<const uint8_t*>(cacheControl_.getLineContentsForWrite(found));
        const uint32_t offset = static_cast<uint32_t>(access.getAddress()) & (kLineBytes - 1);
        if ((size == 1 || size == 2 || size == 4 || size == 8) && data != nullptr && record.data != nullptr)
            std::memcpy(record.data, data + offset, std::min<uint64_t>(size, kLineBytes - offset));
        return pv::Tx_Result(pv::Tx_Result::OK);
    }

    const int32_t line = lineForRead(access);
    // Must be traced before fill(), which makes the line valid; afterwards a refilled line could
    // not be told from a hit. A chosen but still empty line therefore counts as a miss.
    if (line >= 0 && isValid(static_cast<uint32_t>(line)))
        readHitTrace_.emit(access.isNonSecure(), access.getAddress(), static_cast<uint32_t>(line));
    else
        readMissTrace_.emit(access.isNonSecure(), access.getAddress());
    pv::Tx_Result answer(pv::Tx_Result::OK);
    if (line < 0) {
        record.timeDownstream += missDelay_;
        answer = cacheControl_.passThroughRead(0, access);
        if (!answer.isOK() && attributes != nullptr && cacheable(*attributes))
            raiseSlaveError();
        prefetch(access, true, answer);
        return answer;
    }
    const uint32_t index = static_cast<uint32_t>(line);
    // A hit pays the hit delay here. On a refill, fill() puts the miss and beat delays into the
    // record itself, so nothing is added.
    if (isValid(index)) {
        record.timeDownstream += hitDelay_;
    } else if (!fill(index, access, answer)) {
        return answer;
    }
    answer = cacheControl_.readFromLine(access, index);
    // attributes can't be null here, because lineForRead() returns -1 without them. The state
    // changes on the last beat of the burst, at beatsDone 3 for four beats, so the earlier beats
    // can still be read from the line.
    if (exclusivePattern(*attributes) && record.beatsDone + 1 == record.beats) {
        // The reader now holds the data, so the line need not stay. A modified one can't simply
        // go, as memory is still old; it is marked for chooseVictim() to take early. A clean one
        // is dropped at once.
        if ((lines_.flags[index] & KX206_L2CCLines::kModified) != 0)
            lines_.flags[index] |= KX206_L2CCLines::kEvictFirst;
        else
            lines_.dropCleanLine(index);
    }
    prefetch(access, false, answer);
    return answer;
}

// Runs for data with AuxCtrl bit 28 and for instructions with bit 29, and just for plain bursts of
// four beats of width 3, which cover one line. missed is true on the path past the cache;
// otherwise the prefetch waits for the last beat, so that it runs once for a burst.
void Component__KX206_L2CC::prefetch(const pv::ReadTransaction& access, bool missed, pv::Tx_Result& answer)
{
    const pv::TransactionAttributes* attributes = access.getAttributes();
    const pv::TransactionRecord& record = *access.getRecord();
    if (attributes == nullptr || !auxBit(attributes->isInstruction() ? 29 : 28) || record.width != 3 ||
        record.beats != 4 || attributes->isLocked() || attributes->isExclusive() || !(missed || record.beatsDone == 3))
        return;
    // An offset of 0 means the next line: a read at 0x1008 fetches 0x1020, and with an offset of 7
    // it fetches 0x1100.
    const uint64_t address =
        (access.getAddress() & ~uint64_t(kLineBytes - 1)) + (reg(kPrefetchOffset) + 1) * kLineBytes;
    // A prefetch stays within the 4 KB page of the read. From 0x1FE0 with an offset of 0 the
    // target would be 0x2000, so nothing is fetched.
    if ((address >> 12) != (access.getAddress() >> 12))
        return;
    const pv::ReadTransaction target(address, access.getRecord(), attributes);
    const int32_t line = lineForPrefetch(address, target);
    if (line >= 0)
        fill(static_cast<uint32_t>(line), target, answer);
}

pv::Tx_Result Component__KX206_L2CC::writePath(pv::WriteTransaction& access)
{
    if (!modelled_ || !hasLines() || maintenanceKind(access))
        return cacheControl_.passThroughWrite(0, access);
    pv::TransactionRecord& record = *access.getRecord();
    const pv::TransactionAttributes* attributes = access.getAttributes();
    if (attributes != nullptr && (attributes->flags & pv::attr::kDebug) != 0) {
        const int32_t found = enabled() ? lookup(access.getAddress(), attributes->isNonSecure()) : -1;
        const uint64_t size = record.beatSize();
        if (found >= 0 && (size == 1 || size == 2 || size == 4 || size == 8) && record.data != nullptr) {
            uint8_t* data = reinterpret_cast<uint8_t*>(cacheControl_.getLineContentsForWrite(found));
            const uint32_t offset = static_cast<uint32_t>(access.getAddress()) & (kLineBytes - 1);
            if (data != nullptr)
                std::memcpy(data + offset, record.data, std::min<uint64_t>(size, kLineBytes - offset));
        }
        // A debug write goes downstream whether or not a line was found. A cached copy has been
        // updated just before, so cache and memory both hold the new bytes, and the line needs no
        // kModified for it.
        return cacheControl_.passThroughWrite(0, access);
    }

    const int32_t line = lineForWrite(access);
    // Traced before the refill for the same reason as in readPath(): a line that is chosen but not
    // yet filled counts as a write miss.
    if (line >= 0 && isValid(static_cast<uint32_t>(line)))
        writeHitTrace_.emit(access.isNonSecure(), access.getAddress(), static_cast<uint32_t>(line));
    else
        writeMissTrace_.emit(access.isNonSecure(), access.getAddress());
    if (line >= 0) {
        pv::Tx_Result ignored(pv::Tx_Result::OK);
        if (isValid(static_cast<uint32_t>(line)))
            record.timeDownstream += hitDelay_;
        else if (!fill(static_cast<uint32_t>(line), access, ignored))
            return pv::Tx_Result(pv::Tx_Result::OK);
    }
    record.timeDownstream += missDelay_;
    if (line < 0) {
        const pv::Tx_Result answer = cacheControl_.passThroughWrite(0, access);
        if (answer.isOK() || attributes == nullptr)
            return answer;
        const uint32_t flags = attributes->flags;
        // These writes report a downstream error by interrupt and answer OK, as if the write had
        // been buffered. The rest, such as an exclusive write outside domain 2, return the error
        // to the master.
        const bool exclusiveNormal =
            attributes->isExclusive() && (flags & kOuterNormal) != 0 && !auxBit(22) && attributes->domain() == 2;
        const bool outerAttributed = !attributes->isExclusive() && (flags & kOuterAttributes) != 0;
        if (exclusiveNormal || outerAttributed) {
            raiseSlaveError();
            return pv::Tx_Result(pv::Tx_Result::OK);
        }
        return answer;
    }
    const uint32_t index = static_cast<uint32_t>(line);
    const uint32_t flags = attributes->flags;
    // True when the write may stay in the cache. Outer bufferable memory qualifies, except in
    // domain 2 without any outer allocate hint while AuxCtrl bit 22 is clear; such writes go to
    // the line and downstream together.
    const bool writeBackMode =
        (flags & kOuterBufferable) != 0 && !(!auxBit(22) && attributes->domain() == 2 && (flags & kOuterAllocate) == 0);
    if (writeBackMode) {
        // Both user flag bits 8 and 9 on an access of the exclusive pattern mean that the line
        // isn't marked modified by this write, so it alone doesn't cause a later write-back. With
        // just one of the two bits set, the line is marked as usual.
        if (!(exclusivePattern(*attributes) && (attributes->userFlags & 0x300) == 0x300))
            lines_.flags[index] |= KX206_L2CCLines::kModified;
        return cacheControl_.writeToLine(access, index);
    }
    lines_.flags[index] |= KX206_L2CCLines::kModified;
    return cacheControl_.writeToLineAndPassThrough(access, index, 0);
}

} // namespace IoT_Halvane_48_NMS

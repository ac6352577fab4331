/*
 * Connects a bus master to its port: accesses go through one channel cache per direction, and the
 * object itself is the route head whose handleAccess passes the routing request to the port.
 * Atomic operations and probes for direct memory use the same caches and head, with records that
 * carry no data. Map changes and master resets go to both caches, so reads and writes stay in
 * step.
 */
#include "bus/ChannelBusMaster.h"

#include "bus/AtomicRequest.h"
#include "bus/Range.h"
#include "bus/TransactionGenerator.h"
#include "trace/KLEventClass.h"
#include "trace/TraceFieldDescription.h"

#include <algorithm>

namespace pv {

namespace {

constexpr int32_t kBoolean = 2;

} // namespace

void ChannelBusMasterUncached::bus_deadlock_trace_t::defineEvent()
{
    if (*GetName() == '\0')
        setName("ArchMsg.Warning.BusDeadlockDetected");
    if (*GetDescription() == '\0')
        setDescription("A potential bus deadlock has been detected");
    // The order here is the record layout: fire appends its three values in this same order, so
    // the two have to change together.
    addField(this, "MASTER_RESET", TraceFieldDescription("Bus master reset"), kBoolean, 1, 0);
    addField(this, "INTERCONNECT_RESET", TraceFieldDescription("Bus interconnect reset"), kBoolean, 1, 0);
    addField(this, "SLAVE_RESET", TraceFieldDescription("Bus slave reset"), kBoolean, 1, 0);
}

uint32_t ChannelBusMasterUncached::bus_deadlock_trace_t::fire(uint32_t masterReset, uint32_t interconnectReset,
                                                              uint32_t slaveReset)
{
    if (!isActive())
        return 0;
    // A bypassed source still answers 1, but no event is counted and no record is built.
    if (bypassConsumer() != nullptr)
        return 1;
    countEvent();
    for (kl::KLEventClass* eventClass : eventClasses()) {
        beginEventRecord(eventClass);
        appendField(uint8_t(masterReset != 0));
        appendField(uint8_t(interconnectReset != 0));
        appendField(uint8_t(slaveReset != 0));
        deliverEventRecord(eventClass);
    }
    endEmit();
    return 1;
}

ChannelBusMasterUncached::ChannelBusMasterUncached(Bus* port) : port_(port)
{
    busDeadlockTrace.defineEvent();
}

ChannelBusMasterUncached::~ChannelBusMasterUncached() = default;

void ChannelBusMasterUncached::decideDirectMemory(const std::string& masterName)
{
    directMemoryServes_ = FastRAM::acquireForMaster(directMemory_, masterName);
}

void ChannelBusMasterUncached::handleAccess(Tx_Result& result, DownstreamRequest<AccessRead>* request)
{
    result = port_->doReadAccess(request);
}

void ChannelBusMasterUncached::handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request)
{
    result = port_->doWriteAccess(request);
}

namespace {

// The host address a dataless request for direct access at `address` is granted, and the grant's top.
template <class A>
uint8_t* grantedHostAddress(MasterChannelCache<A>& cache, typename Channel<A>::Handler* head, uint64_t address,
                            const TransactionAttributes& attributes, uint64_t& grantTop)
{
    TransactionRecord record;
    record.data = nullptr;
    record.width = -1;
    record.beats = 0;
    record.wantDirectAccess = 1;
    const Tx_Result status = cache.access(head, address, &record, attributes).status;
    if (!status.isOK())
        return nullptr;
    const DirectAccessGrant grant = directAccessGrantOf(record, status, Channel<A>::kRead);
    // The grant has to contain the address, or the offset below would leave it. With a grant of
    // 0x1000 to 0x1FFF at host H, address 0x1800 gives H + 0x800.
    if (grant.hostPointer == nullptr || address < grant.base || address > grant.top)
        return nullptr;
    grantTop = grant.top;
    return grant.hostPointer + (address - grant.base);
}

} // namespace

ChannelBusMaster::ChannelBusMaster(Bus* port) : ChannelBusMasterUncached(port)
{
}

ChannelBusMaster::~ChannelBusMaster()
{
    readCache_.clear();
    writeCache_.clear();
}

ChannelLookup<AccessRead> ChannelBusMaster::readThroughCache(Channel<AccessRead>::Handler* head, uint64_t address,
                                                             TransactionRecord* record,
                                                             const TransactionAttributes& attributes)
{
    return readCache_.access(head, address, record, attributes);
}

ChannelLookup<AccessWrite> ChannelBusMaster::writeThroughCache(Channel<AccessWrite>::Handler* head, uint64_t address,
                                                               TransactionRecord* record,
                                                               const TransactionAttributes& attributes)
{
    return writeCache_.access(head, address, record, attributes);
}

ChannelAddressMap<AccessRead>& ChannelBusMaster::findAddressMap(const TransactionAttributes& attributes)
{
    return readCache_.findAddressMap(attributes);
}

void ChannelBusMaster::setBusMasterObserver(BusMasterObserver* observer)
{
    readCache_.setObserver(observer);
    writeCache_.setObserver(observer);
}

bool ChannelBusMaster::atomicAccess(far_atomic::AtomicRequest* request, const TransactionAttributes& attributes,
                                    uint64_t address, uint8_t* metadata)
{
    UserPayloadBase payload;
    payload.kind = UserPayloadBase::kAtomic;
    payload.size = sizeof(far_atomic::AtomicRequest);
    payload.data = request;
    TransactionRecord record;
    record.data = nullptr;
    record.width = -1;
    record.beats = 0;
    record.wantDirectAccess = 1;
    record.payload = &payload;
    record.metadataBuffer = metadata;
    // The caller's attributes stay untouched. Clearing the special bits before setting the atomic
    // value keeps an earlier special kind from mixing with it.
    TransactionAttributes atomic = attributes;
    atomic.flags &= ~attr::kNotRoutedByAddress;
    atomic.extra = (atomic.extra & ~attr::kSpecialMask) | attr::kSpecialAtomic;
    // The access status is dropped; the answer comes from the descriptor the payload points to.
    // Since serviced is not reset here, it has to be clear on entry.
    readThroughCache(readHead(), address, &record, atomic);
    return request->serviced;
}

// One page's grant is never taken for more: a slave keeps its pages apart unless it was given
// one contiguous storage, so each page is asked for in turn.
uint8_t* ChannelBusMaster::contiguousDirectMemory(const TransactionAttributes& attributes, uint64_t base, uint64_t size)
{
    // Rejects an empty range and one that wraps past the top of the address space. Base
    // 0xFFFFFFFFFFFFF000 with size 0x1000 is accepted, ending at the last address; size 0x2000
    // would end at 0xFFF and is refused.
    if (size == 0 || base + (size - 1) < base)
        return nullptr;
    const uint64_t last = base + (size - 1);
    uint8_t* first = nullptr;
    uint64_t address = base;
    for (;;) {
        uint64_t readTop = 0;
        uint8_t* host = grantedHostAddress(readCache_, readHead(), address, attributes, readTop);
        if (host == nullptr)
            return nullptr;
        if (first == nullptr)
            first = host;
        else if (host != first + (address - base))
            return nullptr;
        uint64_t writeTop = 0;
        // Reads and writes must reach the same host byte. As host is not null here, a refused
        // write grant fails this test too.
        if (grantedHostAddress(writeCache_, writeHead(), address, attributes, writeTop) != host)
            return nullptr;
        const uint64_t top = std::min(readTop, writeTop);
        if (top >= last)
            return first;
        // The next probe starts after the shorter grant: from 0x1000, a read top of 0x2FFF and a
        // write top of 0x1FFF continue at 0x2000. This cannot wrap because top is below last, and
        // the loop advances because a grant's top is never below the probed address.
        address = top + 1;
    }
}

void ChannelBusMaster::busMapChanged(uint64_t base, uint64_t size)
{
    const range affected = rangeFromBaseAndSize(base, size);
    // Each direction holds its own routes, so revoking only one would leave the other using the
    // old map.
    readCache_.revokeRange(affected.low, affected.high);
    writeCache_.revokeRange(affected.low, affected.high);
}

void ChannelBusMaster::noteMasterReset()
{
    // Channel::access compares the reset counters before and after the handlers run; a difference
    // replaces the access's result with RESET_OCCURRED.
    readCache_.bumpMasterResets();
    writeCache_.bumpMasterResets();
}

} // namespace pv

/*
 * Keeps a table of exclusive reservations and lets an exclusive store go on only while its master
 * holds a matching one. For each new channel selectHandler picks a handler from the transaction
 * attributes; that handler updates the table, forwards the access and traces it. Stores may also
 * run through direct memory pointers that skip the handlers, so taking a reservation notifies the
 * write channels filed under the same end point, and accesses to monitored pages have their direct
 * pointers removed. Entries at or above inUse_ are open, which keeps the table walks short. A
 * checkpoint saves the table and rebuilds it through the same path as a load.
 */
#include "bus/ExclusiveMonitor.h"

#include "bus/AtomicRequest.h"
#include "bus/MonitorTraceFill.h"
#include "trace/BypassTraceConsumer.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

namespace pv::ExclusiveMonitor {

namespace {

constexpr uint64_t kPageMask = ~uint64_t(0xFFF);
constexpr uint32_t kUnsigned = 0;
constexpr uint32_t kEnumeration = 3;

enum : uint8_t { kLdrex = 0, kStrex = 1, kStore = 2 };
enum : uint8_t { kRespOk = 0, kRespExOkay = 1, kRespSlvErr = 2, kRespDecErr = 3 };

// The position in this table is the trigger value written to the trace and the index into
// clearOn_, so the order must stay in step with both.
const char* const kTriggerNames[] = {"ExclusiveStoreSuccess",
                                     "ExclusiveStoreFail",
                                     "ExclusiveStoreSuccessOther",
                                     "StoreSame",
                                     "StoreOther",
                                     "Reset",
                                     "Evicted",
                                     "FarAtomic"};

// Width code of an access size in bytes: 1, 2, 4, 8, 16 give 0 to 4; anything else matches nothing.
int32_t widthCodeOfBytes(uint64_t bytes)
{
    // For example 8 bytes give code 3, while 3 bytes give 255, which equals none of the codes 0 to
    // 4.
    for (int32_t code = 0; code <= 4; ++code)
        if (bytes == uint64_t(1) << code)
            return code;
    return 255;
}

// Bytes of an entry's width code; codes outside 0..4 give 0.
uint16_t entryWidthBytes(int32_t code)
{
    // Undoes widthCodeOfBytes for the trace and the checkpoint. An unknown code is saved as 0
    // bytes, and 0 bytes turn back into the unmatched code 255 on restore.
    return code >= 0 && code <= 4 ? uint16_t(1u << code) : 0;
}

uint16_t granuleBytes(uint32_t log2)
{
    // The trace field has 16 bits, so a granule of 64 KiB or more is shown as 0; log2 of 11 gives
    // 2048.
    return log2 < 16 ? uint16_t(1u << log2) : 0;
}

// Done before an access goes on and again after it: the end point may grant direct memory on the way back,
// and a host pointer into a monitored page would let stores bypass the monitor.
void resetDirect(TransactionRecord* record)
{
    record->directReadPointer = nullptr;
    record->directWritePointer = nullptr;
    record->readServedDirectly = 0;
    record->writeServedDirectly = 0;
    record->directWindow = range();
}

// The operand bytes of a far atomic: the descriptor's size, not the payload's (always the descriptor's 64).
uint64_t atomicOperandSize(const TransactionRecord* record)
{
    const UserPayloadBase* payload = record->payload;
    // Anything but a complete atomic descriptor gives 0. Its width code is then 255, which clears
    // no ordinary entry when widths have to match.
    if (payload == nullptr || payload->kind != UserPayloadBase::kAtomic || payload->data == nullptr ||
        payload->size < sizeof(far_atomic::AtomicRequest))
        return 0;
    return static_cast<const far_atomic::AtomicRequest*>(payload->data)->size;
}

template <class A>
uint64_t physicalAddress(const DownstreamRequest<A>* request)
{
    // The request's address may be local to a part of the route, so just its page offset is used
    // and the page comes from the channel. Address 0x2345 with page base 0x80001000 gives
    // 0x80001345. Handlers calling this must answer true from needsPageBase.
    return (request->address & 0xFFF) | request->channel->pageBase;
}

template <class... Values>
void emitEvent(kl::EventSourceBase* source, Values... values)
{
    // A null source is accepted, so the monitor also works when tracing has not been set up.
    if (source == nullptr)
        return;
    if (source->isActive()) {
        source->countEvent();
        const auto& classes = source->eventClasses();
        for (size_t i = 0; i < classes.size(); ++i) {
            kl::KLEventClass* eventClass = classes[i];
            // Each event class gets a full record. Fields go out in argument order, so callers
            // must pass them in the order, and with the sizes, that defineTrace declares.
            source->beginEventRecord(eventClass);
            (source->appendField(values), ...);
            source->deliverEventRecord(eventClass);
        }
        source->endEmit();
    }
}

// The trace bypass printer, when it is on for the source.
bool bypassPrinting(kl::EventSourceBase* source)
{
    if (source == nullptr)
        return false;
    if (!source->bypassEnabled())
        return false;
    // The fill routines that follow count fields from here, so the index restarts for each printed
    // event.
    source->setRunningFieldIndex(0);
    return true;
}

} // namespace

// Write channels filed under one end-point key. Removal during a walk only nulls the slot.
struct WriteChannelList {
    // Holds null slots while a walk is running; the order of channels has no meaning.
    std::vector<Channel<AccessWrite>*> channels;
    // Number of announce walks now inside this list. While it is not zero, slots are not moved and
    // the list is not dropped from its map.
    uint32_t depth = 0;

    bool contains(Channel<AccessWrite>* channel) const
    {
        return std::find(channels.begin(), channels.end(), channel) != channels.end();
    }
    bool remove(Channel<AccessWrite>* channel)
    {
        auto it = std::find(channels.begin(), channels.end(), channel);
        if (it == channels.end())
            return false;
        // Moving the last channel into the hole during a walk could put it behind the walk's
        // index, and it would miss the notification.
        if (depth != 0) {
            *it = nullptr;
        } else {
            *it = channels.back();
            channels.pop_back();
        }
        return true;
    }
    void compact() { channels.erase(std::remove(channels.begin(), channels.end(), nullptr), channels.end()); }
};

// Exclusive loads (and far atomics) and exclusive stores of one key.
class Impl::ExclSnooper {
public:
    class ReadPart : public EndPointObserver<AccessRead> {
    public:
        explicit ReadPart(ExclSnooper& s) : s_(s) {}
        void handleAccess(Tx_Result& result, DownstreamRequest<AccessRead>* request) override;
        // The handler builds the physical address from the channel's page base, so the base has to
        // be recorded when this observer joins the route.
        bool needsPageBase() const override { return true; }

    private:
        ExclSnooper& s_;
    };
    class WritePart : public EndPointObserver<AccessWrite> {
    public:
        explicit WritePart(ExclSnooper& s) : s_(s) {}
        void handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request) override;
        bool needsPageBase() const override { return true; }

    private:
        ExclSnooper& s_;
    };

    ExclSnooper(Impl* monitor, const MonitorAttributes& attributes)
        : read(*this), write(*this), attributes(attributes), monitor(monitor)
    {
    }

    ReadPart read;
    WritePart write;
    MonitorAttributes attributes;
    Impl* monitor;
};

// Ordinary stores of one key; files their channels with the key's snooper.
class Impl::NonExclSnooper : public EndPointObserver<AccessWrite> {
public:
    NonExclSnooper(Impl* monitor, const MonitorAttributes& attributes, Snooper& snooper)
        : attributes(attributes), monitor(monitor), snooper_(snooper)
    {
    }
    void handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request) override;
    void endPointReached(Channel<AccessWrite>* channel) override;
    bool needsPageBase() const override { return true; }

    MonitorAttributes attributes;
    Impl* monitor;

private:
    Snooper& snooper_;
};

// One per master and security state. It owns the handlers for that pair and files the write
// channels by the low end of their downstream range, so a reservation can find the stores that
// reach the same end point.
class Impl::Snooper : public Channel<AccessWrite>::Observer {
public:
    // The nonExcl handler receives this object before it is fully built, which works because its
    // constructor merely stores the reference.
    Snooper(Impl* monitor, const MonitorAttributes& attributes)
        : attributes(attributes), excl(monitor, attributes), nonExcl(monitor, attributes, *this)
    {
    }
    ~Snooper() override
    {
        // Channels can outlive the snooper and would otherwise go on notifying a destroyed
        // observer.
        for (auto& [key, list] : lists_)
            for (Channel<AccessWrite>* channel : list.channels)
                if (channel != nullptr)
                    channel->removeObserver(this);
    }

    void channelRevoked(Channel<AccessWrite>* channel) override { unfile(channel, channel->downstream.low); }
    void channelChanged(Channel<AccessWrite>* channel, const range& oldUpstream, const range& oldDownstream) override
    {
        (void)oldUpstream;
        if (channel->downstream.low == oldDownstream.low && channel->downstream.high == oldDownstream.high)
            return;
        // Refiling re-adds this observer, which the channel's walk may visit again.
        auto filed = lists_.find(channel->downstream.low);
        // The key is the low end alone, so a change of just the high end stops here too.
        if (filed != lists_.end() && filed->second.contains(channel))
            return;
        // The old key finds the list the channel is still in. The observer is removed before file
        // adds it again, which keeps it registered once per channel.
        unfile(channel, oldDownstream.low);
        channel->removeObserver(this);
        file(channel);
    }

    void file(Channel<AccessWrite>* channel)
    {
        WriteChannelList& list = lists_[channel->downstream.low];
        // A second filing under the same key is ignored, so neither the slot nor the observer is
        // doubled.
        if (list.contains(channel))
            return;
        list.channels.push_back(channel);
        channel->addObserver(this);
    }
    void unfile(Channel<AccessWrite>* channel, uint64_t key)
    {
        auto it = lists_.find(key);
        if (it != lists_.end() && it->second.remove(channel)) {
            dropIfEmpty(it);
            return;
        }
        // Filed under another key: look everywhere.
        for (it = lists_.begin(); it != lists_.end(); ++it)
            if (it->second.remove(channel)) {
                // Dropping the list invalidates the iterator, so the search has to end here.
                dropIfEmpty(it);
                return;
            }
    }
    // Tells the write channels at an end point that a range is reserved.
    void announce(uint64_t endPointKey, const range& reserved)
    {
        auto it = lists_.find(endPointKey);
        if (it == lists_.end())
            return;
        // This reference survives a rehash, which invalidates iterators but does not move the
        // map's elements, and the raised depth keeps the list from being erased.
        WriteChannelList& list = it->second;
        ++list.depth;
        // The size is read again at each step, so a channel filed during the walk is notified as
        // well.
        for (size_t i = 0; i < list.channels.size(); ++i)
            if (Channel<AccessWrite>* channel = list.channels[i])
                channel->notifyRangeObservers(reserved);
        // Announcements can nest; the outermost one alone removes the null slots.
        if (--list.depth == 0) {
            list.compact();
            // Refiling during the walk may have rehashed the map.
            dropIfEmpty(lists_.find(endPointKey));
        }
    }
    size_t filedChannels() const
    {
        size_t n = 0;
        for (const auto& [key, list] : lists_)
            n += size_t(std::count_if(list.channels.begin(), list.channels.end(), [](auto* c) { return c; }));
        return n;
    }

    MonitorAttributes attributes;
    ExclSnooper excl;
    NonExclSnooper nonExcl;

private:
    void dropIfEmpty(std::unordered_map<uint64_t, WriteChannelList>::iterator it)
    {
        // Accepts the end iterator, and leaves an empty list alone while a walk still uses it.
        if (it != lists_.end() && it->second.depth == 0 && it->second.channels.empty())
            lists_.erase(it);
    }

    std::unordered_map<uint64_t, WriteChannelList> lists_;
};

Impl::Impl(ExternalInterface* owner, const Config& config) : config_(config), owner_(owner)
{
    const std::string error = configError(config);
    if (!error.empty())
        throw std::invalid_argument(error);
    // The non-throwing form turns a count that memory cannot hold into the parameter error below
    // instead of bad_alloc.
    entries_.reset(new (std::nothrow) Entry[config.number_of_monitors]);
    if (!entries_)
        throw std::invalid_argument(allocationError(config.number_of_monitors));
    for (uint32_t i = 0; i < config.number_of_monitors; ++i)
        entries_[i].owner = this;
    // Slots follow the order of kTriggerNames. Configuration decides for 0, 1 and 3; a successful
    // store by another master, an ordinary store by another master, reset, eviction and far
    // atomics always clear.
    clearOn_[0] = config.clear_on_stex_success;
    clearOn_[1] = config.clear_on_stex_address_mismatch;
    clearOn_[2] = true;
    clearOn_[3] = config.clear_on_store_from_same_master;
    for (int i = 4; i < 8; ++i)
        clearOn_[i] = true;
}

Impl::~Impl()
{
    // Snoopers go first, as their destructors detach them from the channels while the rest of the
    // monitor is still intact.
    snoopers_.clear();
    checkpoint_.reset();
}

std::string Impl::configError(const Config& config)
{
    // A zero count must be refused because the eviction counter is taken modulo this number.
    if (config.number_of_monitors == 0)
        return "Parameter number_of_monitors: value 0 is outside the range 1 to 4294967295";
    return std::string();
}

std::string Impl::allocationError(uint32_t count)
{
    return "Parameter number_of_monitors: cannot allocate " + std::to_string(count) + " monitors";
}

void Impl::defineTrace(kl::ComponentTrace& trace)
{
    auto* global = new kl::EventSourceBase("GLOBAL_MONITOR", "Global monitor activity");
    global->addField("MASTER_ID", "Indicates the master associated with this monitor", kUnsigned, 4, 4);
    const uint32_t state = global->addField("STATE", "State of the monitor (Open/Exclusive)", kEnumeration, 1, 1);
    global->addEnumElement(state, 0, "Open");
    global->addEnumElement(state, 1, "Exclusive");
    global->addField("PADDR", "Physical address of the region monitored", kUnsigned, 8, 8);
    const uint32_t ns = global->addField("NS", "Secure state of the region monitored", kEnumeration, 1, 1);
    global->addEnumElement(ns, 0, "Secure");
    global->addEnumElement(ns, 1, "NonSecure");
    global->addField("SIZE", "Size of the region monitored", kUnsigned, 2, 2);
    global->addField("WIDTH", "Width in bytes of the access which created the exclusive region", kUnsigned, 2, 2);
    const uint32_t trigger = global->addField("TRIGGER", "Reason the monitor changed state", kEnumeration, 1, 1);
    for (uint32_t i = 0; i < 8; ++i)
        global->addEnumElement(trigger, i, kTriggerNames[i]);
    // Used when an entry is taken, not when it is cleared, so it is named apart from the eight
    // clearing reasons.
    global->addEnumElement(trigger, kExclusiveLoad, "ExclusiveLoad");

    auto* tx = new kl::EventSourceBase("MONITOR_TRANSACTION", "Transactions observed by the monitor");
    const uint32_t type = tx->addField("TYPE", "Type of transaction", kEnumeration, 1, 1);
    tx->addEnumElement(type, kLdrex, "LDREX");
    tx->addEnumElement(type, kStrex, "STREX");
    tx->addEnumElement(type, kStore, "STORE");
    tx->addField("MASTER_ID", "Identifies the master of this transaction", kUnsigned, 4, 4);
    const uint32_t txNs = tx->addField("NS", "Secure state of the transaction", kEnumeration, 1, 1);
    tx->addEnumElement(txNs, 0, "Secure");
    tx->addEnumElement(txNs, 1, "NonSecure");
    tx->addField("PADDR", "Physical address of the transaction", kUnsigned, 8, 8);
    tx->addField("WIDTH", "Width in bytes of the access", kUnsigned, 2, 2);
    tx->addField("DATA", "The data transfered by the transaction", kUnsigned, 8, 8);
    const uint32_t response = tx->addField("RESPONSE", "The transaction result", kEnumeration, 1, 1);
    tx->addEnumElement(response, kRespOk, "OK");
    tx->addEnumElement(response, kRespExOkay, "EXOKAY");
    tx->addEnumElement(response, kRespSlvErr, "SLVERR");
    tx->addEnumElement(response, kRespDecErr, "DECERR");

    // The trace takes ownership of both sources; the monitor keeps plain pointers to them for
    // emitting.
    trace.addOwnedTraceSource(global);
    trace.addOwnedTraceSource(tx);
    globalMonitor_ = global;
    monitorTransaction_ = tx;
}

HandlerChoice Impl::selectHandler(TransactionAttributes* liveAttributes, uint32_t direction)
{
    // Returned empty, the choice puts no monitor handler on the channel.
    HandlerChoice choice;
    if (liveAttributes == nullptr)
        return choice;
    const uint32_t f = liveAttributes->flags;
    const bool atomic = liveAttributes->special() == attr::kSpecialAtomic;
    auto has = [f](unsigned bit) { return (f >> bit & 1) != 0; };
    // Level 1 looks at bits 2 and 3 only when bit 0 is set, and at bits 6 and 7 only when bit 4 is
    // set. Level 2 lets any of those four bits exclude the access. With bit 2 alone set, level 1
    // still monitors and level 2 does not. Other levels exclude nothing here.
    if (config_.monitor_access_level == 1) {
        if ((has(0) && (has(2) || has(3))) || (has(4) && (has(6) || has(7))))
            return choice;
    } else if (config_.monitor_access_level == 2) {
        if (has(2) || has(3) || has(6) || has(7))
            return choice;
    }
    if ((f & attr::kDebug) != 0 && !atomic)
        return choice;
    if (liveAttributes->domain() > config_.shareability_domain)
        return choice;
    const uint32_t masterId = liveAttributes->masterId;
    const bool nonSecure = liveAttributes->isNonSecure();
    // Ordinary reads cannot disturb a reservation, so only the write direction gets a handler.
    if ((f & attr::kExclusive) == 0 && !atomic) {
        if (direction == 0)
            choice.write = &snooperFor(masterId, nonSecure).nonExcl;
        return choice;
    }
    // Changes the caller's live attributes: whatever reads them later no longer sees an exclusive
    // access. This happens after the tests above, so an access left unmonitored keeps its flag.
    liveAttributes->flags &= ~attr::kExclusive;
    Snooper& snooper = snooperFor(masterId, nonSecure);
    // An atomic is handled on the read direction alone; with any other direction the choice stays
    // empty.
    if (atomic || direction != 0) {
        if (direction == 1)
            choice.read = &snooper.excl.read;
    } else {
        choice.write = &snooper.excl.write;
    }
    return choice;
}

Impl::Snooper& Impl::snooperFor(uint32_t masterId, bool nonSecure)
{
    // Bit 32 carries the security state above the 32-bit master ID: master 5 has key 0x5 when
    // secure and 0x100000005 when non-secure.
    const uint64_t key = uint64_t(masterId) | (nonSecure ? uint64_t(1) << 32 : 0);
    // Snoopers are created on first use and held by pointer, so handlers already placed on routes
    // stay valid when the map grows.
    std::unique_ptr<Snooper>& slot = snoopers_[key];
    if (!slot)
        slot = std::make_unique<Snooper>(this, MonitorAttributes{masterId, nonSecure});
    return *slot;
}

void Impl::traceMonitorChange(uint32_t masterId, bool open, uint64_t address, bool nonSecure, int32_t widthLog2,
                              uint8_t trigger)
{
    const uint8_t state = open ? 0 : 1;
    const uint16_t size = granuleBytes(config_.log2_granule_size);
    const uint16_t width = entryWidthBytes(widthLog2);
    emitEvent(globalMonitor_, masterId, state, address, uint8_t(nonSecure), size, width, trigger);
    if (bypassPrinting(globalMonitor_)) {
        fillGlobalMonitorEvent(*globalMonitor_, masterId, state, address, uint8_t(nonSecure), size, width, trigger);
        globalMonitor_->bypassConsumer()->endEvent(globalMonitor_->bypassSourceState());
    }
}

void Impl::traceTransaction(uint8_t type, const MonitorAttributes& who, uint64_t address,
                            const TransactionRecord* record, uint32_t status)
{
    const int32_t w = record->width;
    const uint16_t width = w >= 0 && w < 16 ? uint16_t(1u << w) : 0;
    uint64_t data = 0;
    // Accesses of other sizes, such as 16 bytes, are traced with data 0.
    if (record->data != nullptr && (width == 1 || width == 2 || width == 4 || width == 8)) {
        uint8_t bytes[8] = {};
        std::memcpy(bytes, record->data, width);
        // Builds the value with the lowest address as the lowest byte, whatever the host's byte
        // order: bytes 0x34, 0x12 give 0x1234.
        for (int i = width - 1; i >= 0; --i)
            data = data << 8 | bytes[i];
    }
    // Any status not named below shows as DECERR. A refused exclusive store shows plain OK, the
    // bus convention for a failed exclusive, while a successful exclusive access shows EXOKAY.
    uint8_t response = kRespDecErr;
    if (status == Tx_Result::OK)
        response = type == kStore ? kRespOk : kRespExOkay;
    else if (status == Tx_Result::EXCLUSIVEABORT)
        response = kRespOk;
    else if (status == Tx_Result::ABORT)
        response = kRespSlvErr;
    const uint8_t ns = who.nonSecure ? 1 : 0;
    emitEvent(monitorTransaction_, type, who.masterId, ns, address, width, data, response);
    if (bypassPrinting(monitorTransaction_)) {
        fillMonitorTransactionEvent(*monitorTransaction_, type, who.masterId, ns, address, width, data, response);
        monitorTransaction_->bypassConsumer()->endEvent(monitorTransaction_->bypassSourceState());
    }
}

// Prefers the master's own reservation, which the new one replaces, then the first open entry,
// then an entry beyond inUse_, and evicts only when other masters hold the whole table.
uint32_t Impl::findEntry(uint32_t masterId)
{
    // The table size stands for none found. The walk goes on after an open entry, since the
    // master's own may come later.
    uint32_t firstOpen = config_.number_of_monitors;
    for (uint32_t i = 0; i < inUse_; ++i) {
        const Entry& e = entries_[i];
        if (!e.isOpen && e.masterId == masterId)
            return i;
        if (e.isOpen && firstOpen == config_.number_of_monitors)
            firstOpen = i;
    }
    if (firstOpen != config_.number_of_monitors)
        return firstOpen;
    for (uint32_t i = inUse_; i < config_.number_of_monitors; ++i)
        if (entries_[i].isOpen)
            return i;
    // Victims are taken in turn: with 4 monitors 0, 1, 2, 3 and then 0 again.
    const uint32_t victim = nextEvictId_;
    nextEvictId_ = (nextEvictId_ + 1) % config_.number_of_monitors;
    // The eviction trigger is always enabled, so the entry is really open on return and its old
    // owner has been reported.
    clearEntry(victim, kEvicted);
    return victim;
}

// Fills the entry before it announces anything, so a store that arrives during the announcement
// already meets the reservation. An earlier reservation in the slot is overwritten without a clear
// event.
void Impl::openEntry(uint32_t index, uint32_t masterId, bool nonSecure, uint64_t granule, int32_t widthLog2,
                     uint64_t notifyStart, uint64_t endPointKey)
{
    Entry& e = entries_[index];
    e.nonSecure = nonSecure;
    e.masterId = masterId;
    e.isOpen = false;
    // Ordinary stores compare this page first to learn whether direct access must be withheld.
    e.page = granule & kPageMask;
    e.width = widthLog2;
    e.address = granule;
    traceMonitorChange(masterId, false, granule, nonSecure, widthLog2, kExclusiveLoad);
    if (index >= inUse_)
        inUse_ = index + 1;
    range reserved;
    // A shift by 64 would be undefined. A range that wraps past the top address stays empty and is
    // not announced. Start 0x1000 with log2 of 6 gives 0x1000 to 0x103F.
    if (config_.log2_granule_size <= 63) {
        const uint64_t last = notifyStart + ((uint64_t(1) << config_.log2_granule_size) - 1);
        if (last >= notifyStart)
            reserved = range{notifyStart, last};
    }
    if (reserved.empty())
        return;
    // Observers told of the range may build channels and so add snoopers: walk a copy, kept for reuse.
    std::vector<Snooper*> targets;
    // Taking the shared vector leaves an empty one behind, so a nested call cannot disturb this
    // walk. The swap at the end returns the storage.
    targets.swap(announceTo_);
    targets.clear();
    for (auto& [key, snooper] : snoopers_) {
        const MonitorAttributes& a = snooper->attributes;
        // Snoopers whose stores could not clear this entry are left out, and their channels are
        // not disturbed: those of the other security state when states must match, and the
        // master's own when its stores do not clear.
        if ((a.nonSecure == nonSecure || !config_.match_secure_state) &&
            (a.masterId != masterId || config_.clear_on_store_from_same_master))
            targets.push_back(snooper.get());
    }
    for (Snooper* snooper : targets)
        snooper->announce(endPointKey, reserved);
    announceTo_.swap(targets);
}

void Impl::clearEntry(uint32_t index, uint8_t trigger)
{
    // A disabled trigger leaves the reservation in place, with no callback and no trace event.
    if (trigger >= 8 || !clearOn_[trigger])
        return;
    Entry& e = entries_[index];
    if (owner_ != nullptr)
        owner_->monitorCleared(e.masterId, e.address, config_.log2_granule_size, e.nonSecure);
    e.isOpen = true;
    traceMonitorChange(e.masterId, true, e.address, e.nonSecure, e.width, trigger);
    // Keeps inUse_ one past the highest closed entry. With entries 0 and 2 closed and 1 open,
    // clearing 2 lowers it from 3 to 1, while clearing 0 leaves it at 3.
    if (index + 1 == inUse_)
        while (inUse_ > 0 && entries_[inUse_ - 1].isOpen)
            --inUse_;
}

bool Impl::exclusiveStore(uint32_t masterId, bool nonSecure, uint64_t address, int32_t widthLog2)
{
    if (inUse_ == 0)
        return false;
    const uint64_t granule = address & config_.granule_mask;
    auto matches = [&](const Entry& e) {
        return e.address == granule && (!config_.match_secure_state || e.nonSecure == nonSecure) &&
               (!config_.match_access_width || e.width == widthLog2);
    };
    bool success = false;
    // Visits the master's own entries. Success depends on a match alone, even if configuration
    // keeps the matching entry closed afterwards. Clearing may lower inUse_ during the walk, which
    // skips only open entries.
    for (uint32_t i = 0; i < inUse_; ++i) {
        const Entry& e = entries_[i];
        if (e.isOpen || e.masterId != masterId)
            continue;
        if (matches(e)) {
            success = true;
            clearEntry(i, kExclusiveStoreSuccess);
        } else {
            clearEntry(i, kExclusiveStoreFail);
        }
    }
    // Other masters lose their reservation of the granule only when the store will really be
    // forwarded, hence the second walk.
    if (success)
        for (uint32_t i = 0; i < inUse_; ++i) {
            const Entry& e = entries_[i];
            if (!e.isOpen && e.masterId != masterId && matches(e))
                clearEntry(i, kExclusiveStoreSuccessOther);
        }
    return success;
}

// The return value concerns the page and the clearing concerns the granule. With a reservation at
// 0x80001340, a store to 0x80001800 clears nothing but still returns true, because a direct
// pointer to that page would bypass the monitor.
bool Impl::ordinaryStore(uint32_t masterId, bool nonSecure, uint64_t address, int32_t widthLog2)
{
    const uint64_t page = address & kPageMask;
    const uint64_t granule = address & config_.granule_mask;
    // Ordinary stores ignore the width unless both settings ask for it.
    const bool checkWidth = config_.match_access_width && config_.apply_access_width_criteria_to_non_excl_stores;
    bool monitored = false;
    for (uint32_t i = 0; i < inUse_; ++i) {
        const Entry& e = entries_[i];
        if (e.isOpen || e.page != page || (config_.match_secure_state && e.nonSecure != nonSecure))
            continue;
        monitored = true;
        if (e.address == granule && (!checkWidth || e.width == widthLog2))
            clearEntry(i, e.masterId == masterId ? kStoreSame : kStoreOther);
    }
    return monitored;
}

void Impl::farAtomic(uint32_t masterId, bool nonSecure, uint64_t address, int32_t widthCode)
{
    const uint64_t granule = address & config_.granule_mask;
    for (uint32_t i = 0; i < inUse_; ++i) {
        const Entry& e = entries_[i];
        // The issuing master's own reservations are spared unless configuration includes them.
        if (!e.isOpen && (config_.clear_on_atomic_from_same_master || e.masterId != masterId) && e.address == granule &&
            (!config_.match_secure_state || e.nonSecure == nonSecure) &&
            (!config_.match_access_width || e.width == widthCode))
            clearEntry(i, kFarAtomic);
    }
}

void Impl::ExclSnooper::ReadPart::handleAccess(Tx_Result& result, DownstreamRequest<AccessRead>* request)
{
    TransactionRecord* record = request->transaction;
    const bool atomic = request->channel->attributes.special() == attr::kSpecialAtomic;
    // A request without beats transfers nothing and must not take a reservation, so it is refused.
    // Atomics are let through.
    if (record->beats == 0 && !atomic) {
        result = Tx_Result(Tx_Result::WONTPREFETCH);
        return;
    }
    Impl& monitor = *s_.monitor;
    const MonitorAttributes& who = s_.attributes;
    const uint64_t x = physicalAddress(request);
    if (atomic) {
        // An atomic changes memory, so it clears reservations of the granule and does not take
        // one.
        monitor.farAtomic(who.masterId, who.nonSecure, x, widthCodeOfBytes(atomicOperandSize(record)));
    } else {
        const uint32_t index = monitor.findEntry(who.masterId);
        // The table stores the physical granule, while the announcement uses the request's own
        // address and the channel's end-point key.
        monitor.openEntry(index, who.masterId, who.nonSecure, x & monitor.config_.granule_mask, record->width,
                          request->address, request->channel->downstream.low);
    }
    resetDirect(record);
    request->forwardToNext(result);
    resetDirect(record);
    // Traced after forwarding, when the loaded data and the final status are there.
    monitor.traceTransaction(kLdrex, who, x, record, result.status());
}

void Impl::ExclSnooper::WritePart::handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request)
{
    TransactionRecord* record = request->transaction;
    Impl& monitor = *s_.monitor;
    const MonitorAttributes& who = s_.attributes;
    const uint64_t x = physicalAddress(request);
    // Stands as the answer when no reservation matches; the store is then not forwarded, so memory
    // stays unchanged.
    result = Tx_Result(Tx_Result::EXCLUSIVEABORT);
    if (monitor.exclusiveStore(who.masterId, who.nonSecure, x, record->width)) {
        resetDirect(record);
        request->forwardToNext(result);
        resetDirect(record);
    }
    monitor.traceTransaction(kStrex, who, x, record, result.status());
}

void Impl::NonExclSnooper::endPointReached(Channel<AccessWrite>* channel)
{
    // Filing waits for the complete route because the key is the low end of the channel's
    // downstream range.
    snooper_.file(channel);
}

void Impl::NonExclSnooper::handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request)
{
    Impl& monitor = *this->monitor;
    // With no reservations the store passes with its direct pointers untouched, so the end point
    // may grant direct memory. A later reservation reaches this channel through the announcement.
    if (monitor.inUse_ == 0) {
        request->forwardToNext(result);
        return;
    }
    TransactionRecord* record = request->transaction;
    const MonitorAttributes& who = attributes;
    const uint64_t x = physicalAddress(request);
    // The answer is kept from before the forward, so the pointers are reset on both sides even
    // when this store cleared the reservation.
    const bool monitored = monitor.ordinaryStore(who.masterId, who.nonSecure, x, record->width);
    if (monitored)
        resetDirect(record);
    request->forwardToNext(result);
    if (monitored) {
        resetDirect(record);
        monitor.traceTransaction(kStore, who, x, record, result.status());
    }
}

void Impl::reset()
{
    // The bound may shrink as entries clear, but whatever lies above it is already open.
    for (uint32_t i = 0; i < inUse_; ++i)
        if (!entries_[i].isOpen)
            clearEntry(i, kReset);
}

uint64_t Impl::getAddress(uint32_t index) const
{
    // An index outside the table reads as 0. An open entry still shows its last address, so
    // isExclusive tells whether the value is current.
    return index < config_.number_of_monitors ? entries_[index].address : 0;
}

uint32_t Impl::getNonSecure(uint32_t index) const
{
    return index < config_.number_of_monitors && entries_[index].nonSecure ? 1 : 0;
}

uint32_t Impl::isExclusive(uint32_t index) const
{
    return index < config_.number_of_monitors && !entries_[index].isOpen ? 1 : 0;
}

uint32_t Impl::getMasterId(uint32_t index) const
{
    return index < config_.number_of_monitors ? entries_[index].masterId : 0;
}

ExclusiveMonitorCheckpointInterface* Impl::checkpointInterface(eslapi::CAInterface* context)
{
    // Built once and owned by the monitor; the context of later calls is not used.
    if (!checkpoint_)
        checkpoint_ = std::make_unique<ExclusiveMonitorCheckpointInterface>(context, this);
    return checkpoint_.get();
}

// Serves both saving and restoring, so the order of the calls on the stream defines the stored
// layout for both.
void Impl::serialize(const char* name, cp::SerializationInterface* s)
{
    struct Stored {
        bool isOpen;
        uint32_t masterId;
        bool nonSecure;
        uint64_t address;
        // Stored in bytes, not as the width code used in the table.
        int32_t width;
    };
    const bool saving = s->isSaving();
    s->start_object(name);
    uint32_t nextEvict = nextEvictId_;
    s->field("next_evict_id", nextEvict);
    uint64_t count = config_.number_of_monitors;
    // On a restore the count comes back as the number of stored elements, which may differ from
    // the configured one.
    s->start_array("monitors", &count);
    // A restore reads every stored entry before the table changes; surplus entries are read and
    // skipped, as the reader wants every element consumed.
    const uint64_t elements = saving ? config_.number_of_monitors : count;
    std::vector<Stored> stored;
    for (uint64_t i = 0; i < elements; ++i) {
        // Supplies the starting values of the fields during a restore, when the table must not be
        // read by a stored index that may exceed it.
        const Entry idle;
        const Entry& e = saving ? entries_[i] : idle;
        Stored entry{e.isOpen, e.masterId, e.nonSecure, e.address, entryWidthBytes(e.width)};
        s->start_object(nullptr);
        s->field("is_open", entry.isOpen);
        s->field("master_id", entry.masterId);
        s->field("non_secure", entry.nonSecure);
        s->field("address", entry.address);
        s->field("access_width", entry.width);
        s->end_object(nullptr);
        if (!saving)
            stored.push_back(entry);
    }
    s->end_array("monitors");
    s->end_object(name);
    if (saving)
        return;

    const uint64_t n = std::min<uint64_t>(config_.number_of_monitors, count);
    if (count != config_.number_of_monitors)
        s->reportError("Warning: Monitor configured for " + std::to_string(config_.number_of_monitors) +
                       " monitors, but " + std::to_string(count) + " found in checkpoint. Restoring first " +
                       std::to_string(n) + " monitors.");
    // The saved counter may come from a larger table: 6 restored into 4 monitors becomes 2.
    nextEvictId_ = nextEvict % config_.number_of_monitors;
    // Restored state replaces the table without events.
    for (uint32_t i = 0; i < config_.number_of_monitors; ++i)
        entries_[i].isOpen = true;
    inUse_ = 0;
    // Entries keep their index, so closed entries 0 and 2 leave 1 open and inUse_ at 3. Going
    // through openEntry also rebuilds the page and traces the entry as an exclusive load.
    for (uint64_t i = 0; i < n; ++i) {
        const Stored& e = stored[i];
        if (!e.isOpen)
            openEntry(uint32_t(i), e.masterId, e.nonSecure, e.address,
                      widthCodeOfBytes(uint64_t(int64_t(e.width))), e.address, 0);
    }
}

} // namespace pv::ExclusiveMonitor

namespace pv {

// The direction is taken from the opened stream's isSaving, not from the mode argument.
void ExclusiveMonitorCheckpointInterface::serializeState(cp::StreamInterface* store, int32_t mode)
{
    (void)store;
    (void)mode;
    monitor_->serialize("impl", openStream("root"));
}

} // namespace pv

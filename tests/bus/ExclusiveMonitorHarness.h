/*
 * Puts the exclusive monitor between test masters and a plain byte array and records what it
 * reports. Master fills in the attributes and data of one access and hands it to Bus, which finds
 * or builds the channel for that kind of access and page; the monitor's observer, if it wants that
 * channel, sits in front of a memory end that copies the bytes. Trace events are decoded into maps
 * by two recorders, and cleared reservations are listed by the owner. Channels live until the Bus
 * goes, so the accesses of one test share channels, memory and reservations.
 */
#pragma once

// A mapper double in front of a byte memory, driving a global exclusive monitor through its own interface,
// and a trace consumer that decodes the monitor's events.

#include "bus/AtomicRequest.h"
#include "bus/ExclusiveMonitor.h"
#include "trace/ComponentTrace.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"
#include "trace/KLEventFieldType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace monitortest {

constexpr uint64_t kMemorySize = 0x10000;

// Answers every beat from or into one byte array.
template <class A>
class MemoryEnd : public pv::Channel<A>::Handler {
public:
    explicit MemoryEnd(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void handleAccess(pv::Tx_Result& result, pv::DownstreamRequest<A>* request) override
    {
        // Counted before the bounds check, so an aborted access counts as well.
        ++accesses;
        pv::TransactionRecord* r = request->transaction;
        const uint64_t size = r->beatSize() * r->beats;
        // The end is exclusive: 4 bytes at 0xFFFC give 0x10000 and pass, at 0xFFFE they give
        // 0x10002 and abort.
        if (request->address + size > bytes_.size()) {
            result = pv::Tx_Result(pv::Tx_Result::ABORT);
            return;
        }
        // A request of zero beats or without a data pointer still answers OK. The size test also
        // keeps the index below from being evaluated at 0x10000, one past the last byte.
        if (size != 0 && r->data != nullptr) {
            if constexpr (pv::Channel<A>::kRead)
                std::memcpy(r->data, &bytes_[request->address], size);
            else
                std::memcpy(&bytes_[request->address], r->data, size);
        }
        result = pv::Tx_Result(pv::Tx_Result::OK);
    }
    int accesses = 0;

private:
    std::vector<uint8_t>& bytes_;
};

// Notes the ranges a channel's upstream must no longer access directly.
class RangeWatcher : public pv::BusMasterObserver {
public:
    void rangeRevoked(const pv::range& upstream) override { revoked.push_back(upstream); }
    void resetDuringAccess(bool, bool, bool) override {}
    std::vector<pv::range> revoked;
};

// The owner's side: counts cleared reservations.
class Owner : public pv::ExclusiveMonitor::ExternalInterface {
public:
    void monitorCleared(uint32_t masterId, uint64_t address, uint32_t log2GranuleSize, bool nonSecure) override
    {
        cleared.push_back({masterId, address, log2GranuleSize, nonSecure});
    }
    struct Cleared {
        uint32_t masterId;
        uint64_t address;
        uint32_t log2;
        bool nonSecure;
    };
    std::vector<Cleared> cleared;
};

// A debug-interface context that answers with the component trace only.
class TraceContext : public eslapi::CAInterface {
public:
    explicit TraceContext(kl::ComponentTrace& trace) : trace_(trace) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, kl::ComponentTrace::IFNAME()) == 0 ? &trace_ : nullptr;
    }

private:
    kl::ComponentTrace& trace_;
};

// One decoded event: field name to value.
using Event = std::map<std::string, uint64_t>;

// A test trace consumer of one source, all fields selected.
class EventRecorder {
public:
    explicit EventRecorder(kl::EventSourceBase* source) : source_(source)
    {
        // The mask with all bits set selects every field, so keep() can ask for the offset of each
        // index.
        eventClass_ = static_cast<kl::KLEventClass*>(source->CreateEventClass(~0u));
        // The callback holds this object's address, so a recorder must not be moved or copied
        // while registered, and it must go before its source does.
        eventClass_->RegisterCallback(&EventRecorder::keep, this);
    }
    ~EventRecorder() { eventClass_->UnregisterCallback(&EventRecorder::keep, this); }
    std::vector<Event> events;
    std::vector<std::string> raw;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        auto* me = static_cast<EventRecorder*>(self);
        Event event;
        for (uint32_t i = 0; i < me->source_->GetNumFields(); ++i) {
            const auto* field = me->source_->GetField(i);
            uint64_t value = 0;
            // Narrow fields fill the low bytes of a zeroed value, as a little-endian host stores
            // them: a 2-byte 04 00 becomes 4. Longer fields are cut to their first 8 bytes.
            std::memcpy(&value, record + eventClass->GetFieldOffset(i), std::min<uint32_t>(field->GetSize(), 8));
            event[field->GetName()] = value;
        }
        me->events.push_back(event);
        me->raw.emplace_back(reinterpret_cast<const char*>(record), eventClass->GetRecordSize());
    }
    kl::EventSourceBase* source_;
    kl::KLEventClass* eventClass_;
};

// Builds one channel per (direction, exclusive, atomic, page) as a mapper under the monitor would: asks the
// monitor for an observer, puts it in front of the memory and records the page base.
class Bus {
public:
    explicit Bus(const pv::ExclusiveMonitor::Config& config = pv::ExclusiveMonitor::Config())
        : memory(kMemorySize), monitor(&owner, config), readEnd(memory), writeEnd(memory)
    {
        monitor.defineTrace(trace);
        global = std::make_unique<EventRecorder>(monitor.globalMonitorSource());
        transactions = std::make_unique<EventRecorder>(monitor.monitorTransactionSource());
    }
    // Runs before any member is destroyed, so the monitor and both memory ends still exist while
    // the channels made in channelFor() are released.
    ~Bus()
    {
        for (auto& [key, c] : reads)
            c->release();
        for (auto& [key, c] : writes)
            c->release();
    }

    template <class A>
    pv::Tx_Result access(const pv::TransactionAttributes& attributes, uint64_t address, int32_t widthLog2,
                         uint8_t* data, uint32_t beats = 1, pv::UserPayloadBase* payload = nullptr)
    {
        pv::Channel<A>* channel = channelFor<A>(attributes, address);
        pv::TransactionRecord record;
        record.beats = beats;
        record.width = widthLog2;
        record.data = data;
        record.payload = payload;
        std::vector<uint8_t> responses(beats ? beats : 1);
        record.responses = responses.data();
        // A grant left from an earlier access: monitored paths must drop it.
        record.directWindow = pv::range{0, 0xFFF};
        record.directWritePointer = memory.data();
        pv::DownstreamRequest<A> request;
        request.address = address;
        request.transaction = &record;
        request.channel = channel;
        pv::Tx_Result result;
        channel->access(result, &request, true);
        // The record was sent with a window of 0 to 0xFFF, so an empty one afterwards means that
        // something on the path withdrew it.
        lastDirectCleared = record.directWindow.empty();
        return result;
    }

    template <class A>
    pv::Channel<A>* channelFor(const pv::TransactionAttributes& attributes, uint64_t address)
    {
        auto& cache = cacheOf<A>();
        // The key comes from the caller's attributes because selectHandler() clears the exclusive
        // flag in the channel's copy; exclusive and plain accesses must stay apart. Shifting by 12
        // gives the 4 KiB page: 0x100 and 0x900 share page 0, 0x1900 is page 1.
        const auto key = std::make_tuple(attributes.flags, attributes.masterId, attributes.extra, address >> 12);
        auto found = cache.find(key);
        if (found != cache.end())
            return found->second;
        auto* channel = new pv::Channel<A>(attributes);
        const pv::ExclusiveMonitor::HandlerChoice choice =
            monitor.selectHandler(&channel->attributes, pv::Channel<A>::kRead ? 1 : 0);
        pv::EndPointObserver<A>* observer;
        if constexpr (pv::Channel<A>::kRead)
            observer = choice.read;
        else
            observer = choice.write;
        // ADD_FAILURE lets the function go on; a fatal assertion could not be used in a function
        // that returns a value.
        if (pv::Channel<A>::kRead ? choice.write != nullptr : choice.read != nullptr)
            ADD_FAILURE() << "observer of the other direction";
        // No observer means the monitor does not want this path, and accesses then go straight to
        // the memory end.
        if (observer != nullptr) {
            if (observer->needsPageBase())
                channel->pageBase = address & ~uint64_t(0xFFF);
            channel->pushHandler(observer);
        }
        if constexpr (pv::Channel<A>::kRead)
            channel->setEndPoint(&readEnd);
        else
            channel->setEndPoint(&writeEnd);
        observed[channel] = observer != nullptr;
        cache.emplace(key, channel);
        return channel;
    }

    template <class A>
    auto& cacheOf()
    {
        if constexpr (pv::Channel<A>::kRead)
            return reads;
        else
            return writes;
    }

    using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint64_t>;
    // Order matters here. The ends refer to memory, the monitor is given the owner, and the
    // recorders come after the monitor so that they unregister while its sources are still there.
    std::vector<uint8_t> memory;
    Owner owner;
    kl::ComponentTrace trace;
    TraceContext context{trace};
    pv::ExclusiveMonitor::Impl monitor;
    MemoryEnd<pv::AccessRead> readEnd;
    MemoryEnd<pv::AccessWrite> writeEnd;
    std::map<Key, pv::Channel<pv::AccessRead>*> reads;
    std::map<Key, pv::Channel<pv::AccessWrite>*> writes;
    std::map<const void*, bool> observed;
    std::unique_ptr<EventRecorder> global;
    std::unique_ptr<EventRecorder> transactions;
    bool lastDirectCleared = false;
};

// One bus master on that bus.
class Master {
public:
    Master(Bus& bus, uint32_t id, bool nonSecure = false) : bus_(bus)
    {
        attributes.masterId = id;
        // Domain value 3 is monitored with the default configuration; a test that sets
        // shareability_domain to 2 sees these same accesses pass unmonitored.
        attributes.flags = (nonSecure ? pv::attr::kNonSecure : 0) | (3u << pv::attr::kDomainShift);
    }
    pv::Tx_Result ldrex(uint64_t address, int32_t widthLog2 = 2)
    {
        return bus_.access<pv::AccessRead>(with(pv::attr::kExclusive), address, widthLog2, buffer);
    }
    pv::Tx_Result load(uint64_t address, int32_t widthLog2 = 2)
    {
        return bus_.access<pv::AccessRead>(attributes, address, widthLog2, buffer);
    }
    pv::Tx_Result strex(uint64_t address, uint64_t value, int32_t widthLog2 = 2)
    {
        // Eight bytes are copied whatever the width; the memory end then takes only the first 1 <<
        // widthLog2, so 0xBEEF at width 1 stores EF BE on a little-endian host.
        std::memcpy(buffer, &value, 8);
        return bus_.access<pv::AccessWrite>(with(pv::attr::kExclusive), address, widthLog2, buffer);
    }
    pv::Tx_Result store(uint64_t address, uint64_t value, int32_t widthLog2 = 2)
    {
        std::memcpy(buffer, &value, 8);
        return bus_.access<pv::AccessWrite>(attributes, address, widthLog2, buffer);
    }
    // A far atomic of `size` operand bytes: a read over a channel marked atomic.
    pv::Tx_Result atomic(uint64_t address, uint64_t size)
    {
        pv::TransactionAttributes a = attributes;
        a.extra = (a.extra & ~pv::attr::kSpecialMask) | pv::attr::kSpecialAtomic;
        // As masters send it: the payload carries the descriptor, whose size is the operand's.
        far_atomic::AtomicRequest request;
        request.size = uint8_t(size);
        pv::UserPayloadBase payload;
        payload.kind = pv::UserPayloadBase::kAtomic;
        payload.size = sizeof request;
        payload.data = &request;
        // Up to 8 operand bytes travel as one 8-byte beat, more as a 16-byte beat, which just
        // fills the buffer. Being a read, it leaves the memory as it was.
        return bus_.access<pv::AccessRead>(a, address, size <= 8 ? 3 : 4, buffer, 1, &payload);
    }
    pv::TransactionAttributes with(uint32_t flags) const
    {
        pv::TransactionAttributes a = attributes;
        a.flags |= flags;
        return a;
    }

    pv::TransactionAttributes attributes;
    uint8_t buffer[16] = {};

private:
    Bus& bus_;
};

inline uint32_t load32(const std::vector<uint8_t>& memory, uint64_t address)
{
    uint32_t value;
    // Copying avoids an unaligned load, as sequences use addresses such as 0x101.
    std::memcpy(&value, &memory[address], 4);
    return value;
}

} // namespace monitortest

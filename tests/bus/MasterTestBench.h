/*
 * Supplies the two sides of a bus for tests of a bus master: a master with its control port and
 * reset line already connected, and a slave port that records what arrives. An access starts at a
 * generator from WiredMaster, leaves through pvbus_m and is routed by EndSlave, which may narrow
 * the request before it hands it to the read or write end. That end logs the access, fills in
 * data, runs the test's hooks and answers its status. Tests set the flags and hooks before the
 * access they are meant to affect.
 */
#pragma once

#include "bus/BusMaster.h"
#include "bus/BusProtocol.h"
#include "bus/DownstreamRequestEndpoint.h"
#include "runtime/core/TypedConnector.h"

#include <functional>
#include <vector>

namespace mastertest {

using pv::Tx_Result;

// What an end point saw of one access.
struct Seen {
    uint64_t address = 0;
    uint32_t flags = 0;
    uint32_t extra = 0;
    uint32_t beats = 0;
    int32_t width = 0;
    uint8_t* metadataBuffer = nullptr;
    pv::UserPayloadBase* payload = nullptr;
    uint32_t operation = 0;
    uint64_t timeDownstream = 0;
    uint8_t wantDirectAccess = 0;
};

// An end point that answers `status`, records each access and can run a hook inside it.
template <class A>
class RecordingEnd : public pv::DownstreamRequestEndpoint<A> {
public:
    void handleAccess(Tx_Result& result, pv::DownstreamRequest<A>* request) override
    {
        const pv::TransactionRecord& r = *request->transaction;
        const pv::TransactionAttributes& a = request->channel->attributes;
        // Logged before the data and the hooks touch the record, so the entry shows what arrived.
        // The values follow the member order of Seen, and the two pointers are kept as pointers,
        // so what they point at may be gone when a test looks.
        seen.push_back({request->address, a.flags, a.extra, r.beats, r.width, r.metadataBuffer, r.payload, r.operation,
                        r.timeDownstream, r.wantDirectAccess});
        // Width is the log2 of the bytes in a beat, so 4 beats of width 2 give 16 bytes. Byte
        // values are the low eight bits of their address: from 0x1FE on they are FE, FF, 00, 01.
        if (r.data != nullptr && r.width >= 0 && r.width <= 4) {
            for (uint64_t i = 0; i < (uint64_t(r.beats) << r.width); ++i)
                r.data[i] = uint8_t(request->address + i);
        }
        if (markServed) {
            if constexpr (pv::Channel<A>::kRead)
                request->transaction->readServedDirectly = 1;
            else
                request->transaction->writeServedDirectly = 1;
        }
        if (onRecord)
            onRecord(*request->transaction);
        if (during) {
            // The copy keeps the callable alive while it runs, so a hook may clear or replace
            // `during` from inside itself.
            auto hook = during;
            hook();
        }
        // Read after the hooks, so a hook can still choose the answer of the access it runs in.
        result = Tx_Result(status);
    }

    std::vector<Seen> seen;
    uint32_t status = Tx_Result::OK;
    bool markServed = false;
    std::function<void(pv::TransactionRecord&)> onRecord;
    std::function<void()> during;
};

// A slave port that ends every route at its recording end points; routes stay whole unless `pageSized`.
class EndSlave {
public:
    EndSlave()
    {
        kl::bindMemberBehaviour<&EndSlave::doRead>(in.doReadAccess, this);
        kl::bindMemberBehaviour<&EndSlave::doWrite>(in.doWriteAccess, this);
    }

    Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>* request) { return route(request, readEnd); }
    Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>* request) { return route(request, writeEnd); }

    pv::Bus in;
    RecordingEnd<pv::AccessRead> readEnd;
    RecordingEnd<pv::AccessWrite> writeEnd;
    // Counts routings, while `seen` counts accesses, so a reused channel adds to the latter alone.
    int routes = 0;
    bool pageSized = false;
    // Narrows and translates each route as the restriction it answers for the address says.
    std::function<pv::RangeRestriction(uint64_t)> narrow;
    std::function<void()> whileRouting;

private:
    template <class A>
    Tx_Result route(pv::DownstreamRequest<A>* request, RecordingEnd<A>& end)
    {
        ++routes;
        if (pageSized) {
            // Address 0x12345 gives the window 0x12000 to 0x12FFF, whose upper bound is inclusive.
            const uint64_t page = request->address & ~uint64_t(0xFFF);
            request->restrictAndTranslate(pv::RangeRestriction{page, page + 0xFFF, page});
        }
        if (narrow)
            request->restrictAndTranslate(narrow(request->address));
        if (whileRouting) {
            auto hook = whileRouting;
            hook();
        }
        Tx_Result result;
        return end.terminateRequest(result, request);
    }
};

// Records what channels tell a bus master's observer.
class ObserverRecorder : public pv::BusMasterObserver {
public:
    void rangeRevoked(const pv::range& upstream) override { revoked.push_back(upstream); }
    void resetDuringAccess(bool masterReset, bool interconnectReset, bool slaveReset) override
    {
        resets.push_back({masterReset, interconnectReset, slaveReset});
    }

    std::vector<pv::range> revoked;
    std::vector<std::vector<bool>> resets;
};

// A master component wired to a control port and a reset line of the test's own.
class WiredMaster {
public:
    explicit WiredMaster(pv::Bus& slavePort, kl::SimulationContext* context = nullptr,
                         const char* name = "board.cpu.bus_master")
        : master(name, context)
    {
        control.connect(&master.control);
        resetLine.connect(&master.reset);
        master.pvbus_m.connect(&slavePort);
    }

    pv::TransactionGenerator* plain() { return control.createTransactionGenerator(); }
    pv::RandomContextTransactionGenerator* randomContext() { return control.createRandomContextTransactionGenerator(); }
    pv::ChannelBusMaster& cache() { return master.channelBusMaster(); }

    // Channels cached for these attributes in the read or the write cache.
    size_t readChannels(const pv::TransactionAttributes& a = pv::TransactionAttributes())
    {
        // No map counts as no channels, so a test may ask before any access used these attributes.
        auto* map = cache().readCache().existingAddressMap(a);
        return map == nullptr ? 0 : map->size();
    }
    size_t writeChannels(const pv::TransactionAttributes& a = pv::TransactionAttributes())
    {
        auto* map = cache().writeCache().existingAddressMap(a);
        return map == nullptr ? 0 : map->size();
    }

    pv::BusMasterImpl master;
    pv::TransactionMasterControl control;
    kl::Signal resetLine;
};

} // namespace mastertest

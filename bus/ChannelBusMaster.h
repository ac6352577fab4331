#pragma once

#include "bus/BusProtocol.h"
#include "bus/Channel.h"
#include "bus/MasterChannelCache.h"
#include "bus/fastram/FastRAM.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>
#include <string>

namespace far_atomic {
struct AtomicRequest;
}

namespace pv {

// The head of every route a bus master builds: it sends the routing request down the master's bus port.
class ChannelBusMasterUncached : public Channel<AccessRead>::Handler, public Channel<AccessWrite>::Handler {
public:
    // "ArchMsg.Warning.BusDeadlockDetected" with the bool fields MASTER_RESET, INTERCONNECT_RESET, SLAVE_RESET.
    class bus_deadlock_trace_t : public trace_source_t<bool, bool, bool> {
    public:
        void defineEvent();
        // Emits unless the source is inactive or bypassed; answers whether it is active.
        uint32_t fire(uint32_t masterReset, uint32_t interconnectReset, uint32_t slaveReset);
    };

    explicit ChannelBusMasterUncached(Bus* port);
    ~ChannelBusMasterUncached() override;
    ChannelBusMasterUncached(const ChannelBusMasterUncached&) = delete;
    ChannelBusMasterUncached& operator=(const ChannelBusMasterUncached&) = delete;

    void handleAccess(Tx_Result& result, DownstreamRequest<AccessRead>* request) override;
    void handleAccess(Tx_Result& result, DownstreamRequest<AccessWrite>* request) override;

    Channel<AccessRead>::Handler* readHead() { return this; }
    Channel<AccessWrite>::Handler* writeHead() { return this; }
    Bus* port() const { return port_; }

    // Decides once, at construction, whether the process's FastRAM service serves the master of this name.
    void decideDirectMemory(const std::string& masterName);
    // The service when it serves this master, else null.
    FastRAM::BusMaster* directMemory() const { return directMemoryServes_ ? directMemory_.get() : nullptr; }

    bus_deadlock_trace_t busDeadlockTrace;

private:
    ProcessSingleton::Pointer<FastRAM::BusMaster> directMemory_{false};
    bool directMemoryServes_ = false;
    Bus* port_;
};

// A bus master's channel caches, one per direction, in front of its bus port.
class ChannelBusMaster : public ChannelBusMasterUncached {
public:
    explicit ChannelBusMaster(Bus* port);
    ~ChannelBusMaster() override;

    // The cache lookup: the access's status and the channel that now serves the address, or null.
    ChannelLookup<AccessRead> readThroughCache(Channel<AccessRead>::Handler* head, uint64_t address,
                                               TransactionRecord* record, const TransactionAttributes& attributes);
    ChannelLookup<AccessWrite> writeThroughCache(Channel<AccessWrite>::Handler* head, uint64_t address,
                                                 TransactionRecord* record, const TransactionAttributes& attributes);
    // The read cache's address map of exactly these attributes, made on first use.
    ChannelAddressMap<AccessRead>& findAddressMap(const TransactionAttributes& attributes);
    // Replaces the bus-master observer of both caches and of every cached channel; null only removes it.
    void setBusMasterObserver(BusMasterObserver* observer);
    // One atomic operation through the read cache; true when a slave serviced the descriptor.
    bool atomicAccess(far_atomic::AtomicRequest* request, const TransactionAttributes& attributes, uint64_t address,
                      uint8_t* metadata);

    // The host pointer of [base, base + size - 1] when every page of it is granted for reading and
    // writing at the first page's pointer plus its offset; else null. Platform memory for a FastRAM slab.
    uint8_t* contiguousDirectMemory(const TransactionAttributes& attributes, uint64_t base, uint64_t size);

    // Revokes every cached and pending channel that touches [base, base + size - 1].
    void busMapChanged(uint64_t base, uint64_t size);
    // An access in flight on any cached channel ends with RESET_OCCURRED.
    void noteMasterReset();

    MasterChannelCache<AccessRead>& readCache() { return readCache_; }
    MasterChannelCache<AccessWrite>& writeCache() { return writeCache_; }

private:
    MasterChannelCache<AccessRead> readCache_{true};
    MasterChannelCache<AccessWrite> writeCache_{true};
};

} // namespace pv

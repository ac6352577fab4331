#pragma once

#include "bus/BusProtocol.h"
#include "bus/CacheProtocols.h"
#include "bus/DownstreamRequestEndpoint.h"
#include "bus/TransactionMasterControl.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/KRComponentFactory.h"

#include <cstdint>
#include <string>

namespace pv {

class BusMaster;

// Line storage and routing for a cache model that embeds it: the owner keeps tags and state,
// decides per channel whether upstream traffic passes or is served here, and serves the accesses
// that end here through "device".
class BusCache : public kl::Component {
public:
    static constexpr unsigned kPorts = 4;
    // The range every upstream master is told to forget on revokeRoutingDecisions.
    static constexpr uint64_t kRevokeAllSize = uint64_t(1) << 43;

    class SlaveInterface;

    // Hands the accesses of one upstream port to the owner.
    class CacheDevice {
    public:
        CacheDevice(uint32_t index, BusCache& cache) : index_(index), cache_(cache) {}
        virtual ~CacheDevice() = default;
        virtual Tx_Result read(ReadTransaction transaction);
        virtual Tx_Result write(WriteTransaction transaction);
        virtual Tx_Result debugRead(ReadTransaction transaction) { return read(transaction); }
        virtual Tx_Result debugWrite(WriteTransaction transaction) { return write(transaction); }
        virtual const char* name() const;

    private:
        uint32_t index_;
        BusCache& cache_;
    };

    BusCache(uint32_t lineSize, uint32_t lineCount, const std::string& instanceName);
    ~BusCache() override;

    uint32_t lineSize() const { return lineSize_; }
    uint32_t lineCount() const { return lineCount_; }
    uint64_t perBeatLatency() const { return perBeatLatency_; }
    // Channels that end at upstream port n, read and write.
    size_t channelsAtCache(uint32_t port) const;

    Bus bus_in[kPorts];
    Bus bus_out[kPorts];
    TransactionMasterControl masterControl[kPorts];
    pv::CacheControl control;
    pv::CacheDevice device;

private:
    template <class A>
    Tx_Result doAccess(uint32_t port, DownstreamRequest<A>* request);
    template <class A>
    Tx_Result serve(uint32_t port, DownstreamRequest<A>* request);

    TransactionGenerator* createTransactionGenerator(uint32_t port);
    void revokeRoutingDecisions();
    void busMapChanged(uint64_t base, uint64_t size);
    void revoke(uint64_t base, uint64_t size);
    Tx_Result passThroughRead(uint32_t port, ReadTransaction transaction);
    Tx_Result passThroughWrite(uint32_t port, WriteTransaction transaction);
    Tx_Result readFromLine(ReadTransaction transaction, uint32_t line);
    Tx_Result writeToLine(WriteTransaction transaction, uint32_t line);
    Tx_Result writeToLineAndPassThrough(WriteTransaction transaction, uint32_t line, uint32_t port);
    void invalidateLineHit(uint32_t line, CacheRevocation revocation);
    char* getLineContentsForWrite(uint32_t line);
    const char* getLineContentsForRead(uint32_t line);
    void setTimingAnnotationConfig(PVBusCacheTAConfig config);

    // The line's storage, or null when the index is out of range or the line has none.
    uint8_t* storedLine(uint32_t line) const;

    uint32_t lineCount_;
    uint32_t lineSize_;
    uint8_t** lines_ = nullptr;
    uint64_t perBeatLatency_ = 0;
    SlaveInterface* interfaces_[kPorts] = {};
    BusMaster* masters_[kPorts] = {};
};

class BusCacheFactory : public kl::KRComponentFactory {
public:
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory on every call, holding one reference.
BusCacheFactory* BusCache_GetFactory();

} // namespace pv

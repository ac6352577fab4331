#pragma once

#include "bus/TransactionGenerator.h"
#include "bus/fastram/FastRAM.h"

#include <cstdint>

namespace pv {

class ChannelBusMaster;
class RandomContextTransactionGeneratorFactory;

// One access of a random-context generator, owned by the caller.
struct RandomContextAccessRequest {
    // log2 of the beat size, -1 for no data.
    int32_t width = -1;
    uint8_t* data = nullptr;
    uint32_t beats = 1;
    uint8_t* responses = nullptr;
    uint8_t servedDirectly = 0;
    uint64_t timeDownstream = 0;
    UserPayloadBase* payload = nullptr;
    // When set, the access asks for direct access and the grant comes back here.
    DirectAccessGrant* grant = nullptr;
    uint8_t watchWrites = 0;
    uint8_t* metadataBuffer = nullptr;
    // Receives the 32-byte metadata window after the access.
    MetadataWindow* metadataResult = nullptr;
};

// A generator without attributes or routes of its own: every access names its attribute record.
class RandomContextTransactionGenerator : public TransactionGeneratorBase {
public:
    ~RandomContextTransactionGenerator() override;
    // Takes a value that no implementation uses.
    virtual void setHint(uint64_t value) { (void)value; }
    // `head` is the record's first 16 bytes, copied in before the access and back after it.
    virtual void read(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                      RandomContextAccessRequest* request)
    {
        readWithStatusFlag(status, attributes, head, address, request, &request->servedDirectly);
    }
    virtual void readWithStatusFlag(Tx_Result* status, const TransactionAttributes& attributes, void* head,
                                    uint64_t address, RandomContextAccessRequest* request, uint8_t* servedDirectly) = 0;
    virtual void write(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                       RandomContextAccessRequest* request)
    {
        writeWithStatusFlag(status, attributes, head, address, request, &request->servedDirectly);
    }
    virtual void writeWithStatusFlag(Tx_Result* status, const TransactionAttributes& attributes, void* head,
                                     uint64_t address, RandomContextAccessRequest* request,
                                     uint8_t* servedDirectly) = 0;
    // A dataless request carrying a payload of kind 2.
    virtual bool payloadRequest(uint64_t size, void* data, const TransactionAttributes& attributes, uint64_t address,
                                uint8_t* metadata)
    {
        (void)size, (void)data, (void)attributes, (void)address, (void)metadata;
        return false;
    }
    // The record travels unchanged.
    virtual void readWithAttributes(Tx_Result* status, const TransactionAttributes& attributes, uint64_t address,
                                    TransactionRecord* record)
    {
        (void)attributes, (void)address, (void)record;
        *status = Tx_Result(Tx_Result::ABORT);
    }
    virtual void writeWithAttributes(Tx_Result* status, const TransactionAttributes& attributes, uint64_t address,
                                     TransactionRecord* record)
    {
        (void)attributes, (void)address, (void)record;
        *status = Tx_Result(Tx_Result::ABORT);
    }
    virtual bool isAvailable() const { return false; }
};

class RandomContextTransactionGeneratorImpl : public RandomContextTransactionGenerator, public FastRAM::DMI::Master {
public:
    RandomContextTransactionGeneratorImpl(RandomContextTransactionGeneratorFactory* owner, ChannelBusMaster* master);
    ~RandomContextTransactionGeneratorImpl() override;
    RandomContextTransactionGeneratorImpl(const RandomContextTransactionGeneratorImpl&) = delete;
    RandomContextTransactionGeneratorImpl& operator=(const RandomContextTransactionGeneratorImpl&) = delete;

    using TransactionGeneratorBase::probeDirectAccess;
    bool probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head, uint64_t address,
                           DirectAccessGrant* grant, UserPayloadBase* payload) override;
    bool probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head, uint64_t address,
                           DirectAccessGrant* grant) override;
    void addBusMasterObserver(BusMasterObserver* observer) override;
    uint32_t emitTraceEvent(uint32_t masterReset, uint32_t interconnectReset, uint32_t slaveReset) override;

    void read(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
              RandomContextAccessRequest* request) override;
    void readWithStatusFlag(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                            RandomContextAccessRequest* request, uint8_t* servedDirectly) override;
    void write(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
               RandomContextAccessRequest* request) override;
    void writeWithStatusFlag(Tx_Result* status, const TransactionAttributes& attributes, void* head, uint64_t address,
                             RandomContextAccessRequest* request, uint8_t* servedDirectly) override;
    bool payloadRequest(uint64_t size, void* data, const TransactionAttributes& attributes, uint64_t address,
                        uint8_t* metadata) override;
    void readWithAttributes(Tx_Result* status, const TransactionAttributes& attributes, uint64_t address,
                            TransactionRecord* record) override;
    void writeWithAttributes(Tx_Result* status, const TransactionAttributes& attributes, uint64_t address,
                             TransactionRecord* record) override;
    bool isAvailable() const override { return true; }

    // FastRAM asks for a slab's platform memory: the pointer only when every page of
    // [base, base + size - 1] is granted for reading and writing, contiguous from the first.
    uint8_t* getPlatformDMI(uint64_t base, uint64_t size) override;

private:
    template <class A>
    Tx_Result busAccess(const TransactionAttributes& attributes, void* head, uint64_t address,
                        RandomContextAccessRequest* request);
    // Serves the access from FastRAM when it qualifies; true when it did.
    template <class A>
    bool directMemoryAccess(const TransactionAttributes& attributes, uint64_t address,
                            const RandomContextAccessRequest& request);

    RandomContextTransactionGeneratorFactory* owner_;
    ChannelBusMaster* probeMaster_;
    ChannelBusMaster* master_;
    // A copy of the attributes of the latest access served from FastRAM; defaults before the first.
    TransactionAttributes latestAttributes_;
};

} // namespace pv

#pragma once

#include "bus/Channel.h"
#include "bus/Transaction.h"

#include <cstdint>
#include <cstring>

namespace far_atomic {
struct AtomicRequest;
}

namespace pv {

class ChannelBusMaster;
class LegacyTransactionGeneratorFactory;

// The root of every generator a bus master hands out.
class TransactionGeneratorBase {
public:
    // `head` is the record's first 16 bytes, copied in before the probe and back after it.
    virtual bool probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head, uint64_t address,
                                   DirectAccessGrant* grant, UserPayloadBase* payload);
    virtual bool probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head, uint64_t address,
                                   DirectAccessGrant* grant) = 0;
    virtual void addBusMasterObserver(BusMasterObserver* observer) = 0;
    // Fires the master's bus-deadlock trace with the three flags.
    virtual uint32_t emitTraceEvent(uint32_t masterReset, uint32_t interconnectReset, uint32_t slaveReset) = 0;
    virtual ~TransactionGeneratorBase();
};

// A generator with one attribute record of its own; `bool` results are true for status 1 only.
class TransactionGenerator : public TransactionGeneratorBase {
public:
    virtual void setPrivileged(bool value) = 0;
    virtual void setInstruction(bool value) = 0;
    virtual void setNonSecure(bool value) = 0;
    virtual void setLocked(bool value) = 0;
    virtual void setExclusive(bool value) = 0;
    virtual void setAttributes(const TransactionAttributes& attributes) = 0;
    virtual uint32_t getUserFlags() const = 0;
    virtual void setUserFlags(uint32_t flags) = 0;
    virtual void setMasterId(uint32_t id) = 0;
    // The last access came back served directly.
    virtual bool lastAccessFlagged() const = 0;
    virtual void setTimeDownstream(uint64_t time) { (void)time; }
    virtual uint64_t getTimeDownstream() const { return 0; }
    // One access of the record's beats; `width` is log2 of the beat size.
    virtual bool read(uint64_t address, int32_t width, void* data, bool debug, uint8_t* responses) = 0;
    virtual bool write(uint64_t address, int32_t width, const void* data, bool debug, uint8_t* responses) = 0;
    // One metadata byte per 16-byte granule moves with the data.
    virtual bool readWithMetadata(uint64_t address, int32_t width, void* data, uint8_t* responses, uint8_t* metadata)
    {
        (void)address, (void)width, (void)data, (void)responses, (void)metadata;
        return false;
    }
    virtual bool writeWithMetadata(uint64_t address, int32_t width, const void* data, uint8_t* responses,
                                   uint8_t* metadata)
    {
        (void)address, (void)width, (void)data, (void)responses, (void)metadata;
        return false;
    }
    virtual bool readBurst(uint64_t address, void* data, int32_t width, uint32_t beats, bool debug,
                           uint8_t* responses) = 0;
    virtual bool writeBurst(uint64_t address, const void* data, int32_t width, uint32_t beats, bool debug,
                            uint8_t* responses) = 0;

    bool read8(uint64_t address, uint8_t* value, bool debug = false) { return readValue(address, 0, value, debug); }
    bool read16(uint64_t address, uint16_t* value, bool debug = false) { return readValue(address, 1, value, debug); }
    bool read32(uint64_t address, uint32_t* value, bool debug = false) { return readValue(address, 2, value, debug); }
    bool read64(uint64_t address, uint64_t* value, bool debug = false) { return readValue(address, 3, value, debug); }
    bool write8(uint64_t address, const uint8_t* value, bool debug = false)
    {
        return writeValue(address, 0, value, debug);
    }
    bool write16(uint64_t address, const uint16_t* value, bool debug = false)
    {
        return writeValue(address, 1, value, debug);
    }
    bool write32(uint64_t address, const uint32_t* value, bool debug = false)
    {
        return writeValue(address, 2, value, debug);
    }
    bool write64(uint64_t address, const uint64_t* value, bool debug = false)
    {
        return writeValue(address, 3, value, debug);
    }

private:
    template <class T>
    bool readValue(uint64_t address, int32_t width, T* value, bool debug)
    {
        // The read fills the bytes that are copied out; the rest is never looked at.
        alignas(16) uint8_t scratch[32];
        if (!read(address, width, scratch, debug, nullptr))
            return false;
        std::memcpy(value, scratch, sizeof(T));
        return true;
    }
    template <class T>
    bool writeValue(uint64_t address, int32_t width, const T* value, bool debug)
    {
        alignas(16) uint8_t scratch[32];
        std::memcpy(scratch, value, sizeof(T));
        return write(address, width, scratch, debug, nullptr);
    }
};

// Holds at most one channel, for the attributes it was obtained with.
template <class A>
class StoredChannel : public Channel<A>::Observer {
public:
    explicit StoredChannel(ChannelBusMaster* master) : master(master) {}
    StoredChannel(const StoredChannel&) = delete;
    StoredChannel& operator=(const StoredChannel&) = delete;
    ~StoredChannel() override { forget(); }

    void channelRevoked(Channel<A>* revoked) override
    {
        if (revoked == channel)
            channel = nullptr;
    }
    void channelChanged(Channel<A>*, const range&, const range&) override {}

    void store(Channel<A>* route)
    {
        channel = route;
        if (route != nullptr)
            route->addObserver(this);
    }
    void forget()
    {
        if (channel != nullptr)
            channel->removeObserver(this);
        channel = nullptr;
    }

    ChannelBusMaster* master;
    TransactionAttributes attributes;
    Channel<A>* channel = nullptr;
};

// The plain generator: a stored route per direction in front of the master's caches.
class TransactionGeneratorImpl : public TransactionGenerator {
public:
    TransactionGeneratorImpl(LegacyTransactionGeneratorFactory* owner, ChannelBusMaster* master);
    ~TransactionGeneratorImpl() override;
    TransactionGeneratorImpl(const TransactionGeneratorImpl&) = delete;
    TransactionGeneratorImpl& operator=(const TransactionGeneratorImpl&) = delete;

    using TransactionGeneratorBase::probeDirectAccess;
    bool probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head, uint64_t address,
                           DirectAccessGrant* grant, UserPayloadBase* payload) override;
    bool probeDirectAccess(bool read, const TransactionAttributes& attributes, void* head, uint64_t address,
                           DirectAccessGrant* grant) override;
    void addBusMasterObserver(BusMasterObserver* observer) override;
    uint32_t emitTraceEvent(uint32_t masterReset, uint32_t interconnectReset, uint32_t slaveReset) override;

    void setPrivileged(bool value) override { setFlag(attr::kPrivileged, value); }
    void setInstruction(bool value) override { setFlag(attr::kInstruction, value); }
    void setNonSecure(bool value) override { setFlag(attr::kNonSecure, value); }
    void setLocked(bool value) override { setFlag(attr::kLocked, value); }
    void setExclusive(bool value) override { setFlag(attr::kExclusive, value); }
    void setAttributes(const TransactionAttributes& attributes) override;
    uint32_t getUserFlags() const override { return attributes_.userFlags; }
    void setUserFlags(uint32_t flags) override;
    void setMasterId(uint32_t id) override;
    bool lastAccessFlagged() const override;
    void setTimeDownstream(uint64_t time) override { record_.timeDownstream = time; }
    uint64_t getTimeDownstream() const override { return record_.timeDownstream; }
    bool read(uint64_t address, int32_t width, void* data, bool debug, uint8_t* responses) override;
    bool write(uint64_t address, int32_t width, const void* data, bool debug, uint8_t* responses) override;
    bool readWithMetadata(uint64_t address, int32_t width, void* data, uint8_t* responses, uint8_t* metadata) override;
    bool writeWithMetadata(uint64_t address, int32_t width, const void* data, uint8_t* responses,
                           uint8_t* metadata) override;
    bool readBurst(uint64_t address, void* data, int32_t width, uint32_t beats, bool debug,
                   uint8_t* responses) override;
    bool writeBurst(uint64_t address, const void* data, int32_t width, uint32_t beats, bool debug,
                    uint8_t* responses) override;

    // One atomic operation with this generator's attributes; true when a slave serviced it.
    bool atomicAccess(far_atomic::AtomicRequest* request, uint64_t address, uint8_t* metadata);

    const TransactionAttributes& attributes() const { return attributes_; }
    const TransactionRecord& record() const { return record_; }
    Channel<AccessRead>* storedReadChannel() const { return readRoute_.channel; }
    Channel<AccessWrite>* storedWriteChannel() const { return writeRoute_.channel; }

private:
    void setFlag(uint32_t bit, bool value);
    // Drops every stored route obtained for other attributes.
    void checkAttributes();
    void matchDebug(bool debug);
    template <class A>
    bool access(StoredChannel<A>& route, uint64_t address, int32_t width, uint8_t* data, bool debug,
                uint8_t* responses);
    // An access the stored route does not cover: a lookup through the master, whose channel is kept.
    template <class A>
    bool accessByLookup(StoredChannel<A>& route, uint64_t address);

    LegacyTransactionGeneratorFactory* owner_;
    ChannelBusMaster* master_;
    TransactionRecord record_;
    TransactionAttributes attributes_;
    StoredChannel<AccessRead> readRoute_;
    StoredChannel<AccessWrite> writeRoute_;
};

// The record's first 16 bytes (operation, reserved words, response flags) to and from a caller's copy.
inline void loadRecordHead(TransactionRecord& record, const void* head)
{
    std::memcpy(static_cast<void*>(&record), head, 16);
}
inline void storeRecordHead(void* head, const TransactionRecord& record)
{
    std::memcpy(head, static_cast<const void*>(&record), 16);
}

// The grant a direct-access probe answers for `record` after an access with `status`.
DirectAccessGrant directAccessGrantOf(const TransactionRecord& record, Tx_Result status, bool read);

// A dataless access through `master`'s channel caches that asks for direct access; true when a host
// pointer was granted. The caller's record head is read and written back.
bool probeDirectAccessThrough(ChannelBusMaster& master, bool read, const TransactionAttributes& attributes, void* head,
                              uint64_t address, DirectAccessGrant* grant, UserPayloadBase* payload);

} // namespace pv

#pragma once

#include "bus/Channel.h"
#include "bus/Transaction.h"
#include "bus/WriteSnooper.h"
#include "bus/fastram/FastRAM.h"

#include <cstdint>

namespace pv {

class ChannelBusMaster;
class StreamingTransactionGeneratorFactory;
class StreamingTransactionGeneratorImpl;

// Hands a master host pointers to a run of consecutive addresses: set a window, seek, then take block after block.
class StreamingTransactionGenerator {
public:
    virtual ~StreamingTransactionGenerator();
    virtual void setTimeDownstream(uint64_t time) { (void)time; }
    virtual uint64_t getTimeDownstream() { return 0; }
    virtual void setWindow(uint64_t base, uint64_t size) = 0;
    virtual void seek(uint64_t address) = 0;
    // The bytes at the position: a host pointer and, in `length`, how many of the requested bytes it holds.
    // True when the block is new to the caller (fetched again, or written since it was last delivered).
    virtual bool nextBlock(const uint8_t*& pointer, uint32_t& length) = 0;
    virtual void setAttributes(const TransactionAttributes& attributes) = 0;
    virtual void setIgnoreWrites(bool ignore) = 0;
};

// The bytes of one range: none, a direct host pointer, or a private 4 KiB copy; and how writes to them are seen.
class PrefetchBuffer {
public:
    static constexpr uint64_t kBufferSize = 4096;

    PrefetchBuffer(uint64_t low, uint64_t high) : range_{low, high} {}
    virtual ~PrefetchBuffer();
    PrefetchBuffer(const PrefetchBuffer&) = delete;
    PrefetchBuffer& operator=(const PrefetchBuffer&) = delete;

    // Frees a private copy, drops an unchanged watch and forgets the pointer.
    void reset();

    bool holdsDirectPointer() const { return data_ != nullptr && direct_ != 0; }
    uint64_t low() const { return range_.low; }
    uint64_t high() const { return range_.high; }
    bool contains(uint64_t address) const { return address >= range_.low && address <= range_.high; }
    const uint8_t* data() const { return data_; }
    const kl::WriteSnooper_MT_AS::WriteQuery& writeQuery() const { return query_; }

protected:
    range range_;
    uint8_t* data_ = nullptr;
    uint32_t direct_ = 0;
    kl::WriteSnooper_MT_AS::WriteQuery query_ = kl::WriteSnooper_MT_AS::WriteQuery::neverChanging(0);
};

// A stretch of a streaming generator's window, on the generator's list in ascending address order.
// A FastRAM client when the service serves the generator's master.
class PrefetchRegion : public PrefetchBuffer,
                       public Channel<AccessRead>::Observer,
                       public BusMasterObserver,
                       public FastRAM::DMI::Master {
public:
    PrefetchRegion(StreamingTransactionGeneratorImpl* generator, uint64_t low, uint64_t high);
    ~PrefetchRegion() override;

    void channelRevoked(Channel<AccessRead>* channel) override;
    void channelChanged(Channel<AccessRead>*, const range&, const range&) override {}
    void rangeRevoked(const range& upstream) override;
    void resetDuringAccess(bool, bool, bool) override {}

    // Platform memory for a FastRAM slab: one host pointer for all of [base, base + size - 1], or null.
    uint8_t* getPlatformDMI(uint64_t base, uint64_t size) override;
    // Somebody wrote [base, base + size - 1] behind the region's back.
    void dmiNotify(uint64_t base, uint64_t size) override;
    // The region holds no FastRAM page exclusively: nothing to give up.
    void revokeDMI(uint64_t, uint64_t) override {}

    PrefetchRegion* next = nullptr;
    Channel<AccessRead>* channel() const { return channel_; }

private:
    friend class StreamingTransactionGeneratorImpl;

    // Makes sure a route covers `address`; false when none can be made.
    Channel<AccessRead>* channelFor(uint64_t address);
    void dropChannel();
    // One access of `record` at `address`, from FastRAM when it covers the transfer, else through the bus.
    bool fetch(uint64_t address, TransactionRecord& record);
    // Serves the record from FastRAM; false when the service does not cover it or has no memory for it.
    bool fetchFromDirectMemory(uint64_t address, TransactionRecord& record);
    bool tryDirectAccess(uint64_t position);
    bool fillByCopy(uint64_t position, uint32_t requested, uint32_t& count);
    // The top of a range starting in this region, kept below the next region.
    uint64_t limitToNext(uint64_t top) const;

    StreamingTransactionGeneratorImpl* generator_;
    Channel<AccessRead>* channel_ = nullptr;
};

class StreamingTransactionGeneratorImpl : public StreamingTransactionGenerator {
public:
    StreamingTransactionGeneratorImpl(StreamingTransactionGeneratorFactory* owner, ChannelBusMaster* master);
    ~StreamingTransactionGeneratorImpl() override;
    StreamingTransactionGeneratorImpl(const StreamingTransactionGeneratorImpl&) = delete;
    StreamingTransactionGeneratorImpl& operator=(const StreamingTransactionGeneratorImpl&) = delete;

    void setTimeDownstream(uint64_t time) override { time_ = time; }
    uint64_t getTimeDownstream() override { return time_; }
    void setWindow(uint64_t base, uint64_t size) override;
    void seek(uint64_t address) override;
    bool nextBlock(const uint8_t*& pointer, uint32_t& length) override;
    void setAttributes(const TransactionAttributes& attributes) override;
    void setIgnoreWrites(bool ignore) override;

    const range& window() const { return window_; }
    uint64_t position() const { return position_; }
    PrefetchRegion* firstRegion() const { return first_; }
    PrefetchRegion* currentRegion() const { return current_; }
    size_t regionCount() const;
    const TransactionAttributes& attributes() const { return attributes_; }

private:
    friend class PrefetchRegion;

    void dropRegions();
    PrefetchRegion* insertAfter(PrefetchRegion* previous, uint64_t low, uint64_t high);
    void moveToNextRegion();
    // nextBlock for everything but a block inside an open run on an unwatched page.
    bool fetchBlock(const uint8_t*& pointer, uint32_t& length);
    bool takeFromRun(const uint8_t*& pointer, uint32_t requested);
    // Opens a run after a delivery that left the position inside the current region's direct pointer.
    void openRun(PrefetchRegion* region);
    void closeRun() { runLeft_ = 0; }

    StreamingTransactionGeneratorFactory* owner_;
    ChannelBusMaster* master_;
    range window_;
    uint64_t position_ = 0;
    PrefetchRegion* first_ = nullptr;
    PrefetchRegion* current_ = nullptr;
    uint64_t time_ = 0;
    uint32_t watchWrites_ = 1;
    TransactionAttributes attributes_;
    bool continuing_ = false;

    // The open run: the rest of the current region's direct page from the position, delivered by pointer
    // arithmetic alone. Closed (0 bytes left) by every fetch, move, seek, drop and notification to a region.
    const uint8_t* runPointer_ = nullptr;
    uint64_t runLeft_ = 0;
    // The region's handle when it watches a page (asked before every block); null for a constant handle.
    const kl::WriteSnooper_MT_AS::WriteQuery* runWatch_ = nullptr;
};

} // namespace pv

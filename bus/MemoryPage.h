#pragma once

#include "bus/AtomicRequest.h"
#include "bus/DownstreamRequestEndpoint.h"
#include "bus/Range.h"
#include "bus/Transaction.h"
#include "bus/slave/RegionMaps.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace pv {

class MemoryPage;

// What a page uses of the slave that owns it.
class MemoryPageOwner {
public:
    // 4 KiB of usable host memory, owned by the slave.
    virtual uint8_t* allocatePageMemory() = 0;
    // The page whose memory holds the fill pattern.
    virtual MemoryPage& fillPage() = 0;
    virtual bool trackUnwrittenData() const = 0;
    // A read of bytes never written: slave offset, width in bits, one mask bit per byte.
    virtual void warnUninitialisedRead(uint64_t offset, unsigned widthBits, uint32_t mask) = 0;

    // What the access path asks of the slave beyond the page itself.
    virtual const slave_config_t& configuration() const;
    // log2 of the widest beat served in one piece.
    virtual int32_t maxAccessWidth() const { return 4; }
    // The storage run (and its latencies) in effect at a slave offset.
    virtual const StorageRecord& storageAt(uint64_t offset) const;
    // The device behind the slave; with none an access aborts.
    virtual Tx_Result deviceRead(const ReadTransaction& access, bool debug);
    virtual Tx_Result deviceWrite(const WriteTransaction& access, bool debug);
    // Direction 1 read, 0 write.
    virtual void warnUnmonitoredExclusive(uint64_t offset, bool nonSecure, uint32_t direction);
    // After an atomic operation on `memory`, the bytes it operated on.
    virtual void noteAtomicAccess(uint64_t offset, const TransactionRecord& record,
                                  const TransactionAttributes& attributes, const uint8_t* memory);

    // The answers above without a call where the owner keeps them here.
    const slave_config_t& pageConfiguration() const { return stableConfig_ ? *stableConfig_ : configuration(); }
    int32_t pageMaxAccessWidth() const { return stableConfig_ ? stableMaxAccessWidth_ : maxAccessWidth(); }
    bool pageTracksUnwritten() const
    {
        return stableConfig_ ? stableConfig_->trackUnwrittenData != 0 : trackUnwrittenData();
    }
    const StorageRecord& pageStorageAt(uint64_t offset) const
    {
        return offset >= lastRunLow_ && offset <= lastRunHigh_ ? *lastRun_ : storageAt(offset);
    }

protected:
    friend class MemoryPage;
    ~MemoryPageOwner() = default;

    // Set by an owner whose configuration() always answers *stableConfig_, whose trackUnwrittenData()
    // answers its flag and whose maxAccessWidth() always answers stableMaxAccessWidth_.
    const slave_config_t* stableConfig_ = nullptr;
    int32_t stableMaxAccessWidth_ = 4;
    // The run storageAt answered last, [lastRunLow_, lastRunHigh_]; an owner that fills it empties
    // it on every change of its storage runs.
    mutable const StorageRecord* lastRun_ = nullptr;
    mutable uint64_t lastRunLow_ = 1;
    mutable uint64_t lastRunHigh_ = 0;
};

class Page {
public:
    virtual ~Page() = default;
};

// A page's end point in one direction: its accesses go to the page.
template <class A>
class MemoryPageHandler : public DownstreamRequestEndpoint<A> {
public:
    explicit MemoryPageHandler(MemoryPage* page) : page_(page) {}
    void handleAccess(Tx_Result& result, DownstreamRequest<A>* request) override;

private:
    MemoryPage* page_;
};

// One 4 KiB page of a memory slave, divided into equal blocks of 2^granule
// bytes that each say where their bytes live and how they behave.
class MemoryPage : public Page {
public:
    static constexpr uint64_t kPageSize = 4096;

    enum BlockAttribute : uint16_t {
        kSharesFill = 1u << 0,
        kReadGranted = 1u << 1,
        kWriteGranted = 1u << 2,
        kReadWatchesWrites = 1u << 3,
    };
    static constexpr unsigned kReadModeShift = 4;
    static constexpr unsigned kWriteModeShift = 8;
    static constexpr uint16_t kInitialAttributes = 0x220;

    struct Block {
        const uint8_t* readData = nullptr;
        uint8_t* writeData = nullptr;
        uint16_t attributes = kInitialAttributes;

        unsigned readMode() const { return (attributes >> kReadModeShift) & 0xF; }
        unsigned writeMode() const { return (attributes >> kWriteModeShift) & 0xF; }
    };

    MemoryPage(uint64_t base, MemoryPageOwner& owner);
    ~MemoryPage() override;
    MemoryPage(const MemoryPage&) = delete;
    MemoryPage& operator=(const MemoryPage&) = delete;

    // The page's own end points are attached from the start; a test may put others
    // in their place. Null ones are skipped.
    void attachEndPoints(PageEndPoint* read, PageEndPoint* write);
    MemoryPageHandler<AccessRead>& readEndPoint() { return readHandler_; }
    MemoryPageHandler<AccessWrite>& writeEndPoint() { return writeHandler_; }

    // One access over a channel ending here, at a slave-local address of this page.
    Tx_Result read(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    Tx_Result write(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);

    uint64_t base() const { return base_; }
    unsigned granule() const { return granule_; }
    uint64_t blockBytes() const { return uint64_t(1) << granule_; }
    size_t blockCount() const { return size_t(1) << (12 - granule_); }
    Block& block(size_t index) { return blocks_ ? blocks_[index] : inline_; }
    const Block& block(size_t index) const { return blocks_ ? blocks_[index] : inline_; }
    Block& blockAt(uint64_t pageOffset) { return block(size_t((pageOffset & 0xFFF) >> granule_)); }
    // [base + i * 2^granule, base + (i + 1) * 2^granule - 1]
    range blockRange(size_t index) const;

    void refineGranule(unsigned newGranule);
    // The coarsest granule that puts every run boundary inside the page on a block boundary.
    template <class Map>
    unsigned granuleNeededBy(const Map& map) const;

    void applyRegionKindLow(const AccessIntervalMap& readMap);
    void applyRegionKindHigh(const AccessIntervalMap& writeMap);
    void applyStorageMap(const StorageIntervalMap& storage, bool shareFill, MemoryPage& fillPage);
    void shareFillMemory(MemoryPage& fillPage);

    // Copy on first write: the block gets private memory of its own.
    void allocateBlock(uint64_t pageOffset);
    void ensureAllocated(uint64_t pageOffset);
    uint8_t* prepareBlock(uint64_t pageOffset);

    // Host addresses for the owner's storage calls; `limit` receives the slave
    // offset one past the block. A block without read memory reads the fill page.
    const uint8_t* readStorage(uint64_t pageOffset, uint64_t* limit);
    uint8_t* writeStorage(uint64_t pageOffset, uint64_t* limit);
    const uint8_t* dataPointer(uint64_t pageOffset) const;

    // The window of slave offsets around the offset's block over which one
    // host pointer is valid, and whether the other direction shares it.
    std::pair<range, bool> readWindow(uint64_t pageOffset) const;
    std::pair<range, bool> writeWindow(uint64_t pageOffset) const;

    // Fill the record's direct-access members for an access that the block at
    // the offset serves from memory.
    void grantRead(TransactionRecord& record, uint64_t pageOffset);
    void grantWrite(TransactionRecord& record, uint64_t pageOffset);
    void watchWrites(const range& window);
    // Record direct pointers that the device behind the slave handed out.
    void markDeviceReadGrant(const range& window);
    void markDeviceWriteGrant(const range& window);

    void revokeReadChannels(const range& slaveRange);
    void revokeWriteChannels(const range& slaveRange);
    void revokeChannels(const range& slaveRange);

    // One beat of 2^width bytes at the page offset, placed as the offset
    // table of the access form says; false when its bytes would pass the page
    // end (nothing is moved). Other widths move nothing.
    bool readBeat(uint64_t pageOffset, int32_t width, bool multiBeat, uint8_t* out) const;
    bool writeBeat(uint64_t pageOffset, int32_t width, bool multiBeat, const uint8_t* in);

    // Applies an atomic operation to the block's write memory. A descriptor
    // whose bytes leave the block is refused with status 2 before anything,
    // the block's memory included, is touched.
    void executeAtomic(far_atomic::AtomicRequest& request, uint64_t pageOffset);

    // Never-written bytes of an access (one bit each); a non-zero mask is reported.
    uint32_t checkUnwritten(uint64_t slaveOffset, unsigned widthBits);
    void markWritten(uint64_t slaveOffset, unsigned widthBits);

private:
    template <class Map, class Apply>
    void applyPerBlock(const Map& map, Apply apply);
    std::pair<range, bool> window(uint64_t pageOffset, bool read) const;
    void setBlockBits(const range& window, uint16_t bits);
    void revokeChannels(const range& slaveRange, uint16_t grantBit, PageEndPoint* endPoint);
    // The bits of an access in the unwritten map, and where they start.
    std::pair<uint32_t, unsigned> unwrittenBits(uint64_t slaveOffset, unsigned widthBits) const;

    template <bool Read>
    Tx_Result narrow(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    template <bool Read>
    Tx_Result splitAtBlocks(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    // Every read that the short path in read() does not take.
    Tx_Result anyRead(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    Tx_Result singleBeatRead(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    Tx_Result multiBeatRead(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    Tx_Result singleBeatWrite(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    Tx_Result multiBeatWrite(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address);
    Tx_Result deviceReadWithGrant(const TransactionAttributes& attributes, TransactionRecord& record,
                                  uint64_t address);
    void noteDeviceGrant(TransactionRecord& record, bool read);

    uint64_t base_;
    MemoryPageOwner& owner_;
    unsigned granule_ = 12;
    Block inline_;
    std::unique_ptr<Block[]> blocks_;
    std::unique_ptr<uint8_t[]> unwritten_;
    PageEndPoint* readEndPoint_ = nullptr;
    PageEndPoint* writeEndPoint_ = nullptr;
    // Last, so that they go first: their channels are revoked while the blocks still exist.
    MemoryPageHandler<AccessRead> readHandler_;
    MemoryPageHandler<AccessWrite> writeHandler_;
};

template <class Map>
unsigned MemoryPage::granuleNeededBy(const Map& map) const
{
    auto run = runAt(map, base_);
    auto next = std::next(run);
    if (next == map.end() || next->first > (base_ | 0xFFF))
        return 12;
    unsigned needed = 12;
    for (; run != map.end() && run->first <= (base_ | 0xFFF); ++run)
        needed = std::min<unsigned>(needed, unsigned(__builtin_ctzll(run->first | 0x1000)));
    return needed;
}

} // namespace pv

/*
 * Models one 4 KiB page of memory as a single inline block or, once modes or storage differ inside
 * the page, as an array of equal smaller blocks. A block holds a read pointer, a write pointer and
 * attribute bits for its access modes and for the grants handed out. Accesses either copy beats
 * through the pointers or receive them in a record for direct use. The grant bits remember which
 * blocks were exposed, so that channels are revoked before the pointers they rely on change.
 * Writable memory comes from the owner on demand; a block without readable memory shows the fill
 * page.
 */
#include "bus/MemoryPage.h"

#include <algorithm>
#include <cstring>

namespace pv {

namespace {

uintptr_t address(const uint8_t* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

uint16_t modeBits(unsigned mode, unsigned shift)
{
    return uint16_t((mode & 0xF) << shift);
}

void setMode(MemoryPage::Block& block, unsigned mode, unsigned shift)
{
    // Replaces just the four bits at shift, because both modes and the grant flags share the word:
    // mode 3 at shift 4 turns 0x12F5 into 0x1235.
    block.attributes = uint16_t((block.attributes & ~modeBits(0xF, shift)) | modeBits(mode, shift));
}

// The offset a beat really uses, by width and access form.
uint64_t placedOffset(uint64_t offset, unsigned bytes, bool write, bool multiBeat)
{
    if (write && multiBeat)
        return offset;
    // Writes align to at most 4 bytes, reads to their full width: an 8-byte read at 0x10C moves
    // down to 0x108, while a single 8-byte write stays at 0x10C.
    const unsigned alignment = write ? std::min(bytes, 4u) : bytes;
    return offset & ~uint64_t(alignment - 1);
}

} // namespace

// The page starts with its own handlers as end points. Only their addresses are taken here, so it
// does not matter whether they are constructed yet.
MemoryPage::MemoryPage(uint64_t base, MemoryPageOwner& owner)
    : base_(base), owner_(owner), readEndPoint_(&readHandler_), writeEndPoint_(&writeHandler_), readHandler_(this),
      writeHandler_(this)
{
}

MemoryPage::~MemoryPage() = default;

// Either end point may be null; revokeChannels() then just clears the grant bits.
void MemoryPage::attachEndPoints(PageEndPoint* read, PageEndPoint* write)
{
    readEndPoint_ = read;
    writeEndPoint_ = write;
}

range MemoryPage::blockRange(size_t index) const
{
    // With granule 10, block 2 covers base + 0x800 to base + 0xBFF.
    const uint64_t low = base_ + (uint64_t(index) << granule_);
    return range{low, low + blockBytes() - 1};
}

void MemoryPage::refineGranule(unsigned newGranule)
{
    // Blocks only ever get finer here; a map that needs less detail leaves the page as it is.
    if (newGranule >= granule_)
        return;
    const size_t oldCount = blockCount();
    // Going from granule 12 to 10 cuts each old block into 4 parts of 1 KiB.
    const size_t split = size_t(1) << (granule_ - newGranule);
    std::unique_ptr<Block[]> refined(new Block[size_t(1) << (12 - newGranule)]);
    for (size_t i = 0; i < oldCount; ++i) {
        const Block& old = block(i);
        for (size_t j = 0; j < split; ++j) {
            Block& part = refined[i * split + j];
            // Each part points at its own offset in the old memory, so no data moves. A null
            // pointer stays null, and the part remains without memory.
            const uint64_t step = uint64_t(j) << newGranule;
            part.readData = old.readData ? old.readData + step : nullptr;
            part.writeData = old.writeData ? old.writeData + step : nullptr;
            // Grant bits are inherited too, so a later change to any part still revokes channels
            // granted over the whole old block.
            part.attributes = old.attributes;
        }
    }
    // Replaced only after the copy, since block() reads the old blocks until then.
    blocks_ = std::move(refined);
    granule_ = newGranule;
}

template <class Map, class Apply>
void MemoryPage::applyPerBlock(const Map& map, Apply apply)
{
    // Refining first leaves each block inside a single run of the map, so the run at its low
    // address decides for the whole block.
    refineGranule(granuleNeededBy(map));
    for (size_t i = 0; i < blockCount(); ++i)
        apply(i, runAt(map, blockRange(i).low)->second);
}

void MemoryPage::applyRegionKindLow(const AccessIntervalMap& readMap)
{
    // A page still in one block with a uniform map needs no array. Once split, even a uniform map
    // is applied block by block.
    if (!blocks_ && granuleNeededBy(readMap) == 12) {
        setMode(inline_, runAt(readMap, base_)->second, kReadModeShift);
        return;
    }
    applyPerBlock(readMap, [this](size_t i, accessMode mode) { setMode(block(i), mode, kReadModeShift); });
}

void MemoryPage::applyRegionKindHigh(const AccessIntervalMap& writeMap)
{
    if (!blocks_ && granuleNeededBy(writeMap) == 12) {
        setMode(inline_, runAt(writeMap, base_)->second, kWriteModeShift);
        return;
    }
    applyPerBlock(writeMap, [this](size_t i, accessMode mode) { setMode(block(i), mode, kWriteModeShift); });
}

void MemoryPage::applyStorageMap(const StorageIntervalMap& storage, bool shareFill, MemoryPage& fillPage)
{
    // Pointers change only after the channels holding the old ones were told.
    auto provide = [this](size_t index, const StorageRecord& record) {
        Block& b = block(index);
        const range blockSpan = blockRange(index);
        revokeReadChannels(blockSpan);
        revokeWriteChannels(blockSpan);
        // The delta is the distance from bus address to host address: bus address 0x80000000 with
        // delta 0x7F0000000000 gives host address 0x7F0080000000.
        auto* host = reinterpret_cast<uint8_t*>(blockSpan.low + record.delta);
        if (record.kind == StorageRecord::READ || record.kind == StorageRecord::READ_WRITE) {
            b.readData = host;
            // Provided read memory is no longer the fill page's: a first write must not copy it away.
            b.attributes &= uint16_t(~kSharesFill);
        }
        // A one-way record sets its own pointer and leaves the other as it was.
        if (record.kind == StorageRecord::WRITE || record.kind == StorageRecord::READ_WRITE)
            b.writeData = host;
    };

    if (!blocks_ && granuleNeededBy(storage) == 12) {
        const StorageRecord& record = runAt(storage, base_)->second;
        // A whole page without provided storage goes back to showing the fill page.
        if (record.kind == StorageRecord::NONE) {
            shareFillMemory(fillPage);
            return;
        }
        provide(0, record);
        // Needed for a write-only record, for which provide() leaves the flag set.
        inline_.attributes &= uint16_t(~kSharesFill);
        return;
    }
    // Has to precede the split below: refineGranule() copies the flag and the offset pointer into
    // every part, so parts that get no storage show their own stretch of the fill page.
    if (!blocks_ && shareFill) {
        inline_.attributes |= kSharesFill;
        inline_.readData = fillPage.block(0).readData;
    }
    applyPerBlock(storage, [&provide](size_t i, const StorageRecord& record) {
        if (record.kind != StorageRecord::NONE)
            provide(i, record);
    });
}

void MemoryPage::shareFillMemory(MemoryPage& fillPage)
{
    // Block 0 stands for the whole page here, so the page must still be unsplit, as
    // applyStorageMap() makes sure.
    Block& first = block(0);
    const range whole{base_, base_ | 0xFFF};
    revokeReadChannels(whole);
    revokeWriteChannels(whole);
    first.attributes |= kSharesFill;
    first.readData = fillPage.block(0).readData;
    // The next write copies the fill page again instead of reaching old memory.
    first.writeData = nullptr;
}

void MemoryPage::allocateBlock(uint64_t pageOffset)
{
    const size_t index = size_t((pageOffset & 0xFFF) >> granule_);
    Block& b = block(index);
    uint8_t* memory;
    if ((b.attributes & kSharesFill) != 0) {
        // Readers may hold pointers into the fill page, so they are revoked before this block
        // moves to its own copy.
        const range blockSpan = blockRange(index);
        revokeReadChannels(blockSpan);
        revokeWriteChannels(blockSpan);
        // Memory is allocated block by block, so neighbouring blocks need not be adjacent in host
        // memory; window() tests for that.
        memory = owner_.allocatePageMemory();
        std::memcpy(memory, b.readData, blockBytes());
        b.readData = memory;
        b.attributes &= uint16_t(~kSharesFill);
    } else {
        memory = owner_.allocatePageMemory();
        std::memset(memory, 0, blockBytes());
    }
    // Only missing pointers are filled in. A block with provided read memory and no write memory
    // keeps reading the former while its writes go to the new block.
    if (b.readData == nullptr)
        b.readData = memory;
    if (b.writeData == nullptr)
        b.writeData = memory;
}

void MemoryPage::ensureAllocated(uint64_t pageOffset)
{
    const size_t index = size_t((pageOffset & 0xFFF) >> granule_);
    // The write pointer decides, because a block can be readable, for instance through the fill
    // page, and still have nowhere to write.
    if (block(index).writeData == nullptr)
        allocateBlock(pageOffset);
    // A watching read grant hears of every write, not only the first.
    if ((block(index).attributes & kReadWatchesWrites) != 0)
        revokeReadChannels(blockRange(index));
}

uint8_t* MemoryPage::prepareBlock(uint64_t pageOffset)
{
    // Comes first because allocation can replace the block's pointers.
    ensureAllocated(pageOffset);
    Block& b = blockAt(pageOffset);
    // The pointer leaves this class, so the block counts as granted and a later change of storage
    // will revoke it.
    b.attributes |= kWriteGranted;
    // Only the offset within the block is added: with granule 10, page offset 0x9A4 is 0x1A4 bytes
    // into block 2.
    return b.writeData + (pageOffset & (blockBytes() - 1));
}

const uint8_t* MemoryPage::readStorage(uint64_t pageOffset, uint64_t* limit)
{
    const size_t index = size_t((pageOffset & 0xFFF) >> granule_);
    block(index).attributes |= kReadGranted;
    // The limit is an exclusive bus address: for an unsplit page at 0x5000 it is 0x6000.
    if (limit != nullptr)
        *limit = blockRange(index).high + 1;
    return dataPointer(pageOffset);
}

uint8_t* MemoryPage::writeStorage(uint64_t pageOffset, uint64_t* limit)
{
    uint8_t* host = prepareBlock(pageOffset);
    if (limit != nullptr)
        *limit = blockRange(size_t((pageOffset & 0xFFF) >> granule_)).high + 1;
    return host;
}

const uint8_t* MemoryPage::dataPointer(uint64_t pageOffset) const
{
    // A block's own memory is indexed from the block's start, but the fill page by the full page
    // offset, as its block 0 pointer is taken to span the whole page.
    const Block& b = block(size_t((pageOffset & 0xFFF) >> granule_));
    if (b.readData == nullptr)
        return owner_.fillPage().block(0).readData + (pageOffset & 0xFFF);
    return b.readData + (pageOffset & (blockBytes() - 1));
}

// Finds the widest span around the accessed block that one host pointer can serve, and whether the
// other direction can be served over the same span.
std::pair<range, bool> MemoryPage::window(uint64_t pageOffset, bool read) const
{
    const unsigned shift = read ? kReadModeShift : kWriteModeShift;
    const unsigned otherShift = read ? kWriteModeShift : kReadModeShift;
    auto mode = [](const Block& b, unsigned s) { return (b.attributes >> s) & 0xF; };
    auto own = [read](const Block& b) { return address(read ? b.readData : b.writeData); };
    auto other = [read](const Block& b) { return address(read ? b.writeData : b.readData); };
    if (!blocks_)
        return {range{base_, base_ | 0xFFF}, mode(inline_, otherShift) == ACCESSMODE_MEMORY};

    const uint64_t len = blockBytes();
    // Null pointers never continue a run: 0 + len is not 0.
    auto continues = [len](uintptr_t lower, uintptr_t upper) { return lower != 0 && lower + len == upper; };
    const size_t index = size_t((pageOffset & 0xFFF) >> granule_);
    // Judges the neighbours only. The accessed block's own modes are left to grantRead() and
    // grantWrite(), which test them.
    bool otherShares = true;
    // The span grows downwards, then upwards, while mode and memory carry on. With 1 KiB blocks
    // and an access in block 1, if blocks 0 to 2 qualify and block 3 does not, it is base to base
    // + 0xBFF. A neighbour failing just in the other direction clears otherShares without ending
    // the span.
    size_t first = index;
    while (first > 0) {
        const Block& lower = block(first - 1);
        const Block& upper = block(first);
        if (mode(lower, shift) != ACCESSMODE_MEMORY || !continues(own(lower), own(upper)))
            break;
        if (mode(lower, otherShift) != ACCESSMODE_MEMORY || !continues(other(lower), other(upper)))
            otherShares = false;
        --first;
    }
    size_t last = index;
    while (last + 1 < blockCount()) {
        const Block& lower = block(last);
        const Block& upper = block(last + 1);
        if (mode(upper, shift) != ACCESSMODE_MEMORY || !continues(own(lower), own(upper)))
            break;
        if (mode(upper, otherShift) != ACCESSMODE_MEMORY || !continues(other(lower), other(upper)))
            otherShares = false;
        ++last;
    }
    return {range{blockRange(first).low, blockRange(last).high}, otherShares};
}

std::pair<range, bool> MemoryPage::readWindow(uint64_t pageOffset) const
{
    return window(pageOffset, true);
}

std::pair<range, bool> MemoryPage::writeWindow(uint64_t pageOffset) const
{
    return window(pageOffset, false);
}

void MemoryPage::setBlockBits(const range& window, uint16_t bits)
{
    const range inPage = intersectRanges(window, range{base_, base_ | 0xFFF});
    if (inPage.empty())
        return;
    // A block touched in part is marked whole: with granule 10, base + 0x600 to base + 0x9FF marks
    // blocks 1 and 2.
    const size_t last = size_t((inPage.high & 0xFFF) >> granule_);
    for (size_t i = size_t((inPage.low & 0xFFF) >> granule_); i <= last; ++i)
        block(i).attributes |= bits;
}

void MemoryPage::grantRead(TransactionRecord& record, uint64_t pageOffset)
{
    const Block& accessed = blockAt(pageOffset);
    // Direct pointers would bypass checkUnwritten() and markWritten(), so nothing is granted while
    // the owner tracks unwritten bytes.
    if (accessed.readMode() != ACCESSMODE_MEMORY || owner_.pageTracksUnwritten())
        return;
    if (record.wantDirectAccess)
        record.directProvider = reinterpret_cast<RevokeTransaction*>(this);
    const auto [win, alsoWritable] = readWindow(pageOffset);
    // The pointer handed out belongs to the window's low end, not to the accessed address, so it
    // comes from the window's first block.
    const Block& first = blockAt(win.low);
    const uint64_t inBlock = win.low & (blockBytes() - 1);
    record.directWindow = win;
    record.directReadPointer = first.readData ? first.readData + inBlock : nullptr;
    // A block still without read memory has a null pointer here, and its reads are not served
    // directly.
    record.readServedDirectly = !win.empty() && record.directReadPointer != nullptr;
    setBlockBits(win, kReadGranted);
    // Must run before the test below: it sets kReadWatchesWrites, which keeps a watched read from
    // also receiving a write pointer.
    if (record.watchWrites)
        watchWrites(win);
    if (alsoWritable && (accessed.attributes & kReadWatchesWrites) == 0 && accessed.writeMode() == ACCESSMODE_MEMORY &&
        accessed.writeData != nullptr) {
        record.directWritePointer = first.writeData ? first.writeData + inBlock : nullptr;
        record.writeServedDirectly = !win.empty() && record.directWritePointer != nullptr;
        setBlockBits(win, kWriteGranted);
    }
}

void MemoryPage::grantWrite(TransactionRecord& record, uint64_t pageOffset)
{
    if (blockAt(pageOffset).writeMode() != ACCESSMODE_MEMORY || owner_.pageTracksUnwritten())
        return;
    if (record.wantDirectAccess)
        record.directProvider = reinterpret_cast<RevokeTransaction*>(this);
    // Allocates before the window is measured, since allocation can change the pointers that
    // decide how far it reaches.
    prepareBlock(pageOffset);
    const Block& accessed = blockAt(pageOffset);
    const auto [win, alsoReadable] = writeWindow(pageOffset);
    const Block& first = blockAt(win.low);
    const uint64_t inBlock = win.low & (blockBytes() - 1);
    record.directWindow = win;
    record.directWritePointer = first.writeData ? first.writeData + inBlock : nullptr;
    record.writeServedDirectly = !win.empty() && record.directWritePointer != nullptr;
    setBlockBits(win, kWriteGranted);
    // The two pointers may lead to different memory, so each direction takes its own.
    if (alsoReadable && accessed.readMode() == ACCESSMODE_MEMORY && accessed.readData != nullptr) {
        record.directReadPointer = first.readData ? first.readData + inBlock : nullptr;
        record.readServedDirectly = !win.empty() && record.directReadPointer != nullptr;
        setBlockBits(win, kReadGranted);
    }
}

void MemoryPage::watchWrites(const range& window)
{
    const range inPage = intersectRanges(window, range{base_, base_ | 0xFFF});
    if (inPage.empty())
        return;
    const size_t last = size_t((inPage.high & 0xFFF) >> granule_);
    for (size_t i = size_t((inPage.low & 0xFFF) >> granule_); i <= last; ++i) {
        // A holder of a direct write pointer would never pass through ensureAllocated(), where the
        // watch is noticed, so existing write grants are withdrawn first.
        if ((block(i).attributes & kWriteGranted) != 0)
            revokeWriteChannels(intersectRanges(blockRange(i), inPage));
    }
    setBlockBits(inPage, kReadWatchesWrites);
}

void MemoryPage::markDeviceReadGrant(const range& window)
{
    const range inPage = intersectRanges(window, range{base_, base_ | 0xFFF});
    if (inPage.empty())
        return;
    // Splits the page just finely enough for both ends of the window; the 0x1000 bit caps the
    // result at 12. For base + 0x400 to base + 0x7FF the ends give 10 and 11, so the granule
    // becomes 10.
    if (!blocks_ && inPage != range{base_, base_ | 0xFFF})
        refineGranule(std::min(unsigned(__builtin_ctzll(inPage.low | 0x1000)),
                               unsigned(__builtin_ctzll((inPage.high + 1) | 0x1000))));
    setBlockBits(inPage, kReadGranted);
}

void MemoryPage::markDeviceWriteGrant(const range& window)
{
    const range inPage = intersectRanges(window, range{base_, base_ | 0xFFF});
    if (inPage.empty())
        return;
    // Splits as for a read grant: base + 0x800 to base + 0xFFF gives 11 and 12, hence two 2 KiB
    // blocks.
    if (!blocks_ && inPage != range{base_, base_ | 0xFFF})
        refineGranule(std::min(unsigned(__builtin_ctzll(inPage.low | 0x1000)),
                               unsigned(__builtin_ctzll((inPage.high + 1) | 0x1000))));
    setBlockBits(inPage, kWriteGranted);
}

void MemoryPage::revokeChannels(const range& slaveRange, uint16_t grantBit, PageEndPoint* endPoint)
{
    // Withdrawing a read grant also ends its watch of writes.
    const uint16_t cleared = grantBit == kReadGranted ? uint16_t(kReadGranted | kReadWatchesWrites) : grantBit;
    // An unsplit page has one set of grant bits, so any revocation withdraws the whole page,
    // however small the range.
    if (!blocks_) {
        if ((inline_.attributes & grantBit) == 0)
            return;
        // Cleared before the end point is called, so a revocation that comes back here finds
        // nothing left to do.
        inline_.attributes &= uint16_t(~cleared);
        if (endPoint != nullptr)
            endPoint->revokeChannelsInRange(range{base_, base_ | 0xFFF});
        return;
    }
    const range inPage = intersectRanges(slaveRange, range{base_, base_ | 0xFFF});
    if (inPage.empty())
        return;
    const size_t last = size_t((inPage.high & 0xFFF) >> granule_);
    for (size_t i = size_t((inPage.low & 0xFFF) >> granule_); i <= last; ++i) {
        Block& b = block(i);
        if ((b.attributes & grantBit) == 0)
            continue;
        b.attributes &= uint16_t(~cleared);
        if (endPoint != nullptr)
            endPoint->revokeChannelsInRange(intersectRanges(blockRange(i), inPage));
    }
}

void MemoryPage::revokeReadChannels(const range& slaveRange)
{
    revokeChannels(slaveRange, kReadGranted, readEndPoint_);
}

void MemoryPage::revokeWriteChannels(const range& slaveRange)
{
    revokeChannels(slaveRange, kWriteGranted, writeEndPoint_);
}

void MemoryPage::revokeChannels(const range& slaveRange)
{
    revokeReadChannels(slaveRange);
    revokeWriteChannels(slaveRange);
}

bool MemoryPage::readBeat(uint64_t pageOffset, int32_t width, bool multiBeat, uint8_t* out) const
{
    // Other widths move no data and still report success.
    if (width < 0 || width > 4)
        return true;
    // The width is a power of two: 3 means 8 bytes.
    const unsigned bytes = 1u << width;
    const uint64_t start = placedOffset(pageOffset & 0xFFF, bytes, false, multiBeat);
    if (start + bytes > kPageSize)
        return false;
    // Run by run of blocks, so that no block's memory is read past its end.
    for (uint64_t offset = start; offset < start + bytes;) {
        // With 4-byte blocks, an 8-byte read at 0x20 copies 4 bytes up to 0x24 and then 4 more
        // from the next block.
        const uint64_t blockEnd = (offset | (blockBytes() - 1)) + 1;
        const uint64_t chunk = std::min(blockEnd, start + bytes) - offset;
        std::memcpy(out + (offset - start), dataPointer(offset), chunk);
        offset += chunk;
    }
    return true;
}

bool MemoryPage::writeBeat(uint64_t pageOffset, int32_t width, bool multiBeat, const uint8_t* in)
{
    if (width < 0 || width > 4)
        return true;
    const unsigned bytes = 1u << width;
    const uint64_t start = placedOffset(pageOffset & 0xFFF, bytes, true, multiBeat);
    // Reachable because wide writes align to 4 bytes only: 8 bytes at 0xFFC would end at 0x1004.
    if (start + bytes > kPageSize)
        return false;
    for (uint64_t offset = start; offset < start + bytes;) {
        const uint64_t blockEnd = (offset | (blockBytes() - 1)) + 1;
        const uint64_t chunk = std::min(blockEnd, start + bytes) - offset;
        // Done for each block the beat enters, and before its pointer is read, as allocation may
        // replace it. This also ends read grants that watch for writes.
        ensureAllocated(offset);
        std::memcpy(blockAt(offset).writeData + (offset & (blockBytes() - 1)), in + (offset - start), chunk);
        offset += chunk;
    }
    return true;
}

void MemoryPage::executeAtomic(far_atomic::AtomicRequest& request, uint64_t pageOffset)
{
    const uint64_t leftInBlock = blockBytes() - (pageOffset & (blockBytes() - 1));
    // The operation must fit in one block, since the next block's memory may lie elsewhere. At
    // offset 0xFF8 of an unsplit page 8 bytes are left, so a 16-byte request is refused before
    // anything is allocated.
    if (request.size > far_atomic::maxAtomicSize || request.size > leftInBlock) {
        far_atomic::setStatus(request, 2);
        return;
    }
    far_atomic::executeOnMemory(request, prepareBlock(pageOffset), leftInBlock);
}

std::pair<uint32_t, unsigned> MemoryPage::unwrittenBits(uint64_t a, unsigned widthBits) const
{
    // One bit stands for each byte of the page, set while unwritten, so 512 bytes cover 4 KiB. The
    // result is the access's bits moved down to bit 0, with their old position: 16 bits at 0x13
    // use bits 2 and 3 of entry 2. Callers must have created the map.
    const uint8_t byte = unwritten_[(a >> 3) & 0x1FF];
    switch (widthBits) {
    case 8: return {(byte >> (a & 7)) & 1u, unsigned(a & 7)};
    case 16: return {(byte >> (a & 6)) & 3u, unsigned(a & 6)};
    case 32: return {(byte >> (a & 4)) & 0xFu, unsigned(a & 4)};
    case 64: return {byte, 0};
    case 128: {
        // Rounding down to 16 bytes makes the index even and at most 510, so the entry after it
        // exists.
        const size_t at = (a & 0xFF0) >> 3;
        return {uint32_t(unwritten_[at]) | uint32_t(unwritten_[at + 1]) << 8, 0};
    }
    default: return {0, 0};
    }
}

uint32_t MemoryPage::checkUnwritten(uint64_t slaveOffset, unsigned widthBits)
{
    // The map is made on first use with every bit set, meaning nothing is written yet.
    if (!unwritten_) {
        unwritten_.reset(new uint8_t[512]);
        std::memset(unwritten_.get(), 0xFF, 512);
    }
    const uint32_t mask = unwrittenBits(slaveOffset, widthBits).first;
    if (mask != 0)
        owner_.warnUninitialisedRead(slaveOffset, widthBits, mask);
    return mask;
}

void MemoryPage::markWritten(uint64_t slaveOffset, unsigned widthBits)
{
    if (!unwritten_) {
        unwritten_.reset(new uint8_t[512]);
        std::memset(unwritten_.get(), 0xFF, 512);
    }
    const auto [mask, position] = unwrittenBits(slaveOffset, widthBits);
    // Stops when the bytes are already marked, and also for unsupported widths, whose mask is 0,
    // so none of those reaches the shift below.
    if (mask == 0)
        return;
    if (widthBits == 128) {
        const size_t at = (slaveOffset & 0xFF0) >> 3;
        unwritten_[at] = 0;
        unwritten_[at + 1] = 0;
        return;
    }
    // One bit per byte written: 16 bits at 0x13 give 3, shifted by 2, which clears 0x0C in entry
    // 2.
    const uint32_t all = widthBits == 64 ? 0xFFu : (1u << (widthBits / 8)) - 1;
    unwritten_[(slaveOffset >> 3) & 0x1FF] &= uint8_t(~(all << position));
}

} // namespace pv

/*
 * Serves the reads and writes that reach a 4 KiB page, from the end-point handler through to the
 * bytes or the device. read and write first reshape the request: beats too wide for the owner are
 * narrowed and accesses that cross a block are split, and both helpers re-enter read or write with
 * an altered record that they put back afterwards. What remains lies in one block, is checked
 * against the operation mask, may receive direct pointers, and goes to a single-beat or multi-beat
 * routine that acts on the block's mode. The TransactionRecord is the state they share: beatsDone
 * is the progress, and the direct-access members carry the grant back to the requester.
 */
#include "bus/MemoryPage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pv {

namespace {

// Scratch response arrays up to this many bytes live on the stack.
constexpr size_t kStackScratch = 64;

// A zeroed byte buffer for per-beat statuses. The zeroing matters: narrow and splitAtBlocks take a
// maximum over its entries, and an entry that the inner access did not write must not raise the
// result.
class Scratch {
public:
    explicit Scratch(size_t bytes)
    {
        // 64 bytes still fit the stack array; 65 go to the heap.
        if (bytes > kStackScratch)
            heap_.assign(bytes, 0);
        else
            std::memset(stack_, 0, sizeof stack_);
    }
    // An empty vector means that the stack array is in use. The pointer is good only while the
    // Scratch lives, so a record that borrows it must get its own pointer back first.
    uint8_t* get() { return heap_.empty() ? stack_ : heap_.data(); }

private:
    uint8_t stack_[kStackScratch];
    std::vector<uint8_t> heap_;
};

// The cast relies on the kind tag, so the tag is tested first. The result is null for a missing
// payload, another kind, or an atomic payload without data.
far_atomic::AtomicRequest* atomicOf(const TransactionRecord& record)
{
    if (record.payload == nullptr || record.payload->kind != UserPayloadBase::kAtomic ||
        record.payload->data == nullptr)
        return nullptr;
    return static_cast<far_atomic::AtomicRequest*>(record.payload->data);
}

// Unlike atomicOf, this is also true for a payload tagged atomic whose data is null, so such a
// request is still routed as an atomic one.
bool hasAtomicPayload(const TransactionRecord& record)
{
    return record.payload != nullptr && record.payload->kind == UserPayloadBase::kAtomic;
}

// An atomic operation on a region that neither stores nor aborts: nothing happened, the prior value reads 0.
void completeIgnored(far_atomic::AtomicRequest& request)
{
    request.serviced = true;
    // Only the five listed sizes clear the prior value, so an odd size in the request cannot drive
    // the memset. The value is marked valid either way.
    if (request.returnsPriorValue) {
        if (request.size == 1 || request.size == 2 || request.size == 4 || request.size == 8 || request.size == 16)
            std::memset(request.priorValue, 0, request.size);
        request.priorValueValid = true;
    }
    // Status 1 sets this outcome apart from the 2 that an aborting region reports.
    request.status = 1;
}

// The width is the log2 of the beat's bytes: 4 clears 16 bytes, 3 clears 8, and the remaining
// codes go through the 32-bit setter.
void storeZero(const ReadTransaction& access, int32_t width)
{
    if (width == 4)
        access.setData128(0, 0);
    else if (width == 3)
        access.setData64(0);
    else
        access.setData32(0);
}

// Coherency maintenance and barriers go to the device even in memory regions.
bool isMaintenance(uint32_t operation)
{
    // A listed code makes read() leave its short path and makes singleBeatRead call the device for
    // a memory block.
    switch (operation) {
    case 6: case 7: case 8: case 9: case 10: case 17: case 19: case 20: return true;
    default: return false;
    }
}

// Records a beat's status; beats of a size code without data leave the data pointer alone.
bool countBeat(TransactionRecord& record, uint8_t status)
{
    if (record.width >= 0 && record.width <= 4)
        return record.recordBeatResult(status);
    // A finished record is left untouched, so no status lands beyond the last response. The result
    // says whether beats remain, which multiBeatWrite uses as its loop condition.
    if (record.beatsDone >= record.beats)
        return false;
    if (record.responses != nullptr)
        record.responses[record.beatsDone] = status;
    ++record.beatsDone;
    return record.beatsDone < record.beats;
}

// Hands a device region's beats to the device one by one, or the whole request once when it has no beats;
// the answer is OK unless a beat failed, then the last failure.
template <class Beat, class Device>
Tx_Result runDeviceBeats(TransactionRecord& record, const TransactionAttributes& attributes, uint64_t address,
                         Device device)
{
    if (record.beats == 0)
        return device(Beat(address, &record, &attributes));
    // A failed beat does not stop the loop; the later beats still reach the device.
    Tx_Result answer(Tx_Result::OK);
    const uint64_t size = record.beatSize();
    while (record.beatsDone < record.beats) {
        // The address comes from beatsDone, so a partly done request resumes where it stood: from
        // 0x100 with 4-byte beats and 2 done, the next beat goes to 0x108. The loop ends only
        // because countBeat advances beatsDone.
        const Tx_Result status = device(Beat(address + uint64_t(record.beatsDone) * size, &record, &attributes));
        if (!status.isOK())
            answer = status;
        countBeat(record, uint8_t(status.status()));
    }
    return answer;
}

// Ending exactly at the page end is allowed: offset 0xFFC with 4 bytes gives 4096 and fits, with 8
// bytes it gives 4100 and does not.
bool passesPageEnd(uint64_t pageOffset, uint64_t bytes)
{
    return pageOffset + bytes > MemoryPage::kPageSize;
}

// The window over which a device's pointer may be used. An empty window counts as not given, so
// the other one stands alone; when both are given only their overlap holds, and that may be empty.
range grantWindowOf(const TransactionRecord& record)
{
    const range meta{record.metadataWindow.base, record.metadataWindow.top};
    if (meta.empty())
        return record.directWindow;
    if (record.directWindow.empty())
        return meta;
    return intersectRanges(record.directWindow, meta);
}

} // namespace

// The object is a function-local static, so the reference outlives the call; owners that do not
// override this share the one instance.
const slave_config_t& MemoryPageOwner::configuration() const
{
    static const slave_config_t defaults = slave_config_t();
    return defaults;
}

// Answers the same default record for each offset, whatever the address.
const StorageRecord& MemoryPageOwner::storageAt(uint64_t) const
{
    static const StorageRecord none;
    return none;
}

Tx_Result MemoryPageOwner::deviceRead(const ReadTransaction&, bool)
{
    return Tx_Result(Tx_Result::ABORT);
}

Tx_Result MemoryPageOwner::deviceWrite(const WriteTransaction&, bool)
{
    return Tx_Result(Tx_Result::ABORT);
}

void MemoryPageOwner::warnUnmonitoredExclusive(uint64_t, bool, uint32_t)
{
}

void MemoryPageOwner::noteAtomicAccess(uint64_t, const TransactionRecord&, const TransactionAttributes&,
                                       const uint8_t*)
{
}

template <class A>
void MemoryPageHandler<A>::handleAccess(Tx_Result& result, DownstreamRequest<A>* request)
{
    // The attributes belong to the channel, while the record and the address come with the single
    // request.
    const TransactionAttributes& attributes = request->channel->attributes;
    // The choice is made at compile time, so each instantiation holds only the call for its own
    // direction.
    if constexpr (std::is_same_v<A, AccessRead>)
        result = page_->read(attributes, *request->transaction, request->address);
    else
        result = page_->write(attributes, *request->transaction, request->address);
}

// The member is defined here and not in the header, so these two instantiations give other
// translation units something to link to.
template class MemoryPageHandler<AccessRead>;
template class MemoryPageHandler<AccessWrite>;

// Serves beats wider than the owner takes as several narrower ones. Callers make sure that the
// width is above the widest allowed, at most 4, and that responses is not null. The re-entered
// call sees the allowed width, so it does not come back here.
template <bool Read>
Tx_Result MemoryPage::narrow(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address)
{
    // A slave of unsupported width serves beats as one of 8 bytes does.
    const int32_t widestAnswer = owner_.pageMaxAccessWidth();
    const int32_t widest = widestAnswer < 0 ? 3 : widestAnswer;
    // The number of narrow beats per original beat. With width 4, a widest of 3 and 2 beats, k is
    // 2: the inner access has 4 beats of 8 bytes and needs 4 status bytes.
    const uint32_t k = uint32_t(1) << (record.width - widest);
    const uint32_t beats = record.beats;
    const int32_t width = record.width;
    uint8_t* responses = record.responses;
    Scratch scratch(size_t(beats) * k);
    record.width = widest;
    record.beats = beats * k;
    record.beatsDone = 0;
    record.responses = scratch.get();
    const Tx_Result status = Read ? read(attributes, record, address) : write(attributes, record, address);
    // Each original beat takes the highest status of its k parts. The floor of 1 is needed because
    // a single-beat memory access stores no response byte and leaves the scratch entry at 0.
    for (uint32_t i = 0; i < beats; ++i) {
        const uint8_t* part = scratch.get() + size_t(i) * k;
        responses[i] = std::max<uint8_t>(1, *std::max_element(part, part + k));
    }
    // The record gets its own shape back whatever the status, above all the responses pointer,
    // since the scratch array ends with this call.
    record.width = width;
    record.beats = beats;
    record.responses = responses;
    record.beatsDone = 0;
    return status;
}

// Cuts an access into chunks that each stay inside one block and sends each through read or write.
// A chunk no longer crosses a block, so the inner call does not split it again.
template <bool Read>
Tx_Result MemoryPage::splitAtBlocks(const TransactionAttributes& attributes, TransactionRecord& record,
                                    uint64_t address)
{
    const uint64_t size = record.beatSize();
    const uint64_t total = uint64_t(record.beats) * size;
    // The whole length is checked before the record is changed or a chunk is run, so an access
    // that leaves the page moves nothing.
    if (passesPageEnd(address & 0xFFF, total))
        return Tx_Result(Tx_Result::ABORT);

    const uint32_t beatsDone = record.beatsDone;
    uint8_t* data = record.data;
    const uint64_t metadataPosition = record.metadataPosition;
    const int32_t width = record.width;
    const uint32_t beats = record.beats;
    uint8_t* responses = record.responses;
    // One host pointer cannot stand for several blocks, so the wish for direct access is dropped,
    // together with pointers already in the record.
    record.wantDirectAccess = 0;
    record.directReadPointer = nullptr;
    record.directWritePointer = nullptr;
    record.directWindow = range();

    // Beats that do not fit whole blocks go byte by byte.
    const bool byteWise = (address & (size - 1)) != 0 || size > blockBytes();
    // Byte-wise beats outnumber the caller's response entries, so their statuses are gathered
    // here, one per byte, and folded back at the end.
    Scratch scratch(byteWise && responses != nullptr ? size_t(total) : 0);
    if (byteWise) {
        record.width = 0;
        if (responses != nullptr)
            record.responses = scratch.get();
    }
    // Asked again because the width may just have become 0.
    const uint64_t step = record.beatSize();
    Tx_Result status(Tx_Result::OK);
    uint64_t at = address;
    const uint64_t end = address + total;
    bool first = true;
    while (at < end) {
        // With 256-byte blocks, an access of 0x20 bytes at 0x1F0 has its first block end at 0x200:
        // one chunk of 0x10 bytes up to there, then one of 0x10 from 0x200.
        const uint64_t blockEnd = (at | (blockBytes() - 1)) + 1;
        const uint64_t chunk = std::min(blockEnd, end) - at;
        record.beats = uint32_t(chunk / step);
        // Progress the caller brought along counts for the first chunk only; the later ones start
        // at zero.
        record.beatsDone = first ? beatsDone : 0;
        first = false;
        status = Read ? read(attributes, record, at) : write(attributes, record, at);
        // The first chunk that is not OK ends the access. Chunks before it keep their effect, so a
        // failed write may have stored its leading bytes.
        if (status.status() != Tx_Result::OK)
            break;
        at += chunk;
        if (record.data != nullptr)
            record.data += chunk;
        record.metadataPosition += chunk;
        if (record.responses != nullptr)
            record.responses += record.beats;
    }
    // The chunks may have granted their blocks; the access as a whole gets nothing.
    record.directReadPointer = nullptr;
    record.directWritePointer = nullptr;
    record.directWindow = range();
    // The loop moved the data pointer, the metadata position and the responses along, so they
    // return to the start of the access.
    record.beatsDone = beatsDone;
    record.metadataPosition = metadataPosition;
    record.data = data;
    record.width = width;
    record.beats = beats;
    record.responses = responses;
    // Beat i takes the highest status of its own bytes: with 4-byte beats, beat 1 looks at entries
    // 4 to 7. Entries of chunks that were not reached are still 0 and come out as at least 1.
    if (byteWise && responses != nullptr) {
        for (uint32_t i = 0; i < beats; ++i) {
            const uint8_t* part = scratch.get() + size_t(i) * size;
            responses[i] = std::max<uint8_t>(1, *std::max_element(part, part + size));
        }
    }
    return status;
}

// One beat of an ordinary read that the page's one block serves from its own memory: the steps
// the general path takes for such an access, once every check it could fail has passed.
Tx_Result MemoryPage::read(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address)
{
    const MemoryPageOwner& owner = owner_;
    const slave_config_t* config = owner.stableConfig_;
    const int32_t width = record.width;
    // The short path needs its answers without a virtual call: a fixed configuration, one block
    // for the whole page (blocks_ is null) and a cached storage run that covers the address. The
    // cached range starts as 1 to 0, which no address meets, so lastRun_ is not dereferenced
    // before an owner fills it. The width is tested before it is used in shifts.
    if (config == nullptr || blocks_ || record.beats != 1 || width < 0 || width > 4 ||
        width > (owner.stableMaxAccessWidth_ < 0 ? 3 : owner.stableMaxAccessWidth_) || record.payload != nullptr ||
        record.watchWrites || (attributes.flags & (attr::kDebug | attr::kExclusive)) != 0 ||
        attributes.special() != 0 || inline_.readMode() != ACCESSMODE_MEMORY || inline_.readData == nullptr ||
        config->trackUnwrittenData || address < owner.lastRunLow_ || address > owner.lastRunHigh_ ||
        isMaintenance(record.operationCode()))
        return anyRead(attributes, record, address);

    const uint32_t operation = attributeClass(record, attributes);
    // The mask with 31 keeps the shift inside 32 bits. An operation whose bit is clear answers OK,
    // but no data moves and beatsDone stays as it was.
    if (((config->operationMask >> (operation & 31)) & 1) == 0)
        return Tx_Result(Tx_Result::OK);
    if (record.wantDirectAccess)
        record.directProvider = reinterpret_cast<RevokeTransaction*>(this);

    // The whole page is one window.
    const uint64_t inBlock = base_ & 0xFFF;
    // The window is in slave offsets with an inclusive end: base 0x3000 gives 0x3000 to 0x3FFF.
    record.directWindow = range{base_, base_ | 0xFFF};
    record.directReadPointer = inline_.readData + inBlock;
    // The write pointer goes out with a read only if writes also reach memory, no one watches
    // them, and the block has write memory. A block without it must first pass through the
    // allocation on a write.
    if (inline_.writeMode() == ACCESSMODE_MEMORY && (inline_.attributes & kReadWatchesWrites) == 0 &&
        inline_.writeData != nullptr) {
        record.directWritePointer = inline_.writeData + inBlock;
        record.writeServedDirectly = 1;
        // The bits remember that pointers into this block are in use, which is what revocation
        // goes by.
        inline_.attributes |= kReadGranted | kWriteGranted;
    } else {
        inline_.attributes |= kReadGranted;
    }
    // Valid here because the address was found inside the cached run above.
    const StorageRecord& run = *owner.lastRun_;
    record.directReadTime = run.readLatency;
    if (record.directWritePointer != nullptr)
        record.directWriteTime = run.writeLatency;

    // The offset is rounded down to the beat size: address 0x126 with width 2 reads from 0x124.
    const uint8_t* from = inline_.readData + (address & 0xFFF & ~((uint64_t(1) << width) - 1));
    if (uint8_t* to = record.data) {
        // Fixed sizes become plain moves.
        switch (width) {
        case 0: std::memcpy(to, from, 1); break;
        case 1: std::memcpy(to, from, 2); break;
        case 2: std::memcpy(to, from, 4); break;
        case 3: std::memcpy(to, from, 8); break;
        default: std::memcpy(to, from, 16); break;
        }
    }
    record.readServedDirectly = 1;
    // Latency is charged per byte: an 8-byte beat at a read latency of 5 adds 40.
    record.timeDownstream += (uint64_t(1) << width) * run.readLatency;
    record.beatsDone = 1;
    return Tx_Result(Tx_Result::OK);
}

// The order matters: narrowing and splitting come first, so that the block looked up further down
// speaks for the whole access.
Tx_Result MemoryPage::anyRead(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address)
{
    const slave_config_t& config = owner_.pageConfiguration();
    const int32_t widestAnswer = owner_.pageMaxAccessWidth();
    const int32_t widest = widestAnswer < 0 ? 3 : widestAnswer;
    // narrow writes a status for each beat, so a request without a response array keeps its own
    // width.
    if (widest < record.width && record.width <= 4 && record.responses != nullptr)
        return narrow<true>(attributes, record, address);

    const uint64_t offset = address & 0xFFF;
    const uint64_t size = record.beatSize();
    // Compares the blocks of the first and last byte. With 256-byte blocks, 2 beats of 4 bytes at
    // 0xFC end at 0x103 and are split; at 0xF8 they end at 0xFF and are not. Zero beats are
    // excluded because the subtraction would then name the byte before the access.
    if (granule_ < 12 && record.beats != 0 && size != 0 && record.width <= 4 &&
        ((offset + uint64_t(record.beats) * size - 1) >> granule_) != (offset >> granule_))
        return splitAtBlocks<true>(attributes, record, address);

    const uint32_t operation = attributeClass(record, attributes);
    if (((config.operationMask >> (operation & 31)) & 1) == 0)
        return Tx_Result(Tx_Result::OK);

    // An atomic payload goes on only if the device takes special accesses, or if memory performs
    // atomics and the attributes mark the access as atomic.
    if (hasAtomicPayload(record) && !config.deviceAcceptsSpecial &&
        !(config.memoryPerformsAtomics && attributes.special() == attr::kSpecialAtomic))
        return Tx_Result(Tx_Result::WONTPREFETCH);

    if (record.wantDirectAccess)
        record.directProvider = reinterpret_cast<RevokeTransaction*>(this);

    const Block& accessed = blockAt(offset);
    // With tracking on, no pointer is given out: accesses through one would bypass the check for
    // unwritten bytes.
    const bool granting = accessed.readMode() == ACCESSMODE_MEMORY && !config.trackUnwrittenData;
    if (granting) {
        grantRead(record, offset);
        const StorageRecord& run = owner_.pageStorageAt(address);
        record.directReadTime = run.readLatency;
        if (record.directWritePointer != nullptr)
            record.directWriteTime = run.writeLatency;
        // A request without beats only asks for the grant, which is now in the record. An atomic
        // payload still has work to do and carries on.
        if (record.beats == 0 && !hasAtomicPayload(record))
            return Tx_Result(Tx_Result::OK);
    } else if (record.beats == 0 && !hasAtomicPayload(record) && !config.performDatalessRequests) {
        return Tx_Result(Tx_Result::WONTPREFETCH);
    }

    // A single debug beat also takes the multi-beat routine, because only that one passes the
    // debug flag on to the device.
    if (record.beats > 1 || attributes.isDebug())
        return multiBeatRead(attributes, record, address);
    return singleBeatRead(attributes, record, address);
}

// Makes the page remember a pointer that the device handed out, so that it can be revoked later.
// Nothing is noted unless the request asked for direct access, the pointer for this direction is
// set and the window is not empty.
void MemoryPage::noteDeviceGrant(TransactionRecord& record, bool read)
{
    if (!record.wantDirectAccess)
        return;
    const range window = grantWindowOf(record);
    const bool pointer = read ? record.directReadPointer != nullptr : record.directWritePointer != nullptr;
    if (!pointer || window.empty())
        return;
    if (read)
        markDeviceReadGrant(window);
    else
        markDeviceWriteGrant(window);
}

Tx_Result MemoryPage::deviceReadWithGrant(const TransactionAttributes& attributes, TransactionRecord& record,
                                          uint64_t address)
{
    const Tx_Result status = owner_.deviceRead(ReadTransaction(address, &record, &attributes), false);
    if (record.responses != nullptr)
        record.responses[0] = uint8_t(status.status());
    noteDeviceGrant(record, true);
    // The mode is looked up after the device call and the grant, so a change that either made to
    // the block shows here.
    if (blockAt(address).readMode() == ACCESSMODE_MEMORY && !owner_.pageTracksUnwritten() && !attributes.isExclusive())
        record.readServedDirectly = 1;
    return status;
}

// Handles a read of at most one beat that is not a debug access. The block's mode decides first;
// special, exclusive and maintenance accesses are sorted out only for memory blocks.
Tx_Result MemoryPage::singleBeatRead(const TransactionAttributes& attributes, TransactionRecord& record,
                                     uint64_t address)
{
    const slave_config_t& config = owner_.pageConfiguration();
    const uint64_t offset = address & 0xFFF;
    const Block& accessed = blockAt(offset);
    const unsigned mode = accessed.readMode();
    const uint32_t special = attributes.special();
    far_atomic::AtomicRequest* atomic = special == attr::kSpecialAtomic ? atomicOf(record) : nullptr;

    if (mode == ACCESSMODE_DEVICE) {
        if (special != 0 && !config.deviceAcceptsSpecial)
            return Tx_Result(Tx_Result::WONTPREFETCH);
        return deviceReadWithGrant(attributes, record, address);
    }
    if (mode == ACCESSMODE_ABORT) {
        // An atomic request carries its outcome in its own status, and the access itself answers
        // WONTPREFETCH instead of ABORT.
        if (atomic != nullptr) {
            atomic->serviced = true;
            atomic->status = 2;
            return Tx_Result(Tx_Result::WONTPREFETCH);
        }
        if (record.responses != nullptr)
            record.responses[0] = Tx_Result::ABORT;
        return Tx_Result(Tx_Result::ABORT);
    }
    if (mode != ACCESSMODE_MEMORY) {
        // The remaining modes read as zero and complete normally.
        if (atomic != nullptr) {
            completeIgnored(*atomic);
            return Tx_Result(Tx_Result::WONTPREFETCH);
        }
        storeZero(ReadTransaction(address, &record, &attributes), record.width);
        record.beatsDone = record.beats;
        return Tx_Result(Tx_Result::OK);
    }

    // A special access on a memory block ends in WONTPREFETCH whether or not an operation ran. The
    // operation needs a block whose writes also go to memory, because it changes the bytes.
    if (special != 0) {
        if (atomic != nullptr && accessed.writeMode() == ACCESSMODE_MEMORY && config.memoryPerformsAtomics) {
            executeAtomic(*atomic, offset);
            atomic->serviced = true;
            // The block is looked up again since the operation may have given it memory. writeData
            // points at the block's start, so only the offset inside the block is added: with
            // 256-byte blocks, 0x234 becomes 0x34.
            if (uint8_t* memory = blockAt(offset).writeData)
                owner_.noteAtomicAccess(address, record, attributes, memory + (offset & (blockBytes() - 1)));
        }
        return Tx_Result(Tx_Result::WONTPREFETCH);
    }
    // Without a slave that handles exclusives the read fails after a warning, and no data is
    // returned.
    if (attributes.isExclusive()) {
        if (config.slaveHandlesExclusive)
            return deviceReadWithGrant(attributes, record, address);
        owner_.warnUnmonitoredExclusive(address, attributes.isNonSecure(), 1);
        return Tx_Result(Tx_Result::EXCLUSIVEABORT);
    }
    if (isMaintenance(record.operationCode()))
        return deviceReadWithGrant(attributes, record, address);

    const uint64_t size = record.beatSize();
    uint8_t value[16];
    // A width code outside 0 to 4 moves no data, yet the access still completes as OK below.
    if (record.width >= 0 && record.width <= 4) {
        const uint64_t placed = offset & ~(size - 1);
        if (passesPageEnd(placed, size))
            return Tx_Result(Tx_Result::ABORT);
        // This only reports; the read goes on whatever the mask says.
        if (config.trackUnwrittenData)
            checkUnwritten(address, unsigned(size * 8));
        readBeat(offset, record.width, false, value);
        if (record.data != nullptr)
            std::memcpy(record.data, value, size);
    }
    record.readServedDirectly = 1;
    record.timeDownstream += size * owner_.pageStorageAt(address).readLatency;
    record.beatsDone = record.beats;
    return Tx_Result(Tx_Result::OK);
}

// Handles bursts and debug reads. Progress is kept in beatsDone, so a loop picks up at the first
// beat not yet done.
Tx_Result MemoryPage::multiBeatRead(const TransactionAttributes& attributes, TransactionRecord& record,
                                    uint64_t address)
{
    const slave_config_t& config = owner_.pageConfiguration();
    const uint64_t offset = address & 0xFFF;
    const Block& accessed = blockAt(offset);
    const unsigned mode = accessed.readMode();
    const uint64_t size = record.beatSize();
    const bool debug = attributes.isDebug();
    far_atomic::AtomicRequest* atomic = attributes.special() == attr::kSpecialAtomic ? atomicOf(record) : nullptr;

    if (mode == ACCESSMODE_DEVICE) {
        const Tx_Result answer = runDeviceBeats<ReadTransaction>(
            record, attributes, address, [&](const ReadTransaction& beat) { return owner_.deviceRead(beat, debug); });
        // Only a request whose beats all succeeded may leave a grant; after a failure, pointers
        // and window are withdrawn from the record.
        if (answer.isOK()) {
            noteDeviceGrant(record, true);
        } else {
            record.directReadPointer = nullptr;
            record.readServedDirectly = 0;
            record.directWindow = range();
        }
        if (blockAt(offset).readMode() == ACCESSMODE_MEMORY && !config.trackUnwrittenData &&
            !attributes.isExclusive())
            record.readServedDirectly = 1;
        return answer;
    }
    if (mode == ACCESSMODE_ABORT) {
        if (atomic != nullptr) {
            atomic->serviced = true;
            atomic->status = 2;
            return Tx_Result(Tx_Result::WONTPREFETCH);
        }
        if (record.responses != nullptr)
            std::memset(record.responses, Tx_Result::ABORT, record.beats);
        if (record.data != nullptr && record.width <= 4)
            record.data -= uint64_t(record.beatsDone) * size;
        record.beatsDone = record.beats - record.beatsDone;
        return Tx_Result(Tx_Result::ABORT);
    }
    if (mode != ACCESSMODE_MEMORY) {
        if (atomic != nullptr) {
            completeIgnored(*atomic);
            return Tx_Result(Tx_Result::WONTPREFETCH);
        }
        while (record.beatsDone < record.beats) {
            // Beats of 8 and 16 bytes are cleared in place; other widths, and requests without a
            // data pointer, go through the 32-bit setter.
            if (record.data != nullptr && (record.width == 4 || record.width == 3))
                std::memset(record.data, 0, size);
            else
                ReadTransaction(address, &record, &attributes).setData32(0);
            countBeat(record, Tx_Result::OK);
        }
        return Tx_Result(Tx_Result::OK);
    }

    // The whole burst is tested before its first beat, so one that would leave the page is refused
    // without moving part of it.
    if (passesPageEnd(offset, uint64_t(record.beats) * size))
        return Tx_Result(Tx_Result::ABORT);
    if (!attributes.isExclusive())
        record.readServedDirectly = 1;
    while (record.beatsDone < record.beats) {
        const uint64_t at = address + uint64_t(record.beatsDone) * size;
        uint8_t value[16];
        if (config.trackUnwrittenData)
            checkUnwritten(at, unsigned(size * 8));
        // The bound of 16 is the size of the local buffer. countBeat then moves the record to the
        // next beat.
        if (readBeat(at & 0xFFF, record.width, true, value) && record.data != nullptr && size <= 16)
            std::memcpy(record.data, value, size);
        countBeat(record, Tx_Result::OK);
    }
    if (record.responses != nullptr)
        std::memset(record.responses, Tx_Result::OK, record.beats);
    // Charges the full burst at the latency of the run at its start address: 4 beats of 8 bytes at
    // latency 2 add 64.
    record.timeDownstream += uint64_t(record.beats) * size * owner_.pageStorageAt(address).readLatency;
    return Tx_Result(Tx_Result::OK);
}

// Takes the same steps in the same order as anyRead, without the atomic ones: narrow, split,
// operation mask, grant, then the routine for one beat or several.
Tx_Result MemoryPage::write(const TransactionAttributes& attributes, TransactionRecord& record, uint64_t address)
{
    const slave_config_t& config = owner_.pageConfiguration();
    const int32_t widestAnswer = owner_.pageMaxAccessWidth();
    const int32_t widest = widestAnswer < 0 ? 3 : widestAnswer;
    if (widest < record.width && record.width <= 4 && record.responses != nullptr)
        return narrow<false>(attributes, record, address);

    const uint64_t offset = address & 0xFFF;
    const uint64_t size = record.beatSize();
    if (granule_ < 12 && record.beats != 0 && size != 0 && record.width <= 4 &&
        ((offset + uint64_t(record.beats) * size - 1) >> granule_) != (offset >> granule_))
        return splitAtBlocks<false>(attributes, record, address);

    const uint32_t operation = attributeClass(record, attributes);
    if (((config.operationMask >> (operation & 31)) & 1) == 0)
        return Tx_Result(Tx_Result::OK);

    if (record.wantDirectAccess)
        record.directProvider = reinterpret_cast<RevokeTransaction*>(this);

    const bool granting = blockAt(offset).writeMode() == ACCESSMODE_MEMORY && !config.trackUnwrittenData;
    if (granting) {
        grantWrite(record, offset);
        const StorageRecord& run = owner_.pageStorageAt(address);
        record.directWriteTime = run.writeLatency;
        if (record.directReadPointer != nullptr)
            record.directReadTime = run.readLatency;
        if (record.beats == 0)
            return Tx_Result(Tx_Result::OK);
    } else if (record.beats == 0 && !config.performDatalessRequests) {
        return Tx_Result(Tx_Result::WONTPREFETCH);
    }

    if (record.beats > 1 || attributes.isDebug())
        return multiBeatWrite(attributes, record, address);
    return singleBeatWrite(attributes, record, address);
}

Tx_Result MemoryPage::singleBeatWrite(const TransactionAttributes& attributes, TransactionRecord& record,
                                      uint64_t address)
{
    const slave_config_t& config = owner_.pageConfiguration();
    const uint64_t offset = address & 0xFFF;
    const unsigned mode = blockAt(offset).writeMode();

    // Shared by device blocks and by exclusive writes that the slave handles itself. The mode is
    // read again after the call because the device may have changed the block.
    auto toDevice = [&] {
        const Tx_Result status = owner_.deviceWrite(WriteTransaction(address, &record, &attributes), false);
        if (record.responses != nullptr)
            record.responses[0] = uint8_t(status.status());
        noteDeviceGrant(record, false);
        if (blockAt(offset).writeMode() == ACCESSMODE_MEMORY && !config.trackUnwrittenData &&
            !attributes.isExclusive())
            record.writeServedDirectly = 1;
        return status;
    };

    if (mode == ACCESSMODE_DEVICE)
        return toDevice();
    if (mode == ACCESSMODE_ABORT) {
        if (record.responses != nullptr)
            record.responses[0] = Tx_Result::ABORT;
        return Tx_Result(Tx_Result::ABORT);
    }
    // The remaining modes drop the data but count the beat and answer OK.
    if (mode != ACCESSMODE_MEMORY) {
        record.beatsDone = record.beats;
        return Tx_Result(Tx_Result::OK);
    }
    if (attributes.isExclusive()) {
        if (config.slaveHandlesExclusive)
            return toDevice();
        owner_.warnUnmonitoredExclusive(address, attributes.isNonSecure(), 0);
        return Tx_Result(Tx_Result::EXCLUSIVEABORT);
    }

    const uint64_t size = record.beatSize();
    if (record.width >= 0 && record.width <= 4) {
        // Placement aligns to at most 4 bytes, unlike the single-beat read, which aligns to the
        // full beat. An 8-byte write at 0xFFC therefore stays at 0xFFC, would end at 4100 and is
        // refused.
        const uint64_t placed = offset & ~uint64_t(std::min<uint64_t>(size, 4) - 1);
        if (passesPageEnd(placed, size))
            return Tx_Result(Tx_Result::ABORT);
        // The block may not have memory of its own yet, so it must get some before the bytes are
        // stored. Coming after the bounds check, a refused write allocates nothing.
        ensureAllocated(offset);
        // Starts as zeros, so a write without a data pointer stores zeros.
        uint8_t value[16] = {};
        if (record.data != nullptr)
            std::memcpy(value, record.data, size);
        writeBeat(offset, record.width, false, value);
        if (config.trackUnwrittenData)
            markWritten(address, unsigned(size * 8));
    }
    record.writeServedDirectly = 1;
    record.timeDownstream += size * owner_.pageStorageAt(address).writeLatency;
    record.beatsDone = record.beats;
    return Tx_Result(Tx_Result::OK);
}

Tx_Result MemoryPage::multiBeatWrite(const TransactionAttributes& attributes, TransactionRecord& record,
                                     uint64_t address)
{
    const slave_config_t& config = owner_.pageConfiguration();
    const uint64_t offset = address & 0xFFF;
    const unsigned mode = blockAt(offset).writeMode();
    const uint64_t size = record.beatSize();
    const bool debug = attributes.isDebug();

    if (mode == ACCESSMODE_DEVICE) {
        const Tx_Result answer = runDeviceBeats<WriteTransaction>(
            record, attributes, address, [&](const WriteTransaction& beat) { return owner_.deviceWrite(beat, debug); });
        if (answer.isOK()) {
            noteDeviceGrant(record, false);
        } else {
            record.directWritePointer = nullptr;
            record.writeServedDirectly = 0;
            record.directWindow = range();
        }
        if (blockAt(offset).writeMode() == ACCESSMODE_MEMORY && !config.trackUnwrittenData &&
            !attributes.isExclusive())
            record.writeServedDirectly = 1;
        return answer;
    }
    if (mode == ACCESSMODE_ABORT || mode != ACCESSMODE_MEMORY) {
        // Both cases store nothing and differ only in the status that each beat and the access as
        // a whole receive.
        const uint8_t status = mode == ACCESSMODE_ABORT ? Tx_Result::ABORT : Tx_Result::OK;
        while (countBeat(record, status)) {
        }
        return Tx_Result(status);
    }

    if (passesPageEnd(offset, uint64_t(record.beats) * size))
        return Tx_Result(Tx_Result::ABORT);
    // One call is enough for beats of up to 16 bytes: write() has already split accesses that
    // cross a block, so the burst lies in this one.
    ensureAllocated(offset);
    while (record.beatsDone < record.beats) {
        const uint64_t at = address + uint64_t(record.beatsDone) * size;
        // Without a data pointer the beats are counted but memory stays as it is, unlike the
        // single-beat write.
        if (record.data != nullptr && size <= 16) {
            writeBeat(at & 0xFFF, record.width, true, record.data);
            if (config.trackUnwrittenData)
                markWritten(at, unsigned(size * 8));
        }
        countBeat(record, Tx_Result::OK);
    }
    if (!attributes.isExclusive())
        record.writeServedDirectly = 1;
    record.timeDownstream += uint64_t(record.beats) * size * owner_.pageStorageAt(address).writeLatency;
    return Tx_Result(Tx_Result::OK);
}

} // namespace pv

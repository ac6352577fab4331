/*
 * Delivers consecutive bytes of a window block by block, through direct host pointers when a 4 KiB
 * grant can be had and through private copies otherwise. The generator owns an address-ordered
 * list of regions, and seek picks or creates the one holding the position. nextBlock serves from
 * the open run while it lasts; otherwise fetchBlock tries the region's pointer, then a new grant,
 * then a copy, and a region asks FastRAM before the bus. Revocations and write notices reach the
 * region, which closes the generator's run and drops its direct pointer. Setting a window or
 * attributes must be followed by a seek.
 */
#include "bus/StreamingTransactionGenerator.h"

#include "bus/BusMaster.h"
#include "bus/ChannelBusMaster.h"

#include <algorithm>
#include <cstring>

namespace pv {
namespace {

namespace snoop = kl::WriteSnooper_MT_AS;

constexpr uint64_t kPageMask = ~uint64_t(0xFFF);

uint64_t pageEnd(uint64_t address)
{
    return (address & kPageMask) + 0xFFF;
}

// The direct window narrowed to the metadata window, as a direct-access grant reads it.
range grantWindow(const TransactionRecord& record)
{
    const MetadataWindow& metadata = record.metadataWindow;
    if (metadata.empty())
        return record.directWindow;
    const range tags{metadata.base, metadata.top};
    return record.directWindow.empty() ? tags : intersectRanges(record.directWindow, tags);
}

} // namespace

StreamingTransactionGenerator::~StreamingTransactionGenerator() = default;

PrefetchBuffer::~PrefetchBuffer()
{
    reset();
}

void PrefetchBuffer::reset()
{
    // Only a private copy is owned here; a direct pointer belongs to whoever granted it. direct_
    // must therefore still describe data_ when reset runs.
    if (data_ != nullptr && direct_ == 0)
        delete[] data_;
    if (query_.page != 0 && !query_.changed())
        snoop::unwatchPage(query_.page);
    query_ = snoop::WriteQuery::neverChanging(0);
    data_ = nullptr;
    direct_ = 0;
}

PrefetchRegion::PrefetchRegion(StreamingTransactionGeneratorImpl* generator, uint64_t low, uint64_t high)
    : PrefetchBuffer(low, high), generator_(generator)
{
    enabled = generator->master_->directMemory() != nullptr;
}

PrefetchRegion::~PrefetchRegion()
{
    generator_->closeRun();
    if (channel_ != nullptr) {
        Channel<AccessRead>* channel = channel_;
        // Clearing channel_ first means that a channelRevoked call arriving during revoke finds no
        // match and cannot release the same reference twice.
        channel_ = nullptr;
        channel->removeRangeObserver(this);
        channel->revoke(this);
        channel->release();
    }
    if (container != nullptr)
        container->unlink(this);
    reset();
}

void PrefetchRegion::dropChannel()
{
    Channel<AccessRead>* channel = channel_;
    channel_ = nullptr;
    channel->removeRangeObserver(this);
    channel->removeObserver(this);
    channel->release();
}

void PrefetchRegion::channelRevoked(Channel<AccessRead>* channel)
{
    // The run points into the page that may be forgotten below, so it is closed first. The next
    // nextBlock call then has to go through fetchBlock, which looks for a new grant.
    generator_->closeRun();
    if (channel == channel_) {
        channel_ = nullptr;
        channel->removeRangeObserver(this);
        channel->release();
    }
    // A private copy can stay, because fillByCopy reads the bytes again for every block it
    // delivers.
    if (holdsDirectPointer())
        reset();
}

void PrefetchRegion::rangeRevoked(const range&)
{
    generator_->closeRun();
    if (holdsDirectPointer())
        reset();
}

void PrefetchRegion::dmiNotify(uint64_t base, uint64_t size)
{
    rangeRevoked(range{base, base + size - 1});
}

Channel<AccessRead>* PrefetchRegion::channelFor(uint64_t address)
{
    // A route narrowed to a window that misses the address cannot carry it: build another.
    if (channel_ != nullptr &&
        (!channel_->upstream.contains(address) || channel_->routeState() == Channel<AccessRead>::kBuilding))
        dropChannel();
    if (channel_ == nullptr) {
        ChannelBusMaster* master = generator_->master_;
        channel_ = new Channel<AccessRead>(generator_->attributes_);
        channel_->startRoute(master->readHead());
        channel_->addObserver(this);
        channel_->addRangeObserver(this);
    }
    return channel_;
}

bool PrefetchRegion::fetchFromDirectMemory(uint64_t address, TransactionRecord& record)
{
    FastRAM::BusMaster* service = generator_->master_->directMemory();
    uint64_t bytes = 0;
    // A negative width marks a probe that moves no data, so bytes stays 0. For a real transfer the
    // limits are tested before the shift: width 3 with 8 beats gives 64 bytes, and bytes can never
    // exceed one slab.
    if (record.width >= 0) {
        // A transfer wider than a slab cannot lie in one.
        if (record.width > int32_t(FastRAM::kSlabBits) || uint64_t(record.beats) > (FastRAM::kSlabSize >> record.width))
            return false;
        bytes = uint64_t(record.beats) << record.width;
    }
    if (!service->covers(address, bytes))
        return false;
    // Without memory for the slab the bus still serves the address.
    FastRAM::ServiceSlab* slab = service->slabFor(address, this);
    if (slab == nullptr)
        return false;
    FastRAM::PageRequest request;
    request.client = this;
    const uint8_t* host =
        slab->grantPage(address, request, record.watchWrites ? FastRAM::kGrantWatched : FastRAM::kGrantOnly);
    if (bytes != 0 && record.data != nullptr)
        std::memcpy(record.data, host, bytes);
    record.directWindow = range{request.base, request.base + request.size - 1};
    record.directReadPointer = request.pointer;
    if (request.pointer != nullptr && !record.directWindow.empty())
        record.readServedDirectly = 1;
    return true;
}

bool PrefetchRegion::fetch(uint64_t address, TransactionRecord& record)
{
    if (enabled && fetchFromDirectMemory(address, record))
        return true;
    Channel<AccessRead>* channel = channelFor(address);
    // Only a real transfer carries the generator's time down and brings it back; the probe from
    // tryDirectAccess leaves the time untouched.
    const bool moves = record.beats != 0 && record.width >= 0;
    if (moves)
        record.timeDownstream = generator_->time_;
    DownstreamRequest<AccessRead> request;
    // The route maps its upstream range onto a downstream one, so the offset from the start is
    // kept: with upstream.low 0x8000 and downstream.low 0, address 0x8010 becomes 0x10.
    request.address = address - channel->upstream.low + channel->downstream.low;
    request.transaction = &record;
    request.channel = channel;
    Tx_Result status;
    // The route may be revoked (and this region told) during its own access.
    channel->addReference();
    channel->access(status, &request, false);
    channel->release();
    if (moves)
        generator_->time_ = record.timeDownstream;
    return status.isOK();
}

uint64_t PrefetchRegion::limitToNext(uint64_t top) const
{
    return next != nullptr && top >= next->low() ? next->low() - 1 : top;
}

// Asks for a host pointer without moving data and adopts it only if the usable window is exactly
// 4096 bytes and the pointer is aligned to that size. On a refusal the region stays as it was,
// apart from its route, and fetchBlock falls back to a copy.
bool PrefetchRegion::tryDirectAccess(uint64_t position)
{
    TransactionRecord record;
    record.data = nullptr;
    record.width = -1;
    record.beats = 0;
    record.wantDirectAccess = 1;
    record.watchWrites = generator_->watchWrites_ != 0 && !snoop::isEnabled();
    if (!fetch(position, record) || !record.wantDirectAccess)
        return false;

    const range window = grantWindow(record);
    if (record.directReadPointer == nullptr || window.empty() || record.directWindow.empty())
        return false;
    const uint8_t* pointer = record.directReadPointer + (window.low - record.directWindow.low);
    if (pointer == nullptr || window.high - window.low != kBufferSize - 1 ||
        (reinterpret_cast<uintptr_t>(pointer) & (kBufferSize - 1)) != 0)
        return false;

    // The old buffer goes before data_ and direct_ are replaced, since reset decides by them
    // whether to free it.
    reset();
    range_.low = std::max(window.low, range_.low);
    range_.high = limitToNext(window.high);
    // Keeps data_ on the byte at range_.low. If the window starts at 0x1000 but the region at
    // 0x1800, data_ is the granted pointer plus 0x800.
    data_ = const_cast<uint8_t*>(pointer) + (range_.low - window.low);
    direct_ = 1;
    // With the snooper enabled, the host page itself is watched. Otherwise a record that still has
    // watchWrites set gets a handle that never reports a change, because writes then arrive as
    // notifications that reset the region; without it each block counts as changed.
    if (snoop::isEnabled())
        query_ = snoop::watchPage(reinterpret_cast<uintptr_t>(data_));
    else
        query_ = record.watchWrites ? snoop::WriteQuery::neverChanging(0) : snoop::WriteQuery::alwaysChanged(0);
    return true;
}

// Reads the requested bytes into the private buffer and returns their number in count. They start
// at data_[0] whatever the position is, unlike a direct pointer, where data_[0] belongs to low().
bool PrefetchRegion::fillByCopy(uint64_t position, uint32_t requested, uint32_t& count)
{
    if (data_ == nullptr || direct_ != 0) {
        reset();
        // The region shrinks to its part of the position's page. Addresses it gives up are covered
        // again by the regions that seek and moveToNextRegion insert into gaps.
        range_.low = std::max(position & kPageMask, range_.low);
        range_.high = limitToNext(std::min(pageEnd(position), range_.high));
        data_ = new uint8_t[kBufferSize];
        direct_ = 0;
        query_ = snoop::WriteQuery::alwaysChanged(0);
    }
    // The block ends at the request, the page or the region, whichever comes first, and a sum that
    // wraps is taken as the highest address. At position 0x1FF0 a request for 64 wants 0x202F but
    // stops at 0x1FFF, so count is 16.
    const uint64_t wanted = requested == 0 ? position - 1 : position + (requested - 1);
    const uint64_t last = std::min({wanted < position ? ~uint64_t(0) : wanted, pageEnd(position), range_.high});
    count = requested == 0 ? 0 : uint32_t(last - position + 1);
    if (count == 0)
        return true;
    TransactionRecord record;
    record.width = 0;
    record.beats = count;
    record.data = data_;
    return fetch(position, record);
}

uint8_t* PrefetchRegion::getPlatformDMI(uint64_t base, uint64_t size)
{
    return generator_->master_->contiguousDirectMemory(generator_->attributes_, base, size);
}

StreamingTransactionGeneratorImpl::StreamingTransactionGeneratorImpl(StreamingTransactionGeneratorFactory* owner,
                                                                     ChannelBusMaster* master)
    : owner_(owner), master_(master)
{
}

StreamingTransactionGeneratorImpl::~StreamingTransactionGeneratorImpl()
{
    if (owner_ != nullptr)
        owner_->forgetGenerator(this);
    dropRegions();
}

size_t StreamingTransactionGeneratorImpl::regionCount() const
{
    size_t count = 0;
    for (PrefetchRegion* r = first_; r != nullptr; r = r->next)
        ++count;
    return count;
}

void StreamingTransactionGeneratorImpl::dropRegions()
{
    // With no current region left, nextBlock returns a null pointer and length 0 until the next
    // seek.
    closeRun();
    while (PrefetchRegion* region = first_) {
        first_ = region->next;
        delete region;
    }
    current_ = nullptr;
    continuing_ = false;
}

void StreamingTransactionGeneratorImpl::setWindow(uint64_t base, uint64_t size)
{
    const uint64_t currentSize = window_.empty() ? 0 : window_.high - window_.low + 1;
    if (base == window_.low && size == currentSize)
        return;
    dropRegions();
    // A window that would wrap becomes empty, while one ending exactly at the highest address is
    // valid: base 0xFFFFFFFFFFFFF000 with size 0x1000 is accepted, with size 0x2000 it is not.
    const uint64_t top = base + (size - 1);
    window_ = size == 0 || top < base ? range() : range{base, top};
}

void StreamingTransactionGeneratorImpl::setAttributes(const TransactionAttributes& attributes)
{
    attributes_ = attributes;
    // Each route was built with the attributes of its time, so no region may outlive the change.
    dropRegions();
}

void StreamingTransactionGeneratorImpl::setIgnoreWrites(bool ignore)
{
    watchWrites_ = ignore ? 0 : 1;
    dropRegions();
}

PrefetchRegion* StreamingTransactionGeneratorImpl::insertAfter(PrefetchRegion* previous, uint64_t low, uint64_t high)
{
    auto* region = new PrefetchRegion(this, low, high);
    if (previous == nullptr) {
        region->next = first_;
        first_ = region;
    } else {
        region->next = previous->next;
        previous->next = region;
    }
    return region;
}

void StreamingTransactionGeneratorImpl::seek(uint64_t address)
{
    closeRun();
    if (window_.empty() || !window_.contains(address)) {
        current_ = nullptr;
        return;
    }
    // continuing_ means that the region was being delivered as new and was left partway. Its
    // pointer is dropped so that a later visit reports new bytes; otherwise the undelivered rest
    // would look unchanged.
    if (current_ != nullptr && continuing_)
        current_->reset();
    if (first_ == nullptr)
        insertAfter(nullptr, window_.low, window_.high);
    else if (address < first_->low())
        insertAfter(nullptr, window_.low, first_->low() - 1);
    position_ = address;
    continuing_ = false;

    current_ = nullptr;
    // Gaps are filled while walking, and the loop then steps into the region just inserted. With
    // regions 0x1000-0x1FFF and 0x3000-0x3FFF, a seek to 0x2400 inserts 0x2000-0x2FFF after the
    // first and finds the address there.
    for (PrefetchRegion* region = first_; region != nullptr; region = region->next) {
        if (region->contains(address)) {
            current_ = region;
            return;
        }
        if (region->next == nullptr) {
            if (region->high() < window_.high)
                insertAfter(region, region->high() + 1, window_.high);
        } else if (region->next->low() != region->high() + 1) {
            insertAfter(region, region->high() + 1, region->next->low() - 1);
        }
    }
}

// Makes the region starting right after the current one current, inserting it if the list has a
// gap there. At the window's top current_ becomes null, which ends delivery.
void StreamingTransactionGeneratorImpl::moveToNextRegion()
{
    PrefetchRegion* region = current_;
    if (region->next != nullptr && region->next->low() == region->high() + 1) {
        current_ = region->next;
    } else if (region->next != nullptr)
        current_ = insertAfter(region, region->high() + 1, region->next->low() - 1);
    else if (region->high() >= window_.high)
        current_ = nullptr;
    else
        current_ = insertAfter(region, region->high() + 1, window_.high);
}

inline bool StreamingTransactionGeneratorImpl::takeFromRun(const uint8_t*& pointer, uint32_t requested)
{
    pointer = runPointer_;
    runPointer_ += requested;
    runLeft_ -= requested;
    position_ += requested;
    return continuing_;
}

// The test against runLeft_ is strict: a block that uses up the run must also move on to the next
// region, and only fetchBlock does that.
bool StreamingTransactionGeneratorImpl::nextBlock(const uint8_t*& pointer, uint32_t& length)
{
    // Inside the open run a block costs one pointer addition; a watched page is asked first, out of line.
    if (length < runLeft_ && runWatch_ == nullptr)
        return takeFromRun(pointer, length);
    return fetchBlock(pointer, length);
}

void StreamingTransactionGeneratorImpl::openRun(PrefetchRegion* region)
{
    const snoop::WriteQuery& query = region->query_;
    const bool constant = query.slot == nullptr || query.slot == snoop::WriteQuery::neverChanging(0).slot ||
                          query.slot == snoop::WriteQuery::alwaysChanged(0).slot;
    // A constant handle answers every block alike. One that always reports a change made this delivery
    // new, so the continuing flag already says so; one naming a page would be watched again each time.
    if (constant && query.changed() && query.page != 0)
        return;
    // This points into the region's own handle, so the run must be closed before that handle is
    // reset or the region deleted.
    runWatch_ = constant ? nullptr : &query;
    // The run's end reads the next region: fetch it while the run lasts.
    if (const PrefetchRegion* following = region->next) {
        __builtin_prefetch(following);
        __builtin_prefetch(&following->next);
    }
    // A granted page may reach beyond the window, so the run ends at the lower of the two tops.
    const uint64_t last = std::min(region->high(), window_.high);
    runPointer_ = region->data_ + (position_ - region->low());
    runLeft_ = last - position_ + 1;
}

bool StreamingTransactionGeneratorImpl::fetchBlock(const uint8_t*& pointer, uint32_t& length)
{
    // A run on a watched page: unchanged, it still serves.
    if (length < runLeft_ && runWatch_ != nullptr && !runWatch_->changed())
        return takeFromRun(pointer, length);
    closeRun();
    const uint32_t requested = length;
    const uint64_t position = position_;
    bool result = continuing_;
    PrefetchRegion* region = current_;
    if (region == nullptr) {
        pointer = nullptr;
        length = 0;
        continuing_ = false;
        return false;
    }

    uint64_t available = 0;
    bool copied = false;
    // A grant away from the position left the region short of it: there is nothing to deliver.
    if (region->data_ != nullptr && !region->contains(position)) {
        pointer = nullptr;
        length = 0;
        return result;
    }
    // An unchanged pointer needs no work. The result stays continuing_: true in the middle of a
    // new delivery, false when the caller is going over known bytes again.
    if (region->holdsDirectPointer() && !region->query_.changed()) {
    } else if (region->holdsDirectPointer()) {
        // The watch is renewed before the pointer is handed out, so a write made while the caller
        // reads the block can still be noticed at the next one.
        if (region->query_.page != 0)
            snoop::rewatch(region->query_, region->query_.page);
        result = true;
    } else if (region->tryDirectAccess(position)) {
        // The grant may have moved the region away from the position.
        if (!region->contains(position)) {
            pointer = nullptr;
            length = 0;
            return result;
        }
        result = true;
    } else {
        uint32_t count = 0;
        if (!region->fillByCopy(position, requested, count)) {
            pointer = nullptr;
            length = 0;
            return result;
        }
        pointer = region->data_;
        available = count;
        copied = true;
        result = true;
    }
    if (!copied) {
        const uint64_t offset = position - region->low();
        pointer = region->data_ + offset;
        available = uint32_t((region->high() - region->low() + 1) - offset);
    }

    // A block never crosses a region. In region 0x1000-0x1FFF at position 0x1FF0, a request for 64
    // bytes yields 16, and position_ becomes 0x2000, which selects the next region. The caller
    // must use the returned length and ask again for the rest.
    const uint32_t taken = uint32_t(std::min<uint64_t>(available, requested));
    position_ = position + taken;
    if (!region->contains(position_) || !window_.contains(position_)) {
        moveToNextRegion();
        continuing_ = false;
    } else {
        if (result)
            continuing_ = true;
        if (region->holdsDirectPointer())
            openRun(region);
    }
    length = taken;
    return result;
}

} // namespace pv

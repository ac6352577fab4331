/*
 * Holds memory tags, one byte per 16-byte granule, in two forms. The window classes pair an
 * address range with a tag buffer, and the owning one keeps buffer pointing at its own storage
 * through copies and moves. The store serves reads and writes of tags by address: each access goes
 * through locate, which rejects spans outside the store before a tag is touched, and is traced
 * when an owner is set.
 */
#include "bus/TagWindow.h"

#include "bus/MetaData.h"

#include <algorithm>

namespace pv {

TagWindow::TagWindow(uint8_t* buffer_, uint64_t length, uint64_t base) : buffer(buffer_)
{
    const uint64_t end = base + length - 1;
    // An empty or wrapping range leaves first and last at their defaults.
    if (length != 0 && end >= base) {
        first = base;
        last = end;
    }
}

OwnedTagWindow::OwnedTagWindow(uint64_t length, uint64_t base, uint8_t tag)
    : TagWindow(nullptr, length, base), storage_(new uint8_t[length / kTagGranule]),
      storageSize_(size_t(length / kTagGranule))
{
    std::fill_n(storage_.get(), storageSize_, tag);
    // The base class is built before storage_ exists, so the pointer can only be set here.
    buffer = storage_.get();
}

OwnedTagWindow::OwnedTagWindow(const OwnedTagWindow& other)
    : TagWindow(other), storage_(new uint8_t[other.storageSize_]), storageSize_(other.storageSize_)
{
    std::copy_n(other.storage_.get(), storageSize_, storage_.get());
    // The base copy brought over the other window's buffer; without this line both would share
    // tags.
    buffer = storage_.get();
}

OwnedTagWindow::OwnedTagWindow(OwnedTagWindow&& other) noexcept
    : TagWindow(other), storage_(std::move(other.storage_)), storageSize_(other.storageSize_)
{
    other.storageSize_ = 0;
    other.buffer = nullptr;
}

OwnedTagWindow& OwnedTagWindow::operator=(const OwnedTagWindow& other)
{
    if (this == &other)
        return *this;
    // Allocating before anything is changed leaves this window intact if the allocation throws.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[other.storageSize_]);
    std::copy_n(other.storage_.get(), other.storageSize_, copy.get());
    TagWindow::operator=(other);
    storage_ = std::move(copy);
    storageSize_ = other.storageSize_;
    buffer = storage_.get();
    return *this;
}

OwnedTagWindow& OwnedTagWindow::operator=(OwnedTagWindow&& other) noexcept
{
    if (this == &other)
        return *this;
    TagWindow::operator=(other);
    storage_ = std::move(other.storage_);
    storageSize_ = other.storageSize_;
    other.storageSize_ = 0;
    other.buffer = nullptr;
    return *this;
}

TagStore::TagStore(uint64_t base, size_t granules, uint8_t initial) : base_(base), tags_(granules, initial)
{
}

// Turns an access into a number of tags and two start indexes, one in the caller's array and one
// in the store. With base_ 0x1000, address 0x1020, clientOffset 32 and length 40, count is 3,
// client is 2 and store is 2. The steps may be used only when the result is true.
bool TagStore::locate(uint64_t address, uint64_t clientOffset, uint64_t length, Steps& steps) const
{
    steps.count = length / kTagGranule + (length % kTagGranule != 0 ? 1 : 0);
    steps.client = size_t(((address % kTagGranule) + clientOffset) / kTagGranule);
    if (address < base_)
        return false;
    const uint64_t index = (address - base_) / kTagGranule;
    steps.store = size_t(index);
    // Step k reads (address + 16k - base) / 16, which is index + k.
    return index <= tags_.size() && steps.count <= tags_.size() - index;
}

const uint8_t* TagStore::traced(const Steps& steps) const
{
    return steps.store < tags_.size() ? tags_.data() + steps.store : nullptr;
}

bool TagStore::readTags(uint64_t address, uint8_t* clientTags, uint64_t clientOffset, uint64_t length)
{
    Steps steps{};
    if (!locate(address, clientOffset, length, steps))
        return false;
    // The written bit is kept from the caller here; readTagsRaw passes it on.
    for (uint64_t k = 0; k < steps.count; ++k)
        clientTags[steps.client + k] = uint8_t(tags_[steps.store + k] & ~kTagWrittenBit);
    if (owner_ != nullptr)
        MetaData::traceReadMetadata(*owner_, address, traced(steps), clientOffset, length, steps.count);
    return true;
}

bool TagStore::readTagsRaw(uint64_t address, uint8_t* clientTags, uint64_t clientOffset, uint64_t length)
{
    Steps steps{};
    if (!locate(address, clientOffset, length, steps))
        return false;
    for (uint64_t k = 0; k < steps.count; ++k)
        clientTags[steps.client + k] = tags_[steps.store + k];
    if (owner_ != nullptr)
        MetaData::traceReadMetadata(*owner_, address, traced(steps), clientOffset, length, steps.count);
    return true;
}

bool TagStore::writeTags(uint64_t address, const uint8_t* clientTags, uint64_t clientOffset, uint64_t length)
{
    Steps steps{};
    if (!locate(address, clientOffset, length, steps))
        return false;
    // Without a written bit in the caller's tags the call succeeds but stores and traces nothing.
    // A single marked tag causes the whole span to be stored.
    bool marked = false;
    for (uint64_t k = 0; k < steps.count && !marked; ++k)
        marked = (clientTags[steps.client + k] & kTagWrittenBit) != 0;
    if (!marked)
        return true;
    for (uint64_t k = 0; k < steps.count; ++k) {
        uint8_t& tag = tags_[steps.store + k];
        // The value comes from the caller, the carried bits stay as stored, and the written bit is
        // set on every tag of the span.
        tag = uint8_t((clientTags[steps.client + k] & kTagValueMask) | (tag & kTagCarriedMask) | kTagWrittenBit);
    }
    if (owner_ != nullptr)
        MetaData::traceWriteMetadata(*owner_, address, traced(steps), clientOffset, length, steps.count);
    return true;
}

bool TagStore::writeTagsRaw(uint64_t address, const uint8_t* clientTags, uint64_t clientOffset, uint64_t length)
{
    Steps steps{};
    if (!locate(address, clientOffset, length, steps))
        return false;
    // Raw bytes replace the stored ones completely, carried and written bits included, with no
    // check for a marked tag.
    for (uint64_t k = 0; k < steps.count; ++k)
        tags_[steps.store + k] = clientTags[steps.client + k];
    if (owner_ != nullptr)
        MetaData::traceWriteMetadata(*owner_, address, traced(steps), clientOffset, length, steps.count);
    return true;
}

} // namespace pv

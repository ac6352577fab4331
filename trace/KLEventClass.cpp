/*
 * Lays out one event class's record and keeps the callbacks that receive it. The constructor walks
 * the source's fields once, so positions, offsets and record size stay fixed, and fields added to
 * the source later are not part of the class. The source is told of each registration change after
 * the list is updated.
 */
#include "trace/KLEventClass.h"

#include "trace/EventSourceBase.h"
#include "trace/KLEventFieldType.h"

#include "runtime/services/ProcessSingletonRegistry.h"

#include <algorithm>
#include <cstring>

namespace kl {

// The id of the next event class of any source in any module of the process; wraps modulo 65536.
struct EventClassIdCounter {
    uint16_t next = 1;
};

namespace {

uint16_t takeEventClassId()
{
    return ProcessSingleton<EventClassIdCounter>::get()->next++;
}

bool isCleared(const std::pair<QTV::v1::EventCallback, void*>& entry)
{
    return entry.first == nullptr;
}

} // namespace

KLEventClass::KLEventClass(EventSourceBase* source, uint32_t mask)
    : source_(source), mask_(mask), id_(takeEventClassId())
{
    // Offsets start after the 2-byte class id. Selected fields of size 4, 0 (maximum 100) and 8
    // get offsets 2, 8 and 108, in a record of 116 bytes.
    uint32_t offset = 2;
    const uint32_t count = std::min(source->GetNumFields(), kMaxFields);
    for (uint32_t j = 0; j < count; ++j) {
        if (!((mask >> j) & 1))
            continue;
        const KLEventFieldType* field = source->fieldAt(j);
        uint32_t size = field->GetSize();
        uint32_t fieldOffset = offset;
        // A 2-byte length precedes variable-size data; the offset points past it.
        if (size == 0) {
            fieldOffset += 2;
            offset += 2;
            size = field->GetMaxSize();
        }
        fields_[numFields_] = field;
        offsets_[numFields_] = fieldOffset;
        ++numFields_;
        offset += size;
    }
    recordSize_ = offset;
}

QTV::v1::TraceSource* KLEventClass::GetSource() const
{
    return source_;
}

const QTV::v1::EventFieldType* KLEventClass::GetField(uint32_t position) const
{
    return position < numFields_ ? fields_[position] : nullptr;
}

int32_t KLEventClass::GetValueIndex(const char* name) const
{
    const QTV::v1::EventFieldType* field = source_->GetFieldByName(name);
    if (!field)
        return -1;
    const uint32_t i = field->GetIndex();
    if (i >= kMaxFields || !((mask_ >> i) & 1))
        return -1;
    // Counts the selected fields below this one: mask 0b1011 and index 3 leave 0b0011, so position
    // 2.
    const uint32_t below = mask_ & ((uint32_t(1) << i) - 1);
    return __builtin_popcount(below);
}

uint32_t KLEventClass::GetFieldOffset(uint32_t position) const
{
    return position < numFields_ ? offsets_[position] : 0;
}

uint32_t KLEventClass::RegisterCallback(QTV::v1::EventCallback callback, void* userData)
{
    callbacks_.emplace_back(callback, userData);
    source_->noteCallbacksChanged();
    return 0;
}

uint32_t KLEventClass::UnregisterCallback(QTV::v1::EventCallback callback, void* userData)
{
    auto it = std::find(callbacks_.begin(), callbacks_.end(), Entry(callback, userData));
    // Null is refused because it could match an entry blanked during a delivery.
    if (!callback || it == callbacks_.end())
        return 3;
    // deliver indexes up to a count taken at its start, so erasing here would shift entries under
    // it.
    if (deliveryDepth_ != 0) {
        *it = Entry(nullptr, nullptr);
        ++clearedCallbacks_;
    } else {
        callbacks_.erase(it);
    }
    source_->noteCallbacksChanged();
    return 0;
}

uint32_t KLEventClass::SourceRequest(uintptr_t a, uintptr_t b)
{
    return source_->HandleClassRequest(this, a, b);
}

void KLEventClass::removeCleared()
{
    callbacks_.erase(std::remove_if(callbacks_.begin(), callbacks_.end(), isCleared), callbacks_.end());
    clearedCallbacks_ = 0;
}

} // namespace kl

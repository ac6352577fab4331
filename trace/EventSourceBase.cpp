#include "trace/EventSourceBase.h"

#include "trace/BypassTraceConsumer.h"
#include "trace/ComponentTrace.h"
#include "trace/KLEventClass.h"
#include "trace/KLEventFieldType.h"
#include "trace/OstreamBypassTraceConsumer.h"
#include "trace/TraceBypassSettings.h"
#include "trace/TraceEnvironment.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <type_traits>

namespace kl {

namespace {

constexpr uint32_t kNotFound = 0xFFFFFFFF;
constexpr uint32_t kNotListed = 3;
// Room after the last field, as every record buffer has.
constexpr uint32_t kSpareBytes = 8;

template <typename T>
uint32_t removeFirst(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return kNotListed;
    list.erase(it);
    return 0;
}

} // namespace

EventSourceBase::EventSourceBase(const std::string& name, const std::string& description)
    : name_(name), description_(description), ownCounter_(0, 0, nullptr, true), active_(false)
{
}

EventSourceBase::~EventSourceBase()
{
    for (KLEventFieldType* field : fields_)
        delete field;
    for (KLEventClass* eventClass : classes_)
        delete eventClass;
    if (bypassBound_ && bypassConsumer_)
        bypassConsumer_->unregisterSource(this, bypassSourceState_);
    if (owner_)
        owner_->forgetTraceSource(this);
}

uint32_t EventSourceBase::GetIndex() const
{
    return owner_ ? owner_->findTraceSourceIndex(name_.c_str()) : kNotFound;
}

const QTV::v1::EventFieldType* EventSourceBase::GetFieldByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const KLEventFieldType* field : fields_)
        if (field->name() == name)
            return field;
    return nullptr;
}

const QTV::v1::EventFieldType* EventSourceBase::GetField(uint32_t index) const
{
    return index < fields_.size() ? fields_[index] : nullptr;
}

QTV::v1::EventClass* EventSourceBase::CreateEventClass(uint32_t mask)
{
    for (KLEventClass* eventClass : classes_)
        if (eventClass->GetFieldMask() == mask)
            return eventClass;
    classes_.push_back(new KLEventClass(this, mask));
    return classes_.back();
}

uint32_t EventSourceBase::AddCounter32(uint32_t* counter)
{
    counters32_.push_back(counter);
    return noteCountersChanged();
}

uint32_t EventSourceBase::AddCounter64(uint64_t* counter)
{
    counters64_.push_back(counter);
    return noteCountersChanged();
}

uint32_t EventSourceBase::RemoveCounter32(uint32_t* counter)
{
    return removeFirst(counters32_, counter) != 0 ? kNotListed : noteCountersChanged();
}

uint32_t EventSourceBase::RemoveCounter64(uint64_t* counter)
{
    return removeFirst(counters64_, counter) != 0 ? kNotListed : noteCountersChanged();
}

uint32_t EventSourceBase::noteCountersChanged()
{
    countersChanged_ = true;
    UpdateActivation();
    return 0;
}

void EventSourceBase::UpdateActivation()
{
    ensureRecordBuffer();
    const bool before = active_;
    const bool counting = !counters64_.empty() || !counters32_.empty() ||
                          attachedCounters_.size() > clearedCounters_;
    active_.set(counting);
    if (!active_)
        for (const KLEventClass* eventClass : classes_)
            if (eventClass->hasCallbacks()) {
                active_.set(true);
                break;
            }
    OnConsumersChanged(countersChanged_, callbacksChanged_);
    countersChanged_ = false;
    callbacksChanged_ = false;
    if (active_ != before) {
        for (bool* mirror : mirrors_)
            *mirror = active_;
        OnActivationChanged(active_);
    }
}

uint32_t EventSourceBase::HandleClassRequest(QTV::v1::EventClass*, uintptr_t, uintptr_t)
{
    return 1;
}

void EventSourceBase::OnActivationChanged(bool) {}

void EventSourceBase::OnConsumersChanged(bool, bool) {}

uint32_t EventSourceBase::addField(const char* name, const char* description, uint32_t type, uint16_t size,
                                   uint16_t maxSize)
{
    return addFieldWithStdString(name ? name : "", description ? description : "", type, size, maxSize);
}

uint32_t EventSourceBase::addFieldWithStdString(const std::string& name, const std::string& description,
                                                uint32_t type, uint16_t size, uint16_t maxSize)
{
    const uint32_t index = static_cast<uint32_t>(fields_.size());
    fields_.push_back(new KLEventFieldType(this, index, name, description, type, size, maxSize));
    // A buffer made for fewer fields is too small now; the next record makes a new one.
    recordBuffer_.reset();
    return index;
}

uint32_t EventSourceBase::addFieldLike(const char* name, const char* description, const QTV::v1::EventFieldType* like)
{
    return addFieldLike(std::string(name ? name : ""), std::string(description ? description : ""), like);
}

uint32_t EventSourceBase::addFieldLike(const std::string& name, const std::string& description,
                                       const QTV::v1::EventFieldType* like)
{
    if (!like)
        return kNotFound;
    const uint32_t index =
        addFieldWithStdString(name, description, like->GetType(), like->GetSize(), like->GetMaxSize());
    for (uint32_t i = 0; i < like->GetNumEnumElements(); ++i) {
        const QTV::v1::EnumElement* element = like->GetEnumElement(i);
        fields_[index]->addEnumElement(element->value, element->name);
    }
    return index;
}

uint32_t EventSourceBase::adoptField(KLEventFieldType* field)
{
    if (!field)
        return kNotFound;
    const uint32_t index = static_cast<uint32_t>(fields_.size());
    field->adopt(this, index);
    fields_.push_back(field);
    recordBuffer_.reset();
    return index;
}

bool EventSourceBase::addEnumElement(uint32_t fieldIndex, uint32_t value, const char* name)
{
    return fieldIndex < fields_.size() && fields_[fieldIndex]->addEnumElement(value, name);
}

bool EventSourceBase::removeEnumElement(uint32_t fieldIndex, uint32_t value)
{
    return fieldIndex < fields_.size() && fields_[fieldIndex]->removeEnumElement(value);
}

bool EventSourceBase::renameEnumElement(uint32_t fieldIndex, uint32_t value, const char* name)
{
    return fieldIndex < fields_.size() && fields_[fieldIndex]->renameEnumElement(value, name);
}

void EventSourceBase::addActivationMirror(bool* mirror)
{
    if (!mirror)
        return;
    mirrors_.insert(mirror);
    *mirror = active_;
}

void EventSourceBase::removeActivationMirror(bool* mirror)
{
    mirrors_.erase(mirror);
}

uint32_t EventSourceBase::usedFieldMask() const
{
    uint32_t mask = 0;
    for (const KLEventClass* eventClass : classes_)
        mask |= eventClass->GetFieldMask();
    return mask;
}

uint32_t EventSourceBase::maxRecordSize() const
{
    uint32_t size = 2;
    for (const KLEventFieldType* field : fields_)
        size += field->GetMaxSize() + (field->GetSize() == 0 ? 2 : 0);
    return size;
}

void EventSourceBase::attachCounter(EventCounter* counter)
{
    attachedCounters_.push_back(counter);
    counter->start_ = eventCount();
    counter->source_ = this;
    noteCountersChanged();
}

uint32_t EventSourceBase::detachCounter(EventCounter* counter)
{
    auto it = std::find(attachedCounters_.begin(), attachedCounters_.end(), counter);
    if (!counter || it == attachedCounters_.end())
        return 0;
    counter->stored_ = counter->value();
    counter->source_ = nullptr;
    if (emitNesting_ != 0) {
        *it = nullptr;
        ++clearedCounters_;
    } else {
        attachedCounters_.erase(it);
    }
    return noteCountersChanged();
}

uint32_t EventSourceBase::recomputeNextThreshold()
{
    const uint32_t count = eventCount();
    uint32_t nearest = 0;
    for (const EventCounter* counter : attachedCounters_) {
        if (!counter)
            continue;
        const uint32_t zeroPoint = counter->start() - counter->base();
        const uint32_t distance = zeroPoint - count;
        if (distance != 0 && (nearest == 0 || distance < nearest))
            nearest = distance;
    }
    nextThreshold_ = nearest != 0 ? count + nearest : count - 1;
    return nextThreshold_;
}

void EventSourceBase::noteCallbacksChanged()
{
    callbacksChanged_ = true;
    UpdateActivation();
}

void EventSourceBase::ensureRecordBuffer()
{
    if (recordBuffer_)
        return;
    // Each field is given the larger of its size and its maximum, so that no value
    // the writer stores can pass the end.
    uint32_t size = 2 + kSpareBytes;
    for (const KLEventFieldType* field : fields_) {
        if (field->GetSize() == 0)
            size += 2 + field->GetMaxSize();
        else
            size += std::max(field->GetSize(), field->GetMaxSize());
    }
    recordBuffer_.reset(new uint8_t[size]());
}

void EventSourceBase::countRegistered()
{
    for (uint64_t* counter : counters64_)
        ++*counter;
    for (uint32_t* counter : counters32_)
        ++*counter;
}

void EventSourceBase::buildFixedLayout(KLEventClass& eventClass, uint32_t values)
{
    KLEventClass::FixedLayout& layout = eventClass.fixedLayout_;
    layout = KLEventClass::FixedLayout{};
    layout.fields = static_cast<uint32_t>(fields_.size());
    layout.values = values;
    if (values > KLEventClass::kMaxFields)
        return;
    const uint32_t mask = eventClass.GetFieldMask();
    const uint32_t passed = std::min<uint32_t>(values, layout.fields);
    uint32_t position = 2;
    for (uint32_t i = 0; i < passed; ++i) {
        const uint16_t size = fields_[i]->GetSize();
        if (size != 1 && size != 2 && size != 4 && size != 8)
            return;
        if ((mask >> i) & 1) {
            layout.offset[i] = static_cast<uint16_t>(position);
            layout.size[i] = static_cast<uint8_t>(size);
            position += size;
        }
    }
    layout.passed = passed;
    layout.usable = true;
}

void EventSourceBase::beginEventRecord(KLEventClass* eventClass)
{
    writePosition_ = recordWithId(*eventClass) + 2;
    fieldMask_ = eventClass->GetFieldMask();
    fieldIndex_ = 0;
    remaining_ = 0;
    lengthGiven_ = false;
}

template <typename T>
void EventSourceBase::appendOtherField(T value)
{
    if (static_cast<uint32_t>(fieldIndex_) >= fields_.size())
        return;
    const KLEventFieldType* field = fields_[fieldIndex_];
    const bool stored = isSelected(fieldIndex_);
    const uint64_t wide = record::widened(value);
    switch (field->GetSize()) {
    case 1:
        if (stored)
            put(static_cast<uint8_t>(wide));
        ++fieldIndex_;
        return;
    case 2:
        if (stored)
            put(static_cast<uint16_t>(wide));
        ++fieldIndex_;
        return;
    case 4:
        if (stored)
            put(static_cast<uint32_t>(wide));
        ++fieldIndex_;
        return;
    case 8:
        if (stored)
            put(wide);
        ++fieldIndex_;
        return;
    case 16:
        if (remaining_ == 0)
            remaining_ = 16;
        if (stored)
            put(wide);
        remaining_ -= 8;
        if (remaining_ == 0)
            ++fieldIndex_;
        return;
    case 0:
        if (field->GetType() == kTextType)
            return;
        remaining_ = static_cast<int32_t>(value);
        lengthGiven_ = true;
        return;
    default:
        return;
    }
}

void EventSourceBase::appendFieldValue(const void* pointer)
{
    if (static_cast<uint32_t>(fieldIndex_) >= fields_.size())
        return;
    const KLEventFieldType* field = fields_[fieldIndex_];
    const bool stored = isSelected(fieldIndex_);
    const uint16_t maxSize = field->GetMaxSize();
    switch (field->GetSize()) {
    case 8:
        if (stored)
            put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)));
        ++fieldIndex_;
        return;
    case 0:
        // A field without a maximum has no room for data: it stores length 0.
        if (field->GetType() == kTextType) {
            if (stored) {
                const char* text = static_cast<const char*>(pointer);
                const uint16_t n = maxSize == 0 ? 0 : std::min<size_t>(strnlen(text, maxSize) + 1, maxSize);
                put(n);
                if (n != 0) {
                    std::memcpy(writePosition_, text, n - 1);
                    writePosition_[n - 1] = 0;
                }
                writePosition_ += maxSize;
            }
        } else {
            // Without a valid announced length the slot holds length 0; it is still
            // passed, so that the following fields stay at their offsets.
            if (stored) {
                const bool valid = lengthGiven_ && remaining_ >= 0;
                const uint16_t m = valid ? std::min<uint32_t>(static_cast<uint32_t>(remaining_), maxSize) : 0;
                put(m);
                if (m != 0)
                    std::memcpy(writePosition_, pointer, m);
                writePosition_ += maxSize;
            }
            // Whatever was announced is used up, so that a following 16-byte field starts afresh.
            remaining_ = 0;
            lengthGiven_ = false;
        }
        ++fieldIndex_;
        return;
    default:
        return;
    }
}

template void EventSourceBase::appendOtherField<int32_t>(int32_t);
template void EventSourceBase::appendOtherField<uint8_t>(uint8_t);
template void EventSourceBase::appendOtherField<uint16_t>(uint16_t);
template void EventSourceBase::appendOtherField<uint32_t>(uint32_t);
template void EventSourceBase::appendOtherField<uint64_t>(uint64_t);

void EventSourceBase::endEmitCounters()
{
    ++emitNesting_;
    const uint32_t count = eventCount();
    if (count == nextThreshold_) {
        for (size_t i = 0; i < attachedCounters_.size(); ++i) {
            EventCounter* counter = attachedCounters_[i];
            if (counter && counter->armed() && counter->base() + (count - counter->start()) == 0)
                counter->OnThresholdReached();
        }
        recomputeNextThreshold();
    }
    if (emitNesting_ == 1 && clearedCounters_ != 0) {
        attachedCounters_.erase(std::remove(attachedCounters_.begin(), attachedCounters_.end(), nullptr),
                                attachedCounters_.end());
        clearedCounters_ = 0;
    }
    --emitNesting_;
}

void EventSourceBase::initTraceBypass()
{
    if (bypassState_ == kBypassUndecided) {
        TraceBypassSettings& settings = TraceBypassSettings::instance();
        if (settings.decision == TraceBypassSettings::kUndecided)
            settings.decision =
                traceEnvironmentSwitch("QZ_TRACE_BYPASS") ? TraceBypassSettings::kOn : TraceBypassSettings::kOff;
        if (settings.decision != TraceBypassSettings::kOn) {
            bypassState_ = kBypassOff;
            return;
        }
        if (!settings.consumer) {
            if (settings.readFormat)
                traceEnvironmentNumber("QZ_TRACE_BYPASS_FORMAT", settings.format);
            settings.consumer = kr::OstreamBypassTraceConsumer::create(&std::cerr, {false, settings.format});
        }
        setBypassConsumer(settings.consumer, nullptr, kBypassBound);
    }
    if (bypassState_ == kBypassBound && bypassConsumer_ && (!name_.empty() || !fields_.empty()))
        bypassConsumer_->registerSource(this);
}

void EventSourceBase::setBypassConsumer(BypassTraceConsumer* consumer, kr::BypassSourceState* state, int32_t mode)
{
    if (bypassBound_ && bypassConsumer_ && bypassConsumer_ != consumer)
        bypassConsumer_->unregisterSource(this, bypassSourceState_);
    bypassConsumer_ = consumer;
    bypassSourceState_ = state;
    bypassBound_ = consumer != nullptr;
    bypassState_ = !consumer ? kBypassOff : state ? mode : kBypassBound;
}

} // namespace kl

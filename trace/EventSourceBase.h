#pragma once

#include "trace/ActivationFlag.h"
#include "trace/EventCounter.h"
#include "trace/KLEventClass.h"
#include "trace/KLEventFieldType.h"
#include "trace/TraceSource.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace kr {
class BypassSourceState;
}

namespace kl {

class BypassTraceConsumer;
class ComponentTrace;

namespace record {

// An integer as a record holds it before the cut to its field: signed values keep their sign.
template <typename T>
uint64_t widened(T value)
{
    if constexpr (std::is_enum_v<T>)
        return widened(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_signed_v<T>)
        return static_cast<uint64_t>(static_cast<int64_t>(value));
    else
        return static_cast<uint64_t>(value);
}

// The low `size` bytes (1, 2, 4 or 8) of `wide` at `at`, in native order; size 0 stores nothing.
inline void storeCut(uint8_t* at, uint16_t size, uint64_t wide)
{
    switch (size) {
    case 0: break;
    case 1: *at = static_cast<uint8_t>(wide); break;
    case 2: {
        const uint16_t v = static_cast<uint16_t>(wide);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    case 4: {
        const uint32_t v = static_cast<uint32_t>(wide);
        std::memcpy(at, &v, sizeof v);
        break;
    }
    default: std::memcpy(at, &wide, sizeof wide); break;
    }
}

} // namespace record

// A trace source: named events with a fixed list of typed fields, event classes
// that select fields for consumers, counters, and the record writer that builds
// one record per class for each event.
//
// An emission: countEvent; for each event class beginEventRecord, the values in
// field order through appendField/appendFieldValue, deliverEventRecord; endEmit.
class EventSourceBase : public QTV::v1::TraceSource {
public:
    // Bypass states.
    enum : int32_t { kBypassOff = 0, kBypassPrinting = 1, kBypassUndecided = 2, kBypassBound = 3 };
    // Type code of text fields; variable-size fields of other types hold byte blocks.
    static constexpr uint32_t kTextType = 5;

    EventSourceBase(const std::string& name, const std::string& description);
    // Deletes the fields and event classes and leaves its component trace.
    ~EventSourceBase() override;
    EventSourceBase(const EventSourceBase&) = delete;
    EventSourceBase& operator=(const EventSourceBase&) = delete;

    uint32_t GetIndex() const override;
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return description_.c_str(); }
    uint32_t GetNumFields() const override { return static_cast<uint32_t>(fields_.size()); }
    const QTV::v1::EventFieldType* GetFieldByName(const char* name) const override;
    const QTV::v1::EventFieldType* GetField(uint32_t index) const override;
    QTV::v1::EventClass* CreateEventClass(uint32_t mask) override;
    uint32_t AddCounter32(uint32_t* counter) override;
    uint32_t AddCounter64(uint64_t* counter) override;
    uint32_t RemoveCounter32(uint32_t* counter) override;
    uint32_t RemoveCounter64(uint64_t* counter) override;

    // Sets the activation flag from the consumers present.
    virtual void UpdateActivation();
    virtual uint32_t HandleClassRequest(QTV::v1::EventClass* eventClass, uintptr_t a, uintptr_t b);
    virtual void OnActivationChanged(bool active);
    virtual void OnConsumersChanged(bool countersChanged, bool callbacksChanged);

    void setName(const std::string& name) { name_ = name; }
    void setDescription(const std::string& description) { description_ = description; }

    // Size 0 is a variable size; a nonzero size without a maximum is its own maximum.
    uint32_t addField(const char* name, const char* description, uint32_t type, uint16_t size, uint16_t maxSize);
    uint32_t addFieldWithStdString(const std::string& name, const std::string& description, uint32_t type,
                                   uint16_t size, uint16_t maxSize);
    // A field of the template's type, sizes and enum elements; 0xFFFFFFFF without a template.
    uint32_t addFieldLike(const char* name, const char* description, const QTV::v1::EventFieldType* like);
    uint32_t addFieldLike(const std::string& name, const std::string& description, const QTV::v1::EventFieldType* like);
    // Takes over a field made elsewhere (new'd) as the next one; 0xFFFFFFFF for null.
    uint32_t adoptField(KLEventFieldType* field);
    // False for a bad index or a value already present; the name is not copied.
    bool addEnumElement(uint32_t fieldIndex, uint32_t value, const char* name);
    // False for a bad index or a value not present.
    bool removeEnumElement(uint32_t fieldIndex, uint32_t value);
    bool renameEnumElement(uint32_t fieldIndex, uint32_t value, const char* name);

    // The boolean always holds the activation flag's value until it is removed.
    void addActivationMirror(bool* mirror);
    void removeActivationMirror(bool* mirror);
    // The fields any event class selects.
    uint32_t usedFieldMask() const;
    // The largest record any class can make: the id, every field at its maximum, the lengths of
    // the variable-size ones.
    uint32_t maxRecordSize() const;

    void attachCounter(EventCounter* counter);
    uint32_t detachCounter(EventCounter* counter);
    // The event count at which the attached counters are next examined.
    uint32_t recomputeNextThreshold();

    bool isActive() const { return active_; }
    ActivationFlag& activationFlag() { return active_; }
    uint32_t eventCount() const { return ownCounter_.stored(); }
    void setEventCount(uint32_t count) { ownCounter_.setValue(count); }
    const std::vector<KLEventClass*>& eventClasses() const { return classes_; }
    const KLEventFieldType* fieldAt(uint32_t index) const { return fields_[index]; }
    ComponentTrace* owner() const { return owner_; }
    // Names another component trace as the owner; the registry that lists the source stays as it is.
    void setOwner(ComponentTrace* owner) { owner_ = owner; }

    void countEvent()
    {
        if (!counters64_.empty() || !counters32_.empty())
            countRegistered();
        if (ownCounter_.armed())
            ownCounter_.setValue(ownCounter_.stored() + 1);
    }
    void beginEventRecord(KLEventClass* eventClass);
    // Instances for int32_t, uint8_t, uint16_t, uint32_t and uint64_t. Fixed-size fields are written
    // inline: an event's values then take one well-predicted branch each.
    template <typename T>
    void appendField(T value)
    {
        if (static_cast<uint32_t>(fieldIndex_) < fields_.size()) {
            const uint16_t size = fields_[fieldIndex_]->GetSize();
            if (size == 1 || size == 2 || size == 4 || size == 8) {
                if (isSelected(fieldIndex_))
                    putFixed(size, value);
                ++fieldIndex_;
                return;
            }
        }
        appendOtherField(value);
    }
    // A text, the start of a byte block or a pointer value, by the current field.
    void appendFieldValue(const void* pointer);
    void deliverEventRecord(KLEventClass* eventClass) { eventClass->deliver(recordBuffer_.get()); }
    void endEmit()
    {
        if (eventCount() == nextThreshold_ || clearedCounters_ != 0)
            endEmitCounters();
    }

    // The class's layout for an event of `values` integers written at once, or null where a field
    // they reach is not of 1, 2, 4 or 8 bytes.
    const KLEventClass::FixedLayout* fixedLayout(KLEventClass& eventClass, uint32_t values)
    {
        const KLEventClass::FixedLayout& layout = eventClass.fixedLayout_;
        if (layout.fields != fields_.size() || layout.values != values)
            buildFixedLayout(eventClass, values);
        return layout.usable ? &layout : nullptr;
    }
    // The shared record buffer with the class's id in place.
    uint8_t* recordWithId(const KLEventClass& eventClass)
    {
        if (!recordBuffer_)
            ensureRecordBuffer();
        const uint16_t id = eventClass.GetId();
        std::memcpy(recordBuffer_.get(), &id, sizeof id);
        return recordBuffer_.get();
    }

    // Run by an emission while the bypass state is undecided or bound.
    void initTraceBypass();
    // Whether the trace bypass prints this source's events; decides it at the first call.
    bool bypassEnabled()
    {
        if (bypassState_ == kBypassUndecided || bypassState_ == kBypassBound)
            initTraceBypass();
        return bypassState_ == kBypassPrinting && bypassConsumer_ != nullptr;
    }
    void setBypassConsumer(BypassTraceConsumer* consumer, kr::BypassSourceState* state, int32_t mode);
    int32_t bypassState() const { return bypassState_; }
    BypassTraceConsumer* bypassConsumer() const { return bypassConsumer_; }
    kr::BypassSourceState* bypassSourceState() const { return bypassSourceState_; }
    // The field the next value of an event goes to.
    int32_t runningFieldIndex() const { return fieldIndex_; }
    void setRunningFieldIndex(int32_t index) { fieldIndex_ = index; }

    // Raised by the event classes when a callback is registered or unregistered.
    void noteCallbacksChanged();

private:
    friend class ComponentTrace;

    // Notes the change, updates the activation and answers 0.
    uint32_t noteCountersChanged();
    void ensureRecordBuffer();
    void countRegistered();
    // The threshold check and the removal of counters detached during the emission.
    void endEmitCounters();
    void buildFixedLayout(KLEventClass& eventClass, uint32_t values);
    // Fields past the first 32 cannot be selected by a mask.
    bool isSelected(int32_t fieldIndex) const { return fieldIndex < 32 && ((fieldMask_ >> fieldIndex) & 1); }
    template <typename Stored>
    void put(Stored value)
    {
        std::memcpy(writePosition_, &value, sizeof value);
        writePosition_ += sizeof value;
    }
    // `value` widened and cut to a field of 1, 2, 4 or 8 bytes.
    template <typename T>
    void putFixed(uint16_t size, T value)
    {
        record::storeCut(writePosition_, size, record::widened(value));
        writePosition_ += size;
    }
    // The 16-byte and variable-size fields, and values past the last field.
    template <typename T>
    void appendOtherField(T value);

    std::string name_;
    std::string description_;
    std::vector<KLEventFieldType*> fields_;
    std::vector<KLEventClass*> classes_;
    std::vector<uint64_t*> counters64_;
    std::vector<uint32_t*> counters32_;
    // Entries detached during an emission are cleared and removed after it.
    std::vector<EventCounter*> attachedCounters_;
    uint32_t clearedCounters_ = 0;
    EventCounter ownCounter_;
    uint32_t nextThreshold_ = 0;
    ActivationFlag active_;
    std::set<bool*> mirrors_;
    bool countersChanged_ = false;
    bool callbacksChanged_ = false;

    std::unique_ptr<uint8_t[]> recordBuffer_;
    uint8_t* writePosition_ = nullptr;
    uint32_t fieldMask_ = 0;
    int32_t fieldIndex_ = 0;
    // Bytes still expected for a 16-byte field, or the announced byte-block length.
    int32_t remaining_ = 0;
    bool lengthGiven_ = false;
    uint32_t emitNesting_ = 0;

    ComponentTrace* owner_ = nullptr;

    BypassTraceConsumer* bypassConsumer_ = nullptr;
    kr::BypassSourceState* bypassSourceState_ = nullptr;
    int32_t bypassState_ = kBypassUndecided;
    bool bypassBound_ = false;
};

// The mask selecting the first `count` fields.
constexpr uint32_t allFieldsMask(uint32_t count)
{
    return count < 32 ? (uint32_t(1) << count) - 1 : 0xFFFFFFFF;
}

extern template void EventSourceBase::appendOtherField<int32_t>(int32_t);
extern template void EventSourceBase::appendOtherField<uint8_t>(uint8_t);
extern template void EventSourceBase::appendOtherField<uint16_t>(uint16_t);
extern template void EventSourceBase::appendOtherField<uint32_t>(uint32_t);
extern template void EventSourceBase::appendOtherField<uint64_t>(uint64_t);

} // namespace kl

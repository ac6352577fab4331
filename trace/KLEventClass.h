#pragma once

#include "trace/EventClass.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kl {

class EventSourceBase;
class KLEventFieldType;

// An event class of a trace source: the fields its mask selects, their offsets in
// a record, and the callbacks that receive the records. Made by the source.
class KLEventClass : public QTV::v1::EventClass {
public:
    static constexpr uint32_t kMaxFields = 32;

    // Takes the next process-wide id and lays the record out over the source's fields.
    KLEventClass(EventSourceBase* source, uint32_t mask);

    uint16_t GetId() const override { return id_; }
    QTV::v1::TraceSource* GetSource() const override;
    uint32_t GetFieldMask() const override { return mask_; }
    uint32_t GetRecordSize() const override { return recordSize_; }
    uint32_t GetNumFields() const override { return numFields_; }
    const QTV::v1::EventFieldType* GetField(uint32_t position) const override;
    int32_t GetValueIndex(const char* name) const override;
    uint32_t GetFieldOffset(uint32_t position) const override;
    uint32_t RegisterCallback(QTV::v1::EventCallback callback, void* userData) override;
    uint32_t UnregisterCallback(QTV::v1::EventCallback callback, void* userData) override;
    uint32_t SourceRequest(uintptr_t a, uintptr_t b) override;

    // Calls every callback registered when the delivery starts.
    void deliver(const uint8_t* record)
    {
        ++deliveryDepth_;
        const size_t count = callbacks_.size();
        for (size_t i = 0; i < count; ++i) {
            const Entry entry = callbacks_[i];
            if (entry.first)
                entry.first(entry.second, this, record);
        }
        if (deliveryDepth_ == 1 && clearedCallbacks_ != 0)
            removeCleared();
        --deliveryDepth_;
    }
    // Callbacks registered and not unregistered.
    bool hasCallbacks() const { return callbacks_.size() > clearedCallbacks_; }

    // Where an emission of `values` integers stores each one in this class's record, as the
    // field-by-field writer would; kept by the source, built again when its fields or the number
    // of values change. Unusable where a field the values reach is not of 1, 2, 4 or 8 bytes.
    struct FixedLayout {
        uint32_t fields = UINT32_MAX;
        uint32_t values = 0;
        bool usable = false;
        // The fields the values pass: the writer's field index after the record.
        uint32_t passed = 0;
        uint16_t offset[kMaxFields] = {};
        // 0: the value is not stored.
        uint8_t size[kMaxFields] = {};
    };

private:
    friend class EventSourceBase;
    using Entry = std::pair<QTV::v1::EventCallback, void*>;

    void removeCleared();

    EventSourceBase* source_;
    uint32_t mask_;
    uint16_t id_;
    uint32_t numFields_ = 0;
    uint32_t recordSize_ = 0;
    const KLEventFieldType* fields_[kMaxFields] = {};
    uint32_t offsets_[kMaxFields] = {};
    // Entries unregistered during a delivery are cleared and removed after it.
    std::vector<Entry> callbacks_;
    uint32_t deliveryDepth_ = 0;
    uint32_t clearedCallbacks_ = 0;
    FixedLayout fixedLayout_;
};

} // namespace kl

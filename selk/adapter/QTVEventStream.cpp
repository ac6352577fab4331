#include "selk/adapter/QTVEventStream.h"

#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkU64Json.h"
#include "trace/EventClass.h"
#include "trace/EventFieldType.h"

#include <cstring>
#include <string>

using namespace selk::r0master;

namespace {

enum TraceFieldType : uint32_t {
    kUnsigned = 0,
    kSigned = 1,
    kBoolean = 2,
    kEnumeration = 3,
    kFloat = 4,
    kText = 5,
};

// The field's bytes as a little-endian number, never more than its size (at most 8).
uint64_t fieldValue(const uint8_t* bytes, uint16_t size)
{
    uint64_t value = 0;
    const size_t count = size < 8 ? size : 8;
    for (size_t i = 0; i < count; ++i)
        value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

} // namespace

QTVEventStream::QTVEventStream(QTV::v1::EventClass* eventClass,
                               kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler)
    : eventClass_(eventClass), scheduler_(scheduler)
{
}

QTVEventStream::~QTVEventStream()
{
    while (registered_ > 0 && eventClass_ != nullptr &&
           eventClass_->UnregisterCallback(&QTVEventStream::eventCallback, this) == 0)
        --registered_;
}

void QTVEventStream::eventCallback(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t* record)
{
    static_cast<QTVEventStream*>(userData)->onEventRecord(eventClass, record);
}

int32_t QTVEventStream::enable()
{
    if (eventClass_ == nullptr || eventClass_->RegisterCallback(&QTVEventStream::eventCallback, this) != 0)
        return E_error_enabling_event_stream;
    ++registered_;
    setEnabled(true);
    return E_ok;
}

int32_t QTVEventStream::disable()
{
    if (eventClass_ == nullptr || eventClass_->UnregisterCallback(&QTVEventStream::eventCallback, this) != 0)
        return E_error_disabling_event_stream;
    if (registered_ > 0)
        --registered_;
    setEnabled(false);
    return E_ok;
}

void QTVEventStream::onEventRecord(const QTV::v1::EventClass* eventClass, const uint8_t* record)
{
    const uint64_t time = scheduler_ != nullptr ? scheduler_->getCurrentTime() : 0;
    beginEventMessage(time, kNoPc);
    SelkU64JsonObjectWriter& fields = fieldsWriter();
    SelkU64JsonEncoder& encoder = fields.encoder();
    const uint32_t count = eventClass->GetNumFields();
    for (uint32_t i = 0; i < count; ++i) {
        const QTV::v1::EventFieldType* field = eventClass->GetField(i);
        if (field == nullptr)
            continue;
        const char* name = field->GetName();
        const uint32_t offset = eventClass->GetFieldOffset(i);
        const uint8_t* at = record + offset;
        const uint16_t size = field->GetSize();
        switch (field->GetType()) {
        case kUnsigned:
        case kEnumeration:
            addField(name, fieldValue(at, size));
            break;
        case kSigned: {
            uint64_t value = fieldValue(at, size);
            if (size > 0 && size < 8 && (value >> (size * 8 - 1)) & 1)
                value |= ~uint64_t(0) << (size * 8);
            addSignedField(name, static_cast<int64_t>(value));
            break;
        }
        case kBoolean:
            addBoolField(name, size > 0 && at[0] != 0);
            break;
        case kFloat: {
            double value;
            if (size == 4) {
                float single;
                std::memcpy(&single, at, sizeof(single));
                value = single;
            } else if (size == 8) {
                std::memcpy(&value, at, sizeof(value));
            } else {
                continue;
            }
            encoder.writeCString(name);
            encoder.writeDouble(value);
            fields.countItem();
            break;
        }
        case kText: {
            // The data follows its 16-bit length.
            if (offset < 2)
                continue;
            uint16_t length;
            std::memcpy(&length, at - 2, sizeof(length));
            // The trace library counts the terminating NUL: it is not part of the text.
            if (length > 0 && at[length - 1] == 0)
                --length;
            encoder.writeCString(name);
            encoder.writeString(reinterpret_cast<const char*>(at), length);
            fields.countItem();
            break;
        }
        default:
            break;
        }
    }
    endEventMessage(true);
}

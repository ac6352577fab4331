#pragma once

#include <cstdint>

namespace QTV {
namespace v1 {

class EventClass;
class EventFieldType;
class TraceSource;

// Receives one record per event; the record is valid only during the call.
typedef void (*EventCallback)(void* userData, const EventClass* eventClass, const uint8_t* record);

// The fields a consumer selected from a trace source, and the callbacks that
// receive records laid out for that selection.
class EventClass {
public:
    virtual ~EventClass() {}
    virtual uint16_t GetId() const = 0;
    virtual TraceSource* GetSource() const = 0;
    virtual uint32_t GetFieldMask() const = 0;
    virtual uint32_t GetRecordSize() const = 0;
    virtual uint32_t GetNumFields() const = 0;
    virtual const EventFieldType* GetField(uint32_t position) const = 0;
    // The field's position in this class, or -1.
    virtual int32_t GetValueIndex(const char* name) const = 0;
    // Of a variable-size field's data, after its 16-bit length; 0 for a bad position.
    virtual uint32_t GetFieldOffset(uint32_t position) const = 0;
    // 0; duplicates are allowed.
    virtual uint32_t RegisterCallback(EventCallback callback, void* userData) = 0;
    // 0, or 3 when the pair is not registered.
    virtual uint32_t UnregisterCallback(EventCallback callback, void* userData) = 0;
    virtual uint32_t SourceRequest(uintptr_t a, uintptr_t b) = 0;
};

} // namespace v1
} // namespace QTV

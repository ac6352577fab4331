#pragma once

#include <cstdint>

namespace QTV {
namespace v1 {

class EventClass;
class EventFieldType;

// A named stream of events with a fixed list of typed fields.
class TraceSource {
public:
    virtual ~TraceSource() {}
    // Position among its component's sources sorted by name, or 0xFFFFFFFF.
    virtual uint32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual uint32_t GetNumFields() const = 0;
    virtual const EventFieldType* GetFieldByName(const char* name) const = 0;
    virtual const EventFieldType* GetField(uint32_t index) const = 0;
    // The same class for the same mask.
    virtual EventClass* CreateEventClass(uint32_t mask) = 0;
    virtual uint32_t AddCounter32(uint32_t* counter) = 0;
    virtual uint32_t AddCounter64(uint64_t* counter) = 0;
    // 0, or 3 when the counter is not listed.
    virtual uint32_t RemoveCounter32(uint32_t* counter) = 0;
    virtual uint32_t RemoveCounter64(uint64_t* counter) = 0;
};

} // namespace v1
} // namespace QTV

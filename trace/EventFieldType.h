#pragma once

#include <cstdint>

namespace QTV {
namespace v1 {

class TraceSource;

// One value name of an enumerated field.
struct EnumElement {
    uint32_t value;
    const char* name;
};

// The description of one field of a trace source, as consumers see it.
class EventFieldType {
public:
    virtual ~EventFieldType() {}
    virtual TraceSource* GetSource() const = 0;
    virtual uint32_t GetIndex() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetDescription() const = 0;
    virtual uint32_t GetType() const = 0;
    // 0 for a variable-size field.
    virtual uint16_t GetSize() const = 0;
    virtual uint16_t GetMaxSize() const = 0;
    virtual uint32_t GetNumEnumElements() const = 0;
    // In ascending value order; null past the end.
    virtual const EnumElement* GetEnumElement(uint32_t i) const = 0;
    virtual const char* LookupEnumElement(uint32_t value) const = 0;
};

} // namespace v1
} // namespace QTV

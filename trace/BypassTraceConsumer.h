#pragma once

#include <cstdint>

namespace kr {
class BypassSourceState;
}

namespace kl {

class EventSourceBase;

// The 32-bit long kinds of the reference platform, which no integer type here has.
struct BypassULong {
    uint32_t value;
};
struct BypassLong {
    int32_t value;
};

// Prints the events of trace sources without a plug-in: each value of an event through the
// operation of its kind, with the source's print state and the value's field position, then
// endEvent. The operations are declared in their fixed order.
class BypassTraceConsumer {
public:
    virtual ~BypassTraceConsumer() {}
    virtual void putPointer(kr::BypassSourceState* state, uint32_t position, const void* value) = 0;
    virtual void putString(kr::BypassSourceState* state, uint32_t position, const char* text) = 0;
    virtual void putBlob(kr::BypassSourceState* state, uint32_t position, const uint8_t* data, uint32_t length) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint64_t value) = 0;
    // Kinds no source of the system emits: widened with their sign to the 64-bit kind.
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, int64_t value)
    {
        putInteger(state, position, static_cast<uint64_t>(value));
    }
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, BypassULong value)
    {
        putInteger(state, position, static_cast<uint64_t>(value.value));
    }
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, BypassLong value)
    {
        putInteger(state, position, static_cast<uint64_t>(static_cast<int64_t>(value.value)));
    }
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint32_t value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, int32_t value)
    {
        putInteger(state, position, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint16_t value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, int16_t value)
    {
        putInteger(state, position, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint8_t value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, int8_t value)
    {
        putInteger(state, position, static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, char value)
    {
        putInteger(state, position, static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(value))));
    }
    virtual void putBool(kr::BypassSourceState* state, uint32_t position, bool value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, unsigned long long value)
    {
        putInteger(state, position, static_cast<uint64_t>(value));
    }
    virtual void endEvent(kr::BypassSourceState* state) = 0;
    virtual void registerSource(EventSourceBase* source) = 0;
    virtual void unregisterSource(EventSourceBase* source, kr::BypassSourceState* state) = 0;
};

} // namespace kl

#pragma once

#include <cstdint>

namespace kr {
class BypassSourceState;
}

namespace kl {

class EventSourceBase;

// Prints the events of trace sources without a plug-in. Operations join this class
// in their fixed order as the printer that serves them is built.
class BypassTraceConsumer {
public:
    virtual ~BypassTraceConsumer() {}
    virtual void putString(kr::BypassSourceState* state, uint32_t position, const char* text) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint64_t value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint32_t value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint16_t value) = 0;
    virtual void putInteger(kr::BypassSourceState* state, uint32_t position, uint8_t value) = 0;
    virtual void endEvent(kr::BypassSourceState* state) = 0;
    virtual void registerSource(EventSourceBase* source) = 0;
    virtual void unregisterSource(EventSourceBase* source, kr::BypassSourceState* state) = 0;
    // A boolean field, and a byte-block field of `length` bytes; a printer without them drops such values.
    virtual void putBool(kr::BypassSourceState* state, uint32_t position, bool value)
    {
        (void)state;
        (void)position;
        (void)value;
    }
    virtual void putBlob(kr::BypassSourceState* state, uint32_t position, const uint8_t* data, uint32_t length)
    {
        (void)state;
        (void)position;
        (void)data;
        (void)length;
    }
};

} // namespace kl

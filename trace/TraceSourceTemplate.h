#pragma once

#include "trace/EventSourceBase.h"
#include "trace/SizeAndPointer.h"
#include "trace/TraceSourceDetails.h"

// The typed trace source, one class per event signature. A component's named trace
// source derives from it and implements defineEvent.
template <typename... Values>
class trace_source_t : public kl::EventSourceBase, public trace_source_details::base {
public:
    trace_source_t() : kl::EventSourceBase(std::string(), std::string()) {}

    // Both bases add fields: with a field description, or with a type code and sizes.
    using kl::EventSourceBase::addField;
    using trace_source_details::base::addField;

    // One event with the values in field order: a record for each event class. Returns at once
    // while nobody listens, so callers compute the values before the call.
    void emitValues(Values... values)
    {
        if (!isActive())
            return;
        countEvent();
        for (kl::KLEventClass* eventClass : eventClasses()) {
            beginEventRecord(eventClass);
            (appendValue(values), ...);
            deliverEventRecord(eventClass);
        }
        endEmit();
    }

private:
    void appendValue(bool value) { appendField(uint8_t(value ? 1 : 0)); }
    void appendValue(uint8_t value) { appendField(value); }
    void appendValue(uint16_t value) { appendField(value); }
    void appendValue(uint32_t value) { appendField(value); }
    void appendValue(uint64_t value) { appendField(value); }
    void appendValue(const char* text) { appendFieldValue(text); }
    template <unsigned N>
    void appendValue(const kl::size_and_pointer<N>& bytes)
    {
        appendField(uint32_t(bytes.size));
        appendFieldValue(bytes.pointer);
    }
};

#pragma once

#include "trace/EventSource.h"
#include "trace/TraceSourceDetails.h"

// The typed trace source, one class per event signature. A component's named trace
// source derives from it and implements defineEvent.
template <typename... Values>
class trace_source_t : public kl::EventSource<Values...>, public trace_source_details::base {
public:
    trace_source_t() : kl::EventSource<Values...>(std::string(), std::string()) {}

    // Both bases add fields: with a field description, or with a type code and sizes.
    using kl::EventSourceBase::addField;
    using trace_source_details::base::addField;
};

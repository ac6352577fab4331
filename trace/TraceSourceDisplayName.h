#pragma once

#include <string>

namespace kl {

class EventSourceBase;

// "<instance name of the component>.<source name>": "<UNKNOWN <component name>>" for a component
// without a named debug interface, "<UNKNOWN COMPONENT>" for a source in no component trace, and
// "<UNNAMED TRACE>" for a source without a name.
std::string traceSourceDisplayName(const EventSourceBase* source);

} // namespace kl

/*
 * Collects value names for a trace field, handing each copy to keepTraceString so that it outlives
 * the description.
 */
#include "trace/TraceFieldDescription.h"

#include "trace/KeepTraceString.h"

#include <cstring>

TraceFieldDescription& TraceFieldDescription::add(int32_t value, const char* name)
{
    const size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    // The extra byte copies the terminating null.
    std::memcpy(copy, name, length + 1);
    values.emplace_back(value, kl::keepTraceString(copy));
    return *this;
}

TraceFieldDescription& TraceFieldDescription::add(int32_t value, const std::string& name)
{
    return add(value, name.c_str());
}

const char* TraceFieldDescription::nameOf(int32_t value) const
{
    // Duplicates are not rejected by add, so the earliest pair wins.
    for (const Value& pair : values)
        if (pair.first == value)
            return pair.second;
    return nullptr;
}

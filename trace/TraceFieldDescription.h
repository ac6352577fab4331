#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A trace field's description text and, for an enumerated field, its value names.
// The names are copies kept until the process ends.
class TraceFieldDescription {
public:
    using Value = std::pair<int32_t, const char*>;

    TraceFieldDescription() = default;
    explicit TraceFieldDescription(const std::string& description) : description(description) {}

    // Returns *this so that calls chain: d.add(0, "off").add(1, "on").
    TraceFieldDescription& add(int32_t value, const char* name);
    TraceFieldDescription& add(int32_t value, const std::string& name);

    size_t count() const { return values.size(); }
    // Throws std::out_of_range past the end.
    const Value& at(size_t index) const { return values.at(index); }
    // The name of the first pair with the value, or null.
    const char* nameOf(int32_t value) const;

    std::string description;
    std::vector<Value> values;
};

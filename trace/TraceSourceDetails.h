#pragma once

#include "trace/TraceFieldDescription.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kl {
class EventSourceBase;
}

namespace trace_source_details {

using EnumValues = std::vector<std::pair<int32_t, std::string>>;

// An adjustment of one field, made before the field is defined.
struct FieldOverride {
    // Empty keeps the field's own name.
    std::string name;
    std::string description;
    EnumValues values;
    // The values are combined with the field's own values rather than replacing them.
    bool append = true;
    // The description replaces the field's own.
    bool hasDescription = false;
};

using FieldOverrideMap = std::map<std::string, FieldOverride>;

void renameField(FieldOverrideMap& overrides, const std::string& field, const std::string& newName);
void setFieldDescription(FieldOverrideMap& overrides, const std::string& field, const std::string& description);
// append true adds to the override's values, false replaces them.
void setFieldEnumValues(FieldOverrideMap& overrides, const std::string& field, const EnumValues& values,
                        bool append);

// The common part of the typed trace sources: defines the event's fields on the
// event source, applying the adjustments made for them.
class base {
public:
    base() = default;
    virtual ~base();
    // Gives the source its name, its description when it has none, and its fields.
    virtual void defineEvent() = 0;
    base(const base&) = delete;
    base& operator=(const base&) = delete;

    // A field with values becomes enumerated (type 3).
    void addField(kl::EventSourceBase* source, const std::string& name, const TraceFieldDescription& description,
                  int32_t type, uint16_t size, uint16_t flags);

    void renameField(const std::string& field, const std::string& newName);
    void setFieldDescription(const std::string& field, const std::string& description);
    void setFieldEnumValues(const std::string& field, const EnumValues& values);
    void appendFieldEnumValues(const std::string& field, const EnumValues& values);

    // A heap copy of the text, freed with this object.
    const char* retainName(const std::string& text);

private:
    FieldOverrideMap& overrides();
    void addEnumElement(kl::EventSourceBase* source, uint32_t field, int32_t value, const std::string& name);

    std::vector<char*> retainedNames_;
    std::unique_ptr<FieldOverrideMap> overrides_;
};

} // namespace trace_source_details

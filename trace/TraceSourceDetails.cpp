/*
 * Records per-field adjustments of name, description and enum values, and applies them when fields
 * are added to an event source. The setters fill a map keyed by the field's original name;
 * addField looks the name up, settles the final texts and values, and passes them on. Adjustments
 * therefore have to be made before addField runs for that field. The object also owns copies of
 * the enum names it hands to the source.
 */
#include "trace/TraceSourceDetails.h"

#include "trace/EventSourceBase.h"

#include <cstdlib>
#include <cstring>

namespace trace_source_details {

namespace {

// Replaces the caller's type for a field that ends up with at least one value name.
constexpr int32_t kEnumerationType = 3;

} // namespace

void renameField(FieldOverrideMap& overrides, const std::string& field, const std::string& newName)
{
    overrides[field].name = newName;
}

void setFieldDescription(FieldOverrideMap& overrides, const std::string& field, const std::string& description)
{
    FieldOverride& entry = overrides[field];
    entry.description = description;
    // The flag lets an empty description count as an override.
    entry.hasDescription = true;
}

void setFieldEnumValues(FieldOverrideMap& overrides, const std::string& field, const EnumValues& values,
                        bool append)
{
    FieldOverride& entry = overrides[field];
    if (append)
        entry.values.insert(entry.values.end(), values.begin(), values.end());
    else
        entry.values = values;
    // The latest call decides the mode for the whole entry: setting {1} and then appending {2}
    // leaves both values, to be merged with the described ones.
    entry.append = append;
}

base::~base()
{
    // The copies come from strdup, so they are released with free; the name pointers given to
    // sources are valid only until here.
    for (char* name : retainedNames_)
        std::free(name);
}

FieldOverrideMap& base::overrides()
{
    // The map is made at the first adjustment, so an object without any keeps a null pointer,
    // which addField checks.
    if (!overrides_)
        overrides_ = std::make_unique<FieldOverrideMap>();
    return *overrides_;
}

void base::renameField(const std::string& field, const std::string& newName)
{
    trace_source_details::renameField(overrides(), field, newName);
}

void base::setFieldDescription(const std::string& field, const std::string& description)
{
    trace_source_details::setFieldDescription(overrides(), field, description);
}

void base::setFieldEnumValues(const std::string& field, const EnumValues& values)
{
    trace_source_details::setFieldEnumValues(overrides(), field, values, false);
}

void base::appendFieldEnumValues(const std::string& field, const EnumValues& values)
{
    trace_source_details::setFieldEnumValues(overrides(), field, values, true);
}

const char* base::retainName(const std::string& text)
{
    char* copy = strdup(text.c_str());
    retainedNames_.push_back(copy);
    return copy;
}

void base::addEnumElement(kl::EventSourceBase* source, uint32_t field, int32_t value, const std::string& name)
{
    source->addEnumElement(field, static_cast<uint32_t>(value), retainName(name));
}

void base::addField(kl::EventSourceBase* source, const std::string& name, const TraceFieldDescription& description,
                    int32_t type, uint16_t size, uint16_t flags)
{
    static const FieldOverride kNoOverride;
    const FieldOverride* adjustment = &kNoOverride;
    if (overrides_) {
        auto it = overrides_->find(name);
        if (it != overrides_->end())
            adjustment = &it->second;
    }
    // Described values count only in append mode, so replacing them with an empty list gives 0
    // here and the field keeps the caller's type without any names.
    const size_t valueCount = adjustment->values.size() + (adjustment->append ? description.values.size() : 0);
    // An empty override name means the field is not renamed.
    const std::string& fieldName = adjustment->name.empty() ? name : adjustment->name;
    const std::string& fieldDescription = adjustment->hasDescription ? adjustment->description : description.description;

    if (valueCount == 0) {
        source->addFieldWithStdString(fieldName, fieldDescription, static_cast<uint32_t>(type), size, flags);
        return;
    }
    const uint32_t field = source->addFieldWithStdString(fieldName, fieldDescription, kEnumerationType, size, flags);
    if (!adjustment->append) {
        for (const auto& value : adjustment->values)
            addEnumElement(source, field, value.first, value.second);
    } else if (adjustment->values.empty()) {
        for (const auto& value : description.values)
            addEnumElement(source, field, value.first, value.second);
    } else {
        // The map merges by value: described {0 off, 1 on} with adjusted {1 run, 2 idle} gives 0
        // off, 1 run, 2 idle. The elements are added in ascending signed order here, while the
        // other two branches keep the list's order.
        std::map<int32_t, std::string> merged;
        for (const auto& value : description.values)
            merged.emplace(value.first, value.second);
        // Assignment, unlike the emplace above, overwrites, so an adjusted name beats the
        // described one and the last of several adjusted names wins.
        for (const auto& value : adjustment->values)
            merged[value.first] = value.second;
        for (const auto& value : merged)
            addEnumElement(source, field, value.first, value.second);
    }
}

} // namespace trace_source_details

/*
 * Reads and writes a generated component's parameters by id, directly or through delegate records.
 * Each of the four member functions turns the id into a row with parameterIndex(), checks the
 * row's kind and then loads or stores the value. parameterAccessors() binds small free functions
 * that cast an opaque pointer back to the component and call those members. Both routes therefore
 * share the same checks and the same clamping.
 */
#include "gen/GeneratedParameters.h"

#include "gen/GeneratedComponent.h"

#include <algorithm>
#include <cstdio>

namespace gen {

namespace {

// The placeholders take the type name, the function name and the id, in the order
// undefinedParameter() passes them.
const char* const kUndefinedParameterId = "error: Component__%s::%s: undefined parameter id '0x%08x'\n";

const char* const kReadFunction = "parameter_read_func";
const char* const kReadStringFunction = "parameter_read_string_func";
const char* const kWriteFunction = "parameter_write_func";
const char* const kWriteStringFunction = "parameter_write_string_func";

// Returns the error status itself, so that a caller can report and leave in one statement.
eslapi::VEXIReturn_t undefinedParameter(const TypeTable& table, const char* function, uint32_t id)
{
    std::printf(kUndefinedParameterId, table.typeName, function, id);
    return eslapi::VEXI_STATUS_GeneralError;
}

// The calling form of the debug base's accessor delegates, reaching the component's functions.
uint32_t readInteger(void* component, uint32_t id, int64_t& value)
{
    // Only the signedness of the pointer changes, so the bits pass through as they are: a stored
    // 0xFFFFFFFFFFFFFFFF reads as -1. On an error status the caller's value is left untouched.
    return static_cast<GeneratedComponentBase*>(component)->parameter_read_func(id,
                                                                                reinterpret_cast<uint64_t*>(&value));
}

uint32_t writeInteger(void* component, uint32_t id, const int64_t* value)
{
    return static_cast<GeneratedComponentBase*>(component)->parameter_write_func(
        id, reinterpret_cast<const uint64_t*>(value));
}

uint32_t readText(void* component, uint32_t id, std::string& value)
{
    return static_cast<GeneratedComponentBase*>(component)->parameter_read_string_func(id, value);
}

uint32_t writeText(void* component, uint32_t id, const std::string& value)
{
    return static_cast<GeneratedComponentBase*>(component)->parameter_write_string_func(id, value);
}

} // namespace

// The integer pair serves integer and bool parameters, the string pair text parameters; any other id,
// an own parameter of the other kind included, prints the function's line and stores nothing.

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_read_func(uint32_t id, uint64_t* value)
{
    // Tested before the id, so a null pointer gives IllegalArgument and prints nothing even when
    // the id is unknown too.
    if (value == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const int32_t row = parameterIndex(id);
    // The sign test has to come first, because it keeps a row of -1 from indexing the table.
    if (row < 0 || table_.parameters[row].kind == ParameterKind::Text)
        return undefinedParameter(table_, kReadFunction, id);
    *value = loadInteger(row);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_write_func(uint32_t id, const uint64_t* value)
{
    if (value == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const int32_t row = parameterIndex(id);
    if (row < 0 || table_.parameters[row].kind == ParameterKind::Text)
        return undefinedParameter(table_, kWriteFunction, id);
    const ParameterRow& parameter = table_.parameters[row];
    uint64_t stored = *value;
    // The comparison is signed, so negative values clamp to the lower end. With limits 0 and 10, a
    // written -1 is stored as 0 and 25 as 10, and both writes still return OK. Without the flag
    // the value is stored unchanged.
    if (parameter.clampsOnWrite)
        stored = static_cast<uint64_t>(
            std::min(std::max(static_cast<int64_t>(stored), parameter.minValue), parameter.maxValue));
    storeInteger(row, stored);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_read_string_func(uint32_t id, std::string& value)
{
    const int32_t row = parameterIndex(id);
    if (row < 0 || table_.parameters[row].kind != ParameterKind::Text)
        return undefinedParameter(table_, kReadStringFunction, id);
    value = loadText(row);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_write_string_func(uint32_t id, const std::string& value)
{
    const int32_t row = parameterIndex(id);
    if (row < 0 || table_.parameters[row].kind != ParameterKind::Text)
        return undefinedParameter(table_, kWriteStringFunction, id);
    // Text is stored as given; the limits in the row apply to integer writes only.
    storeText(row, value);
    return eslapi::VEXI_STATUS_OK;
}

std::vector<kl::VEXIParameterAccessor> parameterAccessors(GeneratedComponentBase& component)
{
    // The pointer becomes void* from GeneratedComponentBase*, the very type the accessor functions
    // cast back to. Starting from a derived class pointer could give a different address. The
    // records carry this raw address, so they must not be used after the component is gone.
    void* object = static_cast<void*>(&component);
    std::vector<kl::VEXIParameterAccessor> records;
    // One extra place is for the closing record, which is present even when the component has no
    // parameters.
    records.reserve(component.typeTable().parameters.count + 1);
    for (const ParameterRow& row : component.typeTable().parameters) {
        kl::VEXIParameterAccessor record{row.id.id, {}, {}, {}, {}};
        // Only the pair that fits the kind is bound; the other two delegates stay empty.
        if (row.kind == ParameterKind::Text) {
            record.getString = kl::Delegate::make(object, &readText);
            record.setString = kl::Delegate::make(object, &writeText);
        } else {
            record.getInt = kl::Delegate::make(object, &readInteger);
            record.setInt = kl::Delegate::make(object, &writeInteger);
        }
        records.push_back(record);
    }
    records.push_back(kl::VEXIParameterAccessor{0, {}, {}, {}, {}});
    return records;
}

} // namespace gen

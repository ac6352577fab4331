#include "gen/GeneratedParameters.h"

#include <cstdio>
#include <utility>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kUndefinedParameterId = "error: %s::%s: undefined parameter id '0x%08x'\n";

const char* const kReadFunction = "parameter_read_func";
const char* const kReadStringFunction = "parameter_read_string_func";
const char* const kWriteFunction = "parameter_write_func";
const char* const kWriteStringFunction = "parameter_write_string_func";

} // namespace

ParameterAccess::ParameterAccess(const char* className, std::vector<ParameterField> fields)
    : className_(className), fields_(std::move(fields))
{
}

const ParameterField* ParameterAccess::find(uint32_t id, bool text) const
{
    for (const ParameterField& field : fields_)
        if (field.id == id && (field.storage == ParameterStorage::Text) == text)
            return &field;
    return nullptr;
}

eslapi::VEXIReturn_t ParameterAccess::undefined(const char* function, uint32_t id) const
{
    std::printf(kUndefinedParameterId, className_, function, id);
    return eslapi::VEXI_STATUS_GeneralError;
}

eslapi::VEXIReturn_t ParameterAccess::read(uint32_t id, uint64_t* value) const
{
    if (value == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const ParameterField* field = find(id, false);
    if (field == nullptr)
        return undefined(kReadFunction, id);
    switch (field->storage) {
    case ParameterStorage::U32: *value = *static_cast<const uint32_t*>(field->field); break;
    case ParameterStorage::U8: *value = *static_cast<const uint8_t*>(field->field); break;
    case ParameterStorage::U64: *value = *static_cast<const uint64_t*>(field->field); break;
    case ParameterStorage::Bool: *value = *static_cast<const bool*>(field->field) ? 1 : 0; break;
    case ParameterStorage::Text: break;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t ParameterAccess::write(uint32_t id, const uint64_t* value) const
{
    if (value == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    const ParameterField* field = find(id, false);
    if (field == nullptr)
        return undefined(kWriteFunction, id);
    switch (field->storage) {
    case ParameterStorage::U32: *static_cast<uint32_t*>(field->field) = static_cast<uint32_t>(*value); break;
    case ParameterStorage::U8: *static_cast<uint8_t*>(field->field) = static_cast<uint8_t>(*value); break;
    case ParameterStorage::U64: *static_cast<uint64_t*>(field->field) = *value; break;
    case ParameterStorage::Bool: *static_cast<bool*>(field->field) = *value != 0; break;
    case ParameterStorage::Text: break;
    }
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t ParameterAccess::readString(uint32_t id, std::string& value) const
{
    const ParameterField* field = find(id, true);
    if (field == nullptr)
        return undefined(kReadStringFunction, id);
    value = *static_cast<const std::string*>(field->field);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t ParameterAccess::writeString(uint32_t id, const std::string& value) const
{
    const ParameterField* field = find(id, true);
    if (field == nullptr)
        return undefined(kWriteStringFunction, id);
    *static_cast<std::string*>(field->field) = value;
    return eslapi::VEXI_STATUS_OK;
}

} // namespace IoT_Halvane_48_NMS

// Stand-in parameter and debug rows until the debug rows land: parameters by id over the table's
// storage, no debug object.
#include "gen/GeneratedComponent.h"

namespace gen {

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_read_func(uint32_t id, uint64_t* value)
{
    const int32_t row = parameterIndex(id);
    if (value == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (row < 0 || typeTable().parameters[row].kind == ParameterKind::Text)
        return eslapi::VEXI_STATUS_GeneralError;
    *value = loadInteger(row);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_write_func(uint32_t id, const uint64_t* value)
{
    const int32_t row = parameterIndex(id);
    if (value == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    if (row < 0 || typeTable().parameters[row].kind == ParameterKind::Text)
        return eslapi::VEXI_STATUS_GeneralError;
    storeInteger(row, *value);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_read_string_func(uint32_t id, std::string& value)
{
    const int32_t row = parameterIndex(id);
    if (row < 0 || typeTable().parameters[row].kind != ParameterKind::Text)
        return eslapi::VEXI_STATUS_GeneralError;
    value = loadText(row);
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t GeneratedComponentBase::parameter_write_string_func(uint32_t id, const std::string& value)
{
    const int32_t row = parameterIndex(id);
    if (row < 0 || typeTable().parameters[row].kind != ParameterKind::Text)
        return eslapi::VEXI_STATUS_GeneralError;
    storeText(row, value);
    return eslapi::VEXI_STATUS_OK;
}

void GeneratedComponentBase::registerDebug()
{
}

void GeneratedComponentBase::releaseDebug()
{
}

} // namespace gen

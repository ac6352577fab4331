#pragma once

#include "debug/VEXIRecords.h"

#include <string>

// Message identifiers and texts of the parameter operations of the engine and the subsystems.
namespace scx::parametertext {

inline constexpr const char* kParameterError = "parameter error";
inline constexpr const char* kTargetNotFound = "target instance not found";
inline constexpr const char* kConfigurationError = "configuration file error";
inline constexpr const char* kNamedTarget = "'%s'";
inline constexpr const char* kParameterNotFound = "'%s': parameter not found";
inline constexpr const char* kNoParameterInfo = "'%s': cannot retrieve parameter information";
inline constexpr const char* kNoParameterValue = "'%s': cannot get parameter value";
inline constexpr const char* kNoTargetInfo = "'%s': cannot retrieve target information";
inline constexpr const char* kInitTimeParameter = "'%s': cannot set init-time parameter";
inline constexpr const char* kBadValue = "'%s': %s: '%s'";
inline constexpr const char* kInvalidType = "\"%s\" has invalid parameter type";
inline constexpr const char* kInvalidPluginValue =
    "'%s': invalid parameter value: '%s', default value will be used instead";

// The default of a description as a value table holds it: a string as it is, a bool or an
// integer in signed decimal; false for any other type.
inline bool defaultText(const eslapi::VEXIParameterInfo_t& info, std::string& text)
{
    switch (info.dataType) {
    case eslapi::VEXI_PARAM_STRING: text = info.defaultString; return true;
    case eslapi::VEXI_PARAM_BOOL:
    case eslapi::VEXI_PARAM_INT: text = std::to_string(info.defaultValue); return true;
    default: return false;
    }
}

} // namespace scx::parametertext

#pragma once

#include "debug/VEXIRecords.h"

#include <cstdint>
#include <string>

namespace eslapi {
class VEXI;
}

namespace kl {

// A parameter value record with its text conversions; it adds no data.
struct TypedParameterValue : eslapi::VEXIParameterValue_t {
    // By the record's data type; 0, or 3 with the record unchanged for a text that
    // does not fit the type. Integers are not range-checked here.
    eslapi::VEXIReturn_t setFromText(const std::string& text);
    // 0, or 3 with text unchanged for an unknown data type.
    eslapi::VEXIReturn_t toText(std::string& text) const;
};

static_assert(sizeof(TypedParameterValue) == sizeof(eslapi::VEXIParameterValue_t), "no data of its own");

// Whether the text is a valid value for the description; otherwise the error record
// is filled (code, parameter id, message, severity 1) and false returned.
bool checkParameterValueText(const eslapi::VEXIParameterInfo_t& info, const std::string& text,
                             eslapi::VEXIFactoryErrorMessage_t& error);
// The same test for a value record.
bool checkParameterValue(const eslapi::VEXIParameterInfo_t& info, const eslapi::VEXIParameterValue_t& value,
                         eslapi::VEXIFactoryErrorMessage_t& error);
// maximum 2^63-1 and minimum -2^63 mean no limit, 0..-1 the full unsigned range, and a
// maximum below the minimum an unsigned range. Always true once the check is skipped.
bool isParameterValueInRange(int64_t value, int64_t minimum, int64_t maximum);
// Switches the range test off for the rest of the process.
void setSkipParameterValueCheck();

// The interface's error text, read with buffers growing by 255 bytes up to 1 MiB.
// Returns the interface's status, or 6 with text unchanged when memory runs out or
// the text does not fit in 1 MiB.
eslapi::VEXIReturn_t fetchStringGrowing(eslapi::VEXI* vexi, std::string& text);

} // namespace kl

#include "runtime/services/TypedParameterValue.h"

#include "runtime/services/ConversionHelpers.h"
#include "debug/VEXI.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace kl {

namespace {

constexpr size_t kMaxTextLength = eslapi::VEXI_TEXT_SIZE - 1;
constexpr uint32_t kErrorBufferStep = 255;
// An interface that keeps filling a buffer this large is answered as if memory had run out.
constexpr uint32_t kMaxErrorBuffer = 1u << 20;
constexpr uint32_t kSeverityWarning = 1;

struct ParameterError {
    uint32_t code;
    const char* message;
};

const ParameterError kTypeMismatch = {7, "type mispatch"};
const ParameterError kOutOfRange = {8, "value is out of range"};
const ParameterError kTextTooLong = {9, "string value length exceeds maximum"};
const ParameterError kInvalidBool = {9, "invalid boolean value"};
const ParameterError kInvalidInteger = {9, "invalid integer value"};
const ParameterError kUnknownType = {11, "unknown parameter type"};

std::atomic<bool> skipValueCheck{false};

bool fail(const ParameterError& reason, const eslapi::VEXIParameterInfo_t& info,
          eslapi::VEXIFactoryErrorMessage_t& error)
{
    error.errorCode = reason.code;
    error.erroneousParameterId = info.id;
    std::memset(error.message, 0, sizeof error.message);
    std::strncpy(error.message, reason.message, sizeof error.message - 1);
    error.severity = kSeverityWarning;
    return false;
}

// The C library's unsigned conversion with base prefixes; false when characters
// remain or the number does not fit.
bool parseUnsigned(const std::string& text, uint64_t& value)
{
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno == ERANGE || *end != '\0' || end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

} // namespace

bool isParameterValueInRange(int64_t value, int64_t minimum, int64_t maximum)
{
    if (skipValueCheck.load(std::memory_order_relaxed))
        return true;
    if (maximum == std::numeric_limits<int64_t>::max() || minimum == std::numeric_limits<int64_t>::min())
        return true;
    if (minimum == 0 && maximum == -1)
        return true;
    if (maximum >= minimum)
        return minimum <= value && value <= maximum;
    const uint64_t v = static_cast<uint64_t>(value);
    return static_cast<uint64_t>(minimum) <= v && v <= static_cast<uint64_t>(maximum);
}

void setSkipParameterValueCheck()
{
    skipValueCheck.store(true, std::memory_order_relaxed);
}

bool checkParameterValueText(const eslapi::VEXIParameterInfo_t& info, const std::string& text,
                             eslapi::VEXIFactoryErrorMessage_t& error)
{
    switch (info.dataType) {
    case eslapi::VEXI_PARAM_STRING:
        return text.size() <= kMaxTextLength || fail(kTextTooLong, info, error);
    case eslapi::VEXI_PARAM_BOOL: {
        bool refused = false;
        stringToBool(text, &refused);
        return !refused || fail(kInvalidBool, info, error);
    }
    case eslapi::VEXI_PARAM_INT: {
        uint64_t number = 0;
        if (!parseUnsigned(text, number))
            return fail(kInvalidInteger, info, error);
        return isParameterValueInRange(static_cast<int64_t>(number), info.minValue, info.maxValue) ||
               fail(kOutOfRange, info, error);
    }
    default:
        return fail(kUnknownType, info, error);
    }
}

bool checkParameterValue(const eslapi::VEXIParameterInfo_t& info, const eslapi::VEXIParameterValue_t& value,
                         eslapi::VEXIFactoryErrorMessage_t& error)
{
    if (value.dataType != info.dataType)
        return fail(kTypeMismatch, info, error);
    switch (info.dataType) {
    case eslapi::VEXI_PARAM_STRING:
    case eslapi::VEXI_PARAM_BOOL:
        return true;
    case eslapi::VEXI_PARAM_INT:
        return isParameterValueInRange(value.intValue, info.minValue, info.maxValue) ||
               fail(kOutOfRange, info, error);
    default:
        return fail(kUnknownType, info, error);
    }
}

eslapi::VEXIReturn_t TypedParameterValue::setFromText(const std::string& text)
{
    switch (dataType) {
    case eslapi::VEXI_PARAM_STRING:
        if (text.size() > kMaxTextLength)
            return eslapi::VEXI_STATUS_IllegalArgument;
        std::memset(stringValue, 0, sizeof stringValue);
        std::memcpy(stringValue, text.data(), text.size());
        return eslapi::VEXI_STATUS_OK;
    case eslapi::VEXI_PARAM_BOOL: {
        bool refused = false;
        const bool flag = stringToBool(text, &refused);
        if (refused)
            return eslapi::VEXI_STATUS_IllegalArgument;
        intValue = flag ? 1 : 0;
        return eslapi::VEXI_STATUS_OK;
    }
    case eslapi::VEXI_PARAM_INT: {
        uint64_t number = 0;
        if (!parseUnsigned(text, number))
            return eslapi::VEXI_STATUS_IllegalArgument;
        intValue = static_cast<int64_t>(number);
        return eslapi::VEXI_STATUS_OK;
    }
    default:
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
}

eslapi::VEXIReturn_t TypedParameterValue::toText(std::string& text) const
{
    switch (dataType) {
    case eslapi::VEXI_PARAM_STRING:
        text.assign(stringValue, strnlen(stringValue, sizeof stringValue));
        return eslapi::VEXI_STATUS_OK;
    case eslapi::VEXI_PARAM_BOOL:
        text = boolToString(intValue != 0);
        return eslapi::VEXI_STATUS_OK;
    case eslapi::VEXI_PARAM_INT:
        text = std::to_string(intValue);
        return eslapi::VEXI_STATUS_OK;
    default:
        return eslapi::VEXI_STATUS_IllegalArgument;
    }
}

eslapi::VEXIReturn_t fetchStringGrowing(eslapi::VEXI* vexi, std::string& text)
{
    try {
        std::vector<char> buffer;
        for (uint32_t size = kErrorBufferStep; size <= kMaxErrorBuffer; size += kErrorBufferStep) {
            // The interface writes the text itself, so only the new bytes need clearing.
            buffer.resize(size);
            uint32_t length = 0;
            const eslapi::VEXIReturn_t status = vexi->VEXIXfaceGetError(size, &length, buffer.data());
            if (status != eslapi::VEXI_STATUS_OK)
                return status;
            if (length != size) {
                // An interface that claims more than the buffer holds is cut at the buffer.
                text.assign(buffer.data(), std::min(length, size));
                return eslapi::VEXI_STATUS_OK;
            }
        }
    } catch (const std::bad_alloc&) {
    }
    return eslapi::VEXI_STATUS_InsufficientResources;
}

} // namespace kl

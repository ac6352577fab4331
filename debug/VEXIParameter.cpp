#include "debug/VEXIParameter.h"

#include "runtime/services/QZEnvironmentVariables.h"

namespace {

void rot13(char* text)
{
    for (; *text != '\0'; ++text) {
        const char c = *text;
        if (c >= 'a' && c <= 'z')
            *text = static_cast<char>('a' + (c - 'a' + 13) % 26);
        else if (c >= 'A' && c <= 'Z')
            *text = static_cast<char>('A' + (c - 'A' + 13) % 26);
    }
}

} // namespace

VEXIParameter::VEXIParameter(const char* name, eslapi::VEXIParameterType_t dataType, const char* description,
                             uint32_t isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                             const char* defaultString, const char* variableName)
    : variableName_(variableName)
{
    info_.id = 0;
    eslapi::copyTextField(info_.name, name);
    info_.dataType = dataType;
    eslapi::copyTextField(info_.description, description);
    info_.isRunTime = isRunTime;
    info_.minValue = minValue;
    info_.maxValue = maxValue;
    info_.defaultValue = defaultValue;
    eslapi::copyTextField(info_.defaultString, defaultString);
}

VEXIParameter::~VEXIParameter() = default;

bool VEXIParameter::isEnabled() const
{
    return variableName_ == nullptr || QZEnvironmentVariables::is_env_present(variableName_);
}

VEXIParameter* BasicVEXIParameter::clone() const
{
    return new BasicVEXIParameter(*this);
}

void BasicVEXIParameter::valueRead()
{
}

void BasicVEXIParameter::valueWritten()
{
}

ROT13VEXIParameter::ROT13VEXIParameter(const char* scrambledName, eslapi::VEXIParameterType_t dataType,
                                       const char* scrambledDescription, uint32_t isRunTime, int64_t minValue,
                                       int64_t maxValue, int64_t defaultValue, const char* defaultString)
    : BasicVEXIParameter(scrambledName, dataType, scrambledDescription, isRunTime, minValue, maxValue, defaultValue,
                         defaultString, nullptr)
{
    rot13(info().name);
    rot13(info().description);
}

VEXIParameter* ROT13VEXIParameter::clone() const
{
    return new ROT13VEXIParameter(*this);
}

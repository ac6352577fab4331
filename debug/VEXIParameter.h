#pragma once

#include "debug/VEXIRecords.h"

#include <cstdint>

// One parameter of a component type: its complete description, a value slot and, optionally, the
// name of an environment variable that must be present for the parameter to be offered.
class VEXIParameter {
public:
    // Texts are cut to 1023 characters; the id starts at 0. The variable name is not owned.
    VEXIParameter(const char* name, eslapi::VEXIParameterType_t dataType, const char* description, uint32_t isRunTime,
                  int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString,
                  const char* variableName);
    virtual ~VEXIParameter();

    // A heap copy of the whole object; the caller owns it.
    virtual VEXIParameter* clone() const = 0;
    // Hooks for parameter kinds that act on their value; nothing calls them yet.
    virtual void valueRead() = 0;
    virtual void valueWritten() = 0;

    void setValueSlot(uint64_t value) { valueSlot_ = value; }
    uint64_t getValueSlot() const { return valueSlot_; }
    // False only when a variable name is set and that variable is not in the environment.
    bool isEnabled() const;

    const eslapi::VEXIParameterInfo_t& info() const { return info_; }
    eslapi::VEXIParameterInfo_t& info() { return info_; }
    const char* variableName() const { return variableName_; }

private:
    eslapi::VEXIParameterInfo_t info_;
    uint64_t valueSlot_ = 0;
    const char* variableName_;
};

class BasicVEXIParameter : public VEXIParameter {
public:
    using VEXIParameter::VEXIParameter;

    VEXIParameter* clone() const override;
    void valueRead() override;
    void valueWritten() override;
};

// Takes its name and description rot13-scrambled and unscrambles them; no variable name.
class ROT13VEXIParameter : public BasicVEXIParameter {
public:
    ROT13VEXIParameter(const char* scrambledName, eslapi::VEXIParameterType_t dataType,
                       const char* scrambledDescription, uint32_t isRunTime, int64_t minValue, int64_t maxValue,
                       int64_t defaultValue, const char* defaultString);

    VEXIParameter* clone() const override;
};

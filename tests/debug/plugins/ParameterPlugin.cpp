// A plug-in with its own parameters, loaded by the tests with dlopen: its instance offers only the
// parameter interface, with two parameters ("interval", an integer 1..1000, and "label", a text).
#include "debug/ParameterInterface.h"

#include <cstring>
#include <string>

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class PluginParameters : public ParameterInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, IFNAME()) != 0 || minRev > IFREVISION())
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = IFREVISION();
        return this;
    }

    eslapi::VEXIReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       eslapi::VEXIParameterInfo_t* params) override
    {
        if (actualNum == nullptr || params == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        if (startIndex >= kCount)
            return eslapi::VEXI_STATUS_IllegalArgument;
        uint32_t written = 0;
        for (uint32_t i = startIndex; i < kCount && written < desiredNum; ++i)
            params[written++] = info(i);
        *actualNum = written;
        return eslapi::VEXI_STATUS_OK;
    }

    eslapi::VEXIReturn_t GetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* out) override
    {
        for (uint32_t i = 0; i < kCount; ++i)
            if (name != nullptr && std::strcmp(name, info(i).name) == 0) {
                *out = info(i);
                return eslapi::VEXI_STATUS_OK;
            }
        return eslapi::VEXI_STATUS_IllegalArgument;
    }

    eslapi::VEXIReturn_t GetParameterValues(uint32_t count, uint32_t* actualCount,
                                            eslapi::VEXIParameterValue_t* values) override
    {
        uint32_t done = 0;
        for (; done < count; ++done) {
            eslapi::VEXIParameterValue_t& value = values[done];
            if (value.parameterID == 0) {
                value.dataType = eslapi::VEXI_PARAM_INT;
                value.intValue = interval_;
            } else if (value.parameterID == 1) {
                value.dataType = eslapi::VEXI_PARAM_STRING;
                eslapi::copyTextField(value.stringValue, label_.c_str());
            } else {
                break;
            }
        }
        *actualCount = done;
        return done == count ? eslapi::VEXI_STATUS_OK : eslapi::VEXI_STATUS_IllegalArgument;
    }

    eslapi::VEXIReturn_t SetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                       eslapi::VEXIFactoryErrorMessage_t* error) override
    {
        for (uint32_t i = 0; i < count; ++i) {
            const eslapi::VEXIParameterValue_t& value = values[i];
            if (value.parameterID == 0 && value.intValue >= 1 && value.intValue <= 1000) {
                interval_ = value.intValue;
            } else if (value.parameterID == 1) {
                label_ = value.stringValue;
            } else {
                error->errorCode = 2;
                error->erroneousParameterId = value.parameterID;
                std::strcpy(error->message, "interval out of range");
                return eslapi::VEXI_STATUS_IllegalArgument;
            }
        }
        return eslapi::VEXI_STATUS_OK;
    }

private:
    static constexpr uint32_t kCount = 2;

    static eslapi::VEXIParameterInfo_t info(uint32_t index)
    {
        if (index == 0)
            return eslapi::VEXIParameterInfo_t(0, "interval", eslapi::VEXI_PARAM_INT, "Sampling interval", 1, 1, 1000,
                                               10, "");
        return eslapi::VEXIParameterInfo_t(1, "label", eslapi::VEXI_PARAM_STRING, "Output label", 1, 0, 0, 0, "out");
    }

    int64_t interval_ = 10;
    std::string label_ = "out";
};

PluginParameters instance;

} // namespace

PLUGIN_EXPORT eslapi::CAInterface* GetCAInterface()
{
    return &instance;
}

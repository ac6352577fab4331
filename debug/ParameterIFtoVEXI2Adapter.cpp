#include "debug/ParameterIFtoVEXI2Adapter.h"

namespace {

const char kNewerReleaseHint[] = "You need a newer release of the model to work with this plugin.\n";

} // namespace

ParameterIFtoVEXI2Adapter::ParameterIFtoVEXI2Adapter(ParameterInterface* parameterInterface)
    : parameterInterface_(parameterInterface), registry_("ParameterIFtoVEXI2Adapter", true)
{
    registry_.enableRevisionErrors(kNewerReleaseHint);
    eslapi::registerInterface<eslapi::VEXI>(&registry_, this);
}

eslapi::CAInterface* ParameterIFtoVEXI2Adapter::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                                eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

// Without a parameter interface the adapter answers as the unsupported base does.
eslapi::VEXIReturn_t ParameterIFtoVEXI2Adapter::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum,
                                                                  uint32_t* actualNum,
                                                                  eslapi::VEXIParameterInfo_t* params)
{
    if (parameterInterface_ == nullptr)
        return VEXIAllUnsupported::VEXIGetParameters(startIndex, desiredNum, actualNum, params);
    return parameterInterface_->GetParameters(startIndex, desiredNum, actualNum, params);
}

eslapi::VEXIReturn_t ParameterIFtoVEXI2Adapter::VEXIGetParameterInfo(const char* name,
                                                                     eslapi::VEXIParameterInfo_t* info)
{
    if (parameterInterface_ == nullptr)
        return VEXIAllUnsupported::VEXIGetParameterInfo(name, info);
    return parameterInterface_->GetParameterInfo(name, info);
}

eslapi::VEXIReturn_t ParameterIFtoVEXI2Adapter::VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                                       eslapi::VEXIParameterValue_t* values)
{
    if (parameterInterface_ == nullptr)
        return VEXIAllUnsupported::VEXIGetParameterValues(count, actualCount, values);
    return parameterInterface_->GetParameterValues(count, actualCount, values);
}

eslapi::VEXIReturn_t ParameterIFtoVEXI2Adapter::VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                                                  eslapi::VEXIFactoryErrorMessage_t* error)
{
    if (parameterInterface_ == nullptr)
        return VEXIAllUnsupported::VEXISetParameters(count, values, error);
    return parameterInterface_->SetParameters(count, values, error);
}

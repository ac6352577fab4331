#include "debug/VEXIParameterProxy.h"

#include "runtime/core/ParameterFilter.h"

#include <algorithm>
#include <vector>

VEXIParameterProxy::VEXIParameterProxy(eslapi::VEXI* target, ParameterFilter* filter)
    : VEXI2Proxy(target), filter_(filter)
{
}

eslapi::VEXIReturn_t VEXIParameterProxy::VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum,
                                                           uint32_t* actualNum, eslapi::VEXIParameterInfo_t* params)
{
    const eslapi::VEXIReturn_t status = VEXI2Proxy::VEXIGetParameters(startIndex, desiredNum, actualNum, params);
    if (status != eslapi::VEXI_STATUS_OK || filter_ == nullptr || filter_->empty() || actualNum == nullptr ||
        params == nullptr)
        return status;
    // A target that claims more than the window it was given is held to the window.
    const uint32_t written = std::min(*actualNum, desiredNum);
    std::vector<eslapi::VEXIParameterInfo_t> shown;
    filter_->filterParameterInfos(params, written, std::string(), shown);
    std::copy(shown.begin(), shown.end(), params);
    *actualNum = static_cast<uint32_t>(shown.size());
    return eslapi::VEXI_STATUS_OK;
}

eslapi::VEXIReturn_t VEXIParameterProxy::VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                                           eslapi::VEXIFactoryErrorMessage_t* error)
{
    if (filter_ != nullptr && values != nullptr)
        for (uint32_t i = 0; i < count; ++i)
            if (values[i].dataType == eslapi::VEXI_PARAM_INT)
                filter_->clampValue(values[i]);
    return VEXI2Proxy::VEXISetParameters(count, values, error);
}

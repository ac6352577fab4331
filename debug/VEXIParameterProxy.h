#pragma once

#include "debug/VEXI2Proxy.h"

#include <cstdint>

class ParameterFilter;

// A parent's view of one child's debug interface: the child's parameter list as the parent's filter
// shows it, and integer writes clamped to the filter's ranges. Neither target nor filter is owned;
// without a filter it is a plain forwarder.
class VEXIParameterProxy : public eslapi::VEXI2Proxy {
public:
    VEXIParameterProxy(eslapi::VEXI* target, ParameterFilter* filter);

    // Filters the window the target returned; hidden parameters only shrink the count.
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           eslapi::VEXIParameterInfo_t* params) override;
    // Clamps the caller's integer records in place before forwarding them all.
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override;

private:
    ParameterFilter* filter_;
};

#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

// A plug-in's optional parameter interface ("ParameterInterface0"): its operations take exactly the
// arguments of the debug interface's parameter operations, in the same order.
class ParameterInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "ParameterInterface0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual eslapi::VEXIReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                               eslapi::VEXIParameterInfo_t* params) = 0;
    virtual eslapi::VEXIReturn_t GetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) = 0;
    virtual eslapi::VEXIReturn_t GetParameterValues(uint32_t count, uint32_t* actualCount,
                                                    eslapi::VEXIParameterValue_t* values) = 0;
    virtual eslapi::VEXIReturn_t SetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                               eslapi::VEXIFactoryErrorMessage_t* error) = 0;
};

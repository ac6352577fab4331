#include "trace/plugins/CPIPerClassParameters.h"

namespace CPIPerClass {

// Built at static initialisation, before any factory call.
const eslapi::VEXIParameterInfo_t parameterInfos[kParameterCount] = {
    {0, "cpi_file", eslapi::VEXI_PARAM_STRING, "A file path to the CPI file to be used for this simulation", 0, 0, 0, 0,
     ""},
};

} // namespace CPIPerClass

#pragma once

#include "debug/ParameterInterface.h"
#include "debug/VEXIAllUnsupported.h"
#include "runtime/core/CAInterfaceRegistry.h"

#include <cstdint>

// Presents a plug-in's parameter interface as a debug target, so that a debugger can list, read and
// set the plug-in's parameters. Everything else stays unsupported; the target's description comes
// from the engine's own record.
class ParameterIFtoVEXI2Adapter : public VEXIAllUnsupported {
public:
    // The parameter interface is not owned.
    explicit ParameterIFtoVEXI2Adapter(ParameterInterface* parameterInterface);
    ParameterIFtoVEXI2Adapter(const ParameterIFtoVEXI2Adapter&) = delete;
    ParameterIFtoVEXI2Adapter& operator=(const ParameterIFtoVEXI2Adapter&) = delete;

    // "eslapi.VEXI2" (this adapter), "eslapi.CAInterface" and "eslapi.CAInterfaceRegistry" (its
    // registry), all at revision 0; a newer revision is refused with a hint on the error stream.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // Passed to the plug-in unchanged, with its status.
    eslapi::VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                           eslapi::VEXIParameterInfo_t* params) override;
    eslapi::VEXIReturn_t VEXIGetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) override;
    eslapi::VEXIReturn_t VEXIGetParameterValues(uint32_t count, uint32_t* actualCount,
                                                eslapi::VEXIParameterValue_t* values) override;
    eslapi::VEXIReturn_t VEXISetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                           eslapi::VEXIFactoryErrorMessage_t* error) override;

private:
    ParameterInterface* parameterInterface_;
    eslapi::CAInterfaceRegistry registry_;
};

#include "debug/VEXIBase.h"

#include "debug/VEXIParameterStore.h"

namespace kl {

eslapi::VEXIReturn_t VEXIBase::VEXIXfaceGetFeatures(eslapi::VEXITargetFeatures_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo)
{
    if (targetInfo == nullptr)
        return eslapi::VEXI_STATUS_IllegalArgument;
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetParameters(uint32_t, uint32_t, uint32_t*, eslapi::VEXIParameterInfo_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetParameterInfo(const char*, eslapi::VEXIParameterInfo_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetParameterValues(uint32_t, uint32_t*, eslapi::VEXIParameterValue_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXISetParameters(uint32_t, eslapi::VEXIParameterValue_t*,
                                                 eslapi::VEXIFactoryErrorMessage_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::setParametersImpl(uint32_t, eslapi::VEXIParameterValue_t*,
                                                 eslapi::VEXIFactoryErrorMessage_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

void VEXIBase::createParameterStore(const std::vector<eslapi::VEXIParameterInfo_t>&, const Params&) {}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetModes(uint32_t, uint32_t, uint32_t*, eslapi::VEXIExecMode_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetResetLevels(uint32_t, uint32_t, uint32_t*, eslapi::VEXIResetLevel_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecSetMode(uint32_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetMode(uint32_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecSingleStep(uint32_t, bool, bool)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecReset(uint32_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecContinue()
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecStop()
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*,
                                                             uint32_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetInstructionCount(uint64_t&)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIGetCycleCount(uint64_t&, bool)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

uint64_t VEXIBase::VEXIGetPC(bool* valid)
{
    if (valid != nullptr)
        *valid = false;
    return 0;
}

uint64_t VEXIBase::VEXIGetPC()
{
    return 0;
}

eslapi::VEXIDisassembler* VEXIBase::VEXIGetDisassembler()
{
    return nullptr;
}

} // namespace kl

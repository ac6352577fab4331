#include "debug/VEXIBase.h"

namespace kl {

eslapi::VEXIReturn_t VEXIBase::VEXIBptGetList(uint32_t, uint32_t, uint32_t*, eslapi::VEXIBptDescription_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptRead(uint32_t, eslapi::VEXIBptRequest_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptSet(eslapi::VEXIBptRequest_t*, uint32_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptClear(uint32_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIBptConfigure(uint32_t, eslapi::VEXIBptConfigure_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

void VEXIBase::notifyBreakpointHit(uint32_t) {}

uint64_t VEXIBase::breakpointCurrentValue(const VEXIBreakpoint&)
{
    return 0;
}

void VEXIBase::refreshBreakpointValues() {}

void VEXIBase::clearPendingStep() {}

void VEXIBase::recomputeBreakpointActivity() {}

uint32_t VEXIBase::takeBreakpointId()
{
    return 0;
}

} // namespace kl

#include "debug/VEXIBase.h"

namespace kl {

eslapi::VEXIReturn_t VEXIBase::handleBypassCommand(uint32_t, const char*, uint32_t, char*)
{
    return eslapi::VEXI_STATUS_UnknownCommand;
}

bool VEXIBase::matchCommandPrefix(uint32_t, const char*, const char*, const char**)
{
    return false;
}

} // namespace kl

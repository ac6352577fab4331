#include "debug/VEXIBase.h"

namespace kl {

bool VEXIBase::AddRegister(const VEXIRegisterEntry& entry, const VEXIRegisterDelegates& delegates)
{
    VEXIRegisterEntry completed = entry;
    completed.value = delegates.value;
    completed.read = delegates.read;
    completed.write = delegates.write;
    completed.readBytes = delegates.readBytes;
    completed.readString = delegates.readString;
    completed.writeBytes = delegates.writeBytes;
    completed.writeString = delegates.writeString;
    registerTable_.push_back(completed);
    return true;
}

bool VEXIBase::AddRegister(const char*, const char*, uint32_t, uint32_t, uint32_t, const char*, uint32_t, Delegate,
                           Delegate, void*, uint8_t, uint8_t, const char*, uint32_t, const char* const*, uint8_t,
                           uint8_t, Delegate, Delegate, Delegate, Delegate, int32_t, uint32_t, uint32_t, uint8_t,
                           uint8_t, uint8_t)
{
    return false;
}

bool VEXIBase::AddSymbolRegister(const char*, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint8_t, uint32_t,
                                 const char* const*)
{
    return false;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegGetGroups(uint32_t, uint32_t, uint32_t*, eslapi::VEXIRegGroup_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, eslapi::VEXIRegInfo_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegWrite(uint32_t, eslapi::VEXIRegValue_t*, uint32_t*, uint8_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIRegRead(uint32_t, eslapi::VEXIRegValue_t*, uint32_t*, uint8_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

uint32_t VEXIBase::RegisterRead(uint32_t, uint8_t*, bool) { return 4; }
uint32_t VEXIBase::RegisterReadString(uint32_t, std::string&, bool) { return 4; }
uint32_t VEXIBase::RegisterWrite(uint32_t, const uint8_t*, bool) { return 4; }
uint32_t VEXIBase::RegisterWriteString(uint32_t, const std::string&, bool) { return 4; }

} // namespace kl

#include "debug/VEXIBase.h"

namespace kl {

void VEXIBase::AddMemorySpace(const std::string&, const std::string&, uint32_t, uint32_t, uint64_t, uint8_t, uint8_t,
                              uint8_t, uint32_t, uint32_t)
{
}

VEXIMemBlockRecord* VEXIBase::AddMemoryBlock(uint32_t, const std::string&, const std::string&, uint16_t, uint64_t,
                                             uint64_t, uint32_t, uint32_t, const uint32_t*, uint64_t, uint8_t,
                                             uint8_t)
{
    return nullptr;
}

VEXIMemSpaceRecord* VEXIBase::findSpace(uint32_t)
{
    return nullptr;
}

int32_t VEXIBase::findMemoryBlock(uint32_t, uint64_t) const
{
    return -1;
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemGetSpaces(uint32_t, uint32_t, uint32_t*, eslapi::VEXIMemSpaceInfo_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::VEXIMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, eslapi::VEXIMemBlockInfo_t*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::memWriteImpl(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*,
                                            uint8_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::memReadImpl(eslapi::VEXIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*,
                                           uint8_t)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::loadApplicationImpl(const char*, bool, bool, const char*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIAddrComplete_t VEXIBase::VEXIVirtualToPhysical(eslapi::VEXIAddrComplete_t)
{
    return eslapi::VEXIAddrComplete_t();
}

eslapi::VEXIAddrComplete_t VEXIBase::VEXIPhysicalToVirtual(eslapi::VEXIAddrComplete_t)
{
    return eslapi::VEXIAddrComplete_t();
}

} // namespace kl

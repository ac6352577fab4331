#include "debug/SVEXI.h"

#include "debug/VEXIBase.h"

namespace kl {

eslapi::CAInterface* SVEXI::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                            eslapi::if_rev_t* actualRev)
{
    return base_->ObtainInterface(ifName, minRev, actualRev);
}

eslapi::VEXIReturn_t SVEXI::VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer)
{
    return base_->VEXIXfaceGetError(maxLength, actualLength, buffer);
}

eslapi::VEXIReturn_t SVEXI::VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo)
{
    return base_->VEXIGetTargetInfo(targetInfo);
}

} // namespace kl

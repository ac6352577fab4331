#include "debug/VEXIBase.h"

namespace kl {

VEXIBase::CallbackObj::CallbackObj() : registry_("VEXIBase::CallbackObj", true) {}

VEXIBase::CallbackObj::~CallbackObj() = default;

eslapi::CAInterface* VEXIBase::CallbackObj::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                            eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

uint32_t VEXIBase::CallbackObj::appliOpen(const char*, const char*) { return 0xFFFFFFFFu; }
void VEXIBase::CallbackObj::appliInput(uint32_t, uint32_t, uint32_t*, char*) {}
void VEXIBase::CallbackObj::appliOutput(uint32_t, uint32_t, uint32_t*, const char*) {}
uint32_t VEXIBase::CallbackObj::appliClose(uint32_t) { return 0; }
void VEXIBase::CallbackObj::doString(const char*) {}
void VEXIBase::CallbackObj::modeChange(uint32_t, uint32_t) {}
void VEXIBase::CallbackObj::reset(uint32_t) {}
void VEXIBase::CallbackObj::cycleTick() {}
void VEXIBase::CallbackObj::killInterface() {}
uint32_t VEXIBase::CallbackObj::bypass(uint32_t, const char*, uint32_t, char*) { return 0; }
uint32_t VEXIBase::CallbackObj::lookupSymbol(uint32_t, const char*, uint32_t, char*) { return 1; }
void VEXIBase::CallbackObj::refresh(uint32_t) {}

eslapi::VEXIReturn_t VEXIBase::CallbackObj::addClient(eslapi::VEXICallbackObj*, const char*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

eslapi::VEXIReturn_t VEXIBase::CallbackObj::removeClient(eslapi::VEXICallbackObj*)
{
    return eslapi::VEXI_STATUS_CmdNotSupported;
}

bool VEXIBase::CallbackObj::anyClientEnables(eslapi::VEXICallbackKind_t) { return false; }

} // namespace kl

#pragma once

#include "debug/VEXIAllUnsupported.h"

namespace kl {

class VEXIBase;

// The "eslapi.SVEXI2" view of a debug object, which answers through it; what it does not pass on
// stays unsupported.
class SVEXI : public VEXIAllUnsupported {
public:
    explicit SVEXI(VEXIBase* base) : base_(base) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override;
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* targetInfo) override;

private:
    VEXIBase* base_;
};

} // namespace kl

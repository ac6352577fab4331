#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace eslapi {

// The per-target debug interface ("eslapi.VEXI2"). Operations join this class in
// their fixed order as the parts that serve them are built.
class VEXI : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXI2"; }
    static if_rev_t IFREVISION() { return 0; }

    // Copies the last error text (at most maxLength characters, no terminator
    // when it fills the buffer) and empties it.
    virtual VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) = 0;
    virtual VEXIReturn_t VEXIGetTargetInfo(VEXITargetInfo_t* targetInfo) = 0;
};

} // namespace eslapi

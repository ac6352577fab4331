#pragma once

#include "runtime/core/CAInterface.h"

#include <cstddef>
#include <cstdint>

namespace eslapi {

// Kinds of target callbacks; a client's 16 enable flags are indexed by them.
enum VEXICallbackKind_t : uint32_t {
    VEXI_CB_AppliOpen = 0,
    VEXI_CB_AppliInput = 1,
    VEXI_CB_AppliOutput = 2,
    VEXI_CB_AppliClose = 3,
    VEXI_CB_String = 4,
    VEXI_CB_ModeChange = 5,
    VEXI_CB_Reset = 6,
    VEXI_CB_CycleTick = 7,
    VEXI_CB_KillInterface = 8,
    VEXI_CB_Bypass = 9,
    VEXI_CB_LookupSymbol = 10,
    VEXI_CB_DisasmNotifyModeChange = 11,
    VEXI_CB_DisasmNotifyFileChange = 12,
    VEXI_CB_Refresh = 13,
    VEXI_CB_ProfileResourceAccess = 14,
    VEXI_CB_ProfileRegisterHazard = 15,
};

constexpr size_t VEXI_CALLBACK_ENABLE_COUNT = 16;

// A debugger's callback object, through which a target reports application I/O, messages and mode
// changes. Slot order is fixed like that of VEXI.
class VEXICallbackObj : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXICallbackObj2"; }
    static if_rev_t IFREVISION() { return 0; }

    virtual uint32_t appliOpen(const char* sFileName, const char* mode) = 0;
    virtual void appliInput(uint32_t streamId, uint32_t count, uint32_t* actualCount, char* buffer) = 0;
    virtual void appliOutput(uint32_t streamId, uint32_t count, uint32_t* actualCount, const char* buffer) = 0;
    virtual uint32_t appliClose(uint32_t streamID) = 0;
    virtual void doString(const char* stringArg) = 0;
    virtual void modeChange(uint32_t newMode, uint32_t bptNumber) = 0;
    virtual void reset(uint32_t resetLevel) = 0;
    virtual void cycleTick() = 0;
    virtual void killInterface() = 0;
    virtual uint32_t bypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                            char* response) = 0;
    virtual uint32_t lookupSymbol(uint32_t symbolLength, const char* symbol, uint32_t maxResponseLength,
                                  char* response) = 0;
    virtual void refresh(uint32_t refreshReason) = 0;
};

} // namespace eslapi

#pragma once

#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace eslapi {

enum VEXIDisassemblerType_t : uint32_t {
    VEXI_DISASSEMBLER_TYPE_STANDARD = 0,
    VEXI_DISASSEMBLER_TYPE_SOURCELEVEL = 2,
    VEXI_DISASSEMBLER_TYPE_INTERPRETER = 3,
};

enum VEXIDisassemblerStatus_t : uint32_t {
    VEXI_DISASSEMBLER_STATUS_OK = 0,
    VEXI_DISASSEMBLER_STATUS_NO_INSTRUCTION = 1,
    VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS = 2,
    VEXI_DISASSEMBLER_STATUS_ERROR = 3,
};

enum VEXIDisassemblerInstructionType_t : uint32_t {
    VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL = 0,
    VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL = 1,
};

// Receives the results of a disassembler operation, one call per result.
class VEXIDisassemblerCB : public CAInterface {
public:
    virtual void ReceiveModeName(uint32_t mode, const char* modename) = 0;
    virtual void ReceiveSourceReference(const VEXILocation_t& addr, const char* sourceFile, uint32_t sourceLine) = 0;
    virtual void ReceiveDisassembly(const VEXILocation_t& addr, const char* opcodes, const char* disassembly) = 0;
};

// A target's disassembler, handed out by VEXIGetDisassembler; slot order is fixed like that of VEXI.
class VEXIDisassembler : public CAInterface {
public:
    static if_name_t IFNAME() { return "eslapi.VEXIDisassembler2"; }
    static if_rev_t IFREVISION() { return 0; }

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;

    virtual VEXIDisassemblerType_t GetType() = 0;
    virtual uint32_t GetModeCount() = 0;
    virtual void GetModeNames(VEXIDisassemblerCB* callback) = 0;
    virtual uint32_t GetCurrentMode() = 0;
    virtual VEXIDisassemblerStatus_t GetSourceReferenceForAddress(VEXIDisassemblerCB* callback,
                                                                  const VEXILocation_t& address) = 0;
    virtual VEXIDisassemblerStatus_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                                  VEXILocation_t& address) = 0;
    virtual VEXIDisassemblerStatus_t GetDisassembly(VEXIDisassemblerCB* callback, const VEXILocation_t& address,
                                                    VEXILocation_t& nextAddr, uint32_t mode,
                                                    uint32_t desiredCount) = 0;
    virtual VEXIDisassemblerStatus_t GetInstructionType(const VEXILocation_t& address,
                                                        VEXIDisassemblerInstructionType_t& insnType) = 0;
};

} // namespace eslapi

#pragma once

#include "debug/VEXIDisassembler.h"

#include <string>

namespace VEXI2Logger {

class VEXILogger;

// Stands in for a target's disassembler towards the debugger, and for the debugger's answer callback
// towards the target; every call either way is logged into the call logger's log.
class VEXIDisassemblerLogger : public eslapi::VEXIDisassembler, public eslapi::VEXIDisassemblerCB {
public:
    VEXIDisassemblerLogger(eslapi::VEXIDisassembler* target, VEXILogger* logger);
    ~VEXIDisassemblerLogger() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIDisassemblerType_t GetType() override;
    uint32_t GetModeCount() override;
    void GetModeNames(eslapi::VEXIDisassemblerCB* callback) override;
    uint32_t GetCurrentMode() override;
    eslapi::VEXIDisassemblerStatus_t GetSourceReferenceForAddress(eslapi::VEXIDisassemblerCB* callback,
                                                                  const eslapi::VEXILocation_t& address) override;
    eslapi::VEXIDisassemblerStatus_t GetAddressForSourceReference(const char* sourceFile, uint32_t sourceLine,
                                                                  eslapi::VEXILocation_t& address) override;
    eslapi::VEXIDisassemblerStatus_t GetDisassembly(eslapi::VEXIDisassemblerCB* callback,
                                                    const eslapi::VEXILocation_t& address,
                                                    eslapi::VEXILocation_t& nextAddr, uint32_t mode,
                                                    uint32_t desiredCount) override;
    eslapi::VEXIDisassemblerStatus_t GetInstructionType(const eslapi::VEXILocation_t& address,
                                                        eslapi::VEXIDisassemblerInstructionType_t& insn_type) override;

    void ReceiveModeName(uint32_t mode, const char* modename) override;
    void ReceiveSourceReference(const eslapi::VEXILocation_t& addr, const char* sourceFile,
                                uint32_t sourceLine) override;
    void ReceiveDisassembly(const eslapi::VEXILocation_t& addr, const char* opcodes,
                            const char* disassembly) override;

    void setOperationLogging(unsigned id, bool on);
    void setAllOperationLogging(bool on);

    static std::string typeText(uint32_t value);
    static std::string statusText(uint32_t value);
    static std::string instructionTypeText(uint32_t value);

private:
    eslapi::VEXIDisassembler* target_;
    VEXILogger* logger_;
    eslapi::VEXIDisassemblerCB* client_ = nullptr;
};

} // namespace VEXI2Logger

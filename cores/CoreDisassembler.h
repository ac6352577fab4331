#pragma once

#include "debug/VEXIDisassembler.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavcores::rv {
class Disassembler;
}

namespace tavcores {

// One instruction of a listing.
struct DisassembledLine {
    uint64_t address = 0;
    unsigned length = 0;
    std::string opcode; // objdump's opcode hex
    std::string text;   // objdump's text
};

// The disassembler of one core, handed out by its debug target's VEXIGetDisassembler. Mode 0
// "RV32IMAC" writes objdump's text with its aliases, mode 1 "RV32IMAC-raw" the raw instruction names
// (objdump -M no-aliases); "RV32IMAC" is the current mode. It reads memory through its owner's debug
// read and is used only when a debugger asks: the core's run loop never calls it.
class CoreDisassembler : public eslapi::VEXIDisassembler {
public:
    static constexpr uint32_t kModeCount = 2;
    static constexpr uint32_t kCurrentMode = 0;
    static const char* modeName(uint32_t mode);
    static const char* modeDescription(uint32_t mode);
    // The mode's number, or kModeCount for a name that is none.
    static uint32_t modeNumber(const std::string& name);
    // Instructions start on halfwords; the space is 32 bits wide.
    static constexpr uint64_t kSpaceEnd = uint64_t(1) << 32;

    // Reads up to `length` bytes at `address` of memory space `spaceId` into `data` without side effects;
    // answers how many could be read from the start.
    using Reader = std::function<uint32_t(uint32_t spaceId, uint64_t address, uint8_t* data, uint32_t length)>;
    // The global pointer for gp-relative addresses, when the program has set one (0: none).
    using GlobalPointer = std::function<uint32_t()>;

    CoreDisassembler(Reader reader, GlobalPointer globalPointer);

    // Up to `count` instructions from `address`, each starting below `maxAddr` and below the end of the
    // space, as long as memory can be read; `next` receives the address after the last one.
    std::vector<DisassembledLine> disassemble(uint32_t spaceId, uint64_t address, uint32_t mode, uint64_t count,
                                              uint64_t maxAddr, uint64_t& next) const;
    // The same over bytes already read (`size` of them from `address`); with `readRest`, reads the rest
    // of what `count` instructions may take through the reader.
    std::vector<DisassembledLine> disassemble(uint32_t spaceId, const uint8_t* bytes, size_t size, uint64_t address,
                                              uint32_t mode, uint64_t count, uint64_t maxAddr, uint64_t& next,
                                              bool readRest = true) const;
    // One instruction from its bits (little-endian bytes), as if at `address`.
    DisassembledLine disassembleOpcode(const uint8_t* bytes, size_t size, uint64_t address, uint32_t mode) const;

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
                                                        eslapi::VEXIDisassemblerInstructionType_t& insnType) override;

    // The most instructions one request lists (a debugger goes on from the trailing address).
    static constexpr uint64_t kMaxLines = 1u << 16;

private:
    // The disassembler of a mode (0: with aliases), knowing the core's global pointer.
    rv::Disassembler makeDisassembler(uint32_t mode) const;

    Reader reader_;
    GlobalPointer globalPointer_;
};

} // namespace tavcores

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavcores::rv {

// Turns RV32IMAC (with Zicsr, FENCE.I, MRET, WFI) machine code into the text GNU objdump shows:
// with its aliases ("li", "ret", "beqz" ...) or without them (the raw instruction names, compressed
// ones as "c.*"). Only the CSRs the cores implement are named; any other is shown as its number.
//
// Like objdump it keeps a little state across a run of instructions: the value a LUI or AUIPC put in
// a register, so that the instruction using it shows the address it forms ("# 80001234"). Addresses
// are written in lower-case hexadecimal without a prefix (a debugger adds its symbol).
class Disassembler {
public:
    struct Line {
        unsigned length = 0; // bytes taken
        std::string opcode;  // the bits as objdump shows them ("00000513", "4501")
        std::string text;    // mnemonic, one space, operands ("li a0,0"); ".2byte 0x8002" for an illegal one
    };

    explicit Disassembler(bool aliases) : aliases_(aliases) { reset(); }

    // Forgets what earlier instructions set (the start of a new run).
    void reset();
    // The value of the global-pointer symbol, for accesses relative to gp; unknown by default.
    void setGlobalPointer(uint32_t gp)
    {
        gp_ = gp;
        gpKnown_ = true;
    }

    // Length of the instruction whose first halfword is `low`, by the standard length encoding
    // (2, 4, 6, 8, or more for the longer reserved forms).
    static unsigned encodedLength(uint16_t low);

    // Disassembles the instruction at `pc` from `bytes` (little-endian, `available` of them).
    // With fewer bytes than the instruction needs, the line shows the bytes that are there.
    Line disassemble(uint32_t pc, const uint8_t* bytes, size_t available);

    // The name of a CSR the cores implement, or null.
    static const char* csrName(uint16_t number);

private:
    std::string decode32(uint32_t pc, uint32_t bits);
    std::string decode16(uint32_t pc, uint16_t bits);
    void noteUpper(unsigned rd, uint32_t value);
    // Formats the address formed from a register's remembered upper bits (or gp, tp, zero) and an
    // offset; empty when it is not known.
    std::string address(unsigned base, int32_t offset);

    bool aliases_;
    uint32_t upper_[32];
    bool upperKnown_[32];
    uint32_t gp_ = 0;
    bool gpKnown_ = false;
};

} // namespace tavcores::rv

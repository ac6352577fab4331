#pragma once

#include <cstdint>

namespace tavcores::rv {

// Operations after decoding. Compressed instructions expand to the same operations.
enum class Op : uint8_t {
    Undecoded = 0, // an empty slot of the decoded-instruction cache
    Illegal,
    Lui,
    Auipc,
    Jal,
    Jalr,
    Beq,
    Bne,
    Blt,
    Bge,
    Bltu,
    Bgeu,
    Lb,
    Lh,
    Lw,
    Lbu,
    Lhu,
    Sb,
    Sh,
    Sw,
    Addi,
    Slti,
    Sltiu,
    Xori,
    Ori,
    Andi,
    Slli,
    Srli,
    Srai,
    Add,
    Sub,
    Sll,
    Slt,
    Sltu,
    Xor,
    Srl,
    Sra,
    Or,
    And,
    Mul,
    Mulh,
    Mulhsu,
    Mulhu,
    Div,
    Divu,
    Rem,
    Remu,
    LrW,
    ScW,
    AmoSwap,
    AmoAdd,
    AmoXor,
    AmoAnd,
    AmoOr,
    AmoMin,
    AmoMax,
    AmoMinU,
    AmoMaxU,
    Fence,
    FenceI,
    Ecall,
    Ebreak,
    Mret,
    Wfi,
    Csrrw,
    Csrrs,
    Csrrc,
    Csrrwi,
    Csrrsi,
    Csrrci,
};

// One decoded instruction. For CSR operations `imm` is the CSR number and `rs1` the register or
// the 5-bit immediate.
struct Decoded {
    Op op = Op::Undecoded;
    uint8_t rd = 0;
    uint8_t rs1 = 0;
    uint8_t rs2 = 0;
    uint8_t length = 0; // 2 or 4 bytes
    int32_t imm = 0;
    uint32_t bits = 0; // the instruction as fetched (16 bits for a compressed one)
};

// The low `width` bits of value as a signed number.
inline int32_t signExtend(uint32_t value, unsigned width)
{
    const uint32_t sign = 1u << (width - 1);
    return static_cast<int32_t>((value ^ sign) - sign);
}

// The ABI name of integer register x`index` (0-31): "zero", "ra", "sp", ...
const char* abiName(unsigned index);

// Length in bytes of the instruction whose first halfword is `low`.
inline unsigned instructionLength(uint16_t low)
{
    return (low & 3) == 3 ? 4 : 2;
}

// Decodes a 32-bit instruction, or a compressed one when its low two bits are not 0b11 (then only
// the low 16 bits are looked at).
Decoded decode(uint32_t bits);

// The 32-bit instruction a compressed halfword stands for; 0 (no instruction) for an illegal one.
uint32_t expandCompressed(uint32_t halfword);

// The opcode the CPI plug-in is given: the 4-byte instruction, a compressed one as its expansion.
inline uint32_t cpiOpcode(uint32_t bits, unsigned length)
{
    return length == 2 ? expandCompressed(bits) : bits;
}

} // namespace tavcores::rv

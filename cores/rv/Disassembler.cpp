// RV32IMAC machine code as GNU objdump writes it. Decoding works on the raw fields (not on the
// executing decoder's operations): the aliases depend on which fields are zero, and compressed
// instructions keep their own names without aliases.
#include "cores/rv/Disassembler.h"

#include "cores/rv/Decoder.h"

#include <cstdio>

namespace tavcores::rv {
namespace {

// Register numbers the aliases and the address notes depend on. For instance `jal` and `jalr`
// leave out their destination when it is ra, because the short forms imply it.
constexpr unsigned kRa = 1;
constexpr unsigned kSp = 2;
constexpr unsigned kGp = 3;
constexpr unsigned kTp = 4;

// Lower-case digits without prefix or leading zeros. Callers that need a fixed width, such as the
// opcode column, format the number themselves.
std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}
std::string hex0x(uint32_t value)
{
    return "0x" + hex(value);
}
std::string dec(int32_t value)
{
    return std::to_string(value);
}
const char* reg(unsigned index)
{
    return abiName(index);
}
// x8..x15 from a compressed 3-bit field.
const char* creg(unsigned field)
{
    // The mask lets a caller pass an unmasked field. Field 2 gives x10, "a0".
    return abiName(8 + (field & 7));
}
uint32_t bit(uint32_t bits, unsigned at)
{
    return (bits >> at) & 1;
}
// Extracts bits high..low inclusive. For 0x00000513, field(bits, 11, 7) shifts right by 7 and
// masks with 0x1f, giving 10 (a0). The span must stay below 32 bits, since the mask is built by
// shifting 1 by the width.
uint32_t field(uint32_t bits, unsigned high, unsigned low)
{
    return (bits >> low) & ((1u << (high - low + 1)) - 1);
}
// A number csrName() does not know is still shown: 0x7c0 becomes "0x7c0".
std::string csr(uint16_t number)
{
    const char* name = Disassembler::csrName(number);
    return name != nullptr ? std::string(name) : hex0x(number);
}

// The fence's ordering set: "iorw" letters of the bits set, "unknown" for none.
std::string fenceSet(uint32_t set)
{
    // The letters are tested from the highest bit down, so they come out in the order i, o, r, w.
    // A set of 3 gives "rw".
    std::string text;
    if (set & 8)
        text += 'i';
    if (set & 4)
        text += 'o';
    if (set & 2)
        text += 'r';
    if (set & 1)
        text += 'w';
    return text.empty() ? "unknown" : text;
}

// Shows undecodable bits as a data directive that still tells their size. Both decoders build this
// text first and return it from any branch that rejects the encoding.
std::string illegal(unsigned length, uint32_t bits)
{
    return (length == 2 ? ".2byte " : ".4byte ") + hex0x(bits);
}

} // namespace

// Returns a string literal or null, so the caller has nothing to free. The time counters 0xC01 and
// 0xC81 are not in the table; decode32() names them only through the `rdtime` and `rdtimeh`
// aliases.
const char* Disassembler::csrName(uint16_t number)
{
    switch (number) {
    case 0x300: return "mstatus";
    case 0x301: return "misa";
    case 0x304: return "mie";
    case 0x305: return "mtvec";
    case 0x340: return "mscratch";
    case 0x341: return "mepc";
    case 0x342: return "mcause";
    case 0x343: return "mtval";
    case 0x344: return "mip";
    case 0xB00: return "mcycle";
    case 0xB02: return "minstret";
    case 0xB80: return "mcycleh";
    case 0xB82: return "minstreth";
    case 0xC00: return "cycle";
    case 0xC02: return "instret";
    case 0xC80: return "cycleh";
    case 0xC82: return "instreth";
    case 0xF11: return "mvendorid";
    case 0xF12: return "marchid";
    case 0xF13: return "mimpid";
    case 0xF14: return "mhartid";
    default: return nullptr;
    }
}

// Clears only the remembered LUI/AUIPC values. A global pointer given by setGlobalPointer()
// survives, so it need not be set again for each run.
void Disassembler::reset()
{
    for (unsigned i = 0; i < 32; ++i) {
        upper_[i] = 0;
        upperKnown_[i] = false;
    }
}

// The low bits are tested in growing groups, and each test relies on the earlier ones having
// failed. Past the 8-byte test the low seven bits are all ones, and bits 14..12 give the size.
unsigned Disassembler::encodedLength(uint16_t low)
{
    if ((low & 3) != 3)
        return 2;
    if ((low & 0x1f) != 0x1f)
        return 4;
    if ((low & 0x3f) == 0x1f)
        return 6;
    if ((low & 0x7f) == 0x3f)
        return 8;
    // n = 0 means 10 bytes and n = 6 means 22. n = 7 gives no length, so a single halfword is
    // taken; 0xffff is such a case, and decode16() then reports it as ".2byte 0xffff".
    const unsigned n = (low >> 12) & 7;
    return n != 7 ? 10 + 2 * n : 2;
}

// Records what LUI, AUIPC or c.lui put in rd, replacing an earlier value. rd may be x0; address()
// then ignores the stored value and counts the base as zero.
void Disassembler::noteUpper(unsigned rd, uint32_t value)
{
    upper_[rd] = value;
    upperKnown_[rd] = true;
}

// Looking up an address changes state: a remembered upper value is used once and then forgotten.
// After "lui a0,0x80001", a load at 564(a0) adds 0x234 to 0x80001000 and yields " # 80001234",
// while a second load through a0 gets no note. Callers must therefore call this only for
// instructions that show the address.
std::string Disassembler::address(unsigned base, int32_t offset)
{
    uint32_t value;
    if (upperKnown_[base]) {
        // The sum is unsigned, so a negative offset wraps as the hardware does: 0x80001000 with -4
        // gives 0x80000ffc.
        value = (base != 0 ? upper_[base] : 0) + static_cast<uint32_t>(offset);
        upperKnown_[base] = false;
    } else if (base == kGp && gpKnown_) {
        value = gp_ + static_cast<uint32_t>(offset);
    } else if (base == kTp || base == 0) {
        // For tp and zero the offset alone is shown as the address.
        value = static_cast<uint32_t>(offset);
    } else {
        return {};
    }
    return " # " + hex(value);
}

// Takes one instruction and reports its length, which the caller adds to reach the next one. The
// length does not exceed `available`, and with no bytes at all it is 0, so a loop must stop there.
// Instructions of a run should be passed in order, because the remembered upper values carry over
// from one call to the next.
Disassembler::Line Disassembler::disassemble(uint32_t pc, const uint8_t* bytes, size_t available)
{
    Line line;
    if (available < 2) {
        line.length = static_cast<unsigned>(available);
        if (available == 1) {
            line.opcode = hex(bytes[0]);
            line.text = ".byte " + hex0x(bytes[0]);
        }
        return line;
    }
    const uint16_t low = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const unsigned length = encodedLength(low);
    char text[32];
    // Also reached by the reserved prefix for which encodedLength() answers 2, not just by
    // compressed instructions.
    if (length == 2) {
        std::snprintf(text, sizeof text, "%04x", low);
        line.length = 2;
        line.opcode = text;
        line.text = decode16(pc, low);
        return line;
    }
    if (length == 4 && available >= 4) {
        // The upper bytes are widened to unsigned before shifting; as a plain int, a byte of 0x80
        // or more shifted by 24 would run into the sign bit.
        const uint32_t bits = low | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
        std::snprintf(text, sizeof text, "%08x", bits);
        line.length = 4;
        line.opcode = text;
        line.text = decode32(pc, bits);
        return line;
    }
    // The longer forms (none of them is an instruction here), or an instruction cut short by the
    // end of the bytes: its bytes as halfwords and a byte list.
    line.length = static_cast<unsigned>(length < available ? length : available);
    line.text = ".byte ";
    // Pairs of bytes become little-endian halfwords, and an odd last byte stands alone. Three
    // remaining bytes 13 05 00 of a 4-byte instruction give the opcode "0513 00" and the text
    // ".byte 0x13, 0x5, 0x0".
    for (unsigned i = 0; i < line.length; ++i) {
        if (i % 2 == 0 && i + 1 < line.length) {
            std::snprintf(text, sizeof text, "%s%04x", i ? " " : "", bytes[i] | (bytes[i + 1] << 8));
            line.opcode += text;
        } else if (i % 2 == 0) {
            std::snprintf(text, sizeof text, "%s%02x", i ? " " : "", bytes[i]);
            line.opcode += text;
        }
        line.text += (i ? ", " : "") + hex0x(bytes[i]);
    }
    return line;
}

// Splits the word into its fixed fields, then chooses by major opcode. Besides building text it
// updates the remembered upper values, so calling it twice for one instruction can give different
// notes.
std::string Disassembler::decode32(uint32_t pc, uint32_t bits)
{
    const unsigned opcode = bits & 0x7f;
    const unsigned rd = field(bits, 11, 7);
    const unsigned funct3 = field(bits, 14, 12);
    const unsigned rs1 = field(bits, 19, 15);
    const unsigned rs2 = field(bits, 24, 20);
    const unsigned funct7 = field(bits, 31, 25);
    // The signed right shift copies bit 31 downwards, so a top field of 0xfff becomes -1.
    const int32_t immI = static_cast<int32_t>(bits) >> 20;
    // Stores keep the low five immediate bits where other formats have rd, so `rd` is not a
    // register for them.
    const int32_t immS = signExtend((funct7 << 5) | rd, 12);
    const bool a = aliases_;
    const std::string bad = illegal(4, bits);

    switch (opcode) {
    case 0x37: // LUI
        // The full 32-bit value is remembered, while the text shows only the 20-bit field:
        // 0x80001537 stores 0x80001000 for a0 and prints "lui a0,0x80001".
        noteUpper(rd, bits & 0xfffff000u);
        return std::string("lui ") + reg(rd) + "," + hex0x(bits >> 12);
    case 0x17: // AUIPC
        // AUIPC is relative to its own address, so the remembered value is already absolute and a
        // later offset can simply be added.
        noteUpper(rd, pc + (bits & 0xfffff000u));
        return std::string("auipc ") + reg(rd) + "," + hex0x(bits >> 12);
    case 0x6f: { // JAL
        // The offset bits are scattered and bit 0 is implied zero. For 0xffdff06f the pieces are
        // 0x100000, 0xff000, 0x800 and 0x7fc, together 0x1ffffc, which sign-extends from 21 bits
        // to -4.
        const uint32_t offset =
            (bit(bits, 31) << 20) | (field(bits, 19, 12) << 12) | (bit(bits, 20) << 11) | (field(bits, 30, 21) << 1);
        const std::string target = hex(pc + static_cast<uint32_t>(signExtend(offset, 21)));
        if (a && rd == 0)
            return "j " + target;
        if (a && rd == kRa)
            return "jal " + target;
        return std::string("jal ") + reg(rd) + "," + target;
    }
    case 0x67: { // JALR
        if (funct3 != 0)
            return bad;
        if (a && rd == 0 && rs1 == kRa && immI == 0)
            return "ret"; // no operand, so no address
        // With a zero offset the alias drops the "0(...)" form and names just the register.
        if (a && immI == 0) {
            const std::string target = reg(rs1) + address(rs1, immI);
            if (rd == 0 || rd == kRa)
                return (rd == 0 ? "jr " : "jalr ") + target;
            return std::string("jalr ") + reg(rd) + "," + target;
        }
        // Both the offset and the base register look for an address: the base's (tp, zero, a
        // known gp) wins over upper bits the offset used up.
        std::string note = address(rs1, immI);
        // The first lookup may consume a remembered value, so the second can reach the gp rule.
        // For an ordinary register the second lookup is empty and the first note stays.
        const std::string again = address(rs1, immI);
        if (!again.empty())
            note = again;
        const std::string base = dec(immI) + "(" + reg(rs1) + ")";
        if (a && (rd == 0 || rd == kRa))
            return std::string(rd == 0 ? "jr " : "jalr ") + base + note;
        return std::string("jalr ") + reg(rd) + "," + base + note;
    }
    case 0x63: { // branches
        // Null marks the funct3 values that encode no branch; the check below must come before the
        // name is used.
        static const char* const names[8] = {"beq", "bne", nullptr, nullptr, "blt", "bge", "bltu", "bgeu"};
        if (names[funct3] == nullptr)
            return bad;
        // Same scheme as JAL with 13 bits: 0xfe000ee3 gives 0x1000 + 0x800 + 0x7e0 + 0x1c =
        // 0x1ffc, which is -4.
        const uint32_t offset =
            (bit(bits, 31) << 12) | (bit(bits, 7) << 11) | (field(bits, 30, 25) << 5) | (field(bits, 11, 8) << 1);
        const std::string target = hex(pc + static_cast<uint32_t>(signExtend(offset, 13)));
        // A comparison with x0 gets a one-register name. "blt zero,a0" asks whether 0 < a0, hence
        // `bgtz`, and "bge zero,a0" becomes `blez`. If both registers are x0, the test written
        // first decides. The unsigned branches have no such alias.
        if (a) {
            switch (funct3) {
            case 0:
                if (rs2 == 0)
                    return std::string("beqz ") + reg(rs1) + "," + target;
                break;
            case 1:
                if (rs2 == 0)
                    return std::string("bnez ") + reg(rs1) + "," + target;
                break;
            case 4:
                if (rs2 == 0)
                    return std::string("bltz ") + reg(rs1) + "," + target;
                if (rs1 == 0)
                    return std::string("bgtz ") + reg(rs2) + "," + target;
                break;
            case 5:
                if (rs1 == 0)
                    return std::string("blez ") + reg(rs2) + "," + target;
                if (rs2 == 0)
                    return std::string("bgez ") + reg(rs1) + "," + target;
                break;
            default: break;
            }
        }
        return std::string(names[funct3]) + " " + reg(rs1) + "," + reg(rs2) + "," + target;
    }
    case 0x03: { // loads
        static const char* const names[8] = {"lb", "lh", "lw", nullptr, "lbu", "lhu", nullptr, nullptr};
        if (names[funct3] == nullptr)
            return bad;
        const std::string note = address(rs1, immI);
        return std::string(names[funct3]) + " " + reg(rd) + "," + dec(immI) + "(" + reg(rs1) + ")" + note;
    }
    case 0x23: { // stores
        static const char* const names[8] = {"sb", "sh", "sw", nullptr, nullptr, nullptr, nullptr, nullptr};
        if (names[funct3] == nullptr)
            return bad;
        // The data register is rs2 and the base is rs1, so the address is looked up through rs1 as
        // for loads.
        const std::string note = address(rs1, immS);
        return std::string(names[funct3]) + " " + reg(rs2) + "," + dec(immS) + "(" + reg(rs1) + ")" + note;
    }
    case 0x13: { // OP-IMM
        const std::string d = reg(rd);
        const std::string s = reg(rs1);
        switch (funct3) {
        case 0: {
            // "nop", "li" and "mv" show no offset, so they look for no address.
            if (a && rd == 0 && rs1 == 0 && immI == 0)
                return "nop";
            // The order of these tests matters: "addi a0,zero,0" also fits the `mv` pattern but
            // must come out as "li a0,0".
            if (a && rs1 == 0)
                return "li " + d + "," + dec(immI);
            if (a && immI == 0)
                return "mv " + d + "," + s;
            // rs1 can be x0 here only without aliases; the check keeps a plain constant from
            // getting an address note.
            const std::string note = rs1 != 0 ? address(rs1, immI) : std::string();
            return (a ? "add " : "addi ") + d + "," + s + "," + dec(immI) + note;
        }
        case 2: return "slti " + d + "," + s + "," + dec(immI);
        case 3:
            // Only zero is below 1 when compared unsigned, so this tests for zero.
            if (a && immI == 1)
                return "seqz " + d + "," + s;
            return "sltiu " + d + "," + s + "," + dec(immI);
        case 4:
            // XOR with -1 flips all 32 bits.
            if (a && immI == -1)
                return "not " + d + "," + s;
            return (a ? "xor " : "xori ") + d + "," + s + "," + dec(immI);
        case 6: return (a ? "or " : "ori ") + d + "," + s + "," + dec(immI);
        case 7:
            if (a && immI == 0xff)
                return "zext.b " + d + "," + s;
            return (a ? "and " : "andi ") + d + "," + s + "," + dec(immI);
        case 1:
            // Only bits 31..26 must match. Bit 25 counts as the top of a 6-bit amount, so an
            // amount of 0x20 is printed, not rejected.
            if ((funct7 >> 1) != 0)
                return bad;
            return (a ? "sll " : "slli ") + d + "," + s + "," + hex0x(field(bits, 25, 20));
        default: // 5
            if ((funct7 >> 1) == 0)
                return (a ? "srl " : "srli ") + d + "," + s + "," + hex0x(field(bits, 25, 20));
            if ((funct7 >> 1) == 0x10)
                return (a ? "sra " : "srai ") + d + "," + s + "," + hex0x(field(bits, 25, 20));
            return bad;
        }
    }
    case 0x33: { // OP
        const std::string ops = std::string(reg(rd)) + "," + reg(rs1) + "," + reg(rs2);
        if (funct7 == 0) {
            static const char* const names[8] = {"add", "sll", "slt", "sltu", "xor", "srl", "or", "and"};
            // Comparing with x0 gives the sign and zero tests. `snez` works because an unsigned 0
            // < x holds for any nonzero x.
            if (a && funct3 == 2 && rs2 == 0)
                return std::string("sltz ") + reg(rd) + "," + reg(rs1);
            if (a && funct3 == 2 && rs1 == 0)
                return std::string("sgtz ") + reg(rd) + "," + reg(rs2);
            if (a && funct3 == 3 && rs1 == 0)
                return std::string("snez ") + reg(rd) + "," + reg(rs2);
            return std::string(names[funct3]) + " " + ops;
        }
        if (funct7 == 1) {
            static const char* const names[8] = {"mul", "mulh", "mulhsu", "mulhu", "div", "divu", "rem", "remu"};
            return std::string(names[funct3]) + " " + ops;
        }
        if (funct7 == 0x20 && funct3 == 0) {
            if (a && rs1 == 0)
                return std::string("neg ") + reg(rd) + "," + reg(rs2);
            return "sub " + ops;
        }
        if (funct7 == 0x20 && funct3 == 5)
            return "sra " + ops;
        return bad;
    }
    case 0x2f: { // AMO
        if (funct3 != 2)
            return bad;
        // Bit 26 is acquire and bit 25 release, so an index of 2 means ".aq".
        static const char* const orderings[4] = {"", ".rl", ".aq", ".aqrl"};
        const std::string order = orderings[field(bits, 26, 25)];
        const unsigned funct5 = field(bits, 31, 27);
        // A load-reserved has no source value, so its rs2 field must be zero and the text has one
        // operand fewer.
        if (funct5 == 2) {
            if (rs2 != 0)
                return bad;
            return "lr.w" + order + " " + reg(rd) + ",(" + reg(rs1) + ")";
        }
        const char* name = nullptr;
        switch (funct5) {
        case 0x03: name = "sc.w"; break;
        case 0x01: name = "amoswap.w"; break;
        case 0x00: name = "amoadd.w"; break;
        case 0x04: name = "amoxor.w"; break;
        case 0x0c: name = "amoand.w"; break;
        case 0x08: name = "amoor.w"; break;
        case 0x10: name = "amomin.w"; break;
        case 0x14: name = "amomax.w"; break;
        case 0x18: name = "amominu.w"; break;
        case 0x1c: name = "amomaxu.w"; break;
        default: return bad;
        }
        return std::string(name) + order + " " + reg(rd) + "," + reg(rs2) + ",(" + reg(rs1) + ")";
    }
    case 0x0f: { // MISC-MEM
        if (funct3 == 1)
            return bits == 0x0000100f ? "fence.i" : bad;
        if (funct3 != 0 || rd != 0 || rs1 != 0)
            return bad;
        const unsigned fm = field(bits, 31, 28);
        const unsigned pred = field(bits, 27, 24);
        const unsigned succ = field(bits, 23, 20);
        // Must be tested before the general check on `fm`, which rejects any nonzero value.
        if (fm == 8 && pred == 3 && succ == 3)
            return "fence.tso";
        if (fm != 0)
            return bad;
        // Only the full fence loses its operands. 0x0330000f has 3 in both sets and prints "fence
        // rw,rw".
        if (a && pred == 15 && succ == 15)
            return "fence";
        return "fence " + fenceSet(pred) + "," + fenceSet(succ);
    }
    case 0x73: { // SYSTEM
        if (funct3 == 0) {
            // These instructions have no variable fields, so the whole word is compared.
            switch (bits) {
            case 0x00000073: return "ecall";
            case 0x00100073: return "ebreak";
            case 0x30200073: return "mret";
            case 0x10500073: return "wfi";
            // Returns of the other privilege levels and the address-translation fence: not run by
            // these cores, but named as objdump names them.
            case 0x00200073: return "uret";
            case 0x10200073: return "sret";
            case 0x7b200073: return "dret";
            default: break;
            }
            if (funct7 == 0x09 && rd == 0) {
                if (a && rs2 == 0)
                    return rs1 == 0 ? std::string("sfence.vma") : std::string("sfence.vma ") + reg(rs1);
                return std::string("sfence.vma ") + reg(rs1) + "," + reg(rs2);
            }
            return bad;
        }
        // With funct3 values 0 and 4 gone, `kind` below is 1 to 3 and the null entries of the name
        // tables are not reached.
        if (funct3 == 4)
            return bad;
        const uint16_t number = static_cast<uint16_t>(bits >> 20);
        const std::string name = csr(number);
        const bool immediate = funct3 >= 5;
        // The immediate forms reuse the rs1 field as an unsigned number from 0 to 31.
        const std::string source = immediate ? dec(static_cast<int32_t>(rs1)) : std::string(reg(rs1));
        const unsigned kind = funct3 & 3; // 1 write, 2 set, 3 clear
        if (a) {
            // Setting no bits is a pure read. This comes before the rd test, so a read into x0 is
            // still shown as `csrr`.
            if (kind == 2 && !immediate && rs1 == 0) {
                switch (number) {
                case 0xC00: return std::string("rdcycle ") + reg(rd);
                case 0xC01: return std::string("rdtime ") + reg(rd);
                case 0xC02: return std::string("rdinstret ") + reg(rd);
                case 0xC80: return std::string("rdcycleh ") + reg(rd);
                case 0xC81: return std::string("rdtimeh ") + reg(rd);
                case 0xC82: return std::string("rdinstreth ") + reg(rd);
                default: return std::string("csrr ") + reg(rd) + "," + name;
                }
            }
            if (rd == 0) {
                static const char* const names[4] = {nullptr, "csrw ", "csrs ", "csrc "};
                return names[kind] + name + "," + source;
            }
        }
        static const char* const names[8] = {nullptr, "csrrw ",  "csrrs ",  "csrrc ",
                                             nullptr, "csrrwi ", "csrrsi ", "csrrci "};
        // With aliases the table is indexed by `kind`, so an immediate form loses its "i" and only
        // the numeric operand tells it apart.
        return names[a ? kind : funct3] + std::string(reg(rd)) + "," + name + "," + source;
    }
    default: return bad;
    }
}

// Picks the form by the low two bits and then funct3. Unlike decode32(), only c.addi looks up an
// address here and only c.lui records one; compressed loads and stores leave the remembered values
// alone.
std::string Disassembler::decode16(uint32_t pc, uint16_t bits)
{
    const unsigned funct3 = field(bits, 15, 13);
    const unsigned quadrant = bits & 3;
    const unsigned rd = field(bits, 11, 7);
    // The forms that write x0 (hints) keep their compressed names even with aliases.
    const bool hint = rd == 0 && ((quadrant == 1 && (funct3 == 2 || funct3 == 3)) ||
                                  (quadrant == 2 && (funct3 == 0 || (funct3 == 4 && field(bits, 6, 2) != 0))));
    const bool a = aliases_ && !hint;
    const unsigned rs2 = field(bits, 6, 2);
    const unsigned rdp = field(bits, 4, 2);  // rd' / rs2'
    const unsigned rs1p = field(bits, 9, 7); // rs1' / rd'
    // Six bits, signed. The shifts reuse this value and mask it with 0x3f to get the amount back
    // as unsigned.
    const int32_t immCi = signExtend((bit(bits, 12) << 5) | field(bits, 6, 2), 6);
    const std::string bad = illegal(2, bits);

    // Must come first: the all-zero halfword would otherwise be rejected as an add to sp with a
    // zero immediate.
    if (bits == 0)
        return a ? "unimp" : "c.unimp";

    // A signed 9-bit even offset, reaching from -256 to +254 bytes.
    auto branchTarget = [&]() {
        const uint32_t offset = (bit(bits, 12) << 8) | (field(bits, 6, 5) << 6) | (bit(bits, 2) << 5) |
                                (field(bits, 11, 10) << 3) | (field(bits, 4, 3) << 1);
        return hex(pc + static_cast<uint32_t>(signExtend(offset, 9)));
    };
    // A signed 12-bit even offset. In 0xbffd all the offset bits are set, giving 0xffe, so the
    // jump goes to pc - 2.
    auto jumpTarget = [&]() {
        const uint32_t offset = (bit(bits, 12) << 11) | (bit(bits, 8) << 10) | (field(bits, 10, 9) << 8) |
                                (bit(bits, 6) << 7) | (bit(bits, 7) << 6) | (bit(bits, 2) << 5) | (bit(bits, 11) << 4) |
                                (field(bits, 5, 3) << 1);
        return hex(pc + static_cast<uint32_t>(signExtend(offset, 12)));
    };

    if (quadrant == 0) {
        switch (funct3) {
        case 0: {
            // An unsigned multiple of 4 up to 1020; zero is reserved.
            const uint32_t imm =
                (field(bits, 12, 11) << 4) | (field(bits, 10, 7) << 6) | (bit(bits, 6) << 2) | (bit(bits, 5) << 3);
            if (imm == 0)
                return bad;
            return std::string(a ? "add " : "c.addi4spn ") + creg(rdp) + ",sp," + dec(static_cast<int32_t>(imm));
        }
        case 2:
        case 6: {
            // Load and store share this layout of a word-scaled offset from 0 to 124.
            const uint32_t imm = (field(bits, 12, 10) << 3) | (bit(bits, 6) << 2) | (bit(bits, 5) << 6);
            const char* name = funct3 == 2 ? (a ? "lw " : "c.lw ") : (a ? "sw " : "c.sw ");
            return name + std::string(creg(rdp)) + "," + dec(static_cast<int32_t>(imm)) + "(" + creg(rs1p) + ")";
        }
        default: return bad;
        }
    }

    if (quadrant == 1) {
        switch (funct3) {
        case 0: {
            // Looked up before the text is chosen, so the remembered value is used up with or
            // without aliases. x0 is left out because it makes a `nop`.
            const std::string note = rd != 0 ? address(rd, immCi) : std::string();
            if (aliases_ && rd == 0)
                return immCi == 0 ? std::string("nop") : "c.nop " + dec(immCi);
            if (a)
                return std::string("add ") + reg(rd) + "," + reg(rd) + "," + dec(immCi) + note;
            return std::string("c.addi ") + reg(rd) + "," + dec(immCi) + note;
        }
        case 1: return (a ? "jal " : "c.jal ") + jumpTarget();
        case 2: return std::string(a ? "li " : "c.li ") + reg(rd) + "," + dec(immCi);
        case 3: {
            // The same funct3 means something else for sp: a signed multiple of 16 from a
            // differently scattered field.
            if (rd == kSp) {
                const int32_t imm = signExtend((bit(bits, 12) << 9) | (bit(bits, 6) << 4) | (bit(bits, 5) << 6) |
                                                   (field(bits, 4, 3) << 7) | (bit(bits, 2) << 5),
                                               10);
                return std::string(a ? "add sp,sp," : "c.addi16sp sp,") + dec(imm);
            }
            if (immCi == 0)
                return bad;
            // A negative immediate fills the top bits: -1 gives 0xfffff000 and prints as 0xfffff,
            // the form the 4-byte LUI uses.
            const uint32_t value = static_cast<uint32_t>(immCi) << 12;
            noteUpper(rd, value);
            return std::string(a ? "lui " : "c.lui ") + reg(rd) + "," + hex0x((value >> 12) & 0xfffff);
        }
        case 4: {
            const unsigned kind = field(bits, 11, 10);
            const std::string d = creg(rs1p);
            // A shift by zero keeps its compressed name in both modes, as does the zero-amount
            // left shift in quadrant 2.
            if ((kind == 0 || kind == 1) && immCi == 0)
                return (kind == 0 ? "c.srli64 " : "c.srai64 ") + d;
            if (kind == 0 || kind == 1) {
                const char* name = kind == 0 ? (a ? "srl " : "c.srli ") : (a ? "sra " : "c.srai ");
                const std::string amount = hex0x(static_cast<uint32_t>(immCi) & 0x3f);
                return a ? name + d + "," + d + "," + amount : name + d + "," + amount;
            }
            if (kind == 2)
                return a ? "and " + d + "," + d + "," + dec(immCi) : "c.andi " + d + "," + dec(immCi);
            // With bit 12 set these are the word operations of the 64-bit instruction set, which
            // RV32 lacks.
            if (bit(bits, 12) != 0)
                return bad;
            static const char* const names[4] = {"sub", "xor", "or", "and"};
            const std::string name = names[field(bits, 6, 5)];
            const std::string s = creg(rdp);
            return a ? name + " " + d + "," + d + "," + s : "c." + name + " " + d + "," + s;
        }
        case 5: return (a ? "j " : "c.j ") + jumpTarget();
        default: // 6, 7
            return std::string(funct3 == 6 ? (a ? "beqz " : "c.beqz ") : (a ? "bnez " : "c.bnez ")) + creg(rs1p) + "," +
                   branchTarget();
        }
    }

    // quadrant 2
    switch (funct3) {
    // A left shift into x0 counts as a hint, so it prints as `c.slli` even with aliases.
    case 0: {
        const uint32_t amount = static_cast<uint32_t>(immCi) & 0x3f;
        if (amount == 0)
            return std::string("c.slli64 ") + reg(rd);
        return a ? std::string("sll ") + reg(rd) + "," + reg(rd) + "," + hex0x(amount)
                 : std::string("c.slli ") + reg(rd) + "," + hex0x(amount);
    }
    case 2: {
        if (rd == 0)
            return bad;
        // Unsigned and word-scaled, from 0 to 252, relative to sp.
        const uint32_t imm = (bit(bits, 12) << 5) | (field(bits, 6, 4) << 2) | (field(bits, 3, 2) << 6);
        return std::string(a ? "lw " : "c.lwsp ") + reg(rd) + "," + dec(static_cast<int32_t>(imm)) + "(sp)";
    }
    case 4:
        // Bit 12 and a zero rs2 separate five instructions: jump, move, breakpoint, jump-and-link
        // and add. For the jumps the target register sits in the rd field.
        if (bit(bits, 12) == 0) {
            if (rs2 == 0) {
                if (rd == 0)
                    return bad;
                if (a)
                    return rd == kRa ? std::string("ret") : std::string("jr ") + reg(rd);
                return std::string("c.jr ") + reg(rd);
            }
            return std::string(a ? "mv " : "c.mv ") + reg(rd) + "," + reg(rs2);
        }
        if (rs2 == 0) {
            // With both register fields zero this is the breakpoint; it is not counted as a hint,
            // so the alias setting applies.
            if (rd == 0)
                return a ? "ebreak" : "c.ebreak";
            return std::string(a ? "jalr " : "c.jalr ") + reg(rd);
        }
        return a ? std::string("add ") + reg(rd) + "," + reg(rd) + "," + reg(rs2)
                 : std::string("c.add ") + reg(rd) + "," + reg(rs2);
    case 6: {
        const uint32_t imm = (field(bits, 12, 9) << 2) | (field(bits, 8, 7) << 6);
        return std::string(a ? "sw " : "c.swsp ") + reg(rs2) + "," + dec(static_cast<int32_t>(imm)) + "(sp)";
    }
    // Also catches the reserved halfwords whose low seven bits are all ones: their bits 14 and 13
    // are set, so funct3 is 3 or 7.
    default: return bad;
    }
}

} // namespace tavcores::rv

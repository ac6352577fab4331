/*
 * Turns memory or given bytes into listings of RISC-V instructions, for direct callers and for the
 * VEXI disassembler interface. The longer disassemble() does the main work: it gathers the bytes,
 * then decodes them one after another and reports where the next listing should start.
 * GetDisassembly checks its arguments and passes the lines to a callback, while GetInstructionType
 * decodes a single instruction to tell calls from the rest. Memory is reached only through the
 * reader given at construction, and without one nothing can be read.
 */
#include "cores/CoreDisassembler.h"

#include "cores/rv/Decoder.h"
#include "cores/rv/Disassembler.h"

#include <algorithm>
#include <cstring>

namespace tavcores {
namespace {

// The position in both arrays is the mode number. Mode 0 has to stay the one with aliases, as
// makeDisassembler tests for it.
const char* const kModeNames[CoreDisassembler::kModeCount] = {"RV32IMAC", "RV32IMAC-raw"};
const char* const kModeDescriptions[CoreDisassembler::kModeCount] = {
    "RV32IMAC with Zicsr, as objdump writes it (with aliases)",
    "RV32IMAC with Zicsr, raw instruction names (objdump -M no-aliases)"};

constexpr unsigned kLongestInstruction = 4;

} // namespace

const char* CoreDisassembler::modeName(uint32_t mode)
{
    return mode < kModeCount ? kModeNames[mode] : nullptr;
}

const char* CoreDisassembler::modeDescription(uint32_t mode)
{
    return mode < kModeCount ? kModeDescriptions[mode] : nullptr;
}

uint32_t CoreDisassembler::modeNumber(const std::string& name)
{
    for (uint32_t mode = 0; mode < kModeCount; ++mode)
        if (name == kModeNames[mode])
            return mode;
    // An unknown name gives kModeCount, which is no valid mode: disassemble() answers it with an
    // empty list and modeName() with null.
    return kModeCount;
}

CoreDisassembler::CoreDisassembler(Reader reader, GlobalPointer globalPointer)
    : reader_(std::move(reader)), globalPointer_(std::move(globalPointer))
{
}

std::vector<DisassembledLine> CoreDisassembler::disassemble(uint32_t spaceId, uint64_t address, uint32_t mode,
                                                            uint64_t count, uint64_t maxAddr, uint64_t& next) const
{
    return disassemble(spaceId, nullptr, 0, address, mode, count, maxAddr, next);
}

std::vector<DisassembledLine> CoreDisassembler::disassemble(uint32_t spaceId, const uint8_t* bytes, size_t size,
                                                            uint64_t address, uint32_t mode, uint64_t count,
                                                            uint64_t maxAddr, uint64_t& next, bool readRest) const
{
    std::vector<DisassembledLine> lines;
    // Set before the checks, so a refused call leaves `next` at the address it was given.
    next = address;
    if (mode >= kModeCount || address >= kSpaceEnd)
        return lines;
    // Limited before the byte count is derived from it, so a huge request cannot size the buffer
    // below.
    count = std::min(count, kMaxLines);
    // The limit applies to where an instruction starts. With maxAddr 0x1002, a 4-byte instruction
    // at 0x1000 is still listed whole and `next` becomes 0x1004.
    const uint64_t end = std::min(kSpaceEnd, maxAddr);
    // Every byte the listing may need, as far as memory reads: what was handed over, then the reader.
    const uint64_t want = std::min<uint64_t>(count * kLongestInstruction, kSpaceEnd - address);
    std::vector<uint8_t> code(bytes, bytes + std::min<uint64_t>(size, want));
    // Given bytes come first and the reader supplies only what follows them. With 3 lines wanted,
    // up to 12 bytes are needed; if 4 were given, 8 are read from address + 4.
    if (readRest && code.size() < want) {
        const size_t have = code.size();
        code.resize(want);
        const uint32_t got =
            reader_ ? reader_(spaceId, address + have, code.data() + have, static_cast<uint32_t>(want - have)) : 0;
        // Cut back to what was really read, so the zeros from the resize are not decoded as
        // instructions. The min keeps the size within the request if the reader reports more.
        code.resize(have + std::min<uint64_t>(got, want - have));
    }

    rv::Disassembler disassembler = makeDisassembler(mode);
    size_t at = 0;
    while (lines.size() < count && address + at < end && at < code.size()) {
        // The low half alone tells the length of an instruction. If only one byte is left, the
        // missing one counts as 0 here.
        const uint16_t low = static_cast<uint16_t>(code[at] | (at + 1 < code.size() ? code[at + 1] << 8 : 0));
        const unsigned length = std::min(rv::Disassembler::encodedLength(low), kLongestInstruction);
        if (at + length > code.size())
            break; // its bytes cannot all be read
        const uint32_t pc = static_cast<uint32_t>(address + at);
        rv::Disassembler::Line line = disassembler.disassemble(pc, code.data() + at, length);
        lines.push_back(DisassembledLine{pc, line.length, std::move(line.opcode), std::move(line.text)});
        // Instructions have mixed lengths, so the position moves by what was decoded: 2 bytes at
        // 0x100 and then 4 at 0x102 leave `next` at 0x106.
        at += line.length;
    }
    next = address + at;
    return lines;
}

rv::Disassembler CoreDisassembler::makeDisassembler(uint32_t mode) const
{
    rv::Disassembler disassembler(mode == 0);
    if (globalPointer_) {
        // The pointer is asked for each time a disassembler is made, so a listing uses the value
        // current at its start. A value of 0 counts as not known and is not passed on.
        if (const uint32_t gp = globalPointer_())
            disassembler.setGlobalPointer(gp);
    }
    return disassembler;
}

DisassembledLine CoreDisassembler::disassembleOpcode(const uint8_t* bytes, size_t size, uint64_t address,
                                                     uint32_t mode) const
{
    rv::Disassembler disassembler = makeDisassembler(mode);
    // Only the given bytes are used, and the reader is not called. Bytes beyond the longest
    // instruction are ignored.
    const size_t length = std::min<size_t>(size, kLongestInstruction);
    rv::Disassembler::Line line = disassembler.disassemble(static_cast<uint32_t>(address), bytes, length);
    return DisassembledLine{address, line.length, std::move(line.opcode), std::move(line.text)};
}

eslapi::VEXIDisassemblerType_t CoreDisassembler::GetType()
{
    return eslapi::VEXI_DISASSEMBLER_TYPE_STANDARD;
}

uint32_t CoreDisassembler::GetModeCount()
{
    return kModeCount;
}

void CoreDisassembler::GetModeNames(eslapi::VEXIDisassemblerCB* callback)
{
    if (callback == nullptr)
        return;
    for (uint32_t mode = 0; mode < kModeCount; ++mode)
        callback->ReceiveModeName(mode, kModeNames[mode]);
}

uint32_t CoreDisassembler::GetCurrentMode()
{
    return kCurrentMode;
}

eslapi::VEXIDisassemblerStatus_t CoreDisassembler::GetSourceReferenceForAddress(eslapi::VEXIDisassemblerCB*,
                                                                                const eslapi::VEXILocation_t&)
{
    return eslapi::VEXI_DISASSEMBLER_STATUS_ERROR; // no source information
}

eslapi::VEXIDisassemblerStatus_t CoreDisassembler::GetAddressForSourceReference(const char*, uint32_t,
                                                                                eslapi::VEXILocation_t&)
{
    return eslapi::VEXI_DISASSEMBLER_STATUS_ERROR;
}

eslapi::VEXIDisassemblerStatus_t CoreDisassembler::GetDisassembly(eslapi::VEXIDisassemblerCB* callback,
                                                                  const eslapi::VEXILocation_t& address,
                                                                  eslapi::VEXILocation_t& nextAddr, uint32_t mode,
                                                                  uint32_t desiredCount)
{
    // Until a listing succeeds, the next address is the one asked for, so no error path moves the
    // caller on.
    nextAddr = address;
    if (mode >= kModeCount)
        return eslapi::VEXI_DISASSEMBLER_STATUS_ERROR;
    // Instructions start on even addresses because compressed ones are 2 bytes long, so an odd
    // address is refused.
    if (address.addr >= kSpaceEnd || address.addr % 2 != 0)
        return eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS;
    if (desiredCount == 0)
        return eslapi::VEXI_DISASSEMBLER_STATUS_OK;
    // The all-ones limit leaves the end of the address space as the only bound. Fewer lines than
    // desired still count as success, and nextAddr shows where they ended.
    uint64_t next = address.addr;
    const std::vector<DisassembledLine> lines =
        disassemble(address.spaceId, address.addr, mode, desiredCount, ~uint64_t(0), next);
    if (lines.empty())
        return eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS; // nothing there can be read
    for (const DisassembledLine& line : lines) {
        if (callback != nullptr)
            callback->ReceiveDisassembly(eslapi::VEXILocation_t{address.spaceId, line.address}, line.opcode.c_str(),
                                         line.text.c_str());
    }
    nextAddr.addr = next;
    return eslapi::VEXI_DISASSEMBLER_STATUS_OK;
}

eslapi::VEXIDisassemblerStatus_t
CoreDisassembler::GetInstructionType(const eslapi::VEXILocation_t& address,
                                     eslapi::VEXIDisassemblerInstructionType_t& insnType)
{
    // Set first, so the error returns below also leave a defined type.
    insnType = eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL;
    if (address.addr >= kSpaceEnd || address.addr % 2 != 0)
        return eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS;
    uint8_t bytes[4] = {};
    // Only 2 bytes are read at first, so a compressed instruction at the very end of readable
    // memory can still be classified. The other half is fetched once the length is known to be 4.
    const uint32_t got = reader_ ? reader_(address.spaceId, address.addr, bytes, 2) : 0;
    if (got < 2)
        return eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS;
    uint32_t bits = bytes[0] | (bytes[1] << 8);
    if (rv::instructionLength(uint16_t(bits)) == 4) {
        if (address.addr + 4 > kSpaceEnd || reader_(address.spaceId, address.addr + 2, bytes + 2, 2) < 2)
            return eslapi::VEXI_DISASSEMBLER_STATUS_ILLEGAL_ADDRESS;
        bits |= (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
    }
    // A jump that keeps a return address (c.jal and c.jalr link through ra).
    const rv::Decoded decoded = rv::decode(bits);
    // The destination register separates calls from plain jumps: `jal ra, f` has rd 1 and is a
    // call, while `j` and `ret` write to x0 and are not.
    const bool call = (decoded.op == rv::Op::Jal || decoded.op == rv::Op::Jalr) && decoded.rd != 0;
    if (call)
        insnType = eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL;
    return eslapi::VEXI_DISASSEMBLER_STATUS_OK;
}

} // namespace tavcores

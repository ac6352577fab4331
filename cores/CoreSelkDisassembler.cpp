/*
 * Answers the instance's disassembly requests with the listings of the target's own disassembler.
 * The constructor publishes the modes and binds three delegates; listing() and opcode() turn the
 * mode name into a number, unpack 64-bit words into bytes and convert the result to the service's
 * line type. Nothing is kept between calls beyond the reference to the disassembler.
 */
#include "cores/CoreSelkDisassembler.h"

#include "cores/CoreDisassembler.h"
#include "cores/CoreTarget.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceComposer.h"

#include <algorithm>

namespace tavcores {

using selk::r0master::DisassemblyLine;

CoreSelkDisassembler::CoreSelkDisassembler(CoreSelkOwner& owner) : disassembler_(owner.target().disassembler())
{
    selk::r0master::SelkInstanceDisassembler& service = owner.composer().getDisassemblerAddOn();
    for (uint32_t mode = 0; mode < CoreDisassembler::kModeCount; ++mode)
        service.addDisassemblyMode(CoreDisassembler::modeName(mode), CoreDisassembler::modeDescription(mode));
    using Self = CoreSelkDisassembler;
    service.getCurrentModeDelegate = selk::r0master::GetCurrentModeDelegate::fromMember<Self, &Self::currentMode>(this);
    service.getDisassemblyDelegate = selk::r0master::GetDisassemblyDelegate::fromMember<Self, &Self::listing>(this);
    service.disassembleOpcodeDelegate =
        selk::r0master::DisassembleOpcodeDelegate::fromMember<Self, &Self::opcode>(this);
}

int32_t CoreSelkDisassembler::currentMode(std::string& mode)
{
    mode = CoreDisassembler::modeName(CoreDisassembler::kCurrentMode);
    return selk::r0master::E_ok;
}

int32_t CoreSelkDisassembler::listing(uint64_t address, const std::string& mode,
                                      const selk::r0master::MemoryReadResult& memory, uint64_t count, uint64_t maxAddr,
                                      std::vector<DisassemblyLine>& lines)
{
    const uint32_t number = CoreDisassembler::modeNumber(mode);
    if (number >= CoreDisassembler::kModeCount)
        return selk::r0master::E_unknown_disassembly_mode;
    if (address >= CoreDisassembler::kSpaceEnd)
        return selk::r0master::E_address_out_of_range;
    if (address % 2 != 0)
        return selk::r0master::E_unaligned_access;
    // The bytes read for the service, up to the first one that failed ((address, code) pairs). Only
    // after a read that gave them all does the listing read on: a read the memory service refused (a
    // space it does not know, a count it does not take) lists nothing.
    uint64_t valid = std::min<uint64_t>(count, memory.data.size() * 8);
    // With address 0x1000, count 16 and a failure recorded at 0x1006, valid drops from 16 to 6.
    // The smallest distance wins, whatever order the pairs come in.
    for (size_t i = 0; i + 1 < memory.error.size(); i += 2)
        if (memory.error[i] >= address)
            valid = std::min(valid, memory.error[i] - address);
    // Here count is both the bytes taken from the service and the lines wanted: 16 lines of
    // four-byte instructions need 64 bytes, so the 16 at hand can run out and the reader has to
    // supply the rest.
    const bool readRest = valid == count && memory.error.empty();
    std::vector<uint8_t> bytes(valid);
    // Byte 0 is the lowest of word 0, and byte 9 comes from word 1 shifted right by 8. Shifting
    // gives the same bytes whatever the host's byte order.
    for (uint64_t i = 0; i < valid; ++i)
        bytes[i] = static_cast<uint8_t>(memory.data[i / 8] >> (8 * (i % 8)));
    uint64_t next = address;
    const std::vector<DisassembledLine> found = disassembler_.disassemble(
        CoreTarget::kMemorySpace, bytes.data(), bytes.size(), address, number, count, maxAddr, next, readRest);
    lines.clear();
    lines.reserve(found.size() + 1);
    for (const DisassembledLine& line : found)
        lines.push_back(DisassemblyLine{line.address, line.opcode, line.text});
    // Added even when nothing was decoded, so a successful answer has at least one element.
    lines.push_back(DisassemblyLine{next, std::string(), std::string()});
    return selk::r0master::E_ok;
}

int32_t CoreSelkDisassembler::opcode(const std::vector<uint64_t>& words, uint64_t address, const std::string& mode,
                                     const std::map<std::string, selk::r0master::SelkValue>&, DisassemblyLine& line)
{
    const uint32_t number = CoreDisassembler::modeNumber(mode);
    if (number >= CoreDisassembler::kModeCount)
        return selk::r0master::E_unknown_disassembly_mode;
    if (words.empty())
        return selk::r0master::E_data_size_error;
    // Words after the first are ignored, as eight bytes are enough for the 16-bit and 32-bit
    // encodings of these modes. A first word of 0x00000013 becomes the bytes 13 00 00 00 followed
    // by four zeros.
    uint8_t bytes[8];
    for (unsigned i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(words[0] >> (8 * i));
    const DisassembledLine found = disassembler_.disassembleOpcode(bytes, sizeof bytes, address, number);
    line.addr = address;
    line.opcode = found.opcode;
    line.disass = found.text;
    return selk::r0master::E_ok;
}

} // namespace tavcores

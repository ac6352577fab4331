// Any bytes through the cores' disassembler in both modes, as a run of instructions and through the
// debug interface over a memory of those bytes: every line takes at least one byte and no more than
// there are, its opcode shows its bytes, and the listing's next address follows its last line.
#include "cores/CoreDisassembler.h"
#include "cores/rv/Disassembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Keeps the address and opcode of each line received, at the same index in both vectors, so the
// listing can be checked after the call.
struct Collector : eslapi::VEXIDisassemblerCB {
    std::vector<uint64_t> addresses;
    std::vector<std::string> opcodes;
    CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override { return nullptr; }
    void ReceiveModeName(uint32_t, const char*) override {}
    void ReceiveSourceReference(const eslapi::VEXILocation_t&, const char*, uint32_t) override {}
    void ReceiveDisassembly(const eslapi::VEXILocation_t& addr, const char* opcode, const char* text) override
    {
        require(opcode != nullptr && text != nullptr && text[0] != '\0');
        addresses.push_back(addr.addr);
        opcodes.emplace_back(opcode);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    // The first four bytes place the code (halfword-aligned, possibly near the top of the space).
    const uint32_t base = (uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3]) & ~1u;
    // Zero stands for no global pointer: the direct disassembler is then left unset, while the
    // debug interface gets the 0 from its callback.
    const uint32_t gp = data[4] & 1 ? 0x80200800u : 0;
    // From here data and size mean the code alone; the memory callback below captures them by
    // reference and relies on that.
    data += 5;
    size -= 5;
    for (int mode = 0; mode < 2; ++mode) {
        tavcores::rv::Disassembler disassembler(mode == 0);
        if (gp != 0)
            disassembler.setGlobalPointer(gp);
        for (size_t at = 0; at < size;) {
            // The address is 32 bits wide and wraps to 0 when the code runs over the top of the
            // space.
            const auto line = disassembler.disassemble(base + static_cast<uint32_t>(at), data + at, size - at);
            require(line.length >= 1 && line.length <= size - at);
            require(!line.text.empty());
            // The length comes from the first halfword, low byte first; a last odd byte is paired
            // with zero.
            const unsigned encoded = tavcores::rv::Disassembler::encodedLength(
                static_cast<uint16_t>(data[at] | (at + 1 < size ? data[at + 1] << 8 : 0)));
            // Only whole instructions of two or four bytes have their opcode compared. Bytes 13 05
            // 00 00 join to 0x00000513 and must show as "00000513", leading zeros included.
            if ((line.length == 2 || line.length == 4) && line.length == encoded) {
                uint32_t bits = 0;
                for (unsigned i = 0; i < line.length; ++i)
                    bits |= uint32_t(data[at + i]) << (8 * i);
                char hex[16];
                std::snprintf(hex, sizeof hex, line.length == 2 ? "%04x" : "%08x", bits);
                require(line.opcode == hex);
            }
            at += line.length;
        }
    }

    tavcores::CoreDisassembler core(
        [&](uint32_t, uint64_t address, uint8_t* out, uint32_t length) -> uint32_t {
            // Testing address < base first keeps the subtraction from wrapping. Reads that start
            // inside but run past the end are cut short: with ten bytes, four asked for at offset
            // 8 yield two.
            if (address < base || address - base >= size)
                return 0;
            const uint64_t n = std::min<uint64_t>(length, size - (address - base));
            std::memcpy(out, data + (address - base), n);
            return static_cast<uint32_t>(n);
        },
        [gp] { return gp; });
    for (uint32_t mode = 0; mode < 3; ++mode) {
        Collector collector;
        eslapi::VEXILocation_t next{};
        const auto status = core.GetDisassembly(&collector, {0, base}, next, mode, static_cast<uint32_t>(size));
        if (status != eslapi::VEXI_DISASSEMBLER_STATUS_OK) {
            // A failed call must not have delivered any lines.
            require(collector.addresses.empty());
            continue;
        }
        if (collector.addresses.empty()) {
            // Size is 0 when the input holds just the five leading bytes.
            require(size == 0 && next.addr == base); // nothing asked for
            continue;
        }
        require(collector.addresses.front() == base);
        // Opcodes are hex text with two characters a byte, so half their length is the step to the
        // next line: eight characters move the address by 4. The sums are 64-bit and do not wrap
        // at the top of the space.
        for (size_t i = 1; i < collector.addresses.size(); ++i)
            require(collector.addresses[i] == collector.addresses[i - 1] + collector.opcodes[i - 1].size() / 2);
        require(next.addr == collector.addresses.back() + collector.opcodes.back().size() / 2);
        require(next.addr <= uint64_t(base) + size);
        eslapi::VEXIDisassemblerInstructionType_t type;
        core.GetInstructionType({0, base}, type);
    }
    // A single opcode needs at least one halfword to read.
    if (size >= 2) {
        const auto single = core.disassembleOpcode(data, size, base, 1);
        require(single.length >= 2 && single.length <= 4);
    }
    return 0;
}

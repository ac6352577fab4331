#pragma once

#include "cores/CoreSelkOwner.h"
#include "selk/SelkInstanceDisassembler.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tavcores {

class CoreDisassembler;

// The disassembler service on a core's own instance: modes "RV32IMAC" (objdump's text) and
// "RV32IMAC-raw" (objdump -M no-aliases), current mode "RV32IMAC", served by the core's disassembler.
class CoreSelkDisassembler : public CoreSelkAddOn {
public:
    explicit CoreSelkDisassembler(CoreSelkOwner& owner);

    // The service's delegates.
    int32_t currentMode(std::string& mode);
    // Lines from `address`: first the bytes the service read, then as many more as `count` lines need;
    // the last element only carries the address after them. An odd address: E_unaligned_access; one past
    // the 32-bit space: E_address_out_of_range.
    int32_t listing(uint64_t address, const std::string& mode, const selk::r0master::MemoryReadResult& memory,
                    uint64_t count, uint64_t maxAddr, std::vector<selk::r0master::DisassemblyLine>& lines);
    // The instruction in the low bytes of the words (little-endian); no words: E_data_size_error.
    int32_t opcode(const std::vector<uint64_t>& words, uint64_t address, const std::string& mode,
                   const std::map<std::string, selk::r0master::SelkValue>& context,
                   selk::r0master::DisassemblyLine& line);

private:
    CoreDisassembler& disassembler_;
};

} // namespace tavcores

#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkInstanceMemory.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;
class SelkU64JsonReader;

// One mode a debugger can ask for.
struct DisassemblyMode {
    std::string name;
    std::string description;
};

// One disassembled instruction; the trailing element of a listing carries only the next address.
struct DisassemblyLine {
    uint64_t addr = 0;
    std::string opcode;
    std::string disass;
};

typedef SelkDelegate<int32_t(std::string& mode)> GetCurrentModeDelegate;
typedef SelkDelegate<int32_t(uint64_t address, const std::string& mode, const MemoryReadResult& memory, uint64_t count,
                             uint64_t maxAddr, std::vector<DisassemblyLine>& lines)>
    GetDisassemblyDelegate;
typedef SelkDelegate<int32_t(const std::vector<uint64_t>& opcode, uint64_t address, const std::string& mode,
                             const std::map<std::string, SelkValue>& context, DisassemblyLine& line)>
    DisassembleOpcodeDelegate;

// Reads a memory_read answer (for the service's own read).
void selkReadValue(SelkU64JsonReader& reader, MemoryReadResult& result);

// The disassembler add-on of an instance: disassembler_getModes, _getCurrentMode, _getDisassembly and
// _disassembleOpcode. It knows no instruction set: the owner declares its modes and sets the three
// delegates; the service checks arguments, resolves "Current", reads the memory through the instance's
// own memory_read and encodes what the delegates give.
class SelkInstanceDisassembler {
public:
    // With an instance, attaches at once.
    explicit SelkInstanceDisassembler(SelkInstance* instance);
    SelkInstanceDisassembler(const SelkInstanceDisassembler&) = delete;
    SelkInstanceDisassembler& operator=(const SelkInstanceDisassembler&) = delete;

    // Registers the four functions; the decoder refuses a second registration (SelkInternalError).
    void attachTo(SelkInstance& instance);
    void addDisassemblyMode(const std::string& name, const std::string& description);
    const std::vector<DisassemblyMode>& getModes() const { return modes_; }
    // Delegates bound to the object answer E_not_implemented from now on.
    void dropDelegatesOf(const void* object);

    GetCurrentModeDelegate getCurrentModeDelegate;
    GetDisassemblyDelegate getDisassemblyDelegate;
    DisassembleOpcodeDelegate disassembleOpcodeDelegate;

private:
    void disassembler_getModes(SelkIncomingRequest& request);
    void disassembler_getCurrentMode(SelkIncomingRequest& request);
    void disassembler_getDisassembly(SelkIncomingRequest& request);
    void disassembler_disassembleOpcode(SelkIncomingRequest& request);
    // False (and the request answered) when the mode is neither declared nor "Current".
    bool resolveMode(SelkIncomingRequest& request, std::string& mode);
    void sendError(SelkIncomingRequest& request, int32_t code, const char* message);

    SelkInstance* instance_ = nullptr;
    std::vector<DisassemblyMode> modes_;
};

} // namespace selk::r0master

#include "plugins/murrow/SemihostingScModelInterface.h"

#include "plugins/murrow/MurrowDiagnostics.h"

#include <cstdio>

using murrow::hex;
using murrow::out;

void dumpBytes(const uint8_t* bytes, uint32_t length, uint64_t startAddress)
{
    for (uint32_t i = 0; i < length; ++i) {
        char text[24];
        if (i % 16 == 0) {
            std::snprintf(text, sizeof(text), "%016llx: ", static_cast<unsigned long long>(startAddress + i));
            out() << text;
        }
        std::snprintf(text, sizeof(text), "%02x ", bytes[i]);
        out() << text;
        if (i % 16 == 15 || i + 1 == length)
            out() << "\n";
    }
}

int32_t SemihostingScModelInterface::readVAddr(uint64_t address, uint8_t* buffer, uint32_t length)
{
    if (murrow::interceptorLevel > 0)
        out() << "readVAddr: " << length << " bytes from model address 0x" << hex(address) << ", space: " << space_
              << "\n";
    core_->readMemory({space_, address}, length, buffer);
    if (murrow::interceptorLevel > 1)
        dumpBytes(buffer, length, address);
    return 0;
}

uint32_t SemihostingScModelInterface::writeVAddr(uint64_t address, const uint8_t* data, uint32_t length)
{
    if (murrow::interceptorLevel > 0)
        out() << "writeVAddr: " << length << " bytes to model address 0x" << hex(address) << ", space: " << space_
              << "\n";
    if (murrow::interceptorLevel > 1)
        dumpBytes(data, length, address);
    return core_->writeMemory({space_, address}, length, data);
}

uint32_t SemihostingScModelInterface::getRegisterId(const char* name)
{
    if (name == nullptr)
        return SemihostCore::kNoRegister;
    auto found = registerIds_.find(name);
    if (found != registerIds_.end())
        return found->second;
    const uint32_t id = SemihostCore::findRegisterId(core_->vexi, 0xFFFFFFFFu, name, "");
    if (id != SemihostCore::kNoRegister)
        registerIds_.emplace(name, id);
    return id;
}

uint64_t SemihostingScModelInterface::readRegister(uint32_t id)
{
    return core_->readRegister(id);
}

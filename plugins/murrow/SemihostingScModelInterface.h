#pragma once

#include "plugins/murrow/SemihostCore.h"
#include "plugins/murrow/include/ScPluginInterface.h"

#include <string>
#include <unordered_map>

// Writes the bytes as rows of 16, each row led by its 16-digit address.
void dumpBytes(const uint8_t* bytes, uint32_t length, uint64_t startAddress);

// What a channel reaches of the calling core during one read or write: memory in the space of
// the call's parameter block, registers by name.
class SemihostingScModelInterface : public scModelInterface {
public:
    SemihostingScModelInterface(SemihostCore* core, uint32_t space) : core_(core), space_(space) {}

    int32_t readVAddr(uint64_t address, uint8_t* buffer, uint32_t length) override;
    uint32_t writeVAddr(uint64_t address, const uint8_t* data, uint32_t length) override;
    uint32_t getRegisterId(const char* name) override;
    uint64_t readRegister(uint32_t id) override;

private:
    SemihostCore* core_;
    uint32_t space_;
    std::unordered_map<std::string, uint32_t> registerIds_;
};

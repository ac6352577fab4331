#pragma once

// A debugger's view of a component's register table: registers by name, read and written through the
// debug interface's own register calls.

#include "debug/VEXIBase.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace devbench {

class DebugRegisters {
public:
    explicit DebugRegisters(kl::VEXIBase& vexi) : vexi_(vexi) {}

    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const kl::VEXIRegisterEntry& entry : vexi_.registerTable())
            all.emplace_back(entry.name);
        return all;
    }
    // The entry of that name, or null.
    const kl::VEXIRegisterEntry* entry(const std::string& name) const
    {
        for (const kl::VEXIRegisterEntry& candidate : vexi_.registerTable())
            if (name == candidate.name)
                return &candidate;
        return nullptr;
    }
    bool read(const std::string& name, uint64_t& value)
    {
        eslapi::VEXIRegValue_t record;
        record.regNumber = index(name);
        uint32_t done = 0;
        const bool ok = vexi_.VEXIRegRead(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
        value = 0;
        std::memcpy(&value, record.bytes, sizeof(value));
        return ok;
    }
    uint64_t read(const std::string& name)
    {
        uint64_t value = 0;
        return read(name, value) ? value : ~uint64_t(0);
    }
    bool write(const std::string& name, uint64_t value)
    {
        eslapi::VEXIRegValue_t record;
        record.regNumber = index(name);
        std::memcpy(record.bytes, &value, sizeof(value));
        uint32_t done = 0;
        return vexi_.VEXIRegWrite(1, &record, &done, true) == eslapi::VEXI_STATUS_OK && done == 1;
    }

private:
    // The debugger names a register by its place in the table.
    uint32_t index(const std::string& name) const
    {
        const std::vector<kl::VEXIRegisterEntry>& table = vexi_.registerTable();
        for (uint32_t i = 0; i < table.size(); ++i)
            if (name == table[i].name)
                return i;
        return ~0u;
    }

    kl::VEXIBase& vexi_;
};

} // namespace devbench

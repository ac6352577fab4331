#pragma once

#include "devices/kit/RegisterTable.h"

#include <vector>

namespace dev {

// The debug rows of a device whose register switch answers every debugger access itself, as it answers
// the bus: read-only and write-only rows are listed read-write, so a debugger write to a read-only row
// reaches the switch (and its message) and reports success.
inline std::vector<kl::VEXIRegisterEntry> switchDebugRows(const RegisterBank& bank)
{
    std::vector<kl::VEXIRegisterEntry> rows = bank.debugRows();
    for (kl::VEXIRegisterEntry& row : rows)
        row.access = eslapi::VEXI_REG_READ_WRITE;
    return rows;
}

} // namespace dev

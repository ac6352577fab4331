#pragma once

#include <cstdint>

namespace pv {

class RemapTransactionIntermediary;

// What a mapper asks the component behind its control port about one route: the access address, the 4 KiB
// page it falls in and the context word the route carries.
struct RemapRequestAttributes {
    uint64_t address = 0;
    uint64_t pageBase = 0;
    uint64_t contextWord = 0;
};

struct RemapRequest : RemapRequestAttributes {
    // Must see every access of the route being built; null for none.
    RemapTransactionIntermediary* intermediary = nullptr;
};

} // namespace pv

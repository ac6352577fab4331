#pragma once

#include <cstdint>

namespace pv::ExclusiveMonitor {

// How a global exclusive monitor behaves; copied into the monitor when it is built.
struct Config {
    uint32_t number_of_monitors = 8;
    bool match_secure_state = true;
    bool match_access_width = false;
    bool apply_access_width_criteria_to_non_excl_stores = true;
    bool clear_on_stex_success = true;
    bool clear_on_stex_address_mismatch = true;
    bool clear_on_store_from_same_master = false;
    bool clear_on_atomic_from_same_master = true;
    uint32_t log2_granule_size = 0;
    uint64_t granule_mask = ~uint64_t(0);
    // 0 non-shared, 1 inner, 2 outer, 3 system.
    uint32_t shareability_domain = 3;
    // 0 all accesses, 1 all but write-back memory, 2 only non-cacheable or device memory.
    uint32_t monitor_access_level = 0;

    // All ones with the low `log2` bits clear; 0 from 64 on.
    static constexpr uint64_t granuleMaskFor(uint32_t log2) { return log2 >= 64 ? 0 : ~uint64_t(0) << log2; }
    void setGranule(uint32_t log2)
    {
        log2_granule_size = log2;
        granule_mask = granuleMaskFor(log2);
    }
};

} // namespace pv::ExclusiveMonitor

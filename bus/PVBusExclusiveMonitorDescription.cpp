/*
 * Builds the table that describes the exclusive monitor component and its ten parameters, once,
 * and hands the same object to each caller.
 */
#include "bus/PVBusExclusiveMonitorDescription.h"

namespace pv {

// The local static is set up on the first call, and C++ runs that set-up once even if threads race
// for it. The object stays until the program ends, so a caller may keep the reference.
const kl::ComponentDescription& exclusiveMonitorDescription()
{
    using eslapi::VEXI_PARAM_BOOL;
    using eslapi::VEXI_PARAM_INT;
    // The leading number of a row equals its position in the list, 0 to 9. The last three numbers
    // read as minimum, maximum and default: shareability_domain has 0, 3, 3, which fits the values
    // 0 to 3 in its help text.
    static const kl::ComponentDescription description(
        "PVBusExclusiveMonitor", "Bus", "Global exclusive monitor", kl::kUnreleasedVersion,
        {
            {0, "enable_component", VEXI_PARAM_BOOL, "Enable component", 0, 0, 1, 1, ""},
            {1, "number_of_monitors", VEXI_PARAM_INT, "Number of monitors", 0, 1, 4294967295, 8, ""},
            {2, "log2_granule_size", VEXI_PARAM_INT, "log2 of address granule size", 0, 0, 11, 0, ""},
            {3, "match_access_width", VEXI_PARAM_BOOL, "Fail STREX if not the same access width as LDREX", 0, 0, 1, 0,
             ""},
            {4, "monitor_non_excl_stores", VEXI_PARAM_BOOL, "Monitor non-exclusive stores from the same master", 0, 0,
             1, 0, ""},
            {5, "match_secure_state", VEXI_PARAM_BOOL, "Treat the secure state like an address bit", 0, 0, 1, 1, ""},
            {6, "shareability_domain", VEXI_PARAM_INT,
             "Maximum shareability domain of interest, transactions outside of the domain will pass through "
             "un-monitored (0-non-shared, 1-inner, 2-outer, 3-system)",
             0, 0, 3, 3, ""},
            {7, "apply_access_width_criteria_to_non_excl_stores", VEXI_PARAM_BOOL,
             "Apply the given exclusive store width matching criteria to non-exclusive stores", 0, 0, 1, 1, ""},
            {8, "clear_on_strex_address_mismatch", VEXI_PARAM_BOOL,
             "Whether monitor is cleared when strex fails due to address mismatch", 0, 0, 1, 1, ""},
            {9, "monitor_access_level", VEXI_PARAM_INT,
             "0: Monitor all accesses, 1: Monitor all accesses except WriteBack, 2: Only monitor accesses with memory "
             "type NonCacheable or Device",
             0, 0, 2, 0, ""},
        });
    return description;
}

} // namespace pv

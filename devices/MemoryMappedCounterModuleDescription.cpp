/*
 * Builds the counter module's description once, on the first call, and returns a reference to that
 * same object afterwards. The parameter rows hold an id, a name, a type, a help text, limits and a
 * default.
 */
#include "devices/MemoryMappedCounterModuleDescription.h"

const kl::ComponentDescription& memoryMappedCounterModuleDescription()
{
    using eslapi::VEXI_PARAM_BOOL;
    using eslapi::VEXI_PARAM_INT;
    // 2^32 - 1, the upper limit of the 32-bit quantities below. It needs a 64-bit type because a
    // signed 32-bit integer ends at 2147483647.
    constexpr int64_t kMax32 = 4294967295;
    // A local static is initialized once even when several threads make the first call together.
    // The ids run from 0 to 12 in row order, so a new row goes at the end with the next id. Flags
    // have the range 0 to 1.
    static const kl::ComponentDescription description(
        "MemoryMappedCounterModule", "Peripheral", "Memory Mapped Counter Module for Generic Timers",
        kl::kUnreleasedVersion,
        {
            {0, "non_arch_start_at_default", VEXI_PARAM_BOOL,
             "Firmware is expected to enable the timer at boot time. However, turning this parameter on is a "
             "model-specific way of enabling the counter module out of reset.",
             0, 0, 1, 0, ""},
            {1, "base_frequency", VEXI_PARAM_INT, "Reset value for CNTFID0, base frequency in Hz", 0, 0, kMax32,
             100000000, ""},
            {2, "use_real_time", VEXI_PARAM_BOOL,
             "Update the Generic Timer counter at a real-time base frequency instead of simulator time", 0, 0, 1, 0,
             ""},
            {3, "non_arch_fixed_frequency", VEXI_PARAM_INT,
             "If set, ignore CNTFID0 and instead use this frequency in Hz", 0, 0, kMax32, 0, ""},
            {4, "cntcidr0123_C", VEXI_PARAM_INT, "Values to be returned for control-frame CIDR registers", 0, 0, kMax32,
             0, ""},
            {5, "cntpidr0123_C", VEXI_PARAM_INT, "Values to be returned for control-frame PIDR registers 0-3", 0, 0,
             kMax32, 0, ""},
            {6, "cntpidr4567_C", VEXI_PARAM_INT, "Values to be returned for control-frame PIDR registers 4-7", 0, 0,
             kMax32, 0, ""},
            {7, "cntcidr0123_R", VEXI_PARAM_INT, "Values to be returned for read-frame CIDR registers", 0, 0, kMax32, 0,
             ""},
            {8, "cntpidr0123_R", VEXI_PARAM_INT, "Values to be returned for read-frame PIDR registers 0-3", 0, 0,
             kMax32, 0, ""},
            {9, "cntpidr4567_R", VEXI_PARAM_INT, "Values to be returned for read-frame PIDR registers 4-7", 0, 0,
             kMax32, 0, ""},
            {10, "readonly_is_WI", VEXI_PARAM_BOOL, "Ignore (rather than failing) on writes to read-frame", 0, 0, 1, 0,
             ""},
            {11, "diagnostics", VEXI_PARAM_INT, "Diagnostics", 0, 0, 4, 0, ""},
            {12, "has_counter_scaling", VEXI_PARAM_BOOL, "Implements TAVv8.4 generic counter scaling", 0, 0, 1, 0, ""},
        });
    // The reference stays valid until static objects are destroyed at program exit, so callers
    // need no copy.
    return description;
}

#pragma once

#include "gen/ParameterFilters.h"
#include "gen/ParameterFiltersPeripherals.h"

// The compute subsystem's filters of its children.
namespace gen::filters {

using eslapi::VEXI_PARAM_BOOL;
using eslapi::VEXI_PARAM_INT;
using eslapi::VEXI_PARAM_STRING;

inline constexpr int64_t kAddressMax = 0xFFFFFFFF;

inline constexpr FilterRow kClusterOfCSSRows[] = {
    {param::PERIPHBASE, kFixedByParent, VEXI_PARAM_INT, 0x13080000, "0x13080000", 0, kAddressMax,
     "Base address of peripheral memory space"},
    {param::cpu0_semihosting_heap_base, 0, VEXI_PARAM_INT, 0x80080000, "0x80080000", 0, kAddressMax,
     "Virtual address of heap base"},
    {param::cpu0_semihosting_heap_limit, 0, VEXI_PARAM_INT, 0x80180000, "0x80180000", 0, kAddressMax,
     "Virtual address of top of heap"},
    {param::cpu0_semihosting_stack_base, 0, VEXI_PARAM_INT, 0x80380000, "0x80380000", 0, kAddressMax,
     "Virtual address of base of descending stack"},
    {param::cpu0_semihosting_stack_limit, 0, VEXI_PARAM_INT, 0x80280000, "0x80280000", 0, kAddressMax,
     "Virtual address of stack limit"},
    {param::cpu1_semihosting_heap_base, 0, VEXI_PARAM_INT, 0x80480000, "0x80480000", 0, kAddressMax,
     "Virtual address of heap base"},
    {param::cpu1_semihosting_heap_limit, 0, VEXI_PARAM_INT, 0x80580000, "0x80580000", 0, kAddressMax,
     "Virtual address of top of heap"},
    {param::cpu1_semihosting_stack_base, 0, VEXI_PARAM_INT, 0x80780000, "0x80780000", 0, kAddressMax,
     "Virtual address of base of descending stack"},
    {param::cpu1_semihosting_stack_limit, 0, VEXI_PARAM_INT, 0x80680000, "0x80680000", 0, kAddressMax,
     "Virtual address of stack limit"},
    {param::cpu2_semihosting_heap_base, 0, VEXI_PARAM_INT, 0x80880000, "0x80880000", 0, kAddressMax,
     "Virtual address of heap base"},
    {param::cpu2_semihosting_heap_limit, 0, VEXI_PARAM_INT, 0x80980000, "0x80980000", 0, kAddressMax,
     "Virtual address of top of heap"},
    {param::cpu2_semihosting_stack_base, 0, VEXI_PARAM_INT, 0x80B80000, "0x80b80000", 0, kAddressMax,
     "Virtual address of base of descending stack"},
    {param::cpu2_semihosting_stack_limit, 0, VEXI_PARAM_INT, 0x80A80000, "0x80a80000", 0, kAddressMax,
     "Virtual address of stack limit"},
    {param::cpu3_semihosting_heap_base, 0, VEXI_PARAM_INT, 0x80C80000, "0x80c80000", 0, kAddressMax,
     "Virtual address of heap base"},
    {param::cpu3_semihosting_heap_limit, 0, VEXI_PARAM_INT, 0x80D80000, "0x80d80000", 0, kAddressMax,
     "Virtual address of top of heap"},
    {param::cpu3_semihosting_stack_base, 0, VEXI_PARAM_INT, 0x80F80000, "0x80f80000", 0, kAddressMax,
     "Virtual address of base of descending stack"},
    {param::cpu3_semihosting_stack_limit, 0, VEXI_PARAM_INT, 0x80E80000, "0x80e80000", 0, kAddressMax,
     "Virtual address of stack limit"},
};
inline constexpr FilterTable kClusterOfCSS{"cluster", "TAVPellixK2MPx4CT", "Halvane_48_CSS", kClusterOfCSSRows};

inline constexpr FilterRow kL2ccOfCSSRows[] = {
    {param::REGFILEBASE, kFixedByParent, VEXI_PARAM_INT, 0x1F002000, "0x1f002000", kFullMin, kFullMax,
     "Base address for accessing configuration registers"},
};
inline constexpr FilterTable kL2ccOfCSS{"l2cc", "KX206_L2CC", "Halvane_48_CSS", kL2ccOfCSSRows};

inline constexpr FilterRow kRefCounterOfCSSRows[] = {
    {param::base_frequency, kFixedByParent, VEXI_PARAM_INT, 100000000, "100000000", kFullMin, kFullMax,
     "Reset value for CNTFID0, base frequency in Hz"},
    {param::non_arch_start_at_default, kFixedByParent, VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Firmware is expected to enable the timer at boot time. However, turning this parameter on is a "
     "model-specific way of enabling the counter module out of reset."},
    {param::readonly_is_WI, kFixedByParent, VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Ignore (rather than failing) on writes to read-frame"},
    {param::use_real_time, kFixedByParent, VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Update the Generic Timer counter at a real-time base frequency instead of simulator time"},
};
inline constexpr FilterTable kRefCounterOfCSS{"refCounter", "MemoryMappedCounterModule", "Halvane_48_CSS",
                                              kRefCounterOfCSSRows};

inline constexpr const char* kClockDividerDivDescription =
    "Clock Rate Divider. This parameter is not exposed via VEXI and can only be set in ZELT";
inline constexpr const char* kClockDividerMulDescription =
    "Clock Rate Multiplier. This parameter is not exposed via VEXI and can only be set in ZELT";

inline constexpr FilterRow kClockDividerDivFixed{
    param::div, kFixedByParent, VEXI_PARAM_INT, 1, "1", kFullMin, kFullMax, kClockDividerDivDescription};
inline constexpr FilterRow kPeriphClockDividerOfCSSRows[] = {kClockDividerDivFixed};
inline constexpr FilterTable kPeriphClockDividerOfCSS{"periphClockDivider", "ClockDivider", "Halvane_48_CSS",
                                                      kPeriphClockDividerOfCSSRows};

inline constexpr FilterRow kGenericWatchdogOfCSSRows[] = {
    {param::NONSECURE, kFixedByParent, VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax, "Non-Secure"},
};
inline constexpr FilterTable kGenericWatchdogOfCSS{"genericWatchdog", "MemoryMappedGenericWatchdog", "Halvane_48_CSS",
                                                   kGenericWatchdogOfCSSRows};

inline constexpr FilterRow kGenericTimerOfCSSRows[] = {
    {param::frame_security, kFixedByParent, VEXI_PARAM_STRING, 0, "", kFullMin, kFullMax,
     "Hard-wired/configurable security for frames (N/S/X, one character per timer frame)"},
};
inline constexpr FilterTable kGenericTimerOfCSS{"genericTimer_0", "MemoryMappedGenericTimer", "Halvane_48_CSS",
                                                kGenericTimerOfCSSRows};

inline constexpr FilterTable kReservedMemOfCSS{"reservedMem", "WarningMemory", "Halvane_48_CSS", kReservedMemFixedRows};

} // namespace gen::filters

TOLVEX_NAME_PARAMETER_FILTER(cluster, TAVPellixK2MPx4CT, Halvane_48_CSS, gen::filters::kClusterOfCSS)
TOLVEX_NAME_PARAMETER_FILTER(l2cc, KX206_L2CC, Halvane_48_CSS, gen::filters::kL2ccOfCSS)
TOLVEX_NAME_PARAMETER_FILTER(refCounter, MemoryMappedCounterModule, Halvane_48_CSS, gen::filters::kRefCounterOfCSS)
TOLVEX_NAME_PARAMETER_FILTER(periphClockDivider, ClockDivider, Halvane_48_CSS, gen::filters::kPeriphClockDividerOfCSS)
TOLVEX_NAME_PARAMETER_FILTER(genericWatchdog, MemoryMappedGenericWatchdog, Halvane_48_CSS,
                             gen::filters::kGenericWatchdogOfCSS)
TOLVEX_NAME_PARAMETER_FILTER(genericTimer_0, MemoryMappedGenericTimer, Halvane_48_CSS, gen::filters::kGenericTimerOfCSS)
TOLVEX_NAME_PARAMETER_FILTER(reservedMem, WarningMemory, Halvane_48_CSS, gen::filters::kReservedMemOfCSS)

#pragma once

#include "gen/ComponentTypes.h"
#include "gen/ParameterFiltersCSS.h"

// The compute subsystem: Halvane_48_CSS.
namespace gen::types {

inline constexpr ParameterRow kHalvane_48_CSS_Parameters[] = {
    {param::diagnostics, ParameterKind::U32, false, 0, "0", 0, 4, "Diagnostics"},
};

inline constexpr PinnedValue kCSSClusterPinned[] = {{param::PERIPHBASE, "469762048"}};
inline constexpr PinnedValue kCSSL2ccPinned[] = {{param::REGFILEBASE, "469827584"}};
inline constexpr PinnedValue kCSSRefCounterPinned[] = {
    {param::readonly_is_WI, "1"},
    {param::base_frequency, "100000000"},
    {param::use_real_time, "0"},
    {param::non_arch_start_at_default, "1"},
};
inline constexpr PinnedValue kCSSPeriphClockDividerPinned[] = {{param::div, "2"}};
inline constexpr PinnedValue kCSSGenericWatchdogPinned[] = {{param::NONSECURE, "1"}};
inline constexpr PinnedValue kCSSGenericTimerPinned[] = {{param::frame_security, "N"}};
inline constexpr PinnedValue kCSSReservedMemPinned[] = {
    {param::warning, "Access to AP's reserved memory region"},
    {param::abort_on_reads, "1"},
    {param::abort_on_writes, "1"},
};

inline constexpr ChildRow kHalvane_48_CSS_Children[] = {
    {"cluster", "TAVPellixK2MPx4CT", &filters::kClusterOfCSS, kCSSClusterPinned},
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"l2cc", "KX206_L2CC", &filters::kL2ccOfCSS, kCSSL2ccPinned},
    {"exclusiveMonitor_0", "PVBusExclusiveMonitor", nullptr, {}},
    {"sysCrtlRegs", "Halvane_48_SysCrtlRegs", nullptr, {}},
    {"sysID", "Halvane_48_SysID", nullptr, {}},
    {"refCounter", "MemoryMappedCounterModule", &filters::kRefCounterOfCSS, kCSSRefCounterPinned},
    {"periphClockDivider", "ClockDivider", &filters::kPeriphClockDividerOfCSS, kCSSPeriphClockDividerPinned},
    {"genericWatchdog", "MemoryMappedGenericWatchdog", &filters::kGenericWatchdogOfCSS, kCSSGenericWatchdogPinned},
    {"genericTimer_0", "MemoryMappedGenericTimer", &filters::kGenericTimerOfCSS, kCSSGenericTimerPinned},
    {"rtc", "KX202_RTC", nullptr, {}},
    {"uart_0", "KX201_Uart", nullptr, {}},
    {"uart_1", "KX201_Uart", nullptr, {}},
    {"terminal_0", "TelnetTerminal", nullptr, {}},
    {"terminal_1", "TelnetTerminal", nullptr, {}},
    {"trng", "TRNG", nullptr, {}},
    {"reservedMem", "WarningMemory", &filters::kReservedMemOfCSS, kCSSReservedMemPinned},
};

inline constexpr TypeTable kHalvane_48_CSS{
    "Halvane_48_CSS",
    "System",
    "Halvane-48 Compute Subsystem",
    VersionText::Unreleased,
    kHalvane_48_CSS_Parameters,
    kHalvane_48_CSS_Children,
    true,
    false,
    true,
    VersionText::Release,
    0,
};

} // namespace gen::types

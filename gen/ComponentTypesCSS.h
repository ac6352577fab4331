#pragma once

#include "gen/ComponentTypes.h"
#include "gen/ParameterFiltersCSS.h"

#include <cstdint>
#include <utility>

// The compute subsystem: Halvane_48_CSS.
namespace gen::types {

inline constexpr ParameterRow kHalvane_48_CSS_Parameters[] = {
    {param::diagnostics, ParameterKind::S32, false, 0, "0", 0, 4, "Diagnostics"},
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

// The compute subsystem's wiring tables.
namespace gen::types::css {

// The cluster's per-core reset inputs.
inline constexpr const char* kClusterResetPort = "reset";

struct RangeRow {
    uint64_t first;
    uint64_t last;
    const char* child; // null: an own port
    const char* port;
    int index;
    uint64_t targetFirst;
    uint64_t targetLast;
};

// The cluster's address map in declaration order; a later range takes precedence.
inline constexpr RangeRow kAddressMap[] = {
    {0x00000000, 0x7FFFFFFF, "reservedMem", "pvbus", -1, 0x00000000, 0x7FFFFFFF},
    {0x00000000, 0x0000FFFF, nullptr, "soc_ext_pvbus_m", -1, 0x00000000, 0x0000FFFF},
    {0x02000000, 0x021FFFFF, nullptr, "soc_ext_pvbus_m", -1, 0x02000000, 0x021FFFFF},
    {0x08000000, 0x0A7FFFFF, nullptr, "soc_ext_pvbus_m", -1, 0x08000000, 0x0A7FFFFF},
    {0x1A000000, 0x1A00FFFF, "sysID", "pvbus_s", -1, 0x0000, 0xFFFF},
    {0x1A010000, 0x1A01FFFF, "sysCrtlRegs", "pvbus_s", -1, 0x0000, 0xFFFF},
    {0x1A020000, 0x1A02FFFF, "refCounter", "pvbus_control_s", -1, 0x0000, 0xFFFF},
    {0x1A030000, 0x1A03FFFF, "refCounter", "pvbus_read_s", -1, 0x0000, 0xFFFF},
    {0x1A040000, 0x1A04FFFF, "genericTimer_0", "pvbus_ctlbase_s", -1, 0x0000, 0xFFFF},
    {0x1A050000, 0x1A05FFFF, "genericTimer_0", "pvbus_base_s", 0, 0x0000, 0xFFFF},
    {0x1A100000, 0x1A10FFFF, "genericWatchdog", "ctl_pvbus_s", -1, 0x0000, 0xFFFF},
    {0x1A110000, 0x1A11FFFF, "genericWatchdog", "ref_pvbus_s", -1, 0x0000, 0xFFFF},
    {0x1A200000, 0x1A20FFFF, "uart_0", "pvbus", -1, 0x0000, 0xFFFF},
    {0x1A210000, 0x1A21FFFF, "uart_1", "pvbus", -1, 0x0000, 0xFFFF},
    {0x1A220000, 0x1A22FFFF, "rtc", "pvbus", -1, 0x0000, 0xFFFF},
    {0x1A230000, 0x1A23FFFF, "trng", "pvbus_s", -1, 0x0000, 0xFFFF},
    {0x40000000, 0x5FFFFFFF, nullptr, "soc_ext_pvbus_m", -1, 0x40000000, 0x5FFFFFFF},
    {0x60000000, 0x7FFFFFFF, nullptr, "soc_ext_pvbus_m", -1, 0x60000000, 0x7FFFFFFF},
    {0x80000000, 0xFFFFFFFF, nullptr, "phy_mem_pvbus_m", -1, 0x00000000, 0x7FFFFFFF},
};

// A device output that also drives a cluster interrupt line.
struct InterruptRow {
    const char* child;
    const char* port;
    int index;
    uint32_t line;
};
inline constexpr InterruptRow kDeviceInterrupts[] = {
    {"genericWatchdog", "WS0", -1, 0},
    {"genericTimer_0", "cntpsirq", 0, 2},
    {"rtc", "intr", -1, 6},
    {"trng", "cc_host_int_req", -1, 7},
    {"uart_0", "intr", -1, 8},
    {"uart_1", "intr", -1, 9},
    {"l2cc", "L2CCINTR", -1, 12},
};

// The system control registers' per-core configuration outputs and the cluster inputs they drive.
inline constexpr std::pair<const char*, const char*> kConfigurationLines[] = {
    {"CFGEND", "cfgend"}, {"VINITHI", "vinithi"}, {"TEINIT", "teinit"}};

} // namespace gen::types::css

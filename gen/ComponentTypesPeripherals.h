#pragma once

#include "gen/ComponentTypes.h"
#include "gen/ParameterFiltersPeripherals.h"

// The generated peripherals of the compute subsystem and the SoC.
namespace gen::types {

using K = ParameterKind;

inline constexpr ParameterRow kDiagnostics{param::diagnostics, K::U32, false, 0, "0", 0, 4, "Diagnostics"};

inline constexpr PinnedValue kRegisterWindow4K[] = {{param::size, "4096"}};
inline constexpr PinnedValue kRegisterWindow64K[] = {{param::size, "65536"}};

// System control registers.
inline constexpr ParameterRow kHalvane_48_SysCrtlRegs_Parameters[] = {
    kDiagnostics,
    {param::vinithi, K::U32, false, 0, "0x0", 0, 1, "Location of the exception vectors at reset"},
    {param::teinit, K::U32, false, 0, "0x0", 0, 1, "Enabling Quirl exceptions"},
    {param::cfgend, K::U32, false, 0, "0x0", 0, 1, "Endianness configuration"},
    {param::num_cores, K::U32, false, 4, "4", 1, 4, "Number of cores in cluster"},
};
inline constexpr ChildRow kHalvane_48_SysCrtlRegs_Children[] = {
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"pvbusslave", "PVBusSlave", &filters::k_pvbusslave_of_Halvane_48_SysCrtlRegs, kRegisterWindow64K},
};
inline constexpr TypeTable kHalvane_48_SysCrtlRegs{"Halvane_48_SysCrtlRegs",
                                                   "Peripheral",
                                                   "Halvane_48 System Control Registers",
                                                   VersionText::Unreleased,
                                                   kHalvane_48_SysCrtlRegs_Parameters,
                                                   kHalvane_48_SysCrtlRegs_Children,
                                                   true,
                                                   false,
                                                   true,
                                                   VersionText::Release,
                                                   1};

// System identification registers. The implementer word's default is the block's maker code
// (continuation 4, identity 0x3B), revision, variant and product 0.
inline constexpr ParameterRow kHalvane_48_SysID_Parameters[] = {
    kDiagnostics,
    {param::num_cores, K::U32, false, 4, "4", 1, 4, "Number of cores in cluster"},
    {param::num_exp_mst, K::U32, false, 2, "0x2", 2, 2, "Number of Expansion Master Interfaces"},
    {param::num_exp_slv, K::U32, false, 2, "0x2", 2, 2, "Number of Expansion Slave Interface "},
    {param::ocvm, K::U32, false, 10, "0xA", 0, 10, "Size of off-chip volatile memory"},
    {param::cnvm, K::U32, false, 5, "0x5", 0, 7, "Size of non-volatile memory"},
    {param::cvm, K::U32, false, 3, "0x3", 0, 9, "Size of volatile memory"},
    {param::soc_id, K::U32, false, 0, "0", kFullMin, kFullMax, "SoC ID"},
    {param::iidr, K::U32, false, 0x43B, "0x43B", kFullMin, kFullMax, "Implementer identification"},
};
inline constexpr ChildRow kHalvane_48_SysID_Children[] = {
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"pvbusslave", "PVBusSlave", &filters::k_pvbusslave_of_Halvane_48_SysID, kRegisterWindow64K},
};
inline constexpr TypeTable kHalvane_48_SysID{"Halvane_48_SysID",
                                             "Peripheral",
                                             "Halvane_48 System ID Registers",
                                             VersionText::Unreleased,
                                             kHalvane_48_SysID_Parameters,
                                             kHalvane_48_SysID_Children,
                                             true,
                                             false,
                                             true,
                                             VersionText::Unreleased,
                                             1};

// Memory-mapped generic timer.
inline constexpr ParameterRow kMemoryMappedGenericTimer_Parameters[] = {
    kDiagnostics,
    {param::num_timers, K::U32, false, 1, "1", 1, 8, "Number of timer frames"},
    {param::frame_security, K::Text, false, 0, "", kFullMin, kFullMax,
     "Hard-wired/configurable security for frames (N/S/X, one character per timer frame)"},
    {param::cntel0acr_implemented, K::U8, false, 0, "0", 0, 255,
     "A bit-field of 8 bits, where bit {n} enables CNTEL0ACR for timer frame {n}"},
    {param::bypass_ctlbase, K::Bool, false, 0, "false", kFullMin, kFullMax,
     "Bypass CNTBase Access Control. Enable if only timer frame feature is required without CNTBase access "
     "control"},
};
#define TOLVEX_TIMER_FRAME_CHILD(n)                                                                                    \
    {                                                                                                                  \
        "busbase" #n, "PVBusSlave", &filters::k_busbase##n##_of_MemoryMappedGenericTimer, kRegisterWindow4K            \
    }
inline constexpr ChildRow kMemoryMappedGenericTimer_Children[] = {
    {"busctlbase", "PVBusSlave", &filters::k_busctlbase_of_MemoryMappedGenericTimer, kRegisterWindow4K},
    TOLVEX_TIMER_FRAME_CHILD(0),
    TOLVEX_TIMER_FRAME_CHILD(1),
    TOLVEX_TIMER_FRAME_CHILD(2),
    TOLVEX_TIMER_FRAME_CHILD(3),
    TOLVEX_TIMER_FRAME_CHILD(4),
    TOLVEX_TIMER_FRAME_CHILD(5),
    TOLVEX_TIMER_FRAME_CHILD(6),
    TOLVEX_TIMER_FRAME_CHILD(7),
    TOLVEX_TIMER_FRAME_CHILD(8),
    TOLVEX_TIMER_FRAME_CHILD(9),
    TOLVEX_TIMER_FRAME_CHILD(10),
    TOLVEX_TIMER_FRAME_CHILD(11),
    TOLVEX_TIMER_FRAME_CHILD(12),
    TOLVEX_TIMER_FRAME_CHILD(13),
    TOLVEX_TIMER_FRAME_CHILD(14),
    TOLVEX_TIMER_FRAME_CHILD(15),
};
#undef TOLVEX_TIMER_FRAME_CHILD
inline constexpr TypeTable kMemoryMappedGenericTimer{"MemoryMappedGenericTimer",
                                                     "Peripheral",
                                                     "TAV Generic Timer",
                                                     VersionText::Unreleased,
                                                     kMemoryMappedGenericTimer_Parameters,
                                                     kMemoryMappedGenericTimer_Children,
                                                     true,
                                                     true,
                                                     false,
                                                     VersionText::Unreleased,
                                                     0};

// Memory-mapped generic watchdog.
inline constexpr ParameterRow kMemoryMappedGenericWatchdog_Parameters[] = {
    {param::NONSECURE, K::Bool, false, 0, "false", kFullMin, kFullMax, "Non-Secure"},
    {param::product_id, K::U8, false, 0, "0x0", kFullMin, kFullMax, "Product Identifier"},
    kDiagnostics,
};
inline constexpr ChildRow kMemoryMappedGenericWatchdog_Children[] = {
    {"busctlbase", "PVBusSlave", &filters::k_busctlbase_of_MemoryMappedGenericWatchdog, kRegisterWindow4K},
    {"busrefbase", "PVBusSlave", &filters::k_busrefbase_of_MemoryMappedGenericWatchdog, kRegisterWindow4K},
};
inline constexpr TypeTable kMemoryMappedGenericWatchdog{"MemoryMappedGenericWatchdog",
                                                        "Peripheral",
                                                        "TAV Generic Watchdog",
                                                        VersionText::Unreleased,
                                                        kMemoryMappedGenericWatchdog_Parameters,
                                                        kMemoryMappedGenericWatchdog_Children,
                                                        true,
                                                        false,
                                                        false,
                                                        VersionText::Unreleased,
                                                        0};

// Real-time clock: its model reads its own parameters; the constructor writes them back for the debugger.
inline constexpr ParameterRow kKX202_RTC_Parameters[] = {
    {param::RTCDR_reset_value, K::U32, false, 0, "0", kFullMin, kFullMax, "Reset value for RTCDR"},
    {param::RTCDR_use_current_time, K::Bool, false, 1, "1", kFullMin, kFullMax,
     "Use current Unix/POSIX time for reset value for RTCDR. If true RTCDR_reset_value is ignored"},
};
inline constexpr ChildRow kKX202_RTC_Children[] = {
    {"busslave", "PVBusSlave", &filters::k_busslave_of_KX202_RTC, kRegisterWindow4K},
    {"timer", "ClockTimer", nullptr, {}},
};
inline constexpr TypeTable kKX202_RTC{"KX202_RTC",
                                      "SystemIP",
                                      "TAV Tessel Real Time Clock(KX202)",
                                      VersionText::Release,
                                      kKX202_RTC_Parameters,
                                      kKX202_RTC_Children,
                                      true,
                                      false,
                                      false,
                                      VersionText::Release,
                                      1};

// Level-2 cache controller.
inline constexpr ParameterRow kKX206_L2CC_Parameters[] = {
    {param::cache_state_modelled, K::Bool, false, 0, "false", kFullMin, kFullMax,
     "Specifies whether real cache state is modelled (vs. register model)"},
    {param::ASSOCIATIVITY, K::U32, false, 0, "0", 0, 1, "Associativity for Auxiliary Control Register"},
    {param::CACHEID, K::U32, false, 0, "0", 0, 63, "Cache controller cache ID"},
    {param::REGFILEBASE, K::U32, false, 0x1f002000, "0x1f002000", kFullMin, kFullMax,
     "Base address for accessing configuration registers"},
    {param::WAYSIZE, K::U32, false, 1, "1", 0, 7, "Size of ways for Auxiliary Control Register"},
    {param::CFGBIGEND, K::U32, false, 0, "0", 0, 1,
     "Big-endian mode for accessing configuration registers out of reset"},
    {param::LOCKDOWN_BY_MASTER, K::U32, false, 0, "0", 0, 1,
     "Lockdown by master - value is reflected in CacheType register Bit 26, but the feature is not switched off "
     "when the parameter is 0"},
    {param::LOCKDOWN_BY_LINE, K::U32, false, 0, "0", 0, 1,
     "Lockdown by line - value is reflected in CacheType register Bit 25, but the feature is not switched off when "
     "the parameter is 0"},
    {param::delay_cache_miss, K::U32, false, 0, "0", 0, 1000000000, "Cost to handle a cache miss"},
    {param::delay_cache_hit, K::U32, false, 0, "0", 0, 1000000000, "Cost to handle a cache hit"},
    {param::delay_cache_perbeat, K::U32, false, 0, "0", 0, 1000000000,
     "Cost to handle one beat of cache data movement"},
};
inline constexpr PinnedValue kL2CCCacheHandlerPinned[] = {{param::line_size, "32"}, {param::line_count, "524288"}};
inline constexpr ChildRow kKX206_L2CC_Children[] = {
    {"cache_handler", "PVBusCache", &filters::k_cache_handler_of_KX206_L2CC, kL2CCCacheHandlerPinned},
};
inline constexpr TypeTable kKX206_L2CC{"KX206_L2CC",
                                       "SystemIP",
                                       "TAV Tessel Level 2 Cache Controller (KX206)",
                                       VersionText::Release,
                                       kKX206_L2CC_Parameters,
                                       kKX206_L2CC_Children,
                                       true,
                                       false,
                                       false,
                                       VersionText::Unreleased,
                                       1};

// Warning memory: its bus slave keeps its own defaults.
inline constexpr ParameterRow kWarningMemory_Parameters[] = {
    {param::warn_on_reads, K::Bool, false, 1, "true", kFullMin, kFullMax, "Warn on reads"},
    {param::warn_on_writes, K::Bool, false, 1, "true", kFullMin, kFullMax, "Warn on writes"},
    {param::abort_on_reads, K::Bool, false, 0, "false", kFullMin, kFullMax, "Abort on reads (read 0 if false)"},
    {param::abort_on_writes, K::Bool, false, 0, "false", kFullMin, kFullMax, "Abort on writes (ignore if false)"},
    {param::read_data, K::U64, false, 0, "0", kFullMin, kFullMax, "Data to return on reads, if not aborting"},
    {param::warning, K::Text, false, 0, "Invalid access", kFullMin, kFullMax, "Warning string"},
};
inline constexpr ChildRow kWarningMemory_Children[] = {
    {"busslave", "PVBusSlave", nullptr, {}},
};
inline constexpr TypeTable kWarningMemory{"WarningMemory",
                                          "Peripheral",
                                          "Memory that prints warnings, and RAZ/WIs or aborts",
                                          VersionText::Release,
                                          kWarningMemory_Parameters,
                                          kWarningMemory_Children,
                                          true,
                                          false,
                                          false,
                                          VersionText::Release,
                                          0};

// UART.
inline constexpr ParameterRow kKX201_Uart_Parameters[] = {
    {param::clock_rate, K::U32, false, 14745600, "14745600", kFullMin, kFullMax, "Clock rate for KX201."},
    {param::baud_rate, K::U32, false, 38400, "38400", kFullMin, kFullMax, "Baud rate."},
    {param::uart_enable, K::Bool, false, 0, "false", kFullMin, kFullMax,
     "Enable uart when the system starts up. (clock_rate and baud_rate are only valid when this option is "
     "enabled.)"},
    {param::untimed_fifos, K::Bool, false, 1, "true", kFullMin, kFullMax,
     "Ignore the clock rate and transmit/receive serial data immediately"},
    {param::out_file, K::Text, false, 0, "", kFullMin, kFullMax,
     "Output file to hold data written by the UART (use '-' to send all output to stdout)"},
    {param::in_file, K::Text, false, 0, "", kFullMin, kFullMax, "Input file for data to be read by the UART"},
    {param::unbuffered_output, K::Bool, false, 0, "false", kFullMin, kFullMax, "Unbuffered output"},
    {param::in_file_escape_sequence, K::Text, false, 0, "##", kFullMin, kFullMax, "Input file escape sequence"},
    {param::shutdown_on_eot, K::Bool, false, 0, "false", kFullMin, kFullMax,
     "Shutdown simulation when a EOT (ASCII 4) char is transmitted (useful for regression tests when semihosting "
     "is not available)"},
    {param::shutdown_tag, K::Text, true, 0, "", kFullMin, kFullMax, "Shutdown simulation when a string is transmitted"},
    {param::enable_dc4, K::Bool, true, 1, "true", kFullMin, kFullMax,
     "Enable DC4 commands (try echo -e \"help\\024\" in a Linux shell in a serial console)"},
    {param::revision, K::Text, false, 0, "r1p4", kFullMin, kFullMax, "Revision to simulate"},
    {param::flow_ctrl_mask_en, K::Bool, false, 0, "false", kFullMin, kFullMax,
     "Enable hardware flow control workaround which forcefully disables CTSen and RTSen bits in UARTCR register"},
};
inline constexpr ChildRow kKX201_Uart_Children[] = {
    {"busslave", "PVBusSlave", &filters::k_busslave_of_KX201_Uart, kRegisterWindow4K},
    {"clk_divider", "ClockDivider", nullptr, {}},
    {"timer", "ClockTimer", nullptr, {}},
};
inline constexpr TypeTable kKX201_Uart{"KX201_Uart",
                                       "SystemIP",
                                       "TAV Tessel UART(KX201)",
                                       VersionText::Release,
                                       kKX201_Uart_Parameters,
                                       kKX201_Uart_Children,
                                       true,
                                       true,
                                       false,
                                       VersionText::Unreleased,
                                       1};

// GPIO: its model reads its own parameter; the constructor writes it back for the debugger.
inline constexpr ParameterRow kKX204_GPIO_Parameters[] = {
    {param::init_inputs, K::U32, false, 0, "0x0", kFullMin, kFullMax, "Default input values [7:0]"},
};
inline constexpr ChildRow kKX204_GPIO_Children[] = {
    {"busslave", "PVBusSlave", &filters::k_busslave_of_KX204_GPIO, kRegisterWindow4K},
};
inline constexpr TypeTable kKX204_GPIO{"KX204_GPIO",
                                       "SystemIP",
                                       "TAV Tessel General Purpose Input/Output(KX204)",
                                       VersionText::Release,
                                       kKX204_GPIO_Parameters,
                                       kKX204_GPIO_Children,
                                       true,
                                       false,
                                       false,
                                       VersionText::Unreleased,
                                       1021};

// True random number generator.
inline constexpr ParameterRow kTRNG_Parameters[] = {
    {param::diagnostics, K::U32, false, 0, "0", 0, 3, "Diagnostics"},
};
inline constexpr ChildRow kTRNG_Children[] = {
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"pvbusslave", "PVBusSlave", &filters::k_pvbusslave_of_TRNG, kRegisterWindow64K},
    {"timer", "ClockTimer", nullptr, {}},
};
inline constexpr TypeTable kTRNG{"TRNG",
                                 "Peripheral",
                                 "True Random Number Generator",
                                 VersionText::Unreleased,
                                 kTRNG_Parameters,
                                 kTRNG_Children,
                                 true,
                                 false,
                                 true,
                                 VersionText::Unreleased,
                                 257};

} // namespace gen::types

#pragma once

#include "gen/ParameterFilters.h"

// Filters of the peripherals' children and the SoC's: a bus slave's pinned window size, the cache
// handler's line geometry and the reserved memory's warning behaviour.
namespace gen::filters {

inline constexpr FilterRow kBusSlaveSizeFixedRows[] = {
    {param::size, kFixedByParent, eslapi::VEXI_PARAM_INT, 0, "0", kFullMin, kFullMax,
     "Addressable range of device (0 means 2^64)"},
};

inline constexpr FilterRow kReservedMemFixedRows[] = {
    {param::abort_on_reads, kFixedByParent, eslapi::VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Abort on reads (read 0 if false)"},
    {param::abort_on_writes, kFixedByParent, eslapi::VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Abort on writes (ignore if false)"},
    {param::warning, kFixedByParent, eslapi::VEXI_PARAM_STRING, 0, "Invalid access", kFullMin, kFullMax,
     "Warning string"},
};

inline constexpr FilterRow kCacheHandlerOfL2CCRows[] = {
    {param::line_count, kFixedByParent, eslapi::VEXI_PARAM_INT, 0, "0", kFullMin, kFullMax,
     "Number of cache lines to manage"},
    {param::line_size, kFixedByParent, eslapi::VEXI_PARAM_INT, 32, "32", kFullMin, kFullMax,
     "Size of cache lines in bytes"},
};

inline constexpr FilterTable k_cache_handler_of_KX206_L2CC{"cache_handler", "PVBusCache", "KX206_L2CC",
                                                           kCacheHandlerOfL2CCRows};
inline constexpr FilterTable k_reservedMem_of_Halvane_48_SoC{"reservedMem", "WarningMemory", "Halvane_48_SoC",
                                                             kReservedMemFixedRows};

} // namespace gen::filters

// Each hides the bus slave's pinned window size.
#define TOLVEX_BUS_SLAVE_SIZE_FILTER(child, parent)                                                                    \
    namespace gen::filters {                                                                                           \
    inline constexpr FilterTable k_##child##_of_##parent{#child, "PVBusSlave", #parent, kBusSlaveSizeFixedRows};       \
    }                                                                                                                  \
    TOLVEX_NAME_PARAMETER_FILTER(child, PVBusSlave, parent, gen::filters::k_##child##_of_##parent)

TOLVEX_BUS_SLAVE_SIZE_FILTER(pvbusslave, Halvane_48_SysCrtlRegs)
TOLVEX_BUS_SLAVE_SIZE_FILTER(pvbusslave, Halvane_48_SysID)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busctlbase, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase0, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase1, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase2, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase3, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase4, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase5, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase6, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase7, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase8, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase9, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase10, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase11, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase12, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase13, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase14, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busbase15, MemoryMappedGenericTimer)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busctlbase, MemoryMappedGenericWatchdog)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busrefbase, MemoryMappedGenericWatchdog)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busslave, KX202_RTC)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busslave, KX201_Uart)
TOLVEX_BUS_SLAVE_SIZE_FILTER(busslave, KX204_GPIO)
TOLVEX_BUS_SLAVE_SIZE_FILTER(pvbusslave, TRNG)
#undef TOLVEX_BUS_SLAVE_SIZE_FILTER

TOLVEX_NAME_PARAMETER_FILTER(cache_handler, PVBusCache, KX206_L2CC, gen::filters::k_cache_handler_of_KX206_L2CC)
TOLVEX_NAME_PARAMETER_FILTER(reservedMem, WarningMemory, Halvane_48_SoC, gen::filters::k_reservedMem_of_Halvane_48_SoC)

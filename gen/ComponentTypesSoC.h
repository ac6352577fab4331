#pragma once

#include "gen/ComponentTypesPeripherals.h"

// The SoC unit: Halvane_48_SoC.
namespace gen::types {

inline constexpr ParameterRow kHalvane_48_SoC_Parameters[] = {kDiagnostics};

inline constexpr PinnedValue kSoCReservedMemPinned[] = {
    {param::warning, "Access to User Expansion Master Port reserved memory region"},
    {param::abort_on_reads, "1"},
    {param::abort_on_writes, "1"},
};

inline constexpr ChildRow kHalvane_48_SoC_Children[] = {
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"uart_2", "KX201_Uart", nullptr, {}},
    {"uart_3", "KX201_Uart", nullptr, {}},
    {"uart_4", "KX201_Uart", nullptr, {}},
    {"uart_5", "KX201_Uart", nullptr, {}},
    {"terminal_2", "TelnetTerminal", nullptr, {}},
    {"terminal_3", "TelnetTerminal", nullptr, {}},
    {"terminal_4", "TelnetTerminal", nullptr, {}},
    {"terminal_5", "TelnetTerminal", nullptr, {}},
    {"gpio_0", "KX204_GPIO", nullptr, {}},
    {"gpio_1", "KX204_GPIO", nullptr, {}},
    {"gpio_2", "KX204_GPIO", nullptr, {}},
    {"gpio_3", "KX204_GPIO", nullptr, {}},
    {"gpio_4", "KX204_GPIO", nullptr, {}},
    {"gpio_5", "KX204_GPIO", nullptr, {}},
    {"gpio_6", "KX204_GPIO", nullptr, {}},
    {"gpio_7", "KX204_GPIO", nullptr, {}},
    {"i2s_gpio_0", "KX204_GPIO", nullptr, {}},
    {"i2s_gpio_1", "KX204_GPIO", nullptr, {}},
    {"i2c_gpio_0", "KX204_GPIO", nullptr, {}},
    {"i2c_gpio_1", "KX204_GPIO", nullptr, {}},
    {"i2c_gpio_2", "KX204_GPIO", nullptr, {}},
    {"i2c_gpio_3", "KX204_GPIO", nullptr, {}},
    {"i2c_gpio_4", "KX204_GPIO", nullptr, {}},
    {"msd_config", "KX205_MCI", nullptr, {}},
    {"msd_mmc", "MMC", nullptr, {}},
    {"smsc_91c111", "SMSC_91C111", nullptr, {}},
    {"hostbridge", "HostBridgeComponent", nullptr, {}},
    {"reservedMem", "WarningMemory", &filters::k_reservedMem_of_Halvane_48_SoC, kSoCReservedMemPinned},
};

inline constexpr TypeTable kHalvane_48_SoC{"Halvane_48_SoC",
                                           "System",
                                           "Halvane-48 on-chip peripherals model",
                                           VersionText::Unreleased,
                                           kHalvane_48_SoC_Parameters,
                                           kHalvane_48_SoC_Children,
                                           true,
                                           false,
                                           true,
                                           VersionText::Release,
                                           0};

} // namespace gen::types

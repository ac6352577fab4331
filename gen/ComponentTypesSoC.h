#pragma once

#include "gen/ComponentTypesCSS.h"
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

// The SoC's wiring tables.
namespace gen::types::soc {

using css::InterruptRow;
using css::RangeRow;

// The decoder's map in declaration order; the board windows keep their addresses, the devices see
// offsets from 0.
inline constexpr RangeRow kAddressMap[] = {
    {0x00000000, 0x0000FFFF, nullptr, "soc_ext_pvbus_m", -1, 0x00000000, 0x0000FFFF},
    {0x02000000, 0x021FFFFF, nullptr, "soc_ext_pvbus_m", -1, 0x02000000, 0x021FFFFF},
    {0x08000000, 0x0A7FFFFF, nullptr, "soc_ext_pvbus_m", -1, 0x08000000, 0x0A7FFFFF},
    {0x40000000, 0x4000FFFF, "uart_2", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40010000, 0x4001FFFF, "uart_3", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40020000, 0x4002FFFF, "uart_4", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40030000, 0x4003FFFF, "uart_5", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40040000, 0x4004FFFF, "gpio_0", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40050000, 0x4005FFFF, "gpio_1", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40060000, 0x4006FFFF, "gpio_2", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40070000, 0x4007FFFF, "gpio_3", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40080000, 0x4008FFFF, "gpio_4", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40090000, 0x4009FFFF, "gpio_5", "pvbus", -1, 0x0000, 0xFFFF},
    {0x400A0000, 0x400AFFFF, "gpio_6", "pvbus", -1, 0x0000, 0xFFFF},
    {0x400B0000, 0x400BFFFF, "gpio_7", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40100000, 0x4010FFFF, "i2s_gpio_0", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40110000, 0x4011FFFF, "i2s_gpio_1", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40120000, 0x4012FFFF, "i2c_gpio_0", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40130000, 0x4013FFFF, "i2c_gpio_1", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40140000, 0x4014FFFF, "i2c_gpio_2", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40150000, 0x4015FFFF, "i2c_gpio_3", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40160000, 0x4016FFFF, "i2c_gpio_4", "pvbus", -1, 0x0000, 0xFFFF},
    {0x40200000, 0x402FFFFF, "smsc_91c111", "pvbus", -1, 0x00000, 0xFFFFF},
    {0x40400000, 0x4040FFFF, "msd_config", "pvbus", -1, 0x0000, 0xFFFF},
    {0x60000000, 0x7FFFFFFF, "reservedMem", "pvbus", -1, 0x00000000, 0x1FFFFFFF},
};
// The card path is wired after this many rows of the map.
inline constexpr uint32_t kRowsBeforeCardPath = 24;

// Device outputs and the interrupt lines they drive; both card-interface outputs drive line 53.
inline constexpr InterruptRow kInterrupts[] = {
    {"uart_2", "intr", -1, 32},       {"uart_3", "intr", -1, 33},          {"uart_4", "intr", -1, 34},
    {"uart_5", "intr", -1, 35},       {"i2s_gpio_0", "GPIO_Intr", -1, 36}, {"i2s_gpio_1", "GPIO_Intr", -1, 37},
    {"smsc_91c111", "intr", -1, 43},  {"gpio_0", "GPIO_Intr", -1, 44},     {"gpio_1", "GPIO_Intr", -1, 45},
    {"gpio_2", "GPIO_Intr", -1, 46},  {"gpio_3", "GPIO_Intr", -1, 47},     {"gpio_4", "GPIO_Intr", -1, 48},
    {"gpio_5", "GPIO_Intr", -1, 49},  {"gpio_6", "GPIO_Intr", -1, 50},     {"gpio_7", "GPIO_Intr", -1, 51},
    {"msd_config", "MCIINTR", 0, 53}, {"msd_config", "MCIINTR", 1, 53},
};

// Own clock inputs passed on to the compute subsystem, in wiring order.
inline constexpr std::pair<const char*, const char*> kClockPassThrough[] = {{"CPUCLK", "CPUCLK_OUT"},
                                                                            {"SYSCLK", "SYSCLK_OUT"},
                                                                            {"UARTCLK", "UARTCLK_OUT"},
                                                                            {"RTCCLK", "RTCCLK_OUT"},
                                                                            {"REFCLK", "REFCLK_OUT"}};

// Own clock inputs that reach children: source, child, the child's clock port.
struct ChildClockRow {
    const char* source;
    const char* child;
    const char* port;
};
inline constexpr ChildClockRow kChildClocks[] = {
    {"UARTCLK", "uart_2", "clk_in_ref"}, {"UARTCLK", "uart_3", "clk_in_ref"}, {"UARTCLK", "uart_4", "clk_in_ref"},
    {"UARTCLK", "uart_5", "clk_in_ref"}, {"REFCLK", "smsc_91c111", "clock"},  {"MMCCLK", "msd_mmc", "clk_in"},
};

// Child-to-child links: from child and port, to child and port.
struct LinkRow {
    const char* fromChild;
    const char* fromPort;
    const char* toChild;
    const char* toPort;
};
inline constexpr LinkRow kCardLink = {"msd_config", "mmc_m", "msd_mmc", "mmc"};
// The card's presence output, wired to the SoC's own unpublished card-presence port.
inline constexpr const char* kCardChild = "msd_mmc";
inline constexpr const char* kCardPresencePort = "card_present";
inline constexpr LinkRow kPeerLinks[] = {
    {"uart_2", "serial_out", "terminal_2", "serial"}, {"uart_3", "serial_out", "terminal_3", "serial"},
    {"uart_4", "serial_out", "terminal_4", "serial"}, {"uart_5", "serial_out", "terminal_5", "serial"},
    {"smsc_91c111", "eth", "hostbridge", "eth"},      {"smsc_91c111", "state", "hostbridge", "state"},
};

} // namespace gen::types::soc

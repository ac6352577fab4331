#pragma once

#include "gen/ComponentTypes.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/ParameterFiltersBoard.h"

// The board unit's generated device types.
namespace gen::types {

// NOR flash: the bus slaves' window is the flash's own `size`.
inline constexpr ParameterRow kIntelStrataFlashJ3_Parameters[] = {
    {param::size, ParameterKind::U64, false, 0x40000, "0x40000", 0x40000, 0x100000000, "Memory Size"},
    {param::diagnostics, ParameterKind::U32, false, 0, "0", 0, 4, "Diagnostic level"},
    {param::trapwrite, ParameterKind::Bool, false, 0, "false", kFullMin, kFullMax, "Generate abort on write"},
    {param::model_blocklock, ParameterKind::Bool, false, 0, "false", kFullMin, kFullMax,
     "Model per-block locking and set all the blocks to locked state on reset"},
    {param::unphysical_writes, ParameterKind::Bool, false, 1, "true", kFullMin, kFullMax,
     "Writes to flash are overwrite not AND"},
    {param::enable_read_status_logic, ParameterKind::Bool, false, 0, "false", kFullMin, kFullMax,
     "Enables logic to handle the status register reads as per the '3 Volt Intel StrataFlash Memory' "
     "specification"},
};
inline constexpr PinnedValue kIntelStrataFlashJ3_SlaveSize[] = {{param::size, kPinOwnValue}};
inline constexpr ChildRow kIntelStrataFlashJ3_Children[] = {
    {"mbs", "PVBusSlave", &filters::k_mbs_of_IntelStrataFlashJ3, kIntelStrataFlashJ3_SlaveSize},
    {"rmbs", "PVBusSlave", &filters::k_rmbs_of_IntelStrataFlashJ3, kIntelStrataFlashJ3_SlaveSize},
    {"map", "PVBusMapper", nullptr, {}},
};
inline constexpr TypeTable kIntelStrataFlashJ3{"IntelStrataFlashJ3",
                                               "Peripheral",
                                               "Intel Strata Flash J3 ZELT+ model.",
                                               VersionText::Unreleased,
                                               kIntelStrataFlashJ3_Parameters,
                                               kIntelStrataFlashJ3_Children,
                                               true,
                                               false,
                                               false,
                                               VersionText::Release,
                                               0};

// Keyboard/mouse interface and the PS/2 keyboard and mouse behind it: no parameters of their own.
inline constexpr ChildRow kKX203_KMI_Children[] = {
    {"clk_divider", "ClockDivider", nullptr, {}},
    {"busslave", "PVBusSlave", &filters::k_busslave_of_KX203_KMI, kRegisterWindow4K},
};
inline constexpr TypeTable kKX203_KMI{"KX203_KMI",
                                      "SystemIP",
                                      "TAV Tessel PS2 Keyboard/Mouse Interface(KX203)",
                                      VersionText::Release,
                                      {},
                                      kKX203_KMI_Children,
                                      false,
                                      false,
                                      false,
                                      VersionText::Unreleased,
                                      1,
                                      false,
                                      VersionText::Release,
                                      kDocumentationReference};
inline constexpr const char* kPS2DeviceDescription =
    "Interface component, which takes the keypress/release signals from the Visualisation component and translates "
    "them into clocked PS2Data signals which can be routed to a KX203_KMI component.";
inline constexpr ChildRow kPS2Device_Children[] = {
    {"ps2_clocktimer", "ClockTimer", nullptr, {}},
};
inline constexpr TypeTable kPS2Keyboard{"PS2Keyboard",
                                        "Peripheral",
                                        kPS2DeviceDescription,
                                        VersionText::Release,
                                        {},
                                        kPS2Device_Children,
                                        false,
                                        false,
                                        false,
                                        VersionText::Release,
                                        0,
                                        false,
                                        VersionText::Release,
                                        kDocumentationReference};
inline constexpr TypeTable kPS2Mouse{"PS2Mouse",
                                     "Peripheral",
                                     kPS2DeviceDescription,
                                     VersionText::Release,
                                     {},
                                     kPS2Device_Children,
                                     false,
                                     false,
                                     false,
                                     VersionText::Release,
                                     0,
                                     false,
                                     VersionText::Release,
                                     kDocumentationReference};

// Memory device: `bus_slave` spans the RAM's own `size`.
inline constexpr ParameterRow kRAMDevice_Parameters[] = {
    {param::size, ParameterKind::U64, false, 0x100000000, "0x100000000", kFullMin, kFullMax, "Memory Size"},
    {param::fill1, ParameterKind::U32, false, 0xDFDFDFCF, "0xdfdfdfcf", kFullMin, kFullMax,
     "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 pattern"},
    {param::fill2, ParameterKind::U32, false, 0xCFDFDFDF, "0xcfdfdfdf", kFullMin, kFullMax,
     "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 pattern"},
};
inline constexpr PinnedValue kRAMDevice_SlaveSize[] = {{param::size, kPinOwnValue}};
inline constexpr ChildRow kRAMDevice_Children[] = {
    {"bus_slave", "PVBusSlave", &filters::k_bus_slave_of_RAMDevice, kRAMDevice_SlaveSize},
};
inline constexpr TypeTable kRAMDevice{"RAMDevice",
                                      "Peripheral",
                                      "RAM device, can be dynamic or static ram.",
                                      VersionText::Release,
                                      kRAMDevice_Parameters,
                                      kRAMDevice_Children,
                                      true,
                                      false,
                                      false,
                                      VersionText::Unreleased,
                                      0,
                                      false,
                                      VersionText::Release,
                                      kDocumentationReference};

// The board: memories, flash loaders, clock generators, keyboard/mouse chain and the flash/SRAM decoder.
inline constexpr ParameterRow kHalvane_48_board_Parameters[] = {
    {param::diagnostics, ParameterKind::U32, false, 0, "0", 0, 4, "Diagnostics"},
    {param::platform_name, ParameterKind::Text, false, 0, "", kFullMin, kFullMax, "Platform name"},
    {param::cpu_clk_frequency, ParameterKind::U32, false, 400000000, "400000000", 400000000, 500000000,
     "CPU reference clock frequency in Hz: default 400MHz"},
};
inline constexpr PinnedValue kBoardFlash0Pinned[] = {{param::size, "65536"}};
inline constexpr PinnedValue kBoardFlash1Pinned[] = {{param::size, "41943040"}};
inline constexpr PinnedValue kBoardDramPinned[] = {{param::size, "2147483648"}};
inline constexpr PinnedValue kBoardSramPinned[] = {{param::size, "2097152"}};
inline constexpr PinnedValue kBoardClockCPUPinned[] = {
    {param::mul, kPinOwnValue, &param::cpu_clk_frequency},
    {param::div, "1"},
};
inline constexpr PinnedValue kBoardClock200MHzPinned[] = {{param::mul, "200000000"}};
inline constexpr PinnedValue kBoardClock100MHzPinned[] = {{param::mul, "100000000"}};
inline constexpr PinnedValue kBoardClock24MHzPinned[] = {{param::mul, "24000000"}};
inline constexpr PinnedValue kBoardClock50HzPinned[] = {{param::mul, "50"}};
inline constexpr PinnedValue kBoardPeriphClockDividerPinned[] = {{param::div, "2"}};
inline constexpr ChildRow kHalvane_48_board_Children[] = {
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"flash0", "IntelStrataFlashJ3", &filters::k_flash0_of_Halvane_48_board, kBoardFlash0Pinned},
    {"flashloader0", "FlashLoader", nullptr, {}},
    {"flash1", "IntelStrataFlashJ3", &filters::k_flash1_of_Halvane_48_board, kBoardFlash1Pinned},
    {"flashloader1", "FlashLoader", nullptr, {}},
    {"dram", "RAMDevice", &filters::k_dram_of_Halvane_48_board, kBoardDramPinned},
    {"sram", "RAMDevice", &filters::k_sram_of_Halvane_48_board, kBoardSramPinned},
    {"clock", "MasterClock", nullptr, {}},
    {"clockCPU", "ClockDivider", &filters::k_clockCPU_of_Halvane_48_board, kBoardClockCPUPinned},
    {"clock200MHz", "ClockDivider", &filters::k_clock200MHz_of_Halvane_48_board, kBoardClock200MHzPinned},
    {"clock100MHz", "ClockDivider", &filters::k_clock100MHz_of_Halvane_48_board, kBoardClock100MHzPinned},
    {"clock24MHz", "ClockDivider", &filters::k_clock24MHz_of_Halvane_48_board, kBoardClock24MHzPinned},
    {"clock50Hz", "ClockDivider", &filters::k_clock50Hz_of_Halvane_48_board, kBoardClock50HzPinned},
    {"periphClockDivider", "ClockDivider", &filters::k_periphClockDivider_of_Halvane_48_board,
     kBoardPeriphClockDividerPinned},
    {"kmi0", "KX203_KMI", nullptr, {}},
    {"kmi1", "KX203_KMI", nullptr, {}},
    {"ps2mouse", "PS2Mouse", nullptr, {}},
    {"ps2keyboard", "PS2Keyboard", nullptr, {}},
};
inline constexpr TypeTable kHalvane_48_board{"Halvane_48_board",
                                             "System",
                                             "Board element for the Halvane-48 platform model",
                                             VersionText::Unreleased,
                                             kHalvane_48_board_Parameters,
                                             kHalvane_48_board_Children,
                                             true,
                                             true,
                                             true,
                                             VersionText::Unreleased,
                                             0};

} // namespace gen::types

// The board's wiring tables.
namespace gen::types::board {

// One decoder window: [first, last] of the bus reaches the target's `pvbus` at [0, last - first].
struct WindowRow {
    uint64_t first;
    uint64_t last;
    const char* child;
};
inline constexpr WindowRow kAddressMap[] = {
    {0x00000000, 0x0000FFFF, "flash0"},
    {0x02000000, 0x021FFFFF, "sram"},
    {0x08000000, 0x0A7FFFFF, "flash1"},
};

// A connection between two children's ports; a null child names one of the board's own ports.
struct LinkRow {
    const char* fromChild;
    const char* fromPort;
    const char* toChild;
    const char* toPort;
};
inline constexpr LinkRow kLinks[] = {
    {"flashloader0", "flash_device0", "flash0", "flashloader"},
    {"flashloader1", "flash_device0", "flash1", "flashloader"},
    {nullptr, "phy_mem_pvbus_s", "dram", "pvbus"},
    {nullptr, "keyboard", "ps2keyboard", "keyboard"},
    {nullptr, "mouse", "ps2mouse", "mouse"},
    {"ps2keyboard", "ps2", "kmi0", "ps2device"},
    {"ps2mouse", "ps2", "kmi1", "ps2device"},
    {"clock", "clk_out", nullptr, "master_clock"},
    {"clock", "clk_out", "clockCPU", "clk_in"},
    {"clock", "clk_out", "clock200MHz", "clk_in"},
    {"clock", "clk_out", "clock100MHz", "clk_in"},
    {"clock", "clk_out", "clock24MHz", "clk_in"},
    {"clock", "clk_out", "clock50Hz", "clk_in"},
    {"clockCPU", "clk_out", nullptr, "CPUCLK"},
    {"clock200MHz", "clk_out", nullptr, "SYSCLK"},
    {"clock100MHz", "clk_out", nullptr, "UARTCLK"},
    {"clock", "clk_out", nullptr, "RTCCLK"},
    {"clock50Hz", "clk_out", nullptr, "VISCLK"},
    {"clock24MHz", "clk_out", nullptr, "MMCCLK"},
    {nullptr, "SYSCLK", "periphClockDivider", "clk_in"},
    {"periphClockDivider", "clk_out", nullptr, "REFCLK"},
    {"clock24MHz", "clk_out", "ps2keyboard", "clk_in"},
    {"clock24MHz", "clk_out", "ps2mouse", "clk_in"},
};

} // namespace gen::types::board

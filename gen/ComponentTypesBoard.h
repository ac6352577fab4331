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
                                      1};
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
                                        0};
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
                                     0};

} // namespace gen::types

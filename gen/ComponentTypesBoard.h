#pragma once

#include "gen/ComponentTypesPeripherals.h"
#include "gen/ParameterFiltersBoard.h"

// The board unit's device types.
namespace gen::types {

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

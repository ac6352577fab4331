#pragma once

#include "gen/ComponentTypes.h"
#include "gen/ParameterFiltersBoard.h"

// The top component: IoT_Halvane_48, the root of the board tree.
namespace gen::types {

inline constexpr ParameterRow kIoT_Halvane_48_Parameters[] = {
    {param::diagnostics, ParameterKind::U32, false, 0, "0", 0, 4, "Diagnostics"},
    {param::disable_visualisation, ParameterKind::Bool, false, 0, "false", kFullMin, kFullMax,
     "Enable/disable visualisation"},
};

inline constexpr PinnedValue kTopDiagnosticsPinned[] = {{param::diagnostics, kPinOwnValue}};
inline constexpr PinnedValue kTopBoardPinned[] = {
    {param::diagnostics, kPinOwnValue},
    {param::platform_name, "Halvane-48"},
};
inline constexpr PinnedValue kTopVisDashboardPinned[] = {
    {param::disable_visualisation, kPinOwnValue},
    {param::css_spec, "Halvane-48"},
    {param::cluster0_name, "Pellix-K2"},
    {param::scp_name, "No SCP"},
    {param::num_cps, "1"},
    {param::display_poreset_button, "1"},
};

inline constexpr ChildRow kIoT_Halvane_48_Children[] = {
    {"css", "Halvane_48_CSS", &filters::k_css_of_IoT_Halvane_48, kTopDiagnosticsPinned},
    {"soc", "Halvane_48_SoC", &filters::k_soc_of_IoT_Halvane_48, kTopDiagnosticsPinned},
    {"board", "Halvane_48_board", &filters::k_board_of_IoT_Halvane_48, kTopBoardPinned},
    {"visDashboard", "Visualisation", &filters::k_visDashboard_of_IoT_Halvane_48, kTopVisDashboardPinned},
};

inline constexpr TypeTable kIoT_Halvane_48{"IoT_Halvane_48",
                                           "System",
                                           "Top level component of the Halvane-48 platform model",
                                           VersionText::Unreleased,
                                           kIoT_Halvane_48_Parameters,
                                           kIoT_Halvane_48_Children,
                                           true,
                                           false,
                                           false,
                                           VersionText::Empty,
                                           0,
                                           true};

} // namespace gen::types

// The top component's wiring tables.
namespace gen::types::top {

// One connection from a child's port to another child's port.
struct LinkRow {
    const char* fromChild;
    const char* fromPort;
    const char* toChild;
    const char* toPort;
};

// Clocks through the SoC to the compute subsystem, then keyboard and mouse, in this order.
inline constexpr LinkRow kClockAndInputLinks[] = {
    {"board", "SYSCLK", "soc", "SYSCLK"},        {"board", "CPUCLK", "soc", "CPUCLK"},
    {"board", "RTCCLK", "soc", "RTCCLK"},        {"board", "UARTCLK", "soc", "UARTCLK"},
    {"board", "REFCLK", "soc", "REFCLK"},        {"board", "MMCCLK", "soc", "MMCCLK"},
    {"soc", "SYSCLK_OUT", "css", "SYSCLK"},      {"soc", "CPUCLK_OUT", "css", "CPUCLK"},
    {"soc", "RTCCLK_OUT", "css", "RTCCLK"},      {"soc", "UARTCLK_OUT", "css", "UARTCLK"},
    {"soc", "REFCLK_OUT", "css", "REFCLK"},      {"visDashboard", "keyboard", "board", "keyboard"},
    {"visDashboard", "mouse", "board", "mouse"},
};

// Both sources of each compute-subsystem interrupt line, board first.
inline constexpr const char* kInterruptSources[] = {"board", "soc"};
inline constexpr const char* kInterruptPort = "interrupts";
inline constexpr uint32_t kInterruptCount = 224;

// The bus paths and the display clock, after the interrupt lines.
inline constexpr LinkRow kBusAndDisplayLinks[] = {
    {"css", "soc_ext_pvbus_m", "soc", "soc_ext_pvbus_s"},
    {"soc", "soc_ext_pvbus_m", "board", "soc_ext_pvbus_s"},
    {"css", "phy_mem_pvbus_m", "board", "phy_mem_pvbus_s"},
    {"board", "VISCLK", "visDashboard", "clock_50Hz"},
};

// The per-core tick counters shown by the visualisation.
inline constexpr LinkRow kTicks{"css", "clusterTicks", "visDashboard", "cluster0_ticks"};
inline constexpr uint32_t kTickCount = 4;

// The power-on reset button's ends and the system reset request.
inline constexpr const char* kButtonChild = "visDashboard";
inline constexpr const char* kButtonPort = "poreset";
inline constexpr const char* kResetChild = "css";
inline constexpr const char* kResetPort = "poreset";
inline constexpr LinkRow kSysrsreq{"css", "sysrsreq", "soc", "sysrsreq"};

} // namespace gen::types::top

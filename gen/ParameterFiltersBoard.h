#pragma once

#include "gen/ParameterFiltersCSS.h"

// The board unit's filters: every entry hides its parameter.
namespace gen::filters {

inline constexpr FilterRow kDiagnosticsDerived{param::diagnostics, kDerivedByParent, VEXI_PARAM_INT, 0, "0", 0, 4,
                                               "Diagnostics"};
inline constexpr FilterRow kDiagnosticsDerivedRows[] = {kDiagnosticsDerived};
inline constexpr FilterRow kBoardOfTopRows[] = {
    kDiagnosticsDerived,
    {param::platform_name, kFixedByParent, VEXI_PARAM_STRING, 0, "", kFullMin, kFullMax, "Platform name"},
};
inline constexpr FilterRow kBusSlaveSizeDerivedRows[] = {
    {param::size, kDerivedByParent, VEXI_PARAM_INT, 0, "0", kFullMin, kFullMax,
     "Addressable range of device (0 means 2^64)"},
};
inline constexpr FilterRow kClockDividerMulFixed{
    param::mul, kFixedByParent, VEXI_PARAM_INT, 1, "1", kFullMin, kFullMax, kClockDividerMulDescription};
inline constexpr FilterRow kClockDividerMulFixedRows[] = {kClockDividerMulFixed};
inline constexpr FilterRow kClockCPURows[] = {
    kClockDividerDivFixed,
    {param::mul, kDerivedByParent, VEXI_PARAM_INT, 1, "1", kFullMin, kFullMax, kClockDividerMulDescription},
};
inline constexpr FilterRow kRamSizeFixedRows[] = {
    {param::size, kFixedByParent, VEXI_PARAM_INT, 0x100000000, "0x100000000", kFullMin, kFullMax, "Memory Size"},
};
inline constexpr FilterRow kFlashSizeFixedRows[] = {
    {param::size, kFixedByParent, VEXI_PARAM_INT, 0x40000, "0x40000", 0x40000, 0x100000000, "Memory Size"},
};
inline constexpr FilterRow kVisDashboardRows[] = {
    {param::cluster0_name, kFixedByParent, VEXI_PARAM_STRING, 0, "Cluster0", kFullMin, kFullMax, "Cluster0 name"},
    {param::css_spec, kFixedByParent, VEXI_PARAM_STRING, 0, "Halcyra mid", kFullMin, kFullMax,
     "Platform specification displayed in window title"},
    {param::disable_visualisation, kDerivedByParent, VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Enable/disable visualisation"},
    {param::display_poreset_button, kFixedByParent, VEXI_PARAM_BOOL, 0, "false", kFullMin, kFullMax,
     "Display power-on reset button"},
    {param::num_cps, kFixedByParent, VEXI_PARAM_INT, 1, "0x1", kFullMin, kFullMax, "Number of Control Processors"},
    {param::scp_name, kFixedByParent, VEXI_PARAM_STRING, 0, "SCP: Pellix-Q1", kFullMin, kFullMax, "SCP name"},
};

} // namespace gen::filters

#define TOLVEX_BOARD_FILTER(child, childType, parent, rows)                                                            \
    namespace gen::filters {                                                                                           \
    inline constexpr FilterTable k_##child##_of_##parent{#child, #childType, #parent, rows};                           \
    }                                                                                                                  \
    TOLVEX_NAME_PARAMETER_FILTER(child, childType, parent, gen::filters::k_##child##_of_##parent)

TOLVEX_BOARD_FILTER(board, Halvane_48_board, IoT_Halvane_48, kBoardOfTopRows)
TOLVEX_BOARD_FILTER(bus_slave, PVBusSlave, RAMDevice, kBusSlaveSizeDerivedRows)
TOLVEX_BOARD_FILTER(busslave, PVBusSlave, KX203_KMI, kBusSlaveSizeFixedRows)
TOLVEX_BOARD_FILTER(clock100MHz, ClockDivider, Halvane_48_board, kClockDividerMulFixedRows)
TOLVEX_BOARD_FILTER(clock200MHz, ClockDivider, Halvane_48_board, kClockDividerMulFixedRows)
TOLVEX_BOARD_FILTER(clock24MHz, ClockDivider, Halvane_48_board, kClockDividerMulFixedRows)
TOLVEX_BOARD_FILTER(clock50Hz, ClockDivider, Halvane_48_board, kClockDividerMulFixedRows)
TOLVEX_BOARD_FILTER(clockCPU, ClockDivider, Halvane_48_board, kClockCPURows)
TOLVEX_BOARD_FILTER(css, Halvane_48_CSS, IoT_Halvane_48, kDiagnosticsDerivedRows)
TOLVEX_BOARD_FILTER(dram, RAMDevice, Halvane_48_board, kRamSizeFixedRows)
TOLVEX_BOARD_FILTER(flash0, IntelStrataFlashJ3, Halvane_48_board, kFlashSizeFixedRows)
TOLVEX_BOARD_FILTER(flash1, IntelStrataFlashJ3, Halvane_48_board, kFlashSizeFixedRows)
TOLVEX_BOARD_FILTER(mbs, PVBusSlave, IntelStrataFlashJ3, kBusSlaveSizeDerivedRows)
TOLVEX_BOARD_FILTER(periphClockDivider, ClockDivider, Halvane_48_board, kPeriphClockDividerOfCSSRows)
TOLVEX_BOARD_FILTER(rmbs, PVBusSlave, IntelStrataFlashJ3, kBusSlaveSizeDerivedRows)
TOLVEX_BOARD_FILTER(soc, Halvane_48_SoC, IoT_Halvane_48, kDiagnosticsDerivedRows)
TOLVEX_BOARD_FILTER(sram, RAMDevice, Halvane_48_board, kRamSizeFixedRows)
TOLVEX_BOARD_FILTER(visDashboard, Visualisation, IoT_Halvane_48, kVisDashboardRows)
#undef TOLVEX_BOARD_FILTER

namespace gen::filters {

// The board unit's filters in table order.
inline constexpr const FilterTable* kBoardFilters[] = {
    &k_board_of_IoT_Halvane_48,         &k_bus_slave_of_RAMDevice,
    &k_busslave_of_KX203_KMI,           &k_clock100MHz_of_Halvane_48_board,
    &k_clock200MHz_of_Halvane_48_board, &k_clock24MHz_of_Halvane_48_board,
    &k_clock50Hz_of_Halvane_48_board,   &k_clockCPU_of_Halvane_48_board,
    &k_css_of_IoT_Halvane_48,           &k_dram_of_Halvane_48_board,
    &k_flash0_of_Halvane_48_board,      &k_flash1_of_Halvane_48_board,
    &k_mbs_of_IntelStrataFlashJ3,       &k_periphClockDivider_of_Halvane_48_board,
    &k_rmbs_of_IntelStrataFlashJ3,      &k_soc_of_IoT_Halvane_48,
    &k_sram_of_Halvane_48_board,        &k_visDashboard_of_IoT_Halvane_48,
};

} // namespace gen::filters

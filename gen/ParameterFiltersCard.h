#pragma once

#include "gen/ParameterFiltersBoard.h"
#include "gen/ParameterFiltersPeripherals.h"

// Filters of the card and visualisation unit: the card interface's pinned bus window, the GUI poller's
// period shown with the visualisation's description, and the event recorder's divider multipliers.
namespace gen::filters {

inline constexpr FilterRow kIdlerOfVisualisationRows[] = {
    {param::delay_ms, 0, VEXI_PARAM_INT, 50, "50", kFullMin, kFullMax,
     "Determines the period, in milliseconds of real time, between gui_callback() calls."},
};
inline constexpr FilterRow kClockDividerMulDerivedRows[] = {
    {param::mul, kDerivedByParent, VEXI_PARAM_INT, 1, "1", kFullMin, kFullMax, kClockDividerMulDescription},
};

} // namespace gen::filters

#define TOLVEX_CARD_FILTER(child, childType, parent, rows)                                                             \
    namespace gen::filters {                                                                                           \
    inline constexpr FilterTable k_##child##_of_##parent{#child, #childType, #parent, rows};                           \
    }                                                                                                                  \
    TOLVEX_NAME_PARAMETER_FILTER(child, childType, parent, gen::filters::k_##child##_of_##parent)

TOLVEX_CARD_FILTER(busslave, PVBusSlave, KX205_MCI, kBusSlaveSizeFixedRows)
TOLVEX_CARD_FILTER(idler, GUIPoll, Visualisation, kIdlerOfVisualisationRows)
TOLVEX_CARD_FILTER(playbackDivider, ClockDivider, VisEventRecorder, kClockDividerMulFixedRows)
TOLVEX_CARD_FILTER(recordingDivider, ClockDivider, VisEventRecorder, kClockDividerMulDerivedRows)
#undef TOLVEX_CARD_FILTER

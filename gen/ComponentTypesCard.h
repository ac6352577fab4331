#pragma once

#include "gen/ComponentTypesPeripherals.h"
#include "gen/ParameterFiltersCard.h"

// The card and visualisation unit: the memory card, the card interface, the board's window and its
// event recorder.
namespace gen::types {

inline constexpr ParameterRow kMMC_Parameters[] = {
    {param::mmc_diagnostics, K::U32, false, 0, "0", 0, 4, "Diagnostics level"},
    {param::p_mmc_file, K::Text, false, 0, "mmc.dat", kFullMin, kFullMax, "MMCard filename"},
    {param::p_prodName, K::Text, false, 0, "TAVmmc", kFullMin, kFullMax, "Card ID Product Name (6 chars)"},
    {param::p_prodRev, K::U32, false, 1, "0x01", kFullMin, kFullMax, "Card ID Product Revision"},
    {param::p_manid, K::U32, false, 2, "0x02", kFullMin, kFullMax, "Card ID Manufacturer ID"},
    {param::p_OEMid, K::U32, false, 0, "0x0000", kFullMin, kFullMax, "Card ID OEM ID"},
    {param::p_sernum, K::U32, false, 0xca4d0001, "0xca4d0001", kFullMin, kFullMax, "Card Serial Number"},
    {param::p_fast_access, K::Bool, false, 1, "true", kFullMin, kFullMax, "Don't simulate MMC block access delays"},
    {param::force_sector_addressing, K::Bool, false, 0, "false", kFullMin, kFullMax,
     "Use sector addressing even on small cards"},
    {param::card_type, K::Text, false, 0, "SD", kFullMin, kFullMax, "Card type ('SD' or 'SDHC')"},
};
inline constexpr ChildRow kMMC_Children[] = {
    {"timer", "ClockTimer", nullptr, {}},
};
inline constexpr TypeTable kMMC{"MMC",
                                "SystemIP",
                                "Generic Multimedia Card",
                                VersionText::Release,
                                kMMC_Parameters,
                                kMMC_Children,
                                true,
                                true,
                                false,
                                VersionText::Release,
                                1};

inline constexpr ParameterRow kKX205_MCI_Parameters[] = {
    {param::kx205_fifo_depth, K::S32, false, 16, "16", 16, 512, "KX205 FIFO Depth"},
};
inline constexpr ChildRow kKX205_MCI_Children[] = {
    {"busslave", "PVBusSlave", &filters::k_busslave_of_KX205_MCI, kRegisterWindow4K},
};
inline constexpr TypeTable kKX205_MCI{"KX205_MCI",
                                      "SystemIP",
                                      "TAV Tessel Multimedia Card Interface (KX205)",
                                      VersionText::Release,
                                      kKX205_MCI_Parameters,
                                      kKX205_MCI_Children,
                                      true,
                                      false,
                                      false,
                                      VersionText::Release,
                                      1};

inline constexpr ParameterRow kVisualisation_Parameters[] = {
    {param::trap_key, K::U32, false, 74, "74", kFullMin, kFullMax,
     "Trap key that works with left Ctrl to toggle mouse display."},
    {param::rate_limit_enable, K::Bool, false, 0, "false", kFullMin, kFullMax, "Rate limit simulation."},
    {param::disable_visualisation, K::Bool, false, 0, "false", kFullMin, kFullMax, "Enable/disable visualisation"},
    {param::window_title, K::Text, false, 0, "Tessaline - %cpu% VDISP", kFullMin, kFullMax,
     "Window title(%cpu% will be replaced by css_spec)"},
    {param::css_spec, K::Text, false, 0, "Halcyra mid", kFullMin, kFullMax,
     "Platform specification displayed in window title"},
    {param::cluster0_name, K::Text, false, 0, "Cluster0", kFullMin, kFullMax, "Cluster0 name"},
    {param::cluster1_name, K::Text, false, 0, "Cluster1", kFullMin, kFullMax, "Cluster1 name"},
    {param::display_poreset_button, K::Bool, false, 0, "false", kFullMin, kFullMax, "Display power-on reset button"},
    kDiagnostics,
    {param::scp_name, K::Text, false, 0, "SCP: Pellix-R1", kFullMin, kFullMax, "SCP name"},
    {param::mcp_name, K::Text, false, 0, "MCP: Pellix-R6", kFullMin, kFullMax, "MCP name"},
    {param::num_cps, K::U32, false, 1, "0x1", kFullMin, kFullMax, "Number of Control Processors"},
};
inline constexpr ChildRow kVisualisation_Children[] = {
    {"idler", "GUIPoll", &filters::k_idler_of_Visualisation, {}},
    {"timer", "ClockTimer", nullptr, {}},
    {"recorder", "VisEventRecorder", nullptr, {}},
};
inline constexpr TypeTable kVisualisation{"Visualisation",
                                          "Peripheral",
                                          "Display window for QB using Visualisation library.",
                                          VersionText::Unreleased,
                                          kVisualisation_Parameters,
                                          kVisualisation_Children,
                                          true,
                                          true,
                                          false,
                                          VersionText::Release,
                                          0};

inline constexpr ParameterRow kVisEventRecorder_Parameters[] = {
    {param::recordingFileName, K::Text, false, 0, "", kFullMin, kFullMax,
     "recording filename (empty string disables recording)"},
    {param::playbackFileName, K::Text, false, 0, "", kFullMin, kFullMax,
     "playback filename (empty string disables playback)"},
    {param::recordingTimeBase, K::U64, false, 100000000, "100000000", kFullMin, kFullMax,
     "timebase in 1/s (relative to the master clock (e.g. 100000000 means 10 nanoseconds resolution simulated "
     "time for a 1Hz master clock)) to be used for recording (higher values -> higher time resolution, playback "
     "time base is always taken from the playback file)"},
    {param::verbose, K::U32, true, 0, "0", kFullMin, kFullMax, "enable verbose messages (1=normal, 2=even more)"},
    {param::checkInstructionCount, K::Bool, true, 1, "true", kFullMin, kFullMax,
     "check instruction count in recording file against actual instruction count during playback"},
};
inline constexpr PinnedValue kPlaybackDividerPinned[] = {{param::mul, "1"}};
inline constexpr PinnedValue kRecordingDividerPinned[] = {{param::mul, kPinOwnValue, &param::recordingTimeBase}};
inline constexpr ChildRow kVisEventRecorder_Children[] = {
    {"playbackTimer", "ClockTimer", nullptr, {}},
    {"playbackDivider", "ClockDivider", &filters::k_playbackDivider_of_VisEventRecorder, kPlaybackDividerPinned},
    {"recordingTimer", "ClockTimer", nullptr, {}},
    {"recordingDivider", "ClockDivider", &filters::k_recordingDivider_of_VisEventRecorder, kRecordingDividerPinned},
    {"masterClock", "MasterClock", nullptr, {}},
};
inline constexpr TypeTable kVisEventRecorder{
    "VisEventRecorder",
    "Peripheral",
    "Event recorder component for visualisation component (allows to playback and record interactive GUI "
    "sessions).",
    VersionText::Release,
    kVisEventRecorder_Parameters,
    kVisEventRecorder_Children,
    true,
    true,
    false,
    VersionText::Unreleased,
    0};

} // namespace gen::types

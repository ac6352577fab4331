#pragma once

#include "gen/ComponentTypes.h"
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

} // namespace gen::types

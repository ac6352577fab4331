#pragma once

#include "gen/ComponentTypesBoard.h"
#include "gen/ComponentTypesCSS.h"
#include "gen/ComponentTypesCard.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/ComponentTypesSoC.h"
// The top component.
#include "gen/ComponentTypesTop.h"

// The generated component types: T(Type, table). Each gets Component__<Type>, MT::Component__<Type>,
// <Type>_ComponentFactoryClass and the exported getter <Type>_GetFactory.
#define TOLVEX_GENERATED_TYPES(T) TOLVEX_MODELLED_TYPES(T) TOLVEX_SHELL_TYPES(T)

// Types whose Component__<Type> is its own class with model code (declared in its own header).
#define TOLVEX_MODELLED_TYPES(T)                                                                                       \
    T(Halvane_48_CSS, gen::types::kHalvane_48_CSS)                                                                     \
    T(IoT_Halvane_48, gen::types::kIoT_Halvane_48)                                                                     \
    T(Halvane_48_SysCrtlRegs, gen::types::kHalvane_48_SysCrtlRegs)                                                     \
    T(Halvane_48_SysID, gen::types::kHalvane_48_SysID)                                                                 \
    T(KX206_L2CC, gen::types::kKX206_L2CC)                                                                             \
    T(IntelStrataFlashJ3, gen::types::kIntelStrataFlashJ3)                                                             \
    T(KX203_KMI, gen::types::kKX203_KMI)                                                                               \
    T(PS2Keyboard, gen::types::kPS2Keyboard)                                                                           \
    T(PS2Mouse, gen::types::kPS2Mouse)                                                                                 \
    T(KX202_RTC, gen::types::kKX202_RTC)                                                                               \
    T(KX204_GPIO, gen::types::kKX204_GPIO)                                                                             \
    T(TRNG, gen::types::kTRNG)                                                                                         \
    T(WarningMemory, gen::types::kWarningMemory)                                                                       \
    T(KX201_Uart, gen::types::kKX201_Uart)                                                                             \
    T(MemoryMappedGenericTimer, gen::types::kMemoryMappedGenericTimer)                                                 \
    T(MemoryMappedGenericWatchdog, gen::types::kMemoryMappedGenericWatchdog)                                           \
    T(RAMDevice, gen::types::kRAMDevice)                                                                               \
    T(Halvane_48_board, gen::types::kHalvane_48_board)                                                                 \
    T(Halvane_48_SoC, gen::types::kHalvane_48_SoC)                                                                     \
    T(MMC, gen::types::kMMC)                                                                                           \
    T(KX205_MCI, gen::types::kKX205_MCI)                                                                               \
    T(Visualisation, gen::types::kVisualisation)                                                                       \
    T(VisEventRecorder, gen::types::kVisEventRecorder)

// Types built from their table alone until their models arrive.
#define TOLVEX_SHELL_TYPES(T)

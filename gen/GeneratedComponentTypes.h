#pragma once

#include "gen/ComponentTypesCSS.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/ComponentTypesSoC.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedFactory.h"
#include "gen/Halvane48CSS.h"
#include "gen/Halvane48SystemRegisters.h"
#include "gen/KX206_L2CC.h"

// The generated component types: T(Type, table). Each gets Component__<Type>, MT::Component__<Type>,
// <Type>_ComponentFactoryClass and the exported getter <Type>_GetFactory.
#define TOLVEX_GENERATED_TYPES(T) TOLVEX_MODELLED_TYPES(T) TOLVEX_SHELL_TYPES(T)

// Types whose Component__<Type> is its own class with model code (declared in its own header).
#define TOLVEX_MODELLED_TYPES(T)                                                                                       \
    T(Halvane_48_CSS, gen::types::kHalvane_48_CSS)                                                                     \
    T(Halvane_48_SysCrtlRegs, gen::types::kHalvane_48_SysCrtlRegs)                                                     \
    T(Halvane_48_SysID, gen::types::kHalvane_48_SysID)                                                                 \
    T(KX206_L2CC, gen::types::kKX206_L2CC)

// Types built from their table alone until their models arrive.
#define TOLVEX_SHELL_TYPES(T)                                                                                          \
    T(MemoryMappedGenericTimer, gen::types::kMemoryMappedGenericTimer)                                                 \
    T(MemoryMappedGenericWatchdog, gen::types::kMemoryMappedGenericWatchdog)                                           \
    T(KX202_RTC, gen::types::kKX202_RTC)                                                                               \
    T(WarningMemory, gen::types::kWarningMemory)                                                                       \
    T(Halvane_48_SoC, gen::types::kHalvane_48_SoC)                                                                     \
    T(KX201_Uart, gen::types::kKX201_Uart)                                                                             \
    T(KX204_GPIO, gen::types::kKX204_GPIO)                                                                             \
    T(TRNG, gen::types::kTRNG)

#define TOLVEX_DECLARE_GENERATED_TYPE(Type, table)                                                                     \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    class Component__##Type : public gen::GeneratedComponent<table> {                                                  \
    public:                                                                                                            \
        using GeneratedComponent::GeneratedComponent;                                                                  \
    };                                                                                                                 \
    }                                                                                                                  \
    TOLVEX_DECLARE_GENERATED_FACTORY(Type, table)

#define TOLVEX_DECLARE_GENERATED_FACTORY(Type, table)                                                                  \
    namespace IoT_Halvane_48_NMS {                                                                                     \
    namespace MT {                                                                                                     \
    using Component__##Type = gen::MTComponent<IoT_Halvane_48_NMS::Component__##Type>;                                 \
    }                                                                                                                  \
    using Type##_ComponentFactoryClass = gen::GeneratedFactory<Component__##Type>;                                     \
    TOLVEX_EXPORT kl::ComponentFactory* Type##_GetFactory();                                                           \
    }

TOLVEX_MODELLED_TYPES(TOLVEX_DECLARE_GENERATED_FACTORY)
TOLVEX_SHELL_TYPES(TOLVEX_DECLARE_GENERATED_TYPE)

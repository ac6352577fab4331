#pragma once

// The board's generated component types: each type's class, MT wrapper, factory class and getter.
#include "devices/flash/IntelStrataFlashJ3.h"
#include "devices/gpio/Gpio.h"
#include "devices/kmi/Kmi.h"
#include "devices/kmi/Ps2Keyboard.h"
#include "devices/kmi/Ps2Mouse.h"
#include "devices/l2cc/L2cc.h"
#include "devices/mci/Mci.h"
#include "devices/mmc/Mmc.h"
#include "devices/ram/RamDevice.h"
#include "devices/rtc/Rtc.h"
#include "devices/sysregs/SystemControlRegisters.h"
#include "devices/sysregs/SystemIdRegisters.h"
#include "devices/timer/MemoryMappedGenericTimer.h"
#include "devices/timer/MemoryMappedGenericWatchdog.h"
#include "devices/trng/Trng.h"
#include "devices/uart/Uart.h"
#include "devices/warning_memory/WarningMemory.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedFactory.h"
#include "gen/GeneratedTypeList.h"
#include "gen/Halvane48Board.h"
#include "gen/Halvane48CSS.h"
#include "gen/Halvane48SoC.h"
#include "gen/IoTHalvane48.h"
#include "vis/VisEventRecorder.h"
#include "vis/Visualisation.h"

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

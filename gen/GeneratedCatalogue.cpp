#include "devices/MemoryMappedCounterModule.h"
#include "devices/flash/FlashLoaderImpl.h"
#include "gen/GeneratedComponentTypes.h"
#include "net/HostBridgeComponent.h"
#include "net/SMSC_91C111.h"
#include "net/TelnetTerminal.h"
#include "runtime/clocks/ClockFactories.h"
#include "vis/GUIPoll.h"

#include <new>

namespace gen {

namespace {

kl::ComponentFactory* boardFactory(const std::string& type)
{
#define TOLVEX_GENERATED_FACTORY_ROW(Type, table)                                                                      \
    if (type == #Type)                                                                                                 \
        return IoT_Halvane_48_NMS::Type##_GetFactory();
    TOLVEX_GENERATED_TYPES(TOLVEX_GENERATED_FACTORY_ROW)
#undef TOLVEX_GENERATED_FACTORY_ROW
    if (type == "MemoryMappedCounterModule")
        return MemoryMappedCounterModule_GetFactory();
    if (type == "TelnetTerminal")
        return TelnetTerminal_GetFactory();
    if (type == "FlashLoader")
        return FlashLoader_GetFactory();
    if (type == "MasterClock")
        return kl::createMasterClockFactory();
    // The SoC's Ethernet controller and host bridge.
    if (type == "SMSC_91C111")
        return SMSC_91C111_GetFactory();
    if (type == "HostBridgeComponent")
        return HostBridgeComponent_GetFactory();
    if (type == "GUIPoll")
        return GUIPoll_GetFactory();
    return nullptr;
}

// Every program that links the board takes this library whole, so the catalogue is in place before
// the first component is built.
const bool installed = [] {
    setBoardChildFactories(&boardFactory);
    return true;
}();

} // namespace

} // namespace gen

#define TOLVEX_GENERATED_GETTER(Type, table)                                                                           \
    kl::ComponentFactory* IoT_Halvane_48_NMS::Type##_GetFactory()                                                      \
    {                                                                                                                  \
        return new (std::nothrow) Type##_ComponentFactoryClass;                                                        \
    }
TOLVEX_GENERATED_TYPES(TOLVEX_GENERATED_GETTER)

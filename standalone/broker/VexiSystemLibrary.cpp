// The entry a debugger calls after loading vexi_system.
#include "gen/GeneratedComponentTypes.h"
#include "runtime/services/GlobalSystemAttributes.h"
#include "standalone/broker/KlVEXI2Broker.h"

#include <cstdio>
#include <exception>

namespace {

// The board's parameter-visibility object: nothing adds patterns to it, so every name is visible.
class IoT_Halvane_48_GlobalSystemAttributes : public GlobalSystemAttributes {
public:
    void boardHook() override {}
};

IoT_Halvane_48_GlobalSystemAttributes globalSystemAttributes;

const char* const kPlatformName = "IoT_Halvane_48";

} // namespace

extern "C" VEXI_SYSTEM_EXPORT eslapi::VEXIBroker* CreateVEXIBroker()
{
    try {
        if (GlobalSystemAttributes* attributes = GlobalSystemAttributes::instance())
            attributes->boardHook();
        kl::ComponentFactory* factory = IoT_Halvane_48_NMS::IoT_Halvane_48_GetFactory();
        return new eslapi::KlVEXI2Broker(factory, kPlatformName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s", e.what());
    } catch (...) {
        std::fprintf(stderr, "Caught unknown exception\n");
    }
    return nullptr;
}

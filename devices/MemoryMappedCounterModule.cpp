#include "devices/MemoryMappedCounterModule.h"

#include "devices/MemoryMappedCounterModuleDescription.h"

namespace {

class CounterModuleFactory : public kl::BasicComponentFactory {
public:
    CounterModuleFactory() { addComponentInfo(memoryMappedCounterModuleDescription().entry(), ""); }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                   const kl::Params& params) override
    {
        return new MemoryMappedCounterModule(instanceName, params);
    }
};

std::string leafName(const std::string& instanceName)
{
    const size_t colon = instanceName.rfind(':');
    return colon == std::string::npos ? instanceName : instanceName.substr(colon + 1);
}

} // namespace

MemoryMappedCounterModule::MemoryMappedCounterModule(const std::string& instanceName, const kl::Params&)
    : kl::ComponentWithPorts(leafName(instanceName))
{
    publishPeerPort("$control", &control_);
    publishPeerPort("clk_in", &clk_in_);
    publishPeerPort("pvbus_control_s", &pvbus_control_s_);
    publishPeerPort("pvbus_read_s", &pvbus_read_s_);
    publishPeerPort("cntvalueb", &cntvalueb_);
    publishPeerPort("counter_reset", &counter_reset_);
}

MemoryMappedCounterModule::~MemoryMappedCounterModule() = default;

std::string MemoryMappedCounterModule::getTypeName() const
{
    return "MemoryMappedCounterModule";
}

kl::ComponentFactory* MemoryMappedCounterModule_GetFactory()
{
    return new CounterModuleFactory();
}

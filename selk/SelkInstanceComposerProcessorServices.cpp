#include "selk/SelkInstanceComposer.h"

namespace selk::r0master {

template <class Service> struct SelkInstanceComposer::ProcessorServiceOf : ProcessorService {
    explicit ProcessorServiceOf(SelkInstance* instance) : service(instance) {}
    void dropDelegatesOf(const void* object) override { service.dropDelegatesOf(object); }
    Service service;
};

template <class Service> Service& SelkInstanceComposer::processorService(std::unique_ptr<ProcessorService>& slot)
{
    if (slot == nullptr)
        slot = std::make_unique<ProcessorServiceOf<Service>>(&instance_);
    return static_cast<ProcessorServiceOf<Service>&>(*slot).service;
}

SelkInstanceDisassembler& SelkInstanceComposer::getDisassemblerAddOn()
{
    return processorService<SelkInstanceDisassembler>(disassembler_);
}

SelkInstanceStep& SelkInstanceComposer::getStepAddOn()
{
    return processorService<SelkInstanceStep>(step_);
}

SelkInstancePerInstanceExecution& SelkInstanceComposer::getPerInstanceExecutionAddOn()
{
    return processorService<SelkInstancePerInstanceExecution>(perInstanceExecution_);
}

SelkInstanceTable& SelkInstanceComposer::getTableAddOn()
{
    return processorService<SelkInstanceTable>(table_);
}

SelkInstanceDebuggableState& SelkInstanceComposer::getDebuggableStateAddOn()
{
    return processorService<SelkInstanceDebuggableState>(debuggableState_);
}

} // namespace selk::r0master

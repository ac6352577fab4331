#include "standalone/StandaloneSchedulerControlInterface.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/CheckpointInterface.h"

#include <cstdio>

namespace kl {

void StandaloneSchedulerCP::serializeState(cp::StreamInterface*, int32_t)
{
    scheduler_->serialize("scheduler", openStream("root"));
}

StandaloneSchedulerControlInterface::StandaloneSchedulerControlInterface(
    eslapi::CAInterface* globalRegistry, eslapi::CAInterfaceRegistryIF* checkpointRegistry)
    : registry_(std::make_unique<eslapi::CAInterfaceRegistry>(
          "StandaloneSchedulerControlInterface::schedulerInterfaceRegistry", false))
{
    scheduler_ = std::make_unique<StandaloneScheduler>(registry_.get());
    checkpoint_ = std::make_unique<StandaloneSchedulerCP>(registry_.get(), scheduler_.get());
    registry_->RegisterInterface(v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1,
                                 static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(scheduler_.get()));
    registry_->RegisterInterface(SchedulerTestInterface::IFNAME(), 0,
                                 static_cast<SchedulerTestInterface*>(scheduler_.get()));
    registry_->RegisterInterface(SchedulerControlInterface::IFNAME(), 0, this);
    registry_->RegisterInterface(IdleSimulationInterface::IFNAME(), IdleSimulationInterface::IFREVISION(),
                                 scheduler_->idleSimulation());
    if (checkpointRegistry != nullptr)
        checkpointRegistry->RegisterInterface(cp::CheckpointInterface::IFNAME(), 0, checkpoint_.get());
    if (globalRegistry == nullptr) {
        std::printf("StandaloneSchedulerControlInterface::StandaloneSchedulerControlInterface(): global interface "
                    "registry not available: not registering scheduler component!\n");
        return;
    }
    auto* components = static_cast<ComponentRegistry*>(
        globalRegistry->ObtainInterface(ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION(), nullptr));
    if (components == nullptr) {
        std::printf("StandaloneSchedulerControlInterface::StandaloneSchedulerControlInterface(): cannot get hold of "
                    "global ComponentRegistry: not registering scheduler component!\n");
        return;
    }
    components->registerComponent("scheduler", registry_.get());
}

StandaloneSchedulerControlInterface::~StandaloneSchedulerControlInterface()
{
    scheduler_.reset();
    checkpoint_.reset();
    registry_.reset();
}

eslapi::CAInterface* StandaloneSchedulerControlInterface::ObtainInterface(eslapi::if_name_t name,
                                                                          eslapi::if_rev_t revision,
                                                                          eslapi::if_rev_t* actualRevision)
{
    return registry_->ObtainInterface(name, revision, actualRevision);
}

} // namespace kl

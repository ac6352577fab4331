/*
 * Gives each core of the cluster a CPI handler from a plug-in and turns its answers into cycles.
 * bind() creates one CoreCpi per core and registers it as instruction listener; from then on
 * instructionExecuted() adds to the hart's own sum through a reference, so the hart must outlive
 * the CoreCpi.
 */
#include "cores/CpiRegistrar.h"

#include "cores/Cluster.h"
#include "cores/Core.h"
#include "cores/rv/Decoder.h"

namespace tavcores {

CoreCpi::CoreCpi(rv::Hart& hart, CPIPluginInterface& plugin, kl::CpiPluginHandlerInterface* handler)
    : sum_(hart.cpiSum()), plugin_(plugin), handler_(handler)
{
}

CoreCpi::~CoreCpi()
{
    plugin_.releaseHandler(handler_);
}

void CoreCpi::instructionExecuted(uint32_t, uint32_t opcode, uint8_t size, uint32_t)
{
    // A fetch that faulted executed nothing: one cycle, as without CPIs.
    sum_ += size == 0 ? 1.0 : handler_->ComputeCpi(rv::cpiOpcode(opcode, size), CpiRegistrar::kCodeType);
}

CpiRegistrar::CpiRegistrar(Cluster& cluster) : PluginRegistrar(cluster), cpis_(Cluster::kCores) {}

CpiRegistrar::~CpiRegistrar()
{
    releaseAll();
}

std::string CpiRegistrar::instancePath(unsigned core) const
{
    return cluster_.getHierarchicalName() + ".cpu" + std::to_string(core);
}

void CpiRegistrar::bind(CPIPluginInterface& object)
{
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        // A core that already has a handler keeps it; a later plug-in only fills cores left
        // without one.
        if (cpis_[i])
            continue;
        kl::CpiPluginHandlerInterface* handler = object.createHandler(instancePath(i).c_str(), kCpuType);
        if (handler == nullptr)
            continue;
        rv::Hart& hart = cluster_.core(i).hart();
        cpis_[i] = std::make_unique<CoreCpi>(hart, object, handler);
        hart.setCpiCycles(true);
        cluster_.core(i).hooks().addInstructionListener(cpis_[i].get(), handler, kCodeType);
    }
}

void CpiRegistrar::unbind()
{
    // The sums stay: mcycle keeps what the plug-in made of the run.
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        // The listener list gets a raw pointer, so the entry is removed before reset() destroys
        // the object.
        if (cpis_[i])
            cluster_.core(i).hooks().removeInstructionListener(cpis_[i].get());
        cpis_[i].reset();
    }
}

} // namespace tavcores

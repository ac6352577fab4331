#include "cores/PrefetchRegistrars.h"

#include "cores/Cluster.h"
#include "cores/Core.h"
#include "cores/CpiRegistrar.h"
#include "cores/CoreTarget.h"

namespace tavcores {

namespace {

void announce(Core& core, PrefetchSide side, uint64_t address)
{
    if (CoreTarget* target = core.target())
        target->prefetchRequested(static_cast<uint8_t>(side), address);
}

} // namespace

std::vector<std::unique_ptr<PluginRegistrarBase>> makePluginRegistrars(Cluster& cluster)
{
    std::vector<std::unique_ptr<PluginRegistrarBase>> registrars;
    registrars.push_back(std::make_unique<InstPrefetchRegistrar>(cluster));
    registrars.push_back(std::make_unique<DataPrefetchRegistrar>(cluster));
    registrars.push_back(std::make_unique<CpiRegistrar>(cluster));
    return registrars;
}

InstructionLines::~InstructionLines()
{
    for (InstPrefetchHandlerInterface* handler : handlers_)
        handler->release();
}

uint64_t InstructionLines::isLinePresent(uint64_t address, uint32_t)
{
    return tags_.present(address) ? 1 : 0;
}

void InstructionLines::prefetchLine(uint64_t address, uint32_t)
{
    tags_.fill(address);
    announce(core_, PrefetchSide::Instruction, address);
}

void InstructionLines::instructionExecuted(uint32_t pc, uint32_t, uint8_t size, uint32_t nextPc)
{
    const uint8_t nonSequential = nextPc != uint32_t(pc + size) ? 1 : 0;
    for (InstPrefetchHandlerInterface* handler : handlers_)
        handler->onInstruction(pc, kInstructionSet, nextPc, kInstructionSet, nonSequential, 0, 0);
    if (size != 0) {
        tags_.fill(pc);
        tags_.fill(uint64_t(pc) + size - 1);
    }
}

DataLines::~DataLines()
{
    for (DataPrefetchHandlerInterface* handler : handlers_)
        handler->release();
}

bool DataLines::lookup(uint64_t address, uint64_t, uint32_t)
{
    return tags_.present(address);
}

void DataLines::prefetch(uint64_t address, uint64_t, uint32_t)
{
    tags_.fill(address);
    announce(core_, PrefetchSide::Data, address);
}

void DataLines::dataAccessed(uint32_t address, uint8_t size, bool write)
{
    for (DataPrefetchHandlerInterface* handler : handlers_)
        handler->onAccess(core_.index(), write ? 1 : 0, address, size);
    tags_.fill(address);
}

InstPrefetchRegistrar::InstPrefetchRegistrar(Cluster& cluster) : PluginRegistrar(cluster), lines_(Cluster::kCores) {}

InstPrefetchRegistrar::~InstPrefetchRegistrar()
{
    releaseAll();
}

void InstPrefetchRegistrar::bind(InstPrefetchPluginInterface& object)
{
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        std::unique_ptr<InstructionLines>& lines = lines_[i];
        const bool fresh = !lines;
        if (fresh)
            lines = std::make_unique<InstructionLines>(cluster_.core(i));
        if (InstPrefetchHandlerInterface* handler = object.createHandler(
                lines.get(), InstructionLines::kDepth, InstructionLines::kContext, InstructionLines::kLineSize))
            lines->add(handler);
        if (lines->empty())
            lines.reset();
        else if (fresh)
            cluster_.core(i).hooks().addInstructionListener(lines.get());
    }
}

void InstPrefetchRegistrar::unbind()
{
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        if (lines_[i])
            cluster_.core(i).hooks().removeInstructionListener(lines_[i].get());
        lines_[i].reset();
    }
}

DataPrefetchRegistrar::DataPrefetchRegistrar(Cluster& cluster) : PluginRegistrar(cluster), lines_(Cluster::kCores) {}

DataPrefetchRegistrar::~DataPrefetchRegistrar()
{
    releaseAll();
}

void DataPrefetchRegistrar::bind(DataPrefetchPluginInterface& object)
{
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        if (!object.bindsTo(kCluster, kSubcluster, i))
            continue;
        std::unique_ptr<DataLines>& lines = lines_[i];
        const bool fresh = !lines;
        if (fresh)
            lines = std::make_unique<DataLines>(cluster_.core(i));
        if (DataPrefetchHandlerInterface* handler = object.createHandler(lines.get())) {
            handler->reset();
            lines->add(handler);
        }
        if (lines->empty())
            lines.reset();
        else if (fresh)
            cluster_.core(i).hooks().addDataListener(lines.get());
    }
}

void DataPrefetchRegistrar::unbind()
{
    for (unsigned i = 0; i < Cluster::kCores; ++i) {
        if (lines_[i])
            cluster_.core(i).hooks().removeDataListener(lines_[i].get());
        lines_[i].reset();
    }
}

} // namespace tavcores

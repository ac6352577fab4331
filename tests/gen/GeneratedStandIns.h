#pragma once

// Recording stand-ins for the children of generated components whose real factories are not part of
// a test: a factory per child type with a fixed record list, and a component with a "$control" port
// whose configure, init, reset and terminate record their calls, a bound "in" signal port and a "device"
// port where a register device's model meets its bus-slave child.
#include "debug/VEXIRecords.h"
#include "gen/GeneratedFactory.h"
#include "gen/GeneratedPorts.h"
#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// What every stand-in did, in order: "new <name>", "delete <name>", "<behaviour> <name>", "signal <name>".
struct Log {
    std::vector<std::string> events;
    // The parameter map each stand-in was created with, by its instance name.
    std::map<std::string, kl::Params> params;
    uint32_t factoriesLive = 0;
    uint32_t factoriesMade = 0;
    // Links into each stand-in's "$control" left when it was deleted, by its name.
    std::map<std::string, size_t> controlLinksAtDelete;
};

class Child : public kl::ComponentWithPorts {
public:
    Child(const std::string& instanceName, const kl::Params& params, Log& log)
        : kl::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1)), log_(log)
    {
        log_.events.push_back("new " + getName());
        log_.params[instanceName] = params;
        kl::bindMemberBehaviour<&Child::onConfigure>(control_.configure, this);
        kl::bindMemberBehaviour<&Child::onInit>(control_.init, this);
        kl::bindMemberBehaviour<&Child::onReset>(control_.reset, this);
        kl::bindMemberBehaviour<&Child::onTerminate>(control_.terminate, this);
        kl::bindMemberBehaviour<&Child::onSignal>(in_.setValue, this);
        publishPeerPort("$control", &control_);
        publishPeerPort("in", &in_);
        publishPeerPort("device", &device_);
    }
    ~Child() override
    {
        log_.events.push_back("delete " + getName());
        log_.controlLinksAtDelete[getName()] =
            control_.init.connectedFrom().size() + control_.reset.connectedFrom().size();
    }

    void onConfigure(const kl::Params&) { log_.events.push_back("configure " + getName()); }
    void onInit() { log_.events.push_back("init " + getName()); }
    void onReset(int) { log_.events.push_back("reset " + getName()); }
    void onTerminate() { log_.events.push_back("terminate " + getName()); }
    void onSignal(kl::Signal::State) { log_.events.push_back("signal " + getName()); }

    IoT_Halvane_48_NMS::Signal_1F& in() { return in_; }

private:
    Log& log_;
    kl::KLControlProtocol control_;
    IoT_Halvane_48_NMS::Signal_1F in_;
    IoT_Halvane_48_NMS::PVDevice_1F device_;
};

// One record per path: the root ("" with the type's parameters) and any nested paths given.
struct RecordSpec {
    std::string path;
    std::vector<std::string> parameters;
};

class Factory : public kl::BasicComponentFactory {
public:
    Factory(const std::string& type, const std::vector<RecordSpec>& records, Log& log) : log_(log)
    {
        ++log_.factoriesLive;
        ++log_.factoriesMade;
        for (const RecordSpec& spec : records) {
            auto block = std::make_shared<Block>();
            for (const std::string& name : spec.parameters)
                block->parameters.emplace_back(static_cast<uint32_t>(block->parameters.size() + 1), name.c_str(),
                                               eslapi::VEXI_PARAM_INT, "stand-in", 0, 0, 100, 7, "7");
            block->info =
                eslapi::VEXITargetInfo_t(0, type.c_str(), "", "1", "stand-in", "Peripheral",
                                         static_cast<uint32_t>(spec.parameters.size()), false, 0, "", 0, "", false);
            kl::ComponentInfoRecord record;
            record.targetInfo = &block->info;
            record.parameterCount = static_cast<uint32_t>(block->parameters.size());
            record.parameterInfos = block->parameters.empty() ? nullptr : block->parameters.data();
            record.sharedBlocks = block;
            addComponentInfo(record, spec.path);
        }
    }
    ~Factory() override { --log_.factoriesLive; }

    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                   const kl::Params& params) override
    {
        return new Child(instanceName, params, log_);
    }

private:
    struct Block {
        eslapi::VEXITargetInfo_t info;
        std::vector<eslapi::VEXIParameterInfo_t> parameters;
    };
    Log& log_;
};

// Stand-ins for every child type named in `records`, active while the object lives; other types fall
// back to the board's own factories.
class Board {
public:
    explicit Board(std::map<std::string, std::vector<RecordSpec>> records)
        : records_(std::move(records)), override_([this](const std::string& type) -> kl::ComponentFactory* {
              auto found = records_.find(type);
              return found != records_.end() ? new Factory(type, found->second, log) : nullptr;
          })
    {
    }

    Log log;

private:
    std::map<std::string, std::vector<RecordSpec>> records_;
    gen::ChildFactoryOverride override_;
};

// A stand-in for every child type of the compute subsystem, with the parameters its filters name.
inline std::map<std::string, std::vector<RecordSpec>> computeSubsystemChildren()
{
    return {
        {"TAVPellixK2MPx4CT",
         {{"", {"PERIPHBASE", "cpu0.semihosting-heap_base", "cluster_id"}},
          {"cpu0", {"semihosting-heap_base", "semihosting-enable"}}}},
        {"PVBusDecoder", {{"", {}}}},
        {"KX206_L2CC", {{"", {"REGFILEBASE", "ASSOCIATIVITY"}}, {"cache_handler", {"line_size"}}}},
        {"PVBusExclusiveMonitor", {{"", {"number_of_monitors"}}}},
        {"Halvane_48_SysCrtlRegs", {{"", {"diagnostics"}}, {"pvbusslave", {"size"}}}},
        {"Halvane_48_SysID", {{"", {"diagnostics"}}}},
        {"MemoryMappedCounterModule",
         {{"", {"base_frequency", "non_arch_start_at_default", "readonly_is_WI", "use_real_time", "diagnostics"}}}},
        {"ClockDivider", {{"", {"mul", "div"}}}},
        {"MemoryMappedGenericWatchdog", {{"", {"NONSECURE", "diagnostics"}}}},
        {"MemoryMappedGenericTimer", {{"", {"frame_security", "num_timers"}}}},
        {"KX202_RTC", {{"", {"RTCDR_reset_value"}}}},
        {"KX201_Uart", {{"", {"out_file", "baud_rate"}}, {"busslave", {"size"}}}},
        {"TelnetTerminal", {{"", {"start_port"}}}},
        {"TRNG", {{"", {"diagnostics"}}}},
        {"WarningMemory", {{"", {"warning", "abort_on_reads", "abort_on_writes", "warn_on_reads"}}}},
    };
}

} // namespace standin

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

#include <algorithm>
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

// Stand-ins that also publish the ports a container's wiring names: signal inputs record
// "signal <child>.<port> <Set|Clear>" (an array element as "<port>[i]"); the other ports are plain
// port objects of their class, enough to be connected.
enum class PortKind { SignalIn, SignalOut, Clock, Bus, Keyboard, Mouse, Ticks };
struct PortSpec {
    std::string name;
    int count; // -1: a single port
    PortKind kind;
};

class PortedChild : public Child {
public:
    PortedChild(const std::string& instanceName, const kl::Params& params, Log& log, const std::vector<PortSpec>& ports)
        : Child(instanceName, params, log), log_(log)
    {
        for (const PortSpec& spec : ports)
            for (int i = 0; i < std::max(spec.count, 1); ++i) {
                const std::string element = spec.count < 0 ? spec.name : spec.name + "[" + std::to_string(i) + "]";
                kl::Port* port = make(spec.kind, getName() + "." + element);
                if (spec.count < 0)
                    publishPeerPort(spec.name, port);
                else
                    publishPeerPort(spec.name, port, static_cast<unsigned>(i));
            }
    }

private:
    struct Input {
        Input(Log& log, std::string name) : log_(log), name_(std::move(name))
        {
            kl::bindMemberBehaviour<&Input::set>(port.setValue, this);
        }
        void set(kl::Signal::State value)
        {
            log_.events.push_back("signal " + name_ + (value == kl::Signal::Set ? " Set" : " Clear"));
        }
        IoT_Halvane_48_NMS::Signal_1F port;
        Log& log_;
        std::string name_;
    };

    kl::Port* make(PortKind kind, const std::string& name)
    {
        switch (kind) {
        case PortKind::SignalIn: inputs_.push_back(std::make_unique<Input>(log_, name)); return &inputs_.back()->port;
        case PortKind::SignalOut: return keep<IoT_Halvane_48_NMS::Signal_1F>();
        case PortKind::Clock: return keep<IoT_Halvane_48_NMS::ClockSignal_1F>();
        case PortKind::Bus: return keep<IoT_Halvane_48_NMS::PVBus_1F>();
        case PortKind::Keyboard: return keep<IoT_Halvane_48_NMS::KeyboardStatus_1F>();
        case PortKind::Mouse: return keep<IoT_Halvane_48_NMS::MouseStatus_1F>();
        case PortKind::Ticks: return keep<IoT_Halvane_48_NMS::InstructionCount_1F>();
        }
        return nullptr;
    }
    template <class P>
    kl::Port* keep()
    {
        ports_.push_back(std::make_unique<P>());
        return ports_.back().get();
    }

    Log& log_;
    std::vector<std::unique_ptr<Input>> inputs_;
    std::vector<std::unique_ptr<kl::Port>> ports_;
};

class PortedFactory : public Factory {
public:
    PortedFactory(const std::string& type, const std::vector<RecordSpec>& records, Log& log,
                  const std::vector<PortSpec>& ports)
        : Factory(type, records, log), log_(log), ports_(ports)
    {
    }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                   const kl::Params& params) override
    {
        return new PortedChild(instanceName, params, log_, ports_);
    }

private:
    Log& log_;
    std::vector<PortSpec> ports_;
};

// One stand-in type: its records and the ports it publishes.
struct PortedType {
    std::vector<RecordSpec> records;
    std::vector<PortSpec> ports;
};

// Ported stand-ins for every type named, active while the object lives.
class PortedBoard {
public:
    explicit PortedBoard(std::map<std::string, PortedType> types)
        : types_(std::move(types)), override_([this](const std::string& type) -> kl::ComponentFactory* {
              auto found = types_.find(type);
              return found != types_.end() ? new PortedFactory(type, found->second.records, log, found->second.ports)
                                           : nullptr;
          })
    {
    }

    Log log;

private:
    std::map<std::string, PortedType> types_;
    gen::ChildFactoryOverride override_;
};

// The top component's four children with the parameters their listings name and the ports the top
// wiring joins.
inline std::map<std::string, PortedType> topChildren()
{
    using K = PortKind;
    const std::vector<PortSpec> clocksIn = {{"CPUCLK", -1, K::Clock},
                                            {"SYSCLK", -1, K::Clock},
                                            {"RTCCLK", -1, K::Clock},
                                            {"UARTCLK", -1, K::Clock},
                                            {"REFCLK", -1, K::Clock}};
    std::vector<PortSpec> css = clocksIn;
    css.insert(css.end(), {{"sysrsreq", -1, K::SignalOut},
                           {"poreset", -1, K::SignalIn},
                           {"interrupts", 224, K::SignalIn},
                           {"phy_mem_pvbus_m", -1, K::Bus},
                           {"soc_ext_pvbus_m", -1, K::Bus},
                           {"clusterTicks", 4, K::Ticks}});
    std::vector<PortSpec> soc = clocksIn;
    soc.insert(soc.end(), {{"MMCCLK", -1, K::Clock},
                           {"CPUCLK_OUT", -1, K::Clock},
                           {"SYSCLK_OUT", -1, K::Clock},
                           {"RTCCLK_OUT", -1, K::Clock},
                           {"UARTCLK_OUT", -1, K::Clock},
                           {"REFCLK_OUT", -1, K::Clock},
                           {"soc_ext_pvbus_m", -1, K::Bus},
                           {"soc_ext_pvbus_s", -1, K::Bus},
                           {"interrupts", 224, K::SignalOut},
                           {"sysrsreq", -1, K::SignalIn}});
    const std::vector<PortSpec> board = {
        {"reset_in", -1, K::SignalIn},  {"soc_ext_pvbus_s", -1, K::Bus}, {"phy_mem_pvbus_s", -1, K::Bus},
        {"master_clock", -1, K::Clock}, {"CPUCLK", -1, K::Clock},        {"SYSCLK", -1, K::Clock},
        {"RTCCLK", -1, K::Clock},       {"UARTCLK", -1, K::Clock},       {"REFCLK", -1, K::Clock},
        {"VISCLK", -1, K::Clock},       {"MMCCLK", -1, K::Clock},        {"interrupts", 224, K::SignalOut},
        {"keyboard", -1, K::Keyboard},  {"mouse", -1, K::Mouse}};
    const std::vector<PortSpec> visualisation = {{"clock_50Hz", -1, K::Clock},
                                                 {"cluster0_ticks", 8, K::Ticks},
                                                 {"poreset", -1, K::SignalOut},
                                                 {"keyboard", -1, K::Keyboard},
                                                 {"mouse", -1, K::Mouse}};
    return {
        {"Halvane_48_CSS", {{{"", {"diagnostics"}}, {"cluster", {"PERIPHBASE", "cluster_id"}}}, css}},
        {"Halvane_48_SoC", {{{"", {"diagnostics"}}, {"uart_2", {"baud_rate"}}}, soc}},
        {"Halvane_48_board", {{{"", {"diagnostics", "platform_name", "cpu_clk_frequency"}}}, board}},
        {"Visualisation",
         {{{"",
            {"disable_visualisation", "css_spec", "cluster0_name", "scp_name", "num_cps", "display_poreset_button",
             "window_title"}}},
          visualisation}},
    };
}

} // namespace standin

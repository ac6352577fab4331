#pragma once

#include "bus/BusMaster.h"
#include "bus/BusProtocol.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/decoder/BusDecoder.h"
#include "cores/Core.h"
#include "cores/CoreSelkOwner.h"
#include "cores/CoreTarget.h"
#include "cores/InterruptController.h"
#include "cores/PluginRegistrar.h"
#include "debug/VEXIBase.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/Component.h"
#include "runtime/core/Params.h"
#include "runtime/core/Signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kl {
class ComponentRegistry;
}

namespace scx {
class ExitStatusInterface;
}

namespace kl {
class IdleSimulationInterface;
}

namespace tavcores {

class ClusterCheckpoint;
struct ElfImage;

// The instruction-count link: the core answers both calls.
class InstructionCountPort : public kl::Port {
public:
    InstructionCountPort();
    ~InstructionCountPort() override;

    kl::MasterConnector<uint64_t()> getValue;
    kl::MasterConnector<uint32_t()> getRunState;
};

// A signal input that keeps the last level driven onto it and tells its owner of each change.
class SignalInput {
public:
    SignalInput();

    kl::Signal port;
    kl::Signal::State level() const { return level_; }
    void onChange(std::function<void(kl::Signal::State)> change) { change_ = std::move(change); }

private:
    void setValue(kl::Signal::State state);

    kl::Signal::State level_ = kl::Signal::Clear;
    std::function<void(kl::Signal::State)> change_;
};

// The four-core cluster of the processor-model library: RV32IMAC cores on "pvbus_m0", the private
// block at PERIPHBASE, one debug target per core.
class Cluster : public kl::Component {
public:
    static constexpr unsigned kCores = 4;
    static constexpr unsigned kInterrupts = 224;
    // Used while "clk_in" gives no rate; "periphclk_in" then runs at half of it.
    static constexpr double kDefaultClockHz = 100e6;

    Cluster(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Cluster() override;
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // One debug access of 1, 2, 4 or 8 bytes through "pvbus_m0"; false when the bus refuses it.
    bool debugAccess(uint64_t address, uint32_t size, uint8_t* data, bool write);
    const kl::Params& parameters() const { return params_; }
    // The last level driven onto an input line.
    kl::Signal::State interruptLevel(unsigned line) const { return ints_[line].level(); }
    kl::Signal::State resetLevel(unsigned core) const { return reset_[core].level(); }
    kl::Signal::State cfgendLevel(unsigned core) const { return cfgend_[core].level(); }
    kl::Signal::State vinithiLevel(unsigned core) const { return vinithi_[core].level(); }
    kl::Signal::State teinitLevel(unsigned core) const { return teinit_[core].level(); }

    Core& core(unsigned index) { return *cores_[index]; }
    CoreTarget* target(unsigned index) { return targets_[index].get(); }
    InterruptController& controller() { return controller_; }
    // The registrar of a plug-in kind by its component name; null when the cluster serves none.
    PluginRegistrarBase* registrar(const char* componentName) const;
    uint32_t periphBase() const { return periphBase_; }
    pv::RandomContextTransactionGenerator* busGenerator() { return busGenerator_; }
    pv::ChannelBusMaster* channelMaster() { return &master_->channelBusMaster(); }

    // Clock rates and the timer's count at a time in scheduler ticks.
    double clockHz();
    double periphClockHz();
    double ticksPerCycle();
    uint64_t mtimeAt(uint64_t ticks);
    // The first scheduler time at which mtime has reached `mtime` (UINT64_MAX: never).
    uint64_t ticksAtMtime(uint64_t mtime);
    void updateTimers(uint64_t mtime) { controller_.updateTime(mtime); }
    // The cluster's time in scheduler ticks: the scheduler's, plus what a restored checkpoint had run.
    uint64_t currentTicks() const;
    // The same for a scheduler time (a core's, ahead of the scheduler's inside its quantum).
    uint64_t clusterTicks(uint64_t ticks) const;

    // Memory changed under the cores' decoded code (debug writes, loads).
    void codeChanged(uint32_t address, uint32_t length);
    // Loads an ELF file for all cores: each core's reset address and PC become its entry point.
    // False with `error` set when the file is refused; nothing is loaded then.
    bool loadApplication(const std::string& file, const std::string& commandLine, std::string& error);
    // The same for an image already read (from a file or from memory).
    bool loadApplication(const ElfImage& image, const std::string& commandLine, std::string& error);
    // A core's program ended through semihosting: the simulation ends with its status.
    void programEnded(unsigned core);
    // What ran on a core's thread failed (an exception out of a model it called): the run ends
    // with an error status, unless a program had already ended it with one.
    void coreFailed(unsigned core);
    void setExitStatus(int status);
    int exitStatus() const { return exitStatus_; }
    // A core has nothing to run until an event or an interrupt (asleep, waiting for its start, held,
    // ended, halted), or runs again. While every core is idle and nothing at all is scheduled, the
    // scheduler waits for host input (a frame, a character, a call, a stop) instead of ending the run.
    void coreIdle(unsigned core, bool idle);

private:
    friend class ClusterCheckpoint;

    void init();
    void reset(int level);
    void terminate();
    void loadApplicationFile(const std::string& file);
    void populateVEXIMap(kl::VEXIMap& map, const std::string& prefix);
    pv::Tx_Result abortRead(pv::DownstreamRequest<pv::AccessRead>* request);
    pv::Tx_Result abortWrite(pv::DownstreamRequest<pv::AccessWrite>* request);
    pv::Tx_Result abortTransaction(pv::ReadTransaction transaction);
    pv::Tx_Result abortWriteTransaction(pv::WriteTransaction transaction);
    void publishRegistrars();
    void withdrawRegistrars();
    void makeDebugTargets();
    void makeSelkOwners();
    void dropDebugTargets();
    void applySemihostingSettings(unsigned core);
    uint32_t parameter(const std::string& name, uint32_t fallback) const;

    // Drops every direct region of every core when the bus takes one back.
    class Revocations : public pv::BusMasterObserver {
    public:
        explicit Revocations(Cluster& cluster) : cluster_(cluster) {}
        void rangeRevoked(const pv::range&) override;
        void resetDuringAccess(bool, bool, bool) override {}

    private:
        Cluster& cluster_;
    };

    kl::Params params_;
    uint32_t periphBase_;
    kl::ClockSignal clk_in_;
    kl::ClockSignal periphclk_in_;
    SignalInput ints_[kInterrupts];
    SignalInput reset_[kCores];
    SignalInput cfgend_[kCores];
    SignalInput vinithi_[kCores];
    SignalInput teinit_[kCores];
    pv::Bus pvbus_m0_;
    pv::Bus acp_s_;
    InstructionCountPort ticks_[kCores];
    pv::AbortingDownStreamRequestEndpoint<pv::AccessRead> readAborter_;
    pv::AbortingDownStreamRequestEndpoint<pv::AccessWrite> writeAborter_;
    pv::BusMasterImpl* master_ = nullptr; // a subcomponent
    pv::TransactionMasterControl masterControl_;
    std::unique_ptr<pv::TransactionGenerator> generator_;
    pv::RandomContextTransactionGenerator* busGenerator_ = nullptr; // the master owns it
    Revocations revocations_{*this};
    InterruptController controller_;
    Core::Scheduler* scheduler_ = nullptr;
    scx::ExitStatusInterface* exitStatusSink_ = nullptr;
    kl::IdleSimulationInterface* idleSimulation_ = nullptr;
    uint32_t idleCores_ = 0;
    bool simulationIdle_ = false;
    int exitStatus_ = 0;
    bool ended_ = false;
    int64_t tickOffset_ = 0; // added to the scheduler's time for the timer
    std::unique_ptr<Core> cores_[kCores];
    std::unique_ptr<kl::VEXIBase> clusterTarget_;
    std::unique_ptr<CoreTarget> targets_[kCores];
    std::unique_ptr<CoreSelkOwner> selkOwners_[kCores]; // dropped before the targets
    std::unique_ptr<ClusterCheckpoint> checkpoint_; // registered with the cluster's debug target
    // Published in the simulation's component registry from construction to terminate.
    std::vector<std::unique_ptr<PluginRegistrarBase>> registrars_;
    kl::ComponentRegistry* components_ = nullptr;
};

} // namespace tavcores

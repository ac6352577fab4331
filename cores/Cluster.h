#pragma once

#include "bus/BusMaster.h"
#include "bus/BusProtocol.h"
#include "bus/decoder/BusDecoder.h"
#include "debug/VEXIBase.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/Component.h"
#include "runtime/core/Params.h"
#include "runtime/core/Signal.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tavcores {

// The instruction-count link: the core answers both calls.
class InstructionCountPort : public kl::Port {
public:
    InstructionCountPort();
    ~InstructionCountPort() override;

    kl::MasterConnector<uint64_t()> getValue;
    kl::MasterConnector<uint32_t()> getRunState;
};

// A signal input that keeps the last level driven onto it.
class SignalInput {
public:
    SignalInput();

    kl::Signal port;
    kl::Signal::State level() const { return level_; }

private:
    void setValue(kl::Signal::State state) { level_ = state; }

    kl::Signal::State level_ = kl::Signal::Clear;
};

class Cluster;

// The debug target of one core: one memory space reached through the cluster's bus master.
class CoreTarget : public kl::VEXIBase {
public:
    static constexpr uint32_t kMemorySpace = 0;

    CoreTarget(const std::string& name, Cluster& cluster, kl::ComponentBase* engine);

private:
    uint32_t readUnit(uint64_t userValue, uint64_t offset, uint64_t blockStart, uint8_t* data, uint32_t unitSize,
                      bool doSideEffects);
    uint32_t writeUnit(uint64_t userValue, uint64_t offset, uint64_t blockStart, const uint8_t* data, uint32_t unitSize,
                       bool doSideEffects);

    Cluster& cluster_;
};

// The four-core cluster of the processor-model library. It executes nothing yet: its inputs keep
// their levels, its bus slave aborts, its instruction counts stay 0, and its debug targets read and
// write memory through "pvbus_m0" with debug transactions.
class Cluster : public kl::Component {
public:
    static constexpr unsigned kCores = 4;
    static constexpr unsigned kInterrupts = 224;
    // The run state every core reports while nothing executes.
    static constexpr uint32_t kRunState = 0;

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

private:
    void init();
    void reset(int level);
    void terminate();
    void populateVEXIMap(kl::VEXIMap& map, const std::string& prefix);
    uint64_t instructionCount();
    uint32_t runState();
    pv::Tx_Result abortRead(pv::DownstreamRequest<pv::AccessRead>* request);
    pv::Tx_Result abortWrite(pv::DownstreamRequest<pv::AccessWrite>* request);
    pv::Tx_Result abortTransaction(pv::ReadTransaction transaction);
    pv::Tx_Result abortWriteTransaction(pv::WriteTransaction transaction);
    void makeDebugTargets();
    void dropDebugTargets();

    kl::Params params_;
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
    std::unique_ptr<kl::VEXIBase> clusterTarget_;
    std::unique_ptr<CoreTarget> cores_[kCores];
};

} // namespace tavcores

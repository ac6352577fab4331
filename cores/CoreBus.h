#pragma once

#include "bus/Channel.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/Transaction.h"
#include "cores/rv/HartBus.h"

#include <cstdint>
#include <functional>

namespace pv {
class ChannelBusMaster;
}

namespace tavcores {

class InterruptController;

// What one core sees of the system: the private block at PERIPHBASE, served here, and everything
// else through the cluster's bus master with the core's index as master id. LR/SC travel as
// exclusive accesses and AMOs as atomic ones; plain accesses use direct memory where the bus grants it.
class CoreBus : public rv::HartBus {
public:
    // `mtime` gives the timer's value at the core's local time.
    CoreBus(unsigned index, uint32_t periphBase, InterruptController& controller,
            pv::RandomContextTransactionGenerator* generator, pv::ChannelBusMaster* master,
            std::function<uint64_t()> mtime);

    bool load(uint32_t address, unsigned size, uint32_t& value) override;
    bool store(uint32_t address, unsigned size, uint32_t value) override;
    bool fetch(uint32_t address, uint16_t& half) override;
    bool loadReserved(uint32_t address, uint32_t& value) override;
    bool storeConditional(uint32_t address, uint32_t value, bool& stored) override;
    bool atomic(uint32_t address, rv::AmoOp op, uint32_t operand, uint32_t& old) override;
    rv::DirectRegion direct(uint32_t address, bool write) override;

    // The running core's timing: `sync` lets the simulation catch up with the core before a load or
    // store that leaves the cluster (a device sees it at the core's time); `changed` follows a write
    // into the private block or out of the cluster, which may move a deadline the core's run must
    // end at.
    void setTiming(std::function<void()> sync, std::function<void()> changed);

    bool inPrivateBlock(uint32_t address) const { return address - periphBase_ < kPrivateBlockSize; }
    uint32_t periphBase() const { return periphBase_; }

    static constexpr uint32_t kPrivateBlockSize = 0x10000;

private:
    pv::Tx_Result access(bool read, const pv::TransactionAttributes& attributes, uint32_t address, unsigned size,
                         uint8_t* data);
    pv::TransactionAttributes attributes(uint32_t extraFlags = 0) const;

    unsigned index_;
    uint32_t periphBase_;
    InterruptController& controller_;
    pv::RandomContextTransactionGenerator* generator_;
    pv::ChannelBusMaster* master_;
    std::function<uint64_t()> mtime_;
    std::function<void()> sync_;
    std::function<void()> changed_;
};

} // namespace tavcores

#pragma once

#include "devices/mmc/MMCBackingStore.h"
#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace IoT_Halvane_48_NMS {

// The memory card behind the card interface: an SD or SDHC card whose contents are an image file. The
// card keeps its image open from init to terminate, tells through `card_present` whether it has one,
// answers commands on `mmc` and moves blocks as pointers into the mapped image through `Rx` and `Tx`,
// paced by its `timer` child unless `p_fast_access`.
class Component__MMC : public gen::GeneratedComponent<gen::types::kMMC> {
public:
    // The card's registers as the debugger sees them; CID and CSD word 0 hold bits 127:96.
    struct CardRegisters {
        uint32_t ocr;
        uint32_t cid[4];
        uint32_t csd[4];
        uint16_t rca;
        uint16_t dsr;
        uint32_t blockLength;
        uint32_t status;
        uint32_t blockCount;
    };

    Component__MMC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__MMC() override;

    // The card state's name; values outside 0 to 12 give "UNKNOWN (<value>)".
    static std::string stateName(int32_t state);
    // The command's name for command numbers 0 to 63, "?" for any other.
    static const char* commandName(int32_t command);
    // The extended card register's name: index 179 is "PARTITION_CONFIG", every other "?".
    static const char* extendedRegisterName(uint32_t index);

    // Reports a backing store whose status is not 0: information without image, a warning after a failure.
    void reportBackingStore();

    const MMCBackingStore* backingStore() const { return store_.get(); }
    bool present() const { return present_; }
    enum class CardType { SD, SDHC };
    CardType cardType() const { return cardType_; }
    // 11 for SD, 9 for SDHC: blocks of 2^exponent bytes.
    uint32_t readBlockExponent() const { return readBlockExponent_; }
    CardRegisters& cardRegisters() { return registers_; }
    int32_t state() const { return state_; }
    bool sectorAddressing() const { return sectorAddressing_; }

    enum State : int32_t { IDLE, READY, ID, STANDBY, TRANSFER, DATA, RECEIVE, PROGRAM, DISABLED };
    static constexpr uint32_t OUT_OF_RANGE = 0x80000000;
    static constexpr uint32_t ADDRESS_ERROR = 0x40000000;
    static constexpr uint32_t BLOCK_LEN_ERROR = 0x20000000;
    static constexpr uint32_t WP_VIOLATION = 0x04000000;
    static constexpr uint32_t ILLEGAL_COMMAND = 0x00400000;
    static constexpr uint32_t WP_ERASE_SKIP = 0x00008000;
    static constexpr uint32_t READY_FOR_DATA = 0x00000100;

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void modelTerminate() override;
    void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows) override;

private:
    enum class Transfer : int32_t { Read, Write, Idle };

    const char* cmd_name(mmc_cmd_t command) { return commandName(command); }
    mmc_resp_t cmd(mmc_cmd_t index, uint32_t argument, void* response);
    mmc_resp_t executeCommand(mmc_cmd_t index, uint32_t argument, uint32_t* words);
    mmc_resp_t stopTransmission(uint32_t argument, uint32_t* words);
    uint32_t shortStatus();
    void setState(int32_t state);
    bool transitionState(int32_t expected, int32_t next, mmc_cmd_t index);
    bool writeProtected() const;
    uint64_t cardAddress(uint32_t argument) const;

    void common_reset();
    void build_csd();
    void buildCid();
    mmc_resp_t start_rblock(mmc_cmd_t index, uint32_t argument, uint32_t* words);
    mmc_resp_t start_wblock(mmc_cmd_t index, uint32_t argument, uint32_t* words);
    bool checkAddress(uint64_t address);
    bool accessCurrentBlock();
    uint32_t timer_handler();
    void advance_read_state();
    void advance_writeToCard_state();
    void Rx_rdy();
    void Tx_done();
    void start_timer(uint32_t ticks);
    void stop_timer();
    void reset_transfer();
    void flush_block();
    void dump_block(uint64_t address, uint32_t length, const uint8_t* data);
    uint64_t integerParameter(uint32_t id) const;
    kl::Signal::State cardPresentValue() { return present_ ? kl::Signal::Set : kl::Signal::Clear; }
    uint32_t diagnostics() const;
    bool fastAccess() const;
    void checkCardType();
    const std::string& imageFileName() const;

    MMC_Protocol_1F mmc_;
    StateSignal_1F card_present_;
    ClockSignal_1F clk_in_;
    TimerCallback_1F timerCallback_;
    TimerControl_1F timerControl_;
    TimerCallback_1F immediateCallback_;

    // Begins most messages; computed once.
    std::string path_;
    CardRegisters registers_{};
    std::unique_ptr<MMCBackingStore> store_;
    bool present_ = false;
    CardType cardType_ = CardType::SD;
    uint32_t readBlockExponent_ = 11;
    int32_t state_ = IDLE;
    int32_t previousState_ = IDLE;
    uint64_t size_ = 0;
    uint64_t usableSize_ = 0;
    bool sectorAddressing_ = false;
    Transfer transfer_ = Transfer::Idle;
    uint32_t multiple_blocks_ = 0;
    uint8_t* data_pointer_ = nullptr;
    uint64_t block_offset_ = 0;
};

} // namespace IoT_Halvane_48_NMS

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

// The memory card behind the card interface: its parameters, ports, clock timer and image file. The
// card keeps its image open from init to terminate and tells through `card_present` whether it has
// one. Commands and block transfers are not modelled yet: `mmc` answers only `cmd_name`.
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

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void modelTerminate() override;
    void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows) override;

private:
    const char* cmd_name(mmc_cmd_t command) { return commandName(command); }
    kl::Signal::State cardPresentValue() { return present_ ? kl::Signal::Set : kl::Signal::Clear; }
    uint32_t diagnostics() const;
    void checkCardType();
    const std::string& imageFileName() const;

    MMC_Protocol_1F mmc_;
    StateSignal_1F card_present_;
    ClockSignal_1F clk_in_;
    TimerCallback_1F timerCallback_;
    TimerControl_1F timerControl_;
    TimerCallback_1F immediateCallback_;

    CardRegisters registers_{};
    std::unique_ptr<MMCBackingStore> store_;
    bool present_ = false;
    CardType cardType_ = CardType::SD;
    uint32_t readBlockExponent_ = 11;
};

} // namespace IoT_Halvane_48_NMS

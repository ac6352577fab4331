#pragma once

#include "devices/kit/GeneratedRegisterDevice.h"
#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The multimedia-card interface: a 4 KiB register window whose command register sends commands to the
// card on `mmc_m` and whose FIFO register reads or writes, one 32-bit word per access, the block buffer
// the card hands over through `Rx` or `Tx`, in place. Two interrupt outputs follow the status under
// their masks. Everything happens at the moment of the access; the FIFO depth only sets thresholds.
class Component__KX205_MCI : public dev::GeneratedRegisterDevice<gen::types::kKX205_MCI> {
public:
    static constexpr uint32_t MCIPower = 0x000;
    static constexpr uint32_t MCIClock = 0x004;
    static constexpr uint32_t MCIArgument = 0x008;
    static constexpr uint32_t MCICommand = 0x00C;
    static constexpr uint32_t MCIRespCmd = 0x010;
    static constexpr uint32_t MCIResponse0 = 0x014;
    static constexpr uint32_t MCIDataTimer = 0x024;
    static constexpr uint32_t MCIDataLength = 0x028;
    static constexpr uint32_t MCIDataCtrl = 0x02C;
    static constexpr uint32_t MCIDataCnt = 0x030;
    static constexpr uint32_t MCIStatus = 0x034;
    static constexpr uint32_t MCIClear = 0x038;
    static constexpr uint32_t MCIMask0 = 0x03C;
    static constexpr uint32_t MCIMask1 = 0x040;
    static constexpr uint32_t MCISelect = 0x044;
    static constexpr uint32_t MCIFifoCnt = 0x048;
    static constexpr uint32_t MCIFIFO = 0x080;
    static constexpr uint32_t MCIPeriphID0 = 0xFE0;
    static constexpr uint32_t MCITeslID0 = 0xFF0;
    static constexpr uint32_t kEmptyFifo = 0xDEADDEAD;

    Component__KX205_MCI(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__KX205_MCI() override;

    uint32_t fifoDepth() const;

    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override;
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;
    // The registers are the model's own fields; a quiet read consumes nothing and reports nothing.
    uint32_t peekRegister(uint32_t offset, const dev::RegisterRow* row) override;

protected:
    void modelInit() override;
    // Every register and both identification words to 0, ahead of the child's reset.
    void clearRegisters() override;
    void resetBody(int32_t level) override;

private:
    bool Rx(const uint8_t* data, uint32_t length);
    bool Tx(uint8_t* data, uint32_t length);
    void sendCommand(uint32_t value);
    void writeDataControl(uint32_t value);
    uint32_t readFifo();
    bool holdsReadWord() const;
    // The read buffer's next word; only while a read buffer holds one.
    uint32_t readBufferWord() const;
    // The word a FIFO read would give, or kEmptyFifo when no read buffer holds one.
    uint32_t nextFifoWord() const;
    void writeFifo(uint32_t value);
    bool countWord();
    uint32_t readFifoCount();
    void writeClear(uint32_t value);
    void updateStatus();
    // MCIStatus as the flags and the transfer give it; the interrupt outputs as status and masks give them.
    uint32_t composedStatus() const;
    void updateInterrupts();
    void resetRegisters();
    // Forgets the read buffer (the read stays enabled when it was), or the write buffer; the card
    // gets neither back.
    void dropReadBuffer();
    void dropWriteBuffer();

    std::array<Signal_1F, 2> MCIINTR_;
    MMC_Protocol_1F mmc_m_;
    PVBus_1F pvbus_;

    uint32_t power_ = 0;
    uint32_t clock_ = 0;
    uint32_t argument_ = 0;
    uint32_t command_ = 0;
    uint32_t respCmd_ = 0;
    uint32_t response_[4] = {};
    uint32_t dataTimer_ = 0;
    uint32_t dataLength_ = 0;
    uint32_t dataCtrl_ = 0;
    uint16_t dataCnt_ = 0;
    uint32_t status_ = 0;
    uint32_t mask_[2] = {};
    uint32_t fifoCnt_ = 0;
    uint32_t cellIdWord_ = 0;
    uint32_t peripheralIdWord_ = 0;

    bool cmdSent_ = false;
    bool cmdTimeOut_ = false;
    bool cmdRespEnd_ = false;
    bool dataEnd_ = false;
    bool dataBlockEnd_ = false;

    // The card's buffers; `bufferBytes` bounds every access, so a short buffer is never overrun.
    const uint8_t* rxBuffer_ = nullptr;
    uint8_t* txBuffer_ = nullptr;
    uint32_t bufferBytes_ = 0;
    uint32_t bufferWords_ = 0;
    uint32_t bufferIndex_ = 0;
    bool rxActive_ = false;
    bool txActive_ = false;
    int32_t fifoFullLevel_ = 0;
    int32_t fifoHalfLevel_ = 0;
    kl::Signal::State intrState_[2] = {kl::Signal::Clear, kl::Signal::Clear};
};

} // namespace IoT_Halvane_48_NMS

#pragma once

#include "devices/kit/GeneratedRegisterDevice.h"
#include "gen/ComponentTypesBoard.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The host end of one PS/2 link: a receive byte and a transmit byte behind KMIDATA, line and buffer
// state in KMISTAT, receive and transmit interrupts. The attached device paces every byte; the interface
// only tells it through setClockData when it may send, must wait, or has a byte to fetch.
class Component__KX203_KMI : public dev::GeneratedRegisterDevice<gen::types::kKX203_KMI> {
public:
    // KMISTAT bits.
    static constexpr uint8_t kDataLine = 0x01;
    static constexpr uint8_t kClockLine = 0x02;
    static constexpr uint8_t kRxParity = 0x04;
    static constexpr uint8_t kRxFull = 0x10;
    static constexpr uint8_t kTxBusy = 0x20;
    static constexpr uint8_t kTxEmpty = 0x40;
    // KMIIR bits.
    static constexpr uint8_t kRxInterrupt = 0x01;
    static constexpr uint8_t kTxInterrupt = 0x02;

    Component__KX203_KMI(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override;
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;
    // The debugger sees the receive byte without consuming it.
    uint32_t debugReadRegister(uint32_t offset, const dev::RegisterRow& row) override;
    // The debugger's read, with or without side effects asked for: the registers are the model's own fields.
    uint32_t peekRegister(uint32_t offset, const dev::RegisterRow* row) override;

    void writeControl(uint8_t value);
    void updateInterrupt();

    // The device end calls these over `ps2device`.
    uint8_t getData();
    void putData(uint8_t byte);

protected:
    void modelInit() override;
    void resetBody(int32_t level) override;

private:
    void setClockData(int state);
    uint8_t readStatus();
    uint8_t readData();
    void writeData(uint8_t byte);
    uint8_t readClockDivisor();

    PVBus_1F pvbus_;
    Signal_1F intr_;
    ClockSignal_1F clock_;
    PS2Data_1F ps2device_;
    ClockRateControl_1F rate_;

    uint8_t control_ = 0;
    uint8_t status_ = 0;
    uint8_t rxData_ = 0;
    uint8_t txData_ = 0;
    uint8_t interruptStatus_ = 0;
    uint8_t interruptMask_ = 0;
    uint8_t clockDivisor_ = 0;
    uint8_t level_ = 0;
};

} // namespace IoT_Halvane_48_NMS

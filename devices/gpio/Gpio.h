#pragma once

#include "devices/kit/DeviceMessages.h"
#include "devices/kit/GeneratedRegisterDevice.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// Eight general-purpose lines: `GPIO_In` brings the levels driven from outside, `GPIO_Out` carries
// GPIODIR & GPIODATA. Software reads and writes the lines through an address-masked data window and
// programs per-line level or edge detection, reported in GPIORIS/GPIOMIS, on `GPIO_Intr` and on
// `GPIO_MIS`.
class Component__KX204_GPIO : public dev::GeneratedRegisterDevice<gen::types::kKX204_GPIO> {
public:
    enum Offset : uint32_t {
        GPIODATA = 0x3FC, // the data window's all-lines address; the window is 0x000-0x3FC
        GPIODIR = 0x400,
        GPIOIS = 0x404,
        GPIOIBE = 0x408,
        GPIOIEV = 0x40C,
        GPIOIE = 0x410,
        GPIORIS = 0x414,
        GPIOMIS = 0x418,
        GPIOIC = 0x41C,
        GPIOAFSEL = 0x420,
    };

    Component__KX204_GPIO(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override;
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;
    // The data window reads the lines, not a stored value; no read changes anything.
    uint32_t peekRegister(uint32_t offset, const dev::RegisterRow* row) override { return readRegister(offset, row); }

    // A value arriving on `GPIO_In`: the lines' levels in bits 7:0.
    void setInputs(uint32_t value);
    void evaluateInterrupts();
    void updateInterruptOutputs();

protected:
    void modelInit() override;
    void resetBody(int32_t level) override;

private:
    uint32_t reg(uint32_t offset) { return registers().value(offset); }
    void setReg(uint32_t offset, uint32_t value) { registers().store(offset, value); }

    uint32_t initInputs_;
    uint32_t input_ = 0;             // what input lines read as
    uint32_t detection_ = 0;         // what the detector looks at
    uint32_t previousDetection_ = 0; // the detector's input at its last evaluation
    // The last state each interrupt output was driven to, for the reset.
    int32_t intrDriven_ = -1;
    uint32_t misSent_ = 0;
    dev::DeviceMessages console_;

    Value_1F GPIO_In_;
    PVBus_1F pvbus_;
    Value_1F GPIO_Out_;
    Signal_1F GPIO_Intr_;
    Value_1F GPIO_MIS_;
};

} // namespace IoT_Halvane_48_NMS

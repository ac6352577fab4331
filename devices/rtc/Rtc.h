#pragma once

#include "devices/kit/GeneratedRegisterDevice.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The real-time clock: a 32-bit seconds counter with a match interrupt. RTCDR starts from the host's
// Unix time (or a fixed value) at init and reset, and once software sets RTCCR bit 0 it advances by one
// on every tick of `clock`; the tick that makes it equal RTCMR raises the raw interrupt.
class Component__KX202_RTC : public dev::GeneratedRegisterDevice<gen::types::kKX202_RTC> {
public:
    enum Offset : uint32_t {
        RTCDR = 0x00,
        RTCMR = 0x04,
        RTCLR = 0x08,
        RTCCR = 0x0C,
        RTCIMSC = 0x10,
        RTCRIS = 0x14,
        RTCMIS = 0x18,
        RTCICR = 0x1C,
    };

    Component__KX202_RTC(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;

    // RTCDR from the host clock or the reset value, every other register 0.
    void resetRegisters();
    // The timer's expiry: one tick of `clock`. Answers the ticks to the next one.
    uint32_t signal();

protected:
    void modelInit() override;
    void resetBody(int32_t level) override;

private:
    void updateInterrupt();
    uint32_t reg(uint32_t offset) { return registers().value(offset); }
    void setReg(uint32_t offset, uint32_t value) { registers().store(offset, value); }

    uint32_t resetValue_;
    bool useCurrentTime_;

    Signal_1F intr_;
    ClockSignal_1F clock_;
    PVBus_1F pvbus_;
    TimerCallback_1F timerCallback_;
    TimerControl_1F timerControl_;
};

} // namespace IoT_Halvane_48_NMS

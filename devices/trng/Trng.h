#pragma once

#include "devices/kit/GeneratedRegisterDevice.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>
#include <random>
#include <vector>

namespace IoT_Halvane_48_NMS {

// The true random number generator: a 192-bit entropy holding register refilled from an MT19937
// generator every SAMPLE_CNT1 x 192 ticks of rng_clk once started, with a valid status and an interrupt
// pulse unless masked. The generator is seeded once, at init, from the host seed.
class Component__TRNG : public dev::GeneratedRegisterDevice<gen::types::kTRNG> {
public:
    static constexpr uint32_t RNG_IMR = 0x100;
    static constexpr uint32_t RNG_ISR = 0x104;
    static constexpr uint32_t RNG_ICR = 0x108;
    static constexpr uint32_t TRNG_CONFIG = 0x10C;
    static constexpr uint32_t TRNG_VALID = 0x110;
    static constexpr uint32_t EHR_DATA0 = 0x114;
    static constexpr uint32_t RND_SOURCE_ENABLE = 0x12C;
    static constexpr uint32_t SAMPLE_CNT1 = 0x130;
    static constexpr uint32_t AUTOCORR_STATISTIC = 0x134;
    static constexpr uint32_t TRNG_SW_RESET = 0x140;
    static constexpr uint32_t RST_BITS_COUNTER = 0x1BC;
    static constexpr uint64_t kWindowSize = 0x10000;
    static constexpr uint32_t kTicksPerSample = 192;

    Component__TRNG(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);

    uint32_t readRegister(uint32_t offset, const dev::RegisterRow* row) override;
    void writeRegister(uint32_t offset, const dev::RegisterRow* row, uint32_t value) override;
    void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows) override;

    // rng_clk ticks between refills.
    uint32_t refillPeriod() const { return period_; }

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void resetBody(int32_t level) override;

private:
    void enable();
    void writeSampleCount(uint32_t value);
    void softwareReset();
    // The timer's expiry: a new block; answers the ticks to the next one.
    uint32_t refill();
    void startTimer(uint32_t ticks);

    Signal_1F rst_n_;
    ClockSignal_1F rng_clk_;
    Signal_1F scanmode_;
    PVBus_1F pvbus_s_;
    Signal_1F cc_host_int_req_;
    TimerControl_1F timerControl_;
    TimerCallback_1F timerCallback_;

    std::mt19937 generator_;
    uint32_t period_ = 0;
};

} // namespace IoT_Halvane_48_NMS

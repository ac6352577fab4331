#pragma once

// The system counter on a 100 MHz bench clock: both frames behind real bus masters, its control port
// driven as a parent would, and a slave on "cntvalueb" that records what the counter calls.

#include "tests/devices/ClockBench.h"
#include "tests/devices/DeviceBench.h"

#include "bus/slave/BusSlave.h"
#include "devices/MemoryMappedCounterModule.h"
#include "runtime/core/Params.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devbench {

// A timer or watchdog as the counter sees it: every call, with the count read inside it.
class RecordingCounterSlave {
public:
    RecordingCounterSlave()
    {
        kl::bindMemberBehaviour<&RecordingCounterSlave::signalUpdate>(port.signalUpdate, this);
        kl::bindMemberBehaviour<&RecordingCounterSlave::setEnabled>(port.setEnabled, this);
        kl::bindMemberBehaviour<&RecordingCounterSlave::eventUpdate>(port.eventUpdate, this);
    }

    IoT_Halvane_48_NMS::CounterInterface_1F port;
    std::vector<uint64_t> signals; // the count at each signalUpdate
    std::vector<uint64_t> events;  // the count at each eventUpdate
    std::vector<bool> enables;
    std::function<void()> onSignal;

private:
    void signalUpdate()
    {
        signals.push_back(port.getCounterValue());
        if (onSignal)
            onSignal();
    }
    void setEnabled(bool enabled) { enables.push_back(enabled); }
    void eventUpdate() { events.push_back(port.getCounterValue()); }
};

class CounterBench {
public:
    static constexpr uint32_t CNTCR = 0x000;
    static constexpr uint32_t CNTSR = 0x004;
    static constexpr uint32_t CNTCV_LO = 0x008;
    static constexpr uint32_t CNTCV_HI = 0x00C;
    static constexpr uint32_t CNTSCR = 0x010;
    static constexpr uint32_t CNTID = 0x01C;
    static constexpr uint32_t CNTFID0 = 0x020;

    explicit CounterBench(const kl::Params& params = kl::Params(), const std::string& name = "top.counter")
        : counter(std::make_unique<MemoryMappedCounterModule>(name, clock.context(), params)), driver(*counter),
          control(*counter->pvbus_control_s.busSlave()), frame(*counter->pvbus_read_s.busSlave(), 0x1000, 0x20000)
    {
        clock.clkOut().connect(&counter->clk_in);
        driver.port.init();
        driver.port.reset(0);
    }
    ~CounterBench() { driver.port.terminate(); }

    // The count through the control frame, as one 64-bit read.
    uint64_t count() { return control.read(CNTCV_LO, 3).value; }
    uint64_t readFrameCount() { return frame.read(0x000, 3).value; }
    void enable() { control.write32(CNTCR, 1); }
    // Connects a slave to "cntvalueb".
    void attach(RecordingCounterSlave& slave) { counter->cntvalueb.connect(&slave.port); }

    ClockBench clock{100000000};
    std::unique_ptr<MemoryMappedCounterModule> counter;
    clocktest::ControlDriver driver;
    BusBench control;
    BusBench frame;
};

} // namespace devbench

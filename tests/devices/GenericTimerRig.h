#pragma once

// A generic timer on the device bench: the real bus path into each of its frames through its own bus
// ports, a counter double on `cntvalueb`, recorders on `cntpsirq`, and its messages recorded through
// "$control".

#include "tests/devices/CounterDouble.h"
#include "tests/devices/DeviceBench.h"

#include "devices/timer/MemoryMappedGenericTimer.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace devbench {

// Messages a component sends through its "$control" port.
struct MessageLog {
    MessageLog() { kl::bindMemberBehaviour<&MessageLog::message>(port.message, this); }
    kl::KLControlProtocol port;
    std::vector<std::pair<int, std::string>> seen;
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& entry : seen)
            out.push_back(entry.second);
        return out;
    }

private:
    void message(const std::string& text, int level) { seen.emplace_back(level, text); }
};

class GenericTimerRig {
public:
    using Timer = IoT_Halvane_48_NMS::Component__MemoryMappedGenericTimer;
    static constexpr uint32_t kCntacrAll = 0x3F;

    // `lines`: which cntpsirq outputs get a recorder; `withDouble`: whether the counter double takes
    // `cntvalueb` (otherwise the test connects a counter).
    explicit GenericTimerRig(const kl::Params& params, uint32_t lines = 0xFF, bool withDouble = true)
        : timer("top.css:genericTimer", nullptr, params), control(*timer.findPort("pvbus_ctlbase_s"))
    {
        log.port.connect(timer.findPort("$control"));
        if (withDouble)
            counter.attach(*timer.findPort("cntvalueb"));
        for (int n = 0; n < 8; ++n)
            if ((lines >> n) & 1)
                irq[n].attach(*timer.findPort("cntpsirq", n));
        log.port.init();
    }

    static kl::Params with(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        kl::Params params;
        for (const auto& [name, value] : values)
            params[name] = value;
        return params;
    }

    BusBench& frame(uint32_t n, bool el0 = false)
    {
        std::unique_ptr<BusBench>& bench = frames_[{n, el0}];
        if (!bench)
            bench = std::make_unique<BusBench>(
                *timer.findPort(el0 ? "pvbus_el0base_s" : "pvbus_base_s", static_cast<int>(n)));
        return *bench;
    }
    Outcome read(uint32_t n, uint64_t offset, int32_t width = 2, bool nonSecure = false, bool el0 = false)
    {
        return frame(n, el0).read(offset, width, nonSecure);
    }
    bool write(uint32_t n, uint64_t offset, uint64_t value, int32_t width = 2, bool nonSecure = false, bool el0 = false)
    {
        return frame(n, el0).write(offset, width, value, nonSecure);
    }
    // All gates of frame n open (secure write of CNTACR<n>).
    void open(uint32_t n) { control.write32(0x40 + 4 * n, kCntacrAll); }
    uint32_t ctl(uint32_t n) { return static_cast<uint32_t>(read(n, 0x2C).value); }

    Timer timer;
    MessageLog log;
    CounterDouble counter;
    std::array<SignalRecorder, 8> irq;
    BusBench control;

private:
    std::map<std::pair<uint32_t, bool>, std::unique_ptr<BusBench>> frames_;
};

} // namespace devbench

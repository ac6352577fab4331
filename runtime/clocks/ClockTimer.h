#pragma once

#include "debug/ComponentWithSchedulerAccess.h"
#include "runtime/core/ClockSignal.h"
#include "runtime/core/TimerPorts.h"
#include "runtime/services/SerializationInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kl {

// What both clock timers share: counts of clock ticks run on one scheduler timer, in pieces of at most
// 2^30 clock ticks. A count survives frequency changes; while the clock is missing or at 0 Hz it is held.
class ClockTimer64_Impl : public v1_scheduler::TimerCallback, public v1_scheduler::FrequencyObserver {
public:
    static constexpr uint64_t kMaximumPiece = uint64_t(1) << 30;

    ClockTimer64_Impl(const std::string& name, v1_scheduler::SchedulerInterfaceForComponents* scheduler);
    // Leaves the clock and deletes the scheduler timer.
    ~ClockTimer64_Impl() override;
    ClockTimer64_Impl(const ClockTimer64_Impl&) = delete;
    ClockTimer64_Impl& operator=(const ClockTimer64_Impl&) = delete;

    const char* getName() override { return name_.c_str(); }
    // The next scheduler interval; 0 leaves the scheduler timer disarmed.
    uint64_t timerExpired() override;
    // The peer's next count, 0 for none.
    virtual uint64_t callUser() = 0;
    void notifyFrequencyChanged(v1_scheduler::FrequencySource* source) override;
    void notifyFrequencySourceDestroyed(v1_scheduler::FrequencySource* source) override;

    void setClock(v1_scheduler::FrequencySource* source);
    void set(uint64_t count);
    void cancel();
    bool isSet();
    uint64_t remaining();

    v1_scheduler::FrequencySource* source() const { return source_; }
    bool isHeld() const { return held_; }
    uint64_t carriedTicks() const { return carried_; }

private:
    double tickPeriod() const;
    // At the source's current frequency; a periodic count reuses the last conversion.
    uint64_t toSchedulerTicks(uint64_t clockTicks);

    std::string name_;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    std::unique_ptr<v1_scheduler::Timer> timer_;
    v1_scheduler::FrequencySource* source_ = nullptr;
    double frequency_ = 0.0;
    uint64_t carried_ = 0;
    uint64_t heldTicks_ = 0;
    bool held_ = false;
    // Taken when the timer is set: the resolution cannot change while the simulation runs.
    double schedulerTickPeriod_ = 0.0;
    // The last conversion and what it was made from.
    uint64_t lastClockTicks_ = 0;
    double lastFrequency_ = 0.0;
    double lastTickPeriod_ = 0.0;
    uint64_t lastSchedulerTicks_ = 0;
    // The last remaining() conversion and what it was made from.
    bool remainingKnown_ = false;
    uint64_t remainingSchedulerTicks_ = 0;
    double remainingFrequency_ = 0.0;
    double remainingPeriod_ = 0.0;
    uint64_t remainingClockTicks_ = 0;
};

// A component that calls its peer on timer_callback after a count of ticks of the clock on clk_in;
// the peer's answer is the count to the next call. Count is the width of the counts on the ports.
template <class Control, class Callback, class Count>
class BasicClockTimer : public ComponentWithSchedulerAccess, public cp::Serializable {
public:
    class Impl : public ClockTimer64_Impl {
    public:
        Impl(BasicClockTimer& owner);
        uint64_t callUser() override;

    private:
        BasicClockTimer& owner_;
    };

    BasicClockTimer(const std::string& instanceName, SimulationContext* context);
    ~BasicClockTimer() override;

    // "None" for a disarmed timer, else the decimal count of clock ticks left.
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

    ClockSignal& clkIn() { return clkIn_; }
    Callback& timerCallback() { return timerCallback_; }
    Control& timerControl() { return timerControl_; }
    ClockTimer64_Impl& impl() { return *impl_; }

private:
    void setClock(v1_scheduler::FrequencySource* source);
    void set(Count count);
    void cancel();
    bool isSet();
    Count remaining();

    ClockSignal clkIn_;
    Callback timerCallback_;
    Control timerControl_;
    std::unique_ptr<Impl> impl_;
};

// 32-bit counts; internally the count is 64 bits wide like the other's.
class ClockTimer : public BasicClockTimer<TimerControl, TimerCallbackPort, uint32_t> {
public:
    using BasicClockTimer::BasicClockTimer;
    ~ClockTimer() override;
};

class ClockTimer64 : public BasicClockTimer<TimerControl64, TimerCallback64Port, uint64_t> {
public:
    using BasicClockTimer::BasicClockTimer;
    ~ClockTimer64() override;
};

extern template class BasicClockTimer<TimerControl, TimerCallbackPort, uint32_t>;
extern template class BasicClockTimer<TimerControl64, TimerCallback64Port, uint64_t>;

} // namespace kl

#pragma once

#include "bus/pvbusslave_t.h"
#include "debug/VEXIInterface.h"
#include "devices/counter/RealtimeClockTimer.h"
#include "gen/GeneratedPorts.h"
#include "runtime/clocks/ClockTimer.h"
#include "runtime/core/Component.h"
#include "runtime/core/KRComponentFactory.h"
#include "runtime/core/TimerPorts.h"
#include "runtime/core/ValuePorts.h"
#include "runtime/services/BaseCheckpoint.h"
#include "trace/TraceSourceTemplate.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kl {
class Params;
}

// The counter's debug object: target name, version and parameters; no registers.
class MemoryMappedCounterModuleVEXI : public kr::VEXIInterface {
public:
    MemoryMappedCounterModuleVEXI(const std::string& name, kl::SimulationContext* context);
    ~MemoryMappedCounterModuleVEXI() override;
};

// The board's 64-bit system count: a control frame and a read-only frame for software, and the count
// with its update points for the generic timer and watchdog on "cntvalueb". The count is never stepped:
// it is the complement of the main timer's remaining ticks.
class MemoryMappedCounterModule : public kl::Component {
public:
    class ControlInterface : public pv::pvbusslave_t::device_if {
    public:
        explicit ControlInterface(MemoryMappedCounterModule* counter) : counter_(counter) {}
        pv::Tx_Result read(int, pv::ReadTransaction transaction) override;
        pv::Tx_Result write(int, pv::WriteTransaction transaction) override;
        pv::Tx_Result debugRead(int index, pv::ReadTransaction transaction) override
        {
            return read(index, transaction);
        }
        pv::Tx_Result debugWrite(int index, pv::WriteTransaction transaction) override
        {
            return write(index, transaction);
        }
        uint32_t remapPage(int, uint64_t, uint64_t, uint8_t) override { return 0xFFFFFFFF; }

    private:
        MemoryMappedCounterModule* counter_;
    };

    class ReadInterface : public pv::pvbusslave_t::device_if {
    public:
        explicit ReadInterface(MemoryMappedCounterModule* counter) : counter_(counter) {}
        pv::Tx_Result read(int, pv::ReadTransaction transaction) override;
        pv::Tx_Result write(int, pv::WriteTransaction transaction) override;
        pv::Tx_Result debugRead(int index, pv::ReadTransaction transaction) override
        {
            return read(index, transaction);
        }
        pv::Tx_Result debugWrite(int index, pv::WriteTransaction transaction) override
        {
            return write(index, transaction);
        }
        uint32_t remapPage(int, uint64_t, uint64_t, uint8_t) override { return 0xFFFFFFFF; }

    private:
        MemoryMappedCounterModule* counter_;
    };

    // Architecturally UNKNOWN behaviour that software triggered, with the reason as text.
    class traceUnknown_t : public trace_source_t<const char*> {
    public:
        void defineEvent() override;
        void fire(const char* reason);
    };

    class MemoryMappedCounterModuleCP : public cp::BaseCheckpoint {
    public:
        MemoryMappedCounterModuleCP(eslapi::CAInterface* owner, MemoryMappedCounterModule* counter)
            : cp::BaseCheckpoint(owner), counter_(counter)
        {
        }
        ~MemoryMappedCounterModuleCP() override;
        void serializeState(cp::StreamInterface* store, int32_t mode) override;

    private:
        MemoryMappedCounterModule* counter_;
    };

    MemoryMappedCounterModule(const std::string& instanceName, kl::SimulationContext* context,
                              const kl::Params& params);
    ~MemoryMappedCounterModule() override;

    MemoryMappedCounterModuleVEXI* debugObject() const { return vexi_.get(); }
    traceUnknown_t& traceUnknown() { return traceUnknown_; }
    // Null outside init ... terminate.
    MemoryMappedCounterModuleCP* checkpoint() const { return checkpoint_.get(); }
    RealtimeClockTimer& realtimeTimer() { return timer_realtime; }

private:
    enum Role { kMain = 0, kSignal = 1, kEvent = 2, kRoles = 3 };

    // Holds the raw count for one entry point and restores the previous hold on the way out.
    class Latch {
    public:
        explicit Latch(MemoryMappedCounterModule& counter);
        ~Latch();
        Latch(const Latch&) = delete;
        Latch& operator=(const Latch&) = delete;

    private:
        MemoryMappedCounterModule& counter_;
        uint64_t value_;
        bool held_;
    };

    // A queue of update points, earliest on top; equal points stay separate.
    struct PointQueue {
        std::vector<uint64_t> heap;
        bool inCallback = false;

        bool empty() const { return heap.empty(); }
        uint64_t top() const { return heap.front(); }
        void push(uint64_t point);
        void pop();
        // Drops every point at or below the count; true when one was dropped.
        bool dropReached(uint64_t count);
        std::vector<uint64_t> ascending() const;
    };

    // Bus behaviour of the two frames.
    pv::Tx_Result controlRead(pv::ReadTransaction transaction);
    pv::Tx_Result controlWrite(pv::WriteTransaction transaction);
    pv::Tx_Result frameRead(pv::ReadTransaction transaction);
    pv::Tx_Result frameWrite(pv::WriteTransaction transaction);
    uint32_t controlRegister(uint32_t offset);
    uint32_t readFrameRegister(uint32_t offset);
    void writeControlRegister(uint32_t offset, uint32_t value);
    void writeCNTCR(uint32_t value);
    void writeCNTFID0(uint32_t value);

    uint64_t rawCount();
    uint64_t currentCount();
    // Whether the main timer runs. Inside latched entry points the answer is asked once and kept until
    // the counter sets or cancels the main timer itself.
    bool mainRunning();
    void forgetMainRunning() { mainRunningKnown_ = false; }
    // The count while the main timer runs (latched, scaled).
    uint64_t runningCount();
    void giveFrequency();

    // cntvalueb
    uint64_t getCounterValue();
    void requestSignalUpdate(uint64_t at);
    void requestEventUpdate(uint64_t at);
    void request(Role role, uint64_t at);
    void rearm(Role role);
    void notify(Role role);
    uint64_t mainExpired();
    uint64_t signalExpired();
    uint64_t eventExpired();
    uint64_t pointExpired(Role role);
    PointQueue& queueOf(Role role) { return role == kSignal ? signalPoints_ : eventPoints_; }

    // Control behaviours and counter_reset.
    void init();
    void reset(int level);
    void terminate();
    void counterReset(kl::Signal::State state);
    void resetRoutine();

    void serialize(cp::SerializationInterface* s);
    void saveTimer(const char* name, Role role, cp::SerializationInterface* s);
    void saveQueue(const char* name, PointQueue& queue, cp::SerializationInterface* s);
    static void readPoints(const char* name, std::vector<uint64_t>& points, cp::SerializationInterface* s);

public:
    pv::pvbusslave_t pvbus_control_s;
    pv::pvbusslave_t pvbus_read_s;
    IoT_Halvane_48_NMS::ClockSignal_1F clk_in;
    IoT_Halvane_48_NMS::CounterInterface_1F cntvalueb;
    IoT_Halvane_48_NMS::Signal_1F counter_reset;

private:
    struct Parameters {
        bool non_arch_start_at_default = false;
        uint32_t base_frequency = 100000000;
        bool use_real_time = false;
        uint32_t non_arch_fixed_frequency = 0;
        uint32_t cntcidr0123_C = 0;
        uint32_t cntpidr0123_C = 0;
        uint32_t cntpidr4567_C = 0;
        uint32_t cntcidr0123_R = 0;
        uint32_t cntpidr0123_R = 0;
        uint32_t cntpidr4567_R = 0;
        bool readonly_is_WI = false;
        uint32_t diagnostics = 0;
        bool has_counter_scaling = false;
    };

    std::unique_ptr<MemoryMappedCounterModuleVEXI> vexi_;
    traceUnknown_t traceUnknown_;
    std::unique_ptr<MemoryMappedCounterModuleCP> checkpoint_;
    ControlInterface controlInterface_{this};
    ReadInterface readInterface_{this};
    Parameters params_;

    kl::ClockTimer64 timer;
    kl::ClockTimer64 signalTimer;
    kl::ClockTimer64 eventTimer;
    RealtimeClockTimer timer_realtime;
    RealtimeClockTimer signalTimer_realtime;
    RealtimeClockTimer eventTimer_realtime;
    // The owner's ends: control goes to the clock timer or its twin, as use_real_time chose.
    kl::TimerControl64 control_[kRoles];
    kl::TimerCallback64Port clockCallback_[kRoles];
    kl::TimerCallback64Port realtimeCallback_[kRoles];
    kl::ValuePort64 frequency_[kRoles];

    uint32_t cntcr_ = 0;
    uint32_t cntsr_ = 0;
    uint32_t cntfid0_ = 0;
    uint32_t cntscr_ = 0;
    uint32_t activeScale_ = 0x01000000;
    uint32_t cntid_ = 0;
    bool enabled_ = false;
    uint64_t savedcountvalue_ = 0;
    uint64_t lowwatermark_ = 0;
    // The latched count has its own flag: 0 is a count like any other.
    uint64_t latched_ = 0;
    bool latchHeld_ = false;
    // Latches held (nested entry points), and the main timer's state asked inside them.
    uint32_t latchDepth_ = 0;
    bool mainRunningKnown_ = false;
    bool mainRunning_ = false;
    PointQueue signalPoints_;
    PointQueue eventPoints_;
};

class MemoryMappedCounterModuleComponentFactory : public kl::KRComponentFactory {
public:
    MemoryMappedCounterModuleComponentFactory();
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override;
};

// A new factory holding one reference.
MemoryMappedCounterModuleComponentFactory* MemoryMappedCounterModule_GetFactory();

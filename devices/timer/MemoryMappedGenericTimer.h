#pragma once

#include "bus/BusProtocol.h"
#include "devices/kit/DeviceMessages.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace IoT_Halvane_48_NMS {

// The memory-mapped generic timer: a control frame and up to eight timer frames, each reached through a
// full view and an EL0 view, comparing the system counter's count (through `cntvalueb`) against their
// compare values and raising `cntpsirq[n]`.
class Component__MemoryMappedGenericTimer : public gen::GeneratedComponent<gen::types::kMemoryMappedGenericTimer> {
public:
    static constexpr uint32_t kFrames = 8;

    Component__MemoryMappedGenericTimer(const char* instanceName, kl::SimulationContext* context,
                                        const kl::Params& params);
    ~Component__MemoryMappedGenericTimer() override;

    // One timer frame's state; every reset clears it.
    struct Frame {
        uint64_t compare = 0;
        uint64_t autoIncrement = 0;
        uint32_t reload = 0;
        uint32_t timerValue = 0; // the last timer value read
        bool enable = false;
        bool imask = false;
        bool status = false;
        bool autoIncrementEnable = false;
        bool interruptAsserted = false;
        // The point this frame last asked the counter for, while the count has not reached it.
        bool pointRequested = false;
        uint64_t requestedPoint = 0;
    };

    // One access to a timer frame as the register handlers see it.
    struct FrameAccess {
        uint32_t frame;
        bool el0;
        bool nonSecure;
        int32_t width;
        uint32_t offset;
    };

    const Frame& frame(uint32_t n) const { return frames_[n]; }
    uint32_t cntfrq() const { return cntfrq_; }
    uint32_t cntnsar() const { return cntnsar_; }

    void modelInit() override;
    void modelReset(int32_t level) override;

    // Reports a `frame_security` text whose length is not `num_timers` (fatal).
    void reportFrameSecurityMismatch();

    using RegisterRead = uint64_t (Component__MemoryMappedGenericTimer::*)(const FrameAccess&);
    using RegisterWrite = void (Component__MemoryMappedGenericTimer::*)(const FrameAccess&, uint64_t);

private:
    class FrameDevice;
    friend struct TimerFrameRows;

    // Control frame.
    pv::Tx_Result controlRead(pv::ReadTransaction transaction);
    pv::Tx_Result controlWrite(pv::WriteTransaction transaction);
    pv::Tx_Result controlDebugRead(pv::ReadTransaction transaction) { return controlRead(transaction); }
    pv::Tx_Result controlDebugWrite(pv::WriteTransaction transaction) { return controlWrite(transaction); }
    uint32_t controlValue(uint32_t word, bool nonSecure) const;

    // Timer frames.
    pv::Tx_Result frameRead(uint32_t n, bool el0, pv::ReadTransaction transaction);
    pv::Tx_Result frameWrite(uint32_t n, bool el0, pv::WriteTransaction transaction);
    bool secureFrameRefuses(uint32_t n, bool nonSecure) const;
    bool el0Allows(uint32_t n, uint32_t word, bool write) const;
    bool gateOpen(uint32_t n, int gate) const;

    uint64_t readPhysicalCount(const FrameAccess& access);
    uint64_t readCountHigh(const FrameAccess& access);
    uint64_t readFrequency(const FrameAccess& access);
    uint64_t readEl0Control(const FrameAccess& access);
    uint64_t readZero(const FrameAccess& access);
    uint64_t readCompareLow(const FrameAccess& access);
    uint64_t readCompareHigh(const FrameAccess& access);
    uint64_t readTimerValue(const FrameAccess& access);
    uint64_t readControl(const FrameAccess& access);
    uint64_t readAutoIncrementLow(const FrameAccess& access);
    uint64_t readAutoIncrementHigh(const FrameAccess& access);
    uint64_t readReload(const FrameAccess& access);
    uint64_t readAutoIncrementControl(const FrameAccess& access);
    uint64_t readConstantOne(const FrameAccess& access);

    void writeReadOnly(const FrameAccess& access, uint64_t data);
    void writeFrequency(const FrameAccess& access, uint64_t data);
    void writeEl0Control(const FrameAccess& access, uint64_t data);
    void writeCompareLow(const FrameAccess& access, uint64_t data);
    void writeCompareHigh(const FrameAccess& access, uint64_t data);
    void writeTimerValue(const FrameAccess& access, uint64_t data);
    void writeControl(const FrameAccess& access, uint64_t data);
    void writeReload(const FrameAccess& access, uint64_t data);
    void writeAutoIncrementControl(const FrameAccess& access, uint64_t data);

    void compareUpdate(uint32_t n, uint64_t value);
    // Asks the counter for a signal update at the point and remembers it as the frame's request.
    void requestUpdate(uint32_t n, uint64_t point);
    void assertInterrupt(uint32_t n);
    void deassertInterrupt(uint32_t n);
    bool lineConnected(uint32_t n) { return !cntpsirq_[n].setValue.isUnbound(); }

    // Counter side.
    uint64_t count() { return cntvalueb_.getCounterValue(); }
    void signalUpdate();
    void setEnabled(bool enabled);
    void eventUpdate();

    void onTimerReset(kl::Signal::State state);
    void resetState();
    void decodeFrameSecurity();

    // Parameters, as stored.
    uint32_t diagnostics() const { return static_cast<uint32_t>(loadInteger(diagnosticsRow_)); }
    uint32_t numTimers() const;
    uint32_t el0Implemented() const { return static_cast<uint32_t>(loadInteger(el0Row_)); }
    bool bypass() const { return loadInteger(bypassRow_) != 0; }
    const std::string& frameSecurity() const { return loadText(frameSecurityRow_); }

    // Lines for standard output and messages for the message channel, from the texts table.
    template <class... Args>
    void print(const dev::MessageText& text, Args... args);
    template <class... Args>
    void say(const dev::MessageText& text, Args... args);

    PVBus_1F pvbus_ctlbase_s_;
    std::array<PVBus_1F, kFrames> pvbus_base_s_;
    std::array<PVBus_1F, kFrames> pvbus_el0base_s_;
    std::array<Signal_1F, kFrames> cntpsirq_;
    Signal_1F timer_reset_;
    CounterInterface_1F cntvalueb_;
    pv::Device controlDevice_;
    std::array<std::unique_ptr<FrameDevice>, 2 * kFrames> frameDevices_;

    uint32_t diagnosticsRow_ = 0;
    uint32_t numTimersRow_ = 0;
    uint32_t frameSecurityRow_ = 0;
    uint32_t el0Row_ = 0;
    uint32_t bypassRow_ = 0;

    uint32_t cntfrq_ = 0;
    uint32_t cntnsar_ = 0;
    uint32_t cnttidr_ = 0;
    std::array<uint32_t, kFrames> cntacr_{};
    std::array<uint32_t, kFrames> cntel0acr_{};
    uint32_t configurableMask_ = 0;
    uint32_t fixedNonSecureMask_ = 0;
    std::map<uint32_t, std::string> readOnlyNames_;
    std::array<Frame, kFrames> frames_{};

    dev::DeviceMessages messages_;
};

} // namespace IoT_Halvane_48_NMS

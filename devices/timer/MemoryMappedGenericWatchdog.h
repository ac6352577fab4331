/*
 * Declares a watchdog with two bus frames, control and refresh, each with its own port and device.
 * Accesses from both frames run into one read and one write method, which take a FrameKind to tell
 * the frames apart. The state they share is csr_, offset_ and compare_, together with the secure_
 * flag, and three accessors expose the register values without a bus access.
 */
#pragma once

#include "devices/kit/DeviceMessages.h"
#include "gen/ComponentTypesPeripherals.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

#include <cstdint>

namespace IoT_Halvane_48_NMS {

// The two-stage generic watchdog: software programs a timeout in system-counter ticks and must refresh
// before the count reaches the compare value; the first expiry asserts `WS0` and starts a second
// timeout of the same length, the second asserts `WS1`.
class Component__MemoryMappedGenericWatchdog
    : public gen::GeneratedComponent<gen::types::kMemoryMappedGenericWatchdog> {
public:
    Component__MemoryMappedGenericWatchdog(const char* instanceName, kl::SimulationContext* context,
                                           const kl::Params& params);

    uint32_t controlAndStatus() const { return csr_; }
    uint32_t offsetRegister() const { return offset_; }
    uint64_t compareValue() const { return compare_; }

    void modelInit() override;
    void modelReset(int32_t level) override;

    // The init message naming the configured security (under `diagnostics`).
    void reportSecurityConfiguration();

private:
    // Travels with an access into read and write, so that one offset can name different registers
    // in the two frames.
    enum class FrameKind { Control, Refresh };

    // These four adapters give the two bus devices handlers of the plain transaction signature.
    // They hold no logic: a change in behaviour belongs in read or write.
    pv::Tx_Result controlRead(pv::ReadTransaction transaction) { return read(FrameKind::Control, transaction); }
    pv::Tx_Result controlWrite(pv::WriteTransaction transaction) { return write(FrameKind::Control, transaction); }
    pv::Tx_Result refreshRead(pv::ReadTransaction transaction) { return read(FrameKind::Refresh, transaction); }
    pv::Tx_Result refreshWrite(pv::WriteTransaction transaction) { return write(FrameKind::Refresh, transaction); }
    pv::Tx_Result read(FrameKind frame, const pv::ReadTransaction& transaction);
    pv::Tx_Result write(FrameKind frame, const pv::WriteTransaction& transaction);
    uint32_t controlRegister(uint64_t offset);
    uint32_t refreshRegister(uint64_t offset);
    bool identification(FrameKind frame, uint32_t word, uint32_t& value) const;
    void writeControl(uint64_t offset, int32_t width, uint64_t data);

    void refresh();
    void disable();
    void resetRegisters();

    void signalUpdate();
    void setEnabled(bool enabled);
    void eventUpdate();
    void onResetIn(kl::Signal::State state);

    // The parameter row is loaded on each call and cut to 32 bits; no copy of the level is kept
    // here.
    uint32_t diagnostics() const { return static_cast<uint32_t>(loadInteger(diagnosticsRow_)); }
    // Derived from csr_, so no second flag can disagree with the register.
    bool enabled() const { return (csr_ & kEnable) != 0; }
    template <class... Args>
    void say(const dev::MessageText& text, Args... args);

    // Masks for csr_: a value of 0x3 means enabled with the WS0 status set and the WS1 status
    // clear.
    static constexpr uint32_t kEnable = 0x1;
    static constexpr uint32_t kWs0Status = 0x2;
    static constexpr uint32_t kWs1Status = 0x4;

    PVBus_1F ctl_pvbus_s_;
    PVBus_1F ref_pvbus_s_;
    Signal_1F WS0_;
    Signal_1F WS1_;
    Signal_1F reset_in_;
    CounterInterface_1F cntvalueb_;
    PVDevice_1F controlDevice_;
    PVDevice_1F refreshDevice_;

    // Holds a row number for loading a parameter, as diagnostics() does with its row, not the
    // parameter's value.
    uint32_t nonSecureRow_ = 0;
    uint32_t productIdRow_ = 0;
    uint32_t diagnosticsRow_ = 0;

    uint32_t csr_ = 0;
    uint32_t offset_ = 0;
    // Twice the width of offset_, so a compare value above 0xFFFFFFFF is held in full.
    uint64_t compare_ = 0;
    bool secure_ = true;

    dev::DeviceMessages messages_;
};

} // namespace IoT_Halvane_48_NMS

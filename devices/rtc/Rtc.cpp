#include "devices/rtc/Rtc.h"

#include "devices/kit/ComponentWiring.h"
#include "devices/kit/IdBlock.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostClock.h"

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using dev::DebugRow;
using Rtc = Component__KX202_RTC;

constexpr const char* kSlaveChild = "busslave";
constexpr const char* kTimerChild = "timer";

constexpr dev::IdBlock kId{0x202, 0x3B, 1, 0, false};

// Identification bytes are for software only: they stay out of the debug table.
constexpr dev::RegisterRow idRow(uint32_t offset, const char* name, uint32_t byte)
{
    return {offset, name, 32, byte, Access::ReadOnly, "Identification", DebugRow::Hidden};
}

// The debugger sees the seven registers as their stored values: its writes store, without the bus's effects.
constexpr dev::RegisterRow kRegisters[] = {
    {Rtc::RTCDR, "RTCDR", 32, 0, Access::ReadOnly, "Data Register", DebugRow::Stored},
    {Rtc::RTCMR, "RTCMR", 32, 0, Access::ReadWrite, "Match Register", DebugRow::Stored},
    {Rtc::RTCLR, "RTCLR", 32, 0, Access::ReadWrite, "Load Register", DebugRow::Stored},
    {Rtc::RTCCR, "RTCCR", 32, 0, Access::ReadWrite, "Control Register", DebugRow::Stored},
    {Rtc::RTCIMSC, "RTCIMSC", 32, 0, Access::ReadWrite, "Interrupt Mask", DebugRow::Stored},
    {Rtc::RTCRIS, "RTCRIS", 32, 0, Access::ReadOnly, "Raw interrupt status", DebugRow::Stored},
    {Rtc::RTCMIS, "RTCMIS", 32, 0, Access::ReadOnly, "Masked interrupt status", DebugRow::Stored},
    {Rtc::RTCICR, "RTCICR", 32, 0, Access::WriteOnly, "Interrupt Clear", DebugRow::Hidden},
    idRow(0xFE0, "PIDR0", kId.peripheralByte(0)),
    idRow(0xFE4, "PIDR1", kId.peripheralByte(1)),
    idRow(0xFE8, "PIDR2", kId.peripheralByte(2)),
    idRow(0xFEC, "PIDR3", kId.peripheralByte(3)),
    idRow(0xFF0, "CIDR0", dev::IdBlock::componentByte(0)),
    idRow(0xFF4, "CIDR1", dev::IdBlock::componentByte(1)),
    idRow(0xFF8, "CIDR2", dev::IdBlock::componentByte(2)),
    idRow(0xFFC, "CIDR3", dev::IdBlock::componentByte(3)),
};

} // namespace

Component__KX202_RTC::Component__KX202_RTC(const char* instanceName, kl::SimulationContext* context,
                                           const kl::Params& params)
    : GeneratedRegisterDevice(instanceName, context, params, kRegisters, dev::WriteRule::AlignedWord, kSlaveChild),
      resetValue_(static_cast<uint32_t>(dev::ownInteger(params, gen::types::kKX202_RTC_Parameters[0]))),
      useCurrentTime_(dev::ownBool(params, gen::types::kKX202_RTC_Parameters[1]))
{
    kl::bindMemberBehaviour<&Component__KX202_RTC::signal>(timerCallback_.signal, this);
    publishPeerPort("intr", &intr_);
    publishPeerPort("clock", &clock_);
    publishPeerPort("pvbus", &pvbus_);

    kl::ComponentBase* timer = busSlave(kTimerChild);
    dev::joinChild(clock_, timer, "clk_in");
    dev::joinChild(timerCallback_, timer, "timer_callback");
    dev::joinChild(pvbus_, busSlave(kSlaveChild), "pvbus_s");
    dev::joinChild(timerControl_, timer, "timer_control");
}

void Component__KX202_RTC::writeRegister(uint32_t offset, const dev::RegisterRow*, uint32_t value)
{
    switch (offset) {
    case RTCMR: setReg(RTCMR, value); break;
    case RTCLR:
        setReg(RTCLR, value);
        setReg(RTCDR, value);
        break;
    case RTCCR:
        // Once started the clock cannot be stopped by software.
        if ((value & 1) != 0 && reg(RTCCR) != 1) {
            setReg(RTCCR, 1);
            if (!timerControl_.set.isUnbound())
                timerControl_.set(1);
        }
        break;
    case RTCIMSC:
        setReg(RTCIMSC, value & 1);
        updateInterrupt();
        break;
    case RTCICR:
        if ((value & 1) != 0) {
            setReg(RTCRIS, 0);
            updateInterrupt();
        }
        break;
    default: break;
    }
}

void Component__KX202_RTC::resetRegisters()
{
    registers().reset();
    setReg(RTCDR, useCurrentTime_ ? static_cast<uint32_t>(kl::hostWallClockSeconds()) : resetValue_);
}

uint32_t Component__KX202_RTC::signal()
{
    // A match is seen only here: loading RTCDR or writing RTCMR compares nothing.
    const uint32_t count = reg(RTCDR) + 1;
    setReg(RTCDR, count);
    if (count == reg(RTCMR)) {
        setReg(RTCRIS, 1);
        updateInterrupt();
    }
    return 1;
}

void Component__KX202_RTC::modelInit()
{
    GeneratedRegisterDevice::modelInit();
    resetRegisters();
}

void Component__KX202_RTC::resetBody(int32_t)
{
    resetRegisters();
    if (!timerControl_.cancel.isUnbound())
        timerControl_.cancel();
    updateInterrupt();
}

void Component__KX202_RTC::updateInterrupt()
{
    const uint32_t masked = reg(RTCRIS) & reg(RTCIMSC);
    setReg(RTCMIS, masked);
    // Driven on every update, whether or not the level changed.
    if (!intr_.setValue.isUnbound())
        intr_.setValue(masked != 0 ? kl::Signal::Set : kl::Signal::Clear);
}

} // namespace IoT_Halvane_48_NMS

#include "devices/kmi/Kmi.h"

#include "devices/kit/IdBlock.h"
#include "runtime/core/TypedConnector.h"

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using dev::DebugRow;

enum : uint32_t {
    KMICR = 0x00,
    KMISTAT = 0x04,
    KMIDATA = 0x08,
    KMICLKDIV = 0x0C,
    KMIIR = 0x10,
};

constexpr dev::IdBlock kKmiId{0x203, 0x5A, 1, 0, false};

constexpr dev::RegisterRow kKmiRegisters[] = {
    {KMICR, "KMICR", 32, 0x00, Access::ReadWrite, "Control"},
    {KMISTAT, "KMISTAT", 32, 0x40, Access::ReadWrite, "Status"},
    {KMIDATA, "KMIDATA", 32, 0x00, Access::ReadWrite, "Data", DebugRow::OwnRead},
    {KMICLKDIV, "KMICLKDIV", 32, 0x00, Access::ReadWrite, "Clock divisor"},
    {KMIIR, "KMIIR", 32, 0x00, Access::ReadWrite, "Interrupt status"},
    {0xFE0, "KMIPeriphID0", 32, kKmiId.peripheralByte(0), Access::ReadWrite, "Peripheral id 0"},
    {0xFE4, "KMIPeriphID1", 32, kKmiId.peripheralByte(1), Access::ReadWrite, "Peripheral id 1"},
    {0xFE8, "KMIPeriphID2", 32, kKmiId.peripheralByte(2), Access::ReadWrite, "Peripheral id 2"},
    {0xFEC, "KMIPeriphID3", 32, kKmiId.peripheralByte(3), Access::ReadWrite, "Peripheral id 3"},
    {0xFF0, "KMITeslID0", 32, dev::IdBlock::componentByte(0), Access::ReadWrite, "Tessel id 0"},
    {0xFF4, "KMITeslID1", 32, dev::IdBlock::componentByte(1), Access::ReadWrite, "Tessel id 1"},
    {0xFF8, "KMITeslID2", 32, dev::IdBlock::componentByte(2), Access::ReadWrite, "Tessel id 2"},
    {0xFFC, "KMITeslID3", 32, dev::IdBlock::componentByte(3), Access::ReadWrite, "Tessel id 3"},
};

// Line states of the PS/2 link as the host drives them.
enum LineState : int { kInhibit = 0, kRequestToSend = 1, kIdle = 2 };

bool evenOnes(uint8_t byte)
{
    bool even = true;
    for (; byte != 0; byte &= static_cast<uint8_t>(byte - 1))
        even = !even;
    return even;
}

} // namespace

Component__KX203_KMI::Component__KX203_KMI(const char* instanceName, kl::SimulationContext* context,
                                           const kl::Params& params)
    : GeneratedRegisterDevice(instanceName, context, params, kKmiRegisters, dev::WriteRule::UpToWordOnWordBoundary,
                              "busslave")
{
    kl::bindMemberBehaviour<&Component__KX203_KMI::getData>(ps2device_.getData, this);
    kl::bindMemberBehaviour<&Component__KX203_KMI::putData>(ps2device_.putData, this);
    publishPeerPort("pvbus", &pvbus_);
    publishPeerPort("intr", &intr_);
    publishPeerPort("clock", &clock_);
    publishPeerPort("ps2device", &ps2device_);
    join(&pvbus_, childPort("busslave", "pvbus_s"));
    join(&clock_, childPort("clk_divider", "clk_in"));
    join(&rate_, childPort("clk_divider", "rate"));
}

uint32_t Component__KX203_KMI::readRegister(uint32_t offset, const dev::RegisterRow* row)
{
    switch (offset) {
    case KMICR: return control_;
    case KMISTAT: return readStatus();
    case KMIDATA: return readData();
    case KMICLKDIV: return readClockDivisor();
    case KMIIR: return interruptStatus_ & interruptMask_;
    default: return row != nullptr ? row->resetValue : 0;
    }
}

void Component__KX203_KMI::writeRegister(uint32_t offset, const dev::RegisterRow*, uint32_t value)
{
    switch (offset) {
    case KMICR: writeControl(static_cast<uint8_t>(value)); break;
    case KMIDATA: writeData(static_cast<uint8_t>(value)); break;
    case KMICLKDIV: clockDivisor_ = static_cast<uint8_t>(value & 0xF); break;
    default: break;
    }
}

uint32_t Component__KX203_KMI::debugReadRegister(uint32_t offset, const dev::RegisterRow& row)
{
    return offset == KMIDATA ? rxData_ : readRegister(offset, &row);
}

uint32_t Component__KX203_KMI::peekRegister(uint32_t offset, const dev::RegisterRow* row)
{
    return offset == KMIDATA ? rxData_ : readRegister(offset, row);
}

void Component__KX203_KMI::writeControl(uint8_t value)
{
    control_ = value;
    int state;
    if ((value & 0x01) != 0 && (value & 0x02) == 0)
        state = kInhibit;
    else if ((value & 0x02) != 0)
        state = kRequestToSend;
    else if ((status_ & kTxEmpty) == 0)
        state = kRequestToSend;
    else if ((status_ & kRxFull) != 0)
        state = kInhibit;
    else
        state = kIdle;
    setClockData(state);
    interruptMask_ =
        static_cast<uint8_t>(((value & 0x08) != 0 ? kTxInterrupt : 0) | ((value & 0x10) != 0 ? kRxInterrupt : 0));
    updateInterrupt();
}

void Component__KX203_KMI::updateInterrupt()
{
    const uint8_t level = (interruptStatus_ & interruptMask_) != 0 ? 1 : 0;
    if (level == level_)
        return;
    level_ = level;
    if (intr_.setValue.isUnbound())
        return;
    intr_.setValue(level != 0 ? kl::Signal::Set : kl::Signal::Clear);
}

uint8_t Component__KX203_KMI::getData()
{
    if ((status_ & kTxBusy) != 0) {
        interruptStatus_ |= kTxInterrupt;
        status_ = static_cast<uint8_t>((status_ & ~kTxBusy) | kTxEmpty);
        updateInterrupt();
    }
    setClockData(kIdle);
    return txData_;
}

void Component__KX203_KMI::putData(uint8_t byte)
{
    if ((status_ & kRxFull) == 0) {
        rxData_ = byte;
        status_ |= kRxFull;
        interruptStatus_ |= kRxInterrupt;
        updateInterrupt();
    }
    // The device waits until software has read the byte.
    setClockData(kInhibit);
}

void Component__KX203_KMI::modelInit()
{
    GeneratedRegisterDevice::modelInit();
    status_ = 0;
    clockDivisor_ = 0;
    level_ = 0;
}

void Component__KX203_KMI::resetBody(int32_t)
{
    status_ = kTxEmpty;
    rxData_ = 0;
    txData_ = 0;
    interruptStatus_ = kTxInterrupt;
    clockDivisor_ = 0;
    interruptMask_ = 0;
    writeControl(0);
    rate_.set(1, 1);
}

void Component__KX203_KMI::setClockData(int state)
{
    if (ps2device_.setClockData.isBound())
        ps2device_.setClockData(static_cast<ps2clockdata_state>(state));
}

uint8_t Component__KX203_KMI::readStatus()
{
    status_ =
        static_cast<uint8_t>((status_ & 0xF8) | (evenOnes(rxData_) ? kRxParity : 0) |
                             ((control_ & 0x02) == 0 ? kDataLine : 0) | ((control_ & 0x01) == 0 ? kClockLine : 0));
    return status_;
}

uint8_t Component__KX203_KMI::readData()
{
    if ((status_ & kRxFull) != 0) {
        interruptStatus_ &= static_cast<uint8_t>(~kRxInterrupt);
        status_ &= static_cast<uint8_t>(~kRxFull);
        updateInterrupt();
        setClockData(kIdle);
    }
    return rxData_;
}

void Component__KX203_KMI::writeData(uint8_t byte)
{
    interruptStatus_ &= static_cast<uint8_t>(~kTxInterrupt);
    txData_ = byte;
    status_ = static_cast<uint8_t>((status_ & ~kTxEmpty) | kTxBusy);
    updateInterrupt();
    setClockData(kRequestToSend);
}

uint8_t Component__KX203_KMI::readClockDivisor()
{
    rate_.set(1, static_cast<uint32_t>(clockDivisor_) + 1);
    return clockDivisor_;
}

} // namespace IoT_Halvane_48_NMS

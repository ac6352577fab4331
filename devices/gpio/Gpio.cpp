#include "devices/gpio/Gpio.h"

#include "devices/kit/ComponentWiring.h"
#include "devices/kit/IdBlock.h"
#include "runtime/core/TypedConnector.h"

#include <cstdio>

namespace IoT_Halvane_48_NMS {

namespace {

using dev::Access;
using Gpio = Component__KX204_GPIO;

constexpr const char* kSlaveChild = "busslave";
constexpr uint32_t kLines = 0xFF;
constexpr uint32_t kDataWindowEnd = 0x400;
constexpr uint32_t kPeripheralId0 = 0xFE0;
constexpr uint32_t kCellId3 = 0xFFC;

// The peripheral identification word, one byte per register from 0xFE0; the cell word from 0xFF0.
constexpr dev::IdBlock kId{0x204, 0x3B, 1, 0, false};

constexpr dev::RegisterRow kRegisters[] = {
    {Gpio::GPIODATA, "GPIODATA", 32, 0, Access::ReadWrite, "Data (all bits)"},
    {Gpio::GPIODIR, "GPIODIR", 32, 0, Access::ReadWrite, "Direction"},
    {Gpio::GPIOIS, "GPIOIS", 32, 0, Access::ReadWrite, "Interrupt Sense"},
    {Gpio::GPIOIBE, "GPIOIBE", 32, 0, Access::ReadWrite, "Interrupt Both Edges"},
    {Gpio::GPIOIEV, "GPIOIEV", 32, 0, Access::ReadWrite, "Interrupt Event"},
    {Gpio::GPIOIE, "GPIOIE", 32, 0, Access::ReadWrite, "Interrupt Mask"},
    {Gpio::GPIORIS, "GPIORIS", 32, 0, Access::ReadOnly, "Raw Interrupt Status"},
    {Gpio::GPIOMIS, "GPIOMIS", 32, 0, Access::ReadOnly, "Masked Interrupt Status"},
    // Reads 0 on the bus; the debugger lists it as read/write.
    {Gpio::GPIOIC, "GPIOIC", 32, 0, Access::ReadWrite, "Interrupt Clear"},
    {Gpio::GPIOAFSEL, "GPIOAFSEL", 32, 0, Access::ReadWrite, "Mode Control Select"},
    {0xFE0, "GPIOPeriphID0", 8, kId.peripheralByte(0), Access::ReadOnly, "Peripheral ID bits 7:0"},
    {0xFE4, "GPIOPeriphID1", 8, kId.peripheralByte(1), Access::ReadOnly, "Peripheral ID bits 8:15"},
    {0xFE8, "GPIOPeriphID2", 8, kId.peripheralByte(2), Access::ReadOnly, "Peripheral ID bits 23:16"},
    {0xFEC, "GPIOPeriphID3", 8, kId.peripheralByte(3), Access::ReadOnly, "Peripheral ID bits 31:24"},
    {0xFF0, "GPIOTeslID0", 8, dev::IdBlock::componentByte(0), Access::ReadOnly, "Tessel ID bits 7:0"},
    {0xFF4, "GPIOTeslID1", 8, dev::IdBlock::componentByte(1), Access::ReadOnly, "Tessel ID bits 8:15"},
    {0xFF8, "GPIOTeslID2", 8, dev::IdBlock::componentByte(2), Access::ReadOnly, "Tessel ID bits 23:16"},
    {0xFFC, "GPIOTeslID3", 8, dev::IdBlock::componentByte(3), Access::ReadOnly, "Tessel ID bits 31:24"},
};

// Printed on standard output, unconditionally, after the instance name.
constexpr dev::MessageText kReadOnlyWrite{dev::Warning, 0, "%s Write to read only register 0x%x.\n"};
constexpr dev::MessageText kInvalidWrite{dev::Warning, 0, "%s Write register: Invalid address 0x%x\n"};

void toStandardOutput(const std::string& text, int)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

Component__KX204_GPIO::Component__KX204_GPIO(const char* instanceName, kl::SimulationContext* context,
                                             const kl::Params& params)
    : GeneratedRegisterDevice(instanceName, context, params, kRegisters, dev::WriteRule::UpToWordOnWordBoundary,
                              kSlaveChild),
      initInputs_(static_cast<uint32_t>(dev::ownInteger(params, gen::types::kKX204_GPIO_Parameters[0]))),
      console_(toStandardOutput, getName())
{
    kl::bindMemberBehaviour<&Component__KX204_GPIO::setInputs>(GPIO_In_.setValue, this);
    publishPeerPort("GPIO_In", &GPIO_In_);
    publishPeerPort("pvbus", &pvbus_);
    publishPeerPort("GPIO_Out", &GPIO_Out_);
    publishPeerPort("GPIO_Intr", &GPIO_Intr_);
    publishPeerPort("GPIO_MIS", &GPIO_MIS_);
    dev::joinChild(pvbus_, busSlave(kSlaveChild), "pvbus_s");
}

uint32_t Component__KX204_GPIO::readRegister(uint32_t offset, const dev::RegisterRow* row)
{
    if (offset < kDataWindowEnd) {
        // Address bits 9:2 select the lines: outputs read back the data register, inputs their level.
        const uint32_t mask = (offset >> 2) & kLines;
        const uint32_t direction = reg(GPIODIR);
        return mask & ((reg(GPIODATA) & direction) | (input_ & ~direction));
    }
    if (offset == GPIOIC)
        return 0;
    return RegisterDevice::readRegister(offset, row);
}

void Component__KX204_GPIO::writeRegister(uint32_t offset, const dev::RegisterRow*, uint32_t value)
{
    const uint32_t lines = value & kLines;
    if (offset < kDataWindowEnd) {
        const uint32_t mask = (offset >> 2) & kLines;
        setReg(GPIODATA, (lines & mask) | (reg(GPIODATA) & ~mask));
        // Sent after every data write, changed or not; the block's own outputs never reach its detector.
        if (!GPIO_Out_.setValue.isUnbound())
            GPIO_Out_.setValue(reg(GPIODIR) & reg(GPIODATA));
        return;
    }
    switch (offset) {
    case GPIODIR:
    case GPIOAFSEL: setReg(offset, lines); break;
    case GPIOIS:
    case GPIOIBE:
    case GPIOIEV:
    case GPIOIE:
    case GPIOIC:
        setReg(offset, lines);
        evaluateInterrupts();
        break;
    default:
        if (offset >= kPeripheralId0 && offset <= kCellId3)
            console_.say(kReadOnlyWrite, offset);
        else
            console_.say(kInvalidWrite, offset);
        break;
    }
}

void Component__KX204_GPIO::setInputs(uint32_t value)
{
    input_ = value & kLines;
    detection_ = value & kLines;
    evaluateInterrupts();
}

void Component__KX204_GPIO::evaluateInterrupts()
{
    const uint32_t now = detection_;
    const uint32_t before = previousDetection_;
    const uint32_t sense = reg(GPIOIS);
    const uint32_t bothEdges = reg(GPIOIBE);
    const uint32_t event = reg(GPIOIEV);
    // High-level lines whose input is 1, low-level lines whose input is 0.
    const uint32_t level = sense & ~(event ^ now);
    const uint32_t both = bothEdges & (before ^ now);
    // Rising edges where GPIOIEV is 1, falling where it is 0; GPIOIC keeps suppressing single edges.
    const uint32_t single = ~(reg(GPIOIC) | bothEdges) & ((event & now & ~before) | (~event & ~now & before));
    // Edges are not latched: they hold only until the next evaluation.
    const uint32_t raw = (level | (~sense & (both | single))) & kLines;
    setReg(GPIORIS, raw);
    setReg(GPIOMIS, reg(GPIOIE) & raw);
    updateInterruptOutputs();
    previousDetection_ = now;
}

void Component__KX204_GPIO::updateInterruptOutputs()
{
    const uint32_t masked = reg(GPIOMIS);
    if (!GPIO_MIS_.setValue.isUnbound()) {
        GPIO_MIS_.setValue(masked);
        misSent_ = masked;
    }
    if (!GPIO_Intr_.setValue.isUnbound()) {
        intrDriven_ = masked != 0 ? kl::Signal::Set : kl::Signal::Clear;
        GPIO_Intr_.setValue(static_cast<kl::Signal::State>(intrDriven_));
    }
}

void Component__KX204_GPIO::modelInit()
{
    GeneratedRegisterDevice::modelInit();
    // GPIOAFSEL keeps its value; the rest back to 0 and the identification words loaded.
    for (const dev::RegisterRow& row : registers().table())
        if (row.offset != GPIOAFSEL)
            setReg(row.offset, row.resetValue);
    detection_ = 0;
    previousDetection_ = 0;
    input_ = initInputs_ & kLines;
}

void Component__KX204_GPIO::resetBody(int32_t)
{
    // The input value and the detector's input keep their values; outputs are not driven, except that
    // a line left asserted or a status left non-zero is brought back to the reset state.
    previousDetection_ = 0;
    if (intrDriven_ == kl::Signal::Set && !GPIO_Intr_.setValue.isUnbound()) {
        intrDriven_ = kl::Signal::Clear;
        GPIO_Intr_.setValue(kl::Signal::Clear);
    }
    if (misSent_ != 0 && !GPIO_MIS_.setValue.isUnbound()) {
        misSent_ = 0;
        GPIO_MIS_.setValue(0);
    }
}

} // namespace IoT_Halvane_48_NMS

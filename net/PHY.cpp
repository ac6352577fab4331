/*
 * Decodes the serial management frames that the guest clocks in one bit at a time, and moves
 * 16-bit values to or from the register array. managementWrite advances a state machine by one
 * step per rising clock: it finds the preamble and start, then takes the operation, address,
 * register number, turnaround and data. endOfFrame stores a written value and rearms the machine
 * for the next preamble.
 */
#include "net/PHY.h"

#include "net/SMSCcore.h"

namespace {

struct ResetValue {
    uint32_t index;
    uint16_t value;
};

constexpr ResetValue kResetValues[] = {
    {0, 0x3000},  {1, 0x782D},  {2, 0x0016},  {3, 0xF840},  {4, 0x01E1},
    {16, 0x0022}, {17, 0xFF00}, {18, 0x0080}, {19, 0xFFC0}, {20, 0x00A0},
};

constexpr uint8_t kClock = 0x04;
constexpr uint8_t kDataIn = 0x01;
constexpr uint8_t kDataOut = 0x02;

} // namespace

PHY::PHY(SMSCcore& core) : core_(core)
{
    reset();
}

void PHY::reset()
{
    dataOut_ = 0;
    lastWrite_ = 0;
    for (uint16_t& value : registers_)
        value = 0;
    for (const ResetValue& entry : kResetValues)
        registers_[entry.index] = entry.value;
    state_ = 0;
    count_ = 32;
    reading_ = writing_ = false;
    registerNumber_ = 0;
    shiftIn_ = shiftOut_ = 0;
}

void PHY::managementWrite(uint8_t value)
{
    const bool rising = (lastWrite_ & kClock) == 0 && (value & kClock) != 0;
    lastWrite_ = value;
    if (!rising)
        return;
    const uint32_t bit = value & kDataIn;
    switch (state_) {
    case 0:
        // A zero restarts the count, so the 32 ones must come in a row.
        if (bit == 0) {
            count_ = 32;
        } else if (--count_ == 0) {
            state_ = 1;
        }
        break;
    case 1:
        if (bit == 0)
            state_ = 2;
        break;
    case 2:
        if (bit == 1)
            state_ = 3;
        break;
    case 3:
        // The operation is two bits, 10 for read and 01 for write, each kept in its own flag.
        reading_ = bit != 0;
        state_ = 4;
        break;
    case 4:
        writing_ = bit != 0;
        shiftIn_ = 0;
        state_ = 5;
        count_ = 5;
        break;
    case 5:
        shiftIn_ = static_cast<uint16_t>((shiftIn_ << 1) | bit);
        if (--count_ == 0) {
            // Address 0 alone is served; any other sends the machine back to hunt for a preamble.
            if ((shiftIn_ & 0x1F) != 0) {
                state_ = 0;
                count_ = 32;
            } else {
                state_ = 6;
                count_ = 5;
                registerNumber_ = 0;
            }
        }
        break;
    case 6:
        registerNumber_ = static_cast<uint8_t>(((registerNumber_ << 1) | bit) & 0x1F);
        if (--count_ == 0)
            state_ = 7;
        break;
    case 7:
        if (reading_)
            dataOut_ = 0;
        state_ = 8;
        break;
    case 8:
        state_ = 9;
        count_ = 16;
        if (reading_) {
            shiftOut_ = registers_[registerNumber_];
            // Bit 15 goes out here, one clock ahead of state 9, which puts out bit count_ - 1
            // after counting down: 14 on its first clock, 0 on its fifteenth.
            dataOut_ = (shiftOut_ & 0x8000) != 0 ? kDataOut : 0;
        }
        break;
    case 9:
        --count_;
        if (reading_)
            dataOut_ = count_ > 0 && ((shiftOut_ >> (count_ - 1)) & 1) != 0 ? kDataOut : 0;
        if (writing_)
            shiftIn_ = static_cast<uint16_t>((shiftIn_ << 1) | bit);
        if (count_ == 0)
            endOfFrame();
        break;
    default:
        state_ = 0;
        count_ = 32;
        break;
    }
}

void PHY::endOfFrame()
{
    if (writing_) {
        if (registerNumber_ == 0) {
            const bool loopbackBefore = loopback();
            // Bit 15 is not stored: a write of 0xC000 leaves 0x4000, which turns loopback on.
            registers_[0] = static_cast<uint16_t>(shiftIn_ & 0x7FFF);
            if (loopback() != loopbackBefore)
                core_.updateLoopback();
        } else {
            registers_[registerNumber_] = shiftIn_;
        }
    }
    state_ = 0;
    count_ = 32;
}

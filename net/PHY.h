#pragma once

#include <cstdint>

class SMSCcore;

// The internal PHY: 32 registers behind a bit-banged MII management interface.
class PHY {
public:
    explicit PHY(SMSCcore& core);

    // The byte written to MGMT low: bit 2 clock, bit 0 data from the guest. Acts on a rising clock.
    void managementWrite(uint8_t value);
    // The byte last written with bit 1 replaced by the PHY's data-out bit.
    uint8_t managementRead() const { return static_cast<uint8_t>((lastWrite_ & ~0x02u) | dataOut_); }
    void reset();
    bool loopback() const { return (registers_[0] & 0x4000) != 0; }
    uint16_t registerValue(uint32_t index) const { return registers_[index & 31]; }

private:
    void endOfFrame();

    SMSCcore& core_;
    uint32_t state_ = 0;
    uint32_t count_ = 32;
    bool reading_ = false;
    bool writing_ = false;
    uint8_t registerNumber_ = 0;
    uint16_t shiftOut_ = 0;
    uint16_t shiftIn_ = 0;
    uint8_t dataOut_ = 0;
    uint8_t lastWrite_ = 0;
    uint16_t registers_[32] = {};
};

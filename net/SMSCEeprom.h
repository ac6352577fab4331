#pragma once

#include <cstdint>

// The controller's serial-EEPROM image. Nothing marks it present, so reload and store find nothing.
class SMSCEeprom {
public:
    static constexpr uint32_t kWords = 64;

    uint16_t readWord(uint32_t index) const { return index < kWords ? words_[index] : 0x0BAD; }
    void writeWord(uint32_t index, uint16_t value)
    {
        if (index < kWords)
            words_[index] = value;
    }
    bool present() const { return present_; }

private:
    uint16_t words_[kWords] = {};
    bool present_ = false;
};

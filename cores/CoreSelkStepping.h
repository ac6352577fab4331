#pragma once

#include "cores/CoreSelkOwner.h"

#include <cstdint>
#include <string>

namespace tavcores {

// The core instance's steps and per-instance execution. Steps count instructions (remaining steps in
// cycles are not supported); the step counters are the instructions retired and mcycle. A disabled
// core executes nothing until it is enabled again.
class CoreSelkStepping : public CoreSelkAddOn {
public:
    explicit CoreSelkStepping(CoreSelkOwner& owner);

    int32_t setRemainingSteps(uint64_t steps, const std::string& unit);
    int32_t getRemainingSteps(uint64_t& steps, const std::string& unit);
    int32_t getStepCounter(uint64_t& count, const std::string& unit);
    int32_t setExecutionState(bool enable);
    int32_t getExecutionState(bool& enable);

private:
    CoreSelkOwner& owner_;
};

} // namespace tavcores

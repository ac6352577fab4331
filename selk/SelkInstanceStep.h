#pragma once

#include "selk/SelkDelegate.h"

#include <cstdint>
#include <string>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

// (steps, unit) -> error code.
typedef SelkDelegate<int32_t(uint64_t steps, const std::string& unit)> RemainingStepsSetDelegate;
// (steps or count out, unit) -> error code.
typedef SelkDelegate<int32_t(uint64_t& steps, const std::string& unit)> StepCountGetDelegate;

// The step add-on of an instance: step_setup, step_getRemainingSteps and step_getStepCounterValue, each
// served by an owner's delegate after the unit ("instruction" or "cycle") is checked.
class SelkInstanceStep {
public:
    explicit SelkInstanceStep(SelkInstance* instance);
    SelkInstanceStep(const SelkInstanceStep&) = delete;
    SelkInstanceStep& operator=(const SelkInstanceStep&) = delete;

    void attachTo(SelkInstance* instance);
    void setRemainingStepsSetDelegate(const RemainingStepsSetDelegate& delegate) { setRemaining_ = delegate; }
    void setRemainingStepsGetDelegate(const StepCountGetDelegate& delegate) { getRemaining_ = delegate; }
    void setStepCounterGetDelegate(const StepCountGetDelegate& delegate) { getCounter_ = delegate; }
    void dropDelegatesOf(const void* object);

private:
    void step_setup(SelkIncomingRequest& request);
    void step_getRemainingSteps(SelkIncomingRequest& request);
    void step_getStepCounterValue(SelkIncomingRequest& request);
    // The unit argument; false after answering E_unit_not_supported.
    bool readUnit(SelkIncomingRequest& request, std::string& unit);
    void answerCount(SelkIncomingRequest& request, const StepCountGetDelegate& delegate, const char* failure);

    SelkInstance* instance_ = nullptr;
    RemainingStepsSetDelegate setRemaining_;
    StepCountGetDelegate getRemaining_;
    StepCountGetDelegate getCounter_;
};

} // namespace selk::r0master

/*
 * Connects the step and per-instance execution add-ons of an instance to its core. The constructor
 * registers member functions as delegates, and each request that arrives through them is forwarded
 * to the core. Remaining steps are accepted in instructions only, while the step counter can also
 * answer from the mcycle CSR. A failure is returned as an error code and leaves the output
 * argument unwritten.
 */
#include "cores/CoreSelkStepping.h"

#include "cores/Core.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceComposer.h"

namespace tavcores {

namespace {

using namespace selk::r0master;

constexpr uint16_t kMcycle = 0xB00;
constexpr uint16_t kMcycleh = 0xB80;

} // namespace

CoreSelkStepping::CoreSelkStepping(CoreSelkOwner& owner) : owner_(owner)
{
    SelkInstanceComposer& composer = owner.composer();
    SelkInstanceStep& step = composer.getStepAddOn();
    // All delegates are bound to this object's address, so it must stay alive for as long as the
    // add-ons can call them.
    step.setRemainingStepsSetDelegate(
        RemainingStepsSetDelegate::fromMember<CoreSelkStepping, &CoreSelkStepping::setRemainingSteps>(this));
    step.setRemainingStepsGetDelegate(
        StepCountGetDelegate::fromMember<CoreSelkStepping, &CoreSelkStepping::getRemainingSteps>(this));
    step.setStepCounterGetDelegate(
        StepCountGetDelegate::fromMember<CoreSelkStepping, &CoreSelkStepping::getStepCounter>(this));
    SelkInstancePerInstanceExecution& execution = composer.getPerInstanceExecutionAddOn();
    execution.setStateSetDelegate(
        ExecutionStateSetDelegate::fromMember<CoreSelkStepping, &CoreSelkStepping::setExecutionState>(this));
    execution.setStateGetDelegate(
        ExecutionStateGetDelegate::fromMember<CoreSelkStepping, &CoreSelkStepping::getExecutionState>(this));
}

int32_t CoreSelkStepping::setRemainingSteps(uint64_t steps, const std::string& unit)
{
    if (unit != "instruction")
        return E_unit_not_supported;
    // Armed only: the debugger runs simulation time itself. 0 cancels.
    owner_.core().startStep(steps);
    return E_ok;
}

int32_t CoreSelkStepping::getRemainingSteps(uint64_t& steps, const std::string& unit)
{
    if (unit != "instruction")
        return E_unit_not_supported;
    steps = owner_.core().stepRemaining();
    return E_ok;
}

int32_t CoreSelkStepping::getStepCounter(uint64_t& count, const std::string& unit)
{
    Core& core = owner_.core();
    if (unit == "instruction") {
        count = core.instructionCount();
        return E_ok;
    }
    uint32_t low = 0;
    uint32_t high = 0;
    // The second CSR is not read once the first read failed.
    if (!core.hart().readCsr(kMcycle, low) || !core.hart().readCsr(kMcycleh, high))
        return E_error_reading_resource;
    // The high half is widened before the shift, or its bits would be lost: high 1 and low 2 give
    // 0x100000002.
    count = uint64_t(high) << 32 | low;
    return E_ok;
}

int32_t CoreSelkStepping::setExecutionState(bool enable)
{
    owner_.core().setExecutionEnabled(enable);
    return E_ok;
}

int32_t CoreSelkStepping::getExecutionState(bool& enable)
{
    enable = owner_.core().executionEnabled();
    return E_ok;
}

} // namespace tavcores

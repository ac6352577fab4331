#include "selk/SelkInstanceStep.h"

#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceStep";
constexpr SelkU64JsonEncodedName kSteps("steps");
constexpr SelkU64JsonEncodedName kUnit("unit");

constexpr const char* kSetupInfo =
    "{\"description\": \"Sets the remaining-steps counter of the instance to N steps of the given unit: the "
    "instance stops simulation time once it has performed them. Setting 0 cancels a stepping operation; setting "
    "does not run simulation time.\", \"args\": {\"instId\": {\"description\": \"Opaque number uniquely "
    "identifying the target instance.\", \"type\": \"NumberU64\"}, \"steps\": {\"description\": \"Steps to perform "
    "before simulation time stops (overwrites the counter; 0 cancels).\", \"type\": \"NumberU64\"}, \"unit\": "
    "{\"description\": \"instruction or cycle.\", \"type\": \"String\"}}, \"errors\": [\"E_unknown_instance_id\", "
    "\"E_unit_not_supported\"], \"retval\": {\"description\": \"Nothing.\", \"type\": \"Null\"}}";
constexpr const char* kRemainingInfo =
    "{\"description\": \"Queries the remaining-steps counter of the instance in the given unit.\", \"args\": "
    "{\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}, \"unit\": {\"description\": \"instruction or cycle.\", \"type\": \"String\"}}, \"errors\": "
    "[\"E_unknown_instance_id\", \"E_unit_not_supported\"], \"retval\": {\"description\": \"Remaining steps; 0 when "
    "the instance is not stepping in this unit.\", \"type\": \"NumberU64\"}}";
constexpr const char* kCounterInfo =
    "{\"description\": \"Queries the free-running step counter of the instance in the given unit.\", \"args\": "
    "{\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}, \"unit\": {\"description\": \"instruction or cycle.\", \"type\": \"String\"}}, \"errors\": "
    "[\"E_unknown_instance_id\", \"E_unit_not_supported\"], \"retval\": {\"description\": \"Total elapsed steps, "
    "wrapping, with an unknown offset.\", \"type\": \"NumberU64\"}}";

} // namespace

SelkInstanceStep::SelkInstanceStep(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

void SelkInstanceStep::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    instance_ = instance;
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "step_setup", &SelkInstanceStep::step_setup, kSetupInfo, kInstanceType);
    decoder.registerFunction(this, "step_getRemainingSteps", &SelkInstanceStep::step_getRemainingSteps, kRemainingInfo,
                             kInstanceType);
    decoder.registerFunction(this, "step_getStepCounterValue", &SelkInstanceStep::step_getStepCounterValue,
                             kCounterInfo, kInstanceType);
}

void SelkInstanceStep::dropDelegatesOf(const void* object)
{
    if (setRemaining_.getObject() == object)
        setRemaining_ = RemainingStepsSetDelegate();
    if (getRemaining_.getObject() == object)
        getRemaining_ = StepCountGetDelegate();
    if (getCounter_.getObject() == object)
        getCounter_ = StepCountGetDelegate();
}

bool SelkInstanceStep::readUnit(SelkIncomingRequest& request, std::string& unit)
{
    request.getArg(kUnit, unit);
    if (unit == "instruction" || unit == "cycle")
        return true;
    instance_->getDecoder().sendResponse(
        request, request.setError(E_unit_not_supported, "The unit must be one of instruction or cycle", std::string()));
    return false;
}

void SelkInstanceStep::step_setup(SelkIncomingRequest& request)
{
    const uint64_t steps = request.getArg<uint64_t>(kSteps);
    std::string unit;
    if (!readUnit(request, unit))
        return;
    const int32_t code = setRemaining_(steps, unit);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        decoder.sendResponse(request, request.setError(code, "Failed to set the remaining step count", std::string()));
    else
        decoder.sendResponse(request, request.finishResponse());
}

void SelkInstanceStep::answerCount(SelkIncomingRequest& request, const StepCountGetDelegate& delegate,
                                   const char* failure)
{
    std::string unit;
    if (!readUnit(request, unit))
        return;
    uint64_t value = 0;
    const int32_t code = delegate(value, unit);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        return decoder.sendResponse(request, request.setError(code, failure, std::string()));
    request.beginResult().writeU64(value);
    decoder.sendResponse(request, request.closeResponse());
}

void SelkInstanceStep::step_getRemainingSteps(SelkIncomingRequest& request)
{
    answerCount(request, getRemaining_, "Failed to get the remaining step count");
}

void SelkInstanceStep::step_getStepCounterValue(SelkIncomingRequest& request)
{
    answerCount(request, getCounter_, "Failed to get the step count");
}

} // namespace selk::r0master

#include "selk/SelkErrorCodes.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace selk::r0master;

constexpr SelkU64JsonEncodedName kSteps("steps");
constexpr SelkU64JsonEncodedName kUnit("unit");
constexpr SelkU64JsonEncodedName kEnable("enable");

// An owner whose counters are plain fields; every call is recorded.
struct Owner {
    int32_t setRemaining(uint64_t steps, const std::string& unit)
    {
        calls.push_back("set " + std::to_string(steps) + " " + unit);
        remaining = steps;
        return code;
    }
    int32_t getRemaining(uint64_t& steps, const std::string& unit)
    {
        calls.push_back("remaining " + unit);
        steps = remaining;
        return code;
    }
    int32_t getCounter(uint64_t& count, const std::string& unit)
    {
        calls.push_back("counter " + unit);
        count = counter;
        return code;
    }
    int32_t setState(bool enable)
    {
        calls.push_back(enable ? "enable" : "disable");
        enabled = enable;
        return code;
    }
    int32_t getState(bool& enable)
    {
        enable = enabled;
        return code;
    }
    std::vector<std::string> calls;
    uint64_t remaining = 0;
    uint64_t counter = 0;
    bool enabled = true;
    int32_t code = E_ok;
};

class Stepping : public ::testing::Test {
protected:
    void attach()
    {
        SelkInstanceStep& step = instance.getComposer().getStepAddOn();
        step.setRemainingStepsSetDelegate(RemainingStepsSetDelegate::fromMember<Owner, &Owner::setRemaining>(&owner));
        step.setRemainingStepsGetDelegate(StepCountGetDelegate::fromMember<Owner, &Owner::getRemaining>(&owner));
        step.setStepCounterGetDelegate(StepCountGetDelegate::fromMember<Owner, &Owner::getCounter>(&owner));
        SelkInstancePerInstanceExecution& execution = instance.getComposer().getPerInstanceExecutionAddOn();
        execution.setStateSetDelegate(ExecutionStateSetDelegate::fromMember<Owner, &Owner::setState>(&owner));
        execution.setStateGetDelegate(ExecutionStateGetDelegate::fromMember<Owner, &Owner::getState>(&owner));
    }
    template <typename Result>
    int32_t call(const char* method, const std::string* unit, const uint64_t* steps, Result& result)
    {
        SelkRequest request;
        request.setMethod(method, instance.getInstanceId());
        if (steps != nullptr)
            request.addParam(kSteps, *steps);
        if (unit != nullptr)
            request.addParam(kUnit, *unit);
        return caller().call(request, result);
    }
    SelkFunctionCaller& caller() { return client.getReturningCaller(); }

    SelkGlobalInstance global;
    SelkInstance instance{&global, "component.board.core", SelkInstance::THROW_ON_ERROR};
    SelkInstance client{&global, "client.test", SelkInstance::THROW_ON_ERROR};
    Owner owner;
};

TEST_F(Stepping, AnyOtherUnitIsRefusedBeforeTheOwnerIsAsked)
{
    attach();
    const uint64_t one = 1;
    for (const char* method : {"step_setup", "step_getRemainingSteps", "step_getStepCounterValue"}) {
        for (const std::string unit : {"Cycle", "instructions", ""}) {
            SelkValue result;
            EXPECT_EQ(call(method, &unit, std::string(method) == "step_setup" ? &one : nullptr, result),
                      E_unit_not_supported)
                << method << " " << unit;
            EXPECT_EQ(caller().getLastError(), "The unit must be one of instruction or cycle");
        }
    }
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(Stepping, CountersAndZeroStepsReachTheOwnerUnchanged)
{
    attach();
    owner.counter = 0xFFFFFFFFFFFFFFF0ull;
    const std::string cycle = "cycle";
    const std::string instruction = "instruction";
    const uint64_t zero = 0;
    const uint64_t many = 1u << 20;
    SelkValue result;
    EXPECT_EQ(call("step_setup", &instruction, &many, result), E_ok);
    EXPECT_EQ(result.getType(), SelkValue::Null);
    uint64_t value = 0;
    EXPECT_EQ(call("step_getRemainingSteps", &instruction, nullptr, value), E_ok);
    EXPECT_EQ(value, many);
    EXPECT_EQ(call("step_setup", &instruction, &zero, result), E_ok);
    EXPECT_EQ(call("step_getStepCounterValue", &cycle, nullptr, value), E_ok);
    EXPECT_EQ(value, 0xFFFFFFFFFFFFFFF0ull);
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"set 1048576 instruction", "remaining instruction",
                                                     "set 0 instruction", "counter cycle"}));
    SelkRequest missing;
    missing.setMethod("step_setup", instance.getInstanceId());
    missing.addParam(kUnit, instruction);
    EXPECT_EQ(caller().call(missing), E_missing_mandatory_argument);
}

TEST_F(Stepping, WithoutOwnerEachFunctionAnswersNotImplementedWithItsMessage)
{
    instance.getComposer().getStepAddOn();
    instance.getComposer().getPerInstanceExecutionAddOn();
    const std::string unit = "instruction";
    const uint64_t one = 1;
    struct Row {
        const char* method;
        const uint64_t* steps;
        const char* message;
    } rows[] = {{"step_setup", &one, "Failed to set the remaining step count"},
                {"step_getRemainingSteps", nullptr, "Failed to get the remaining step count"},
                {"step_getStepCounterValue", nullptr, "Failed to get the step count"}};
    for (const Row& row : rows) {
        SelkValue result;
        EXPECT_EQ(call(row.method, &unit, row.steps, result), E_not_implemented) << row.method;
        EXPECT_EQ(caller().getLastError(), row.message);
    }
    bool enabled = true;
    EXPECT_EQ(caller().perInstanceExecution_getState(instance.getInstanceId(), enabled), E_not_implemented);
    EXPECT_EQ(caller().getLastError(), "Failed to get execution state");
    EXPECT_EQ(caller().perInstanceExecution_setState(instance.getInstanceId(), false), E_not_implemented);
    EXPECT_EQ(caller().getLastError(), "Failed to set execution state");
}

TEST_F(Stepping, ExecutionStateIsAnObjectWithOneMemberAndReachesTheGlobalLists)
{
    attach();
    EXPECT_EQ(caller().perInstanceExecution_setState(instance.getInstanceId(), false), E_ok);
    SelkRequest get;
    get.setMethod("perInstanceExecution_getState", instance.getInstanceId());
    std::map<std::string, SelkValue> state;
    ASSERT_EQ(caller().call(get, state), E_ok);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_FALSE(state.at("enable").getBool());
    SelkRequest all;
    all.setMethod("perInstanceExecution_getStateAll", 0);
    std::map<std::string, SelkValue> lists;
    ASSERT_EQ(caller().call(all, lists), E_ok);
    std::vector<uint64_t> disabled;
    readU64Array(lists.at("disabledSet"), disabled);
    EXPECT_EQ(disabled, std::vector<uint64_t>{instance.getInstanceId()});
    // A failing getter is an error, never a partial object.
    owner.code = E_error_reading_resource;
    EXPECT_EQ(caller().call(get, state), E_error_reading_resource);
    SelkRequest missing;
    missing.setMethod("perInstanceExecution_setState", instance.getInstanceId());
    owner.calls.clear();
    EXPECT_EQ(caller().call(missing), E_missing_mandatory_argument);
    EXPECT_TRUE(owner.calls.empty());
}

} // namespace

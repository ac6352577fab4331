/*
 * Checks how a VEXI base object answers a debugger's requests for execution, counts, loaded
 * applications, features, errors and parameters. The Execution fixture attaches a recording engine
 * to a base whose register 0 is the PC; a test sets the engine's answers, makes a request and
 * compares the status, the engine's call log and the base's breakpoint lists. Component stands on
 * the other side of the base's two ports, and its methods are reached once they are bound and the
 * port is connected. The Parameters fixture needs no engine: it builds a parameter store from five
 * descriptions and a set of instance values. Google Test creates a new fixture object per test, so
 * recorded calls and breakpoints do not carry over.
 */
#include "tests/debug/VEXIBaseExecFixtures.h"

#include "debug/UserVEXIImplementationProtocol.h"
#include "debug/VEXIParameterStore.h"
#include "debug/VEXIProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/services/TypedParameterValue.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vexectest::Engine;
using vexectest::TestBase;

// Joins one engine and one base. The test bodies steer the engine through its result and mode
// fields, and the base through its register list and feature record.
class Execution : public ::testing::Test {
protected:
    Execution()
    {
        base.spaces = {{8, {{0, 0xFFFF}}}};
        base.registers = {{32, 0x1234}};
        // Makes register 0 the PC, so registers[0].value decides both what VEXIGetPC returns and
        // where a step places its breakpoint.
        base.features().nPCRegNum = 0;
        engine.attach(base);
    }

    // Members are destroyed in reverse order, so base, which is attached to the engine, goes first
    // while the engine still exists.
    Engine engine;
    TestBase base;
};

// One request with its label for the failure trace. The base is passed as an argument rather than
// captured, so the loop can give each request a fresh object.
struct Unserved {
    const char* what;
    std::function<eslapi::VEXIReturn_t(TestBase&)> call;
};

// The base has a register, a space and a PC number but no engine, so the refusal comes from the
// missing engine and not from an incomplete target.
TEST(ExecutionWithoutEngine, EveryEngineRequestAnswersNotSupportedWithoutCallingAnything)
{
    const Unserved cases[] = {
        {"continue", [](TestBase& b) { return b.VEXIExecContinue(); }},
        {"stop", [](TestBase& b) { return b.VEXIExecStop(); }},
        {"mode stop", [](TestBase& b) { return b.VEXIExecSetMode(0); }},
        {"mode run", [](TestBase& b) { return b.VEXIExecSetMode(1); }},
        {"reset", [](TestBase& b) { return b.VEXIExecReset(0); }},
        {"get mode",
         [](TestBase& b) {
             uint32_t mode = 0;
             return b.VEXIExecGetMode(&mode);
         }},
        {"target info",
         [](TestBase& b) {
             eslapi::VEXITargetInfo_t info;
             return b.VEXIGetTargetInfo(&info);
         }},
        {"cycle step", [](TestBase& b) { return b.VEXIExecSingleStep(3, true, false); }},
        {"instruction step", [](TestBase& b) { return b.VEXIExecSingleStep(1, false, false); }},
        {"instruction count",
         [](TestBase& b) {
             uint64_t count = 0;
             return b.VEXIGetInstructionCount(count);
         }},
        {"cycle count",
         [](TestBase& b) {
             uint64_t count = 0;
             return b.VEXIGetCycleCount(count, true);
         }},
    };
    for (const Unserved& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each row; otherwise a step left pending by one request could change the
        // answer to the next.
        TestBase base;
        base.spaces = {{8, {{0, 0xFFFF}}}};
        base.registers = {{32, 0x40}};
        base.features().nPCRegNum = 0;
        // Descriptors 1 and 2 are standard output and standard error. Capturing both shows that
        // the refusal is reported by status alone, with no text printed.
        testsupport::OutputCapture out(1);
        testsupport::OutputCapture err(2);
        EXPECT_EQ(c.call(base), eslapi::VEXI_STATUS_CmdNotSupported);
        EXPECT_EQ(err.stop(), "");
        EXPECT_EQ(out.stop(), "");
        // A step that could not run leaves nothing behind.
        EXPECT_EQ(base.pendingStepBreakpoint(), -1);
        EXPECT_TRUE(base.breakpointList(0).empty());
        EXPECT_EQ(base.breakpointActivity(0), 0u);
    }
}

// Mode 0 becomes the engine's stop and mode 1 its run, and the engine's status is handed back as
// it is. Mode 2 is refused by the base before the engine hears of it.
TEST_F(Execution, ModesReachTheEngineAndARunningTargetIsBusy)
{
    EXPECT_EQ(base.VEXIExecSetMode(2), eslapi::VEXI_STATUS_ArgNotSupported);
    engine.stopResult = eslapi::VEXI_STATUS_TargetNotResponding;
    EXPECT_EQ(base.VEXIExecSetMode(0), eslapi::VEXI_STATUS_TargetNotResponding);
    EXPECT_EQ(base.VEXIExecSetMode(1), eslapi::VEXI_STATUS_OK);
    // Starts at a value different from the expected 0, so the check below proves that the call
    // wrote it.
    uint32_t mode = 9;
    EXPECT_EQ(base.VEXIExecGetMode(nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIExecGetMode(&mode), eslapi::VEXI_STATUS_OK);
    // The mode is asked of the engine rather than remembered: a run was just accepted, yet
    // engine.mode is still 0 because the fixture leaves that field to the test.
    EXPECT_EQ(mode, 0u);

    // From here the engine reports a running target, and the base turns down continue and both
    // kinds of step on its own.
    engine.mode = eslapi::VEXI_EXECMODE_Run;
    EXPECT_EQ(base.VEXIExecContinue(), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(base.VEXIExecSingleStep(1, true, false), eslapi::VEXI_STATUS_TargetBusy);
    // Two entries for all the requests above: the refused mode 2, the mode queries and the three
    // busy answers left none.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"stop", "run"}));
}

// A watched register keeps a stored value that goes stale when a reset changes the register. The
// base reads it again after a successful reset and leaves it alone after a failed one.
TEST_F(Execution, ResetChecksTheLevelAndRefreshesWatchedValuesOnlyAfterSuccess)
{
    base.AddRegister(vexectest::registerEntry(0, 1), kl::VEXIRegisterDelegates{});
    eslapi::VEXIBptRequest_t watch;
    watch.type = eslapi::VEXI_BPT_REGISTER;
    watch.triggerType = eslapi::VEXI_BPT_TRIGGER_ON_WRITE;
    watch.enabled = 1;
    base.features().handledBreakpoints = 0x04;
    uint32_t id = 0;
    ASSERT_EQ(base.VEXIBptSet(&watch, &id), eslapi::VEXI_STATUS_OK) << base.takeError();
    // Setting the watch samples the register at once, here the fixture's 0x1234. Register
    // breakpoints sit in list 1, while program and step breakpoints sit in list 0.
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x1234u);

    // Level 0 is the one level the base lists, so level 1 is refused before the engine is called.
    EXPECT_EQ(base.VEXIExecReset(1), eslapi::VEXI_STATUS_ArgNotSupported);
    EXPECT_TRUE(engine.calls.empty());

    // Changes the register behind the base's back. The stored value stays 0x1234 until something
    // reads the register again, which makes the refresh visible.
    base.registers[0].value = 0x77;
    engine.resetResult = eslapi::VEXI_STATUS_IllegalArgument;
    EXPECT_EQ(base.VEXIExecReset(0), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x1234u);
    engine.resetResult = eslapi::VEXI_STATUS_OK;
    EXPECT_EQ(base.VEXIExecReset(0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointList(1)[0].currentValue, 0x77u);
    // Both level 0 requests reached the engine, the failed one included; the difference lies in
    // what the base did afterwards.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"reset 0", "reset 0"}));
}

// An instruction step covers one instruction at most, and the last argument must be false for both
// kinds of step. Cycle steps carry their count to the engine instead.
TEST_F(Execution, StepArgumentsTheBaseCannotServeAreRefused)
{
    EXPECT_EQ(base.VEXIExecSingleStep(2, false, false), eslapi::VEXI_STATUS_ArgNotSupported);
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, true), eslapi::VEXI_STATUS_ArgNotSupported);
    EXPECT_EQ(base.VEXIExecSingleStep(1, true, true), eslapi::VEXI_STATUS_ArgNotSupported);
    // A count far above 1 is fine for cycles: 5000 goes to the engine in one call, and the status
    // comes back unchanged.
    EXPECT_EQ(base.VEXIExecSingleStep(5000, true, false), 6u);
    EXPECT_EQ(engine.calls, std::vector<std::string>{"stepCycle 5000"});
    // Neither the refused steps nor the cycle step placed a breakpoint; that belongs to
    // instruction steps.
    EXPECT_TRUE(base.breakpointList(0).empty());
}

// Without a component that counts instructions, the base steps by placing an enabled temporary
// breakpoint of the step type at the current PC and then letting the engine run.
TEST_F(Execution, AStepRunsToATemporaryBreakpointAtThePc)
{
    // A value unlike the fixture's, so the address found in the breakpoint must come from a fresh
    // PC read.
    base.registers[0].value = 0xCAFE;
    ASSERT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    const kl::VEXIBreakpoint& step = base.breakpointList(0)[0];
    EXPECT_EQ(step.id, 1u);
    EXPECT_EQ(step.request.type, eslapi::VEXI_BPT_INST_STEP);
    EXPECT_EQ(step.request.enabled, 1u);
    EXPECT_EQ(step.request.temporary, 1u);
    // The condition is given in its formal form and is unconditional, so hitting the breakpoint
    // does not depend on evaluating an expression.
    EXPECT_TRUE(step.request.useFormalCondition);
    EXPECT_EQ(step.request.formalCondition.conditionOperator, eslapi::VEXI_BPT_COND_UNCONDITIONAL);
    EXPECT_EQ(step.request.continueExecution, 0u);
    EXPECT_EQ(step.request.address.location.spaceId, 0u);
    EXPECT_EQ(step.request.address.location.addr, 0xCAFEu);
    // Three states share this number: -1 means no step is pending, 0 a step pending without a
    // breakpoint, and a positive number the id of the step's breakpoint, here 1.
    EXPECT_EQ(base.pendingStepBreakpoint(), 1);
    EXPECT_EQ(base.breakpointActivity(0), 1u);
    // Placing the step costs exactly one read of register 0, and that read does not ask for side
    // effects, so looking up the PC does not disturb the target.
    EXPECT_EQ(base.registerReads, std::vector<uint32_t>{0});
    EXPECT_FALSE(base.sideEffectsAsked);

    // One step at a time.
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_TargetBusy);
    // The second step was refused while the first was pending, so the engine saw a single run.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"run"});

    // Clearing the temporaries ends the step; the next one takes a new id.
    EXPECT_EQ(base.VEXIBptClear(0xFFFFFFFF), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.pendingStepBreakpoint(), -1);
    EXPECT_EQ(base.breakpointActivity(0), 0u);
    // A count of 0 is accepted and behaves like 1; the refusal starts at 2.
    ASSERT_EQ(base.VEXIExecSingleStep(0, false, false), eslapi::VEXI_STATUS_OK);
    // Ids are not reused: 1 is free again after the clear, yet the new breakpoint gets 2.
    EXPECT_EQ(base.pendingStepBreakpoint(), 2);
    // Drops the pending mark and the breakpoint together. Leaving either behind would block the
    // next step or stop a later run.
    base.clearPendingStep();
    EXPECT_EQ(base.pendingStepBreakpoint(), -1);
    EXPECT_TRUE(base.breakpointList(0).empty());
}

// The breakpoint goes in before the run is requested, so a failed run has to undo it. The undo
// must hit the step's own entry and spare others in the same list.
TEST_F(Execution, AStepThatCannotRunTakesItsBreakpointBack)
{
    // A disabled program breakpoint placed beforehand shares list 0 with the step, which shows
    // whether the undo removes too much.
    eslapi::VEXIBptRequest_t kept;
    kept.type = eslapi::VEXI_BPT_PROGRAM;
    kept.enabled = 0;
    kept.address.location.addr = 0x10;
    uint32_t id = 0;
    base.features().handledBreakpoints = 0x01;
    ASSERT_EQ(base.VEXIBptSet(&kept, &id), eslapi::VEXI_STATUS_OK);

    engine.runResult = eslapi::VEXI_STATUS_TargetNotResponding;
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_TargetNotResponding);
    EXPECT_EQ(base.pendingStepBreakpoint(), -1);
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    // The surviving entry is identified by its id, since a size of 1 would also fit if the wrong
    // one had been removed.
    EXPECT_EQ(base.breakpointList(0)[0].id, id);
    // One entry is left but the activity is 0, because a disabled breakpoint does not count as
    // active.
    EXPECT_EQ(base.breakpointActivity(0), 0u);
}

// A missing PC is no error for a step: the base goes on with the 0 that VEXIGetPC returns and
// places the breakpoint there.
TEST_F(Execution, AStepWithoutAReadablePcStillStepsFromAddressZero)
{
    // With this number there is no PC register to read, so VEXIGetPC returns 0 and clears the
    // flag.
    base.features().nPCRegNum = 0xFFFFFFFF;
    // Starts as true, so the false checked below must have been written by the call.
    bool valid = true;
    EXPECT_EQ(base.VEXIGetPC(&valid), 0u);
    EXPECT_FALSE(valid);
    ASSERT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.breakpointList(0)[0].request.address.location.addr, 0u);
}

// The component's side of its two ports, serving what a test binds.
struct Component {
    // Both ports start unbound. A test binds the methods it needs, before or after connecting the
    // port, because the base looks at the binding when a request arrives.
    kl::VEXIProtocol vexi;
    kl::UserVEXIImplementationProtocol user;
    std::vector<std::string> calls;
    eslapi::VEXIReturn_t countResult = eslapi::VEXI_STATUS_OK;
    std::map<std::string, std::string> applications;
    // A non-empty text makes modifyFeatures throw it as a std::runtime_error. throwUnknown is
    // tested first and throws an int, which a handler for std::exception does not catch.
    std::string thrown;
    bool throwUnknown = false;

    // The three count methods write 500, 600 and 700, so the number alone tells which one
    // answered. The count is written even when countResult is a failure.
    eslapi::VEXIReturn_t instructionCount(uint64_t& count)
    {
        calls.push_back("instructions");
        count = 500;
        return countResult;
    }
    eslapi::VEXIReturn_t cycleCount(uint64_t& count, bool system)
    {
        // The log entry carries the flag, so a test can see that it travelled through the base
        // unchanged.
        calls.push_back(system ? "cycles system" : "cycles");
        count = 600;
        return eslapi::VEXI_STATUS_OK;
    }
    // Answers with a status other than OK to show that the base passes it on. It adds no log
    // entry, so calls lists what reached the other port.
    eslapi::VEXIReturn_t userInstructionCount(uint64_t& count)
    {
        count = 700;
        return eslapi::VEXI_STATUS_BufferSize;
    }
    void listApplications(std::map<std::string, std::string>& out) { out = applications; }
    // Changes one field of the record it is handed and then returns a status that is not OK, so a
    // test can tell both effects apart. When it throws, the record is left as it was.
    eslapi::VEXIReturn_t modifyFeatures(eslapi::VEXITargetFeatures_t* features)
    {
        if (throwUnknown)
            throw 5;
        if (!thrown.empty())
            throw std::runtime_error(thrown);
        features->nrBreakpointsAvailable = 12;
        return eslapi::VEXI_STATUS_TargetBusy;
    }
    // Only the count is recorded; the values and the error record are ignored, so whatever ids are
    // passed are accepted.
    eslapi::VEXIReturn_t setParameters(uint32_t count, eslapi::VEXIParameterValue_t*,
                                       eslapi::VEXIFactoryErrorMessage_t*)
    {
        calls.push_back("set " + std::to_string(count));
        return eslapi::VEXI_STATUS_OK;
    }
    // Returns the component's own address as a recognisable token. It is not a real disassembler,
    // so tests may compare the pointer but must not use it.
    eslapi::VEXIDisassembler* disassembler() { return reinterpret_cast<eslapi::VEXIDisassembler*>(this); }
};

// When the component can count instructions, the base leaves the breakpoint out and marks the step
// as pending with 0.
TEST_F(Execution, AComponentCountingInstructionsEndsTheStepItself)
{
    Component component;
    // This binding alone switches the base from the breakpoint method to the counting method.
    kl::bindMemberBehaviour<&Component::instructionCount>(component.vexi.GetInstructionCount, &component);
    ASSERT_TRUE(base.vexiPort().connect(&component.vexi));

    ASSERT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.pendingStepBreakpoint(), 0);
    EXPECT_TRUE(base.breakpointList(0).empty());
    // A step without a breakpoint blocks a second one just as a step with a breakpoint does.
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_TargetBusy);
    // Needed before the next part, where a step still pending would be answered with TargetBusy
    // instead of the component's failure.
    base.clearPendingStep();

    // A failing count ends the step before anything runs.
    component.countResult = eslapi::VEXI_STATUS_TargetNotResponding;
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_TargetNotResponding);
    // This single run belongs to the first step. The count is asked for before the engine is
    // started, so the failing count added nothing.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"run"});

    // When the run fails the step falls back to a breakpoint, which a second failure takes back.
    component.countResult = eslapi::VEXI_STATUS_OK;
    engine.runResult = eslapi::VEXI_STATUS_GeneralError;
    EXPECT_EQ(base.VEXIExecSingleStep(1, false, false), eslapi::VEXI_STATUS_GeneralError);
    // The failed step adds two runs to the first one: one as a counting step and one more after
    // falling back to the breakpoint, 1 + 2 = 3.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"run", "run", "run"}));
    EXPECT_EQ(base.pendingStepBreakpoint(), -1);
    EXPECT_TRUE(base.breakpointList(0).empty());
}

// A count request goes to the user port first, then to the component's VEXI port, and ends as not
// supported when neither has a binding.
TEST_F(Execution, CountsAskTheOverridePortThenTheComponent)
{
    Component component;
    // Connected but still unbound: a connection alone does not make a request served, as the first
    // answer below shows.
    ASSERT_TRUE(base.vexiPort().connect(&component.vexi));
    ASSERT_TRUE(base.userPort().connect(&component.user));
    uint64_t count = 0;
    EXPECT_EQ(base.VEXIGetInstructionCount(count), eslapi::VEXI_STATUS_CmdNotSupported);

    kl::bindMemberBehaviour<&Component::instructionCount>(component.vexi.GetInstructionCount, &component);
    kl::bindMemberBehaviour<&Component::cycleCount>(component.vexi.GetCycleCount, &component);
    EXPECT_EQ(base.VEXIGetInstructionCount(count), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 500u);
    EXPECT_EQ(base.VEXIGetCycleCount(count, true), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 600u);

    // Once bound, the override hides the component's own count, and its status and number both
    // reach the caller.
    kl::bindMemberBehaviour<&Component::userInstructionCount>(component.user.VEXIGetInstructionCount, &component);
    EXPECT_EQ(base.VEXIGetInstructionCount(count), eslapi::VEXI_STATUS_BufferSize);
    EXPECT_EQ(count, 700u);
    // One "instructions" entry although the count was fetched twice after binding: the second
    // request ended at the override and did not go on to the component.
    EXPECT_EQ(component.calls, (std::vector<std::string>{"instructions", "cycles system"}));
}

TEST_F(Execution, TargetInfoComesFromTheEngineForThisInterface)
{
    eslapi::VEXITargetInfo_t info;
    EXPECT_EQ(base.VEXIGetTargetInfo(&info), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(info.id, 77u);
    // The engine is told which interface is asking. The cast names the VEXI part of base, so that
    // two pointers of the same type are compared.
    EXPECT_EQ(engine.targetInfoAskedBy, static_cast<eslapi::VEXI*>(&base));
}

TEST_F(Execution, ThePcIsValidOnlyAfterASuccessfulRead)
{
    base.registers[0].value = 0x8000;
    // Starts as false, so a successful read has to set it.
    bool valid = false;
    EXPECT_EQ(base.VEXIGetPC(&valid), 0x8000u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(base.VEXIGetPC(), 0x8000u);
    // The register still holds 0x8000, but a failed read returns 0 and not the last known PC.
    // Callers that pass no flag cannot tell this 0 from a real address 0.
    base.registers[0].readable = false;
    EXPECT_EQ(base.VEXIGetPC(&valid), 0u);
    EXPECT_FALSE(valid);
    EXPECT_EQ(base.VEXIGetPC(nullptr), 0u);
}

TEST_F(Execution, TheDisassemblerIsTheComponentsOrNone)
{
    // With no component connected the answer is null, which callers have to expect.
    EXPECT_EQ(base.VEXIGetDisassembler(), nullptr);
    Component component;
    kl::bindMemberBehaviour<&Component::disassembler>(component.user.VEXIGetDisassembler, &component);
    ASSERT_TRUE(base.userPort().connect(&component.user));
    EXPECT_EQ(base.VEXIGetDisassembler(), reinterpret_cast<eslapi::VEXIDisassembler*>(&component));
}

// One request and its expected outcome. The text "old" in file or parameters means that the buffer
// must come back untouched.
struct Listing {
    uint32_t start;
    uint32_t desired;
    uint32_t actual;
    const char* file;
    const char* parameters;
};

// The call has one pair of text buffers for however many entries it visits. Each visited entry
// overwrites the one before, so a debugger wanting all of them asks for one at a time.
TEST_F(Execution, LoadedApplicationsAreListedFromTheStartIndexLeavingTheLastOneVisited)
{
    Component component;
    // A std::map is ordered by key, so the indexes are a.axf = 0, b.axf = 1 and c.axf = 2.
    component.applications = {{"a.axf", "-x"}, {"b.axf", ""}, {"c.axf", "-v 2"}};
    kl::bindMemberBehaviour<&Component::listApplications>(component.vexi.GetApplicationsAndCommandLineParams,
                                                          &component);
    ASSERT_TRUE(base.vexiPort().connect(&component.vexi));

    // Start 1 with 2 wanted visits b and c, counts 2 and leaves c's texts. Start 2 with 5 wanted
    // stops at the end with 1. In the last row start plus count would wrap in 32 bits to
    // 0xFFFFFFFE, and the answer must still be 0 entries.
    const Listing cases[] = {
        {0, 1, 1, "a.axf", "-x"},   {1, 1, 1, "b.axf", ""},  {1, 2, 2, "c.axf", "-v 2"},
        {2, 5, 1, "c.axf", "-v 2"}, {3, 1, 0, "old", "old"}, {0xFFFFFFFF, 0xFFFFFFFF, 0, "old", "old"},
    };
    for (const Listing& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.desired));
        char file[16] = "old";
        char parameters[16] = "old";
        uint32_t actual = 99;
        EXPECT_EQ(base.VEXIExecGetLoadedApplications(c.start, c.desired, &actual, file, sizeof file, parameters,
                                                     sizeof parameters),
                  eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(actual, c.actual);
        EXPECT_STREQ(file, c.file);
        EXPECT_STREQ(parameters, c.parameters);
    }

    // Short buffers get what fits and a terminator.
    char file[3];
    char parameters[2];
    uint32_t actual = 0;
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(2, 1, &actual, file, sizeof file, parameters, sizeof parameters),
              eslapi::VEXI_STATUS_OK);
    // Three bytes hold two characters and the terminator, so "c.axf" becomes "c."; the two-byte
    // buffer keeps just "-".
    EXPECT_STREQ(file, "c.");
    EXPECT_STREQ(parameters, "-");
}

// Covers null pointers, a buffer without room, a target with no applications and a running target,
// in that order.
TEST_F(Execution, LoadedApplicationsCheckTheirArgumentsAndTheTarget)
{
    char file[8];
    char parameters[8];
    uint32_t actual = 5;
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 1, nullptr, file, 8, parameters, 8),
              eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 1, &actual, nullptr, 8, parameters, 8),
              eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 1, &actual, file, 8, nullptr, 8),
              eslapi::VEXI_STATUS_IllegalArgument);
    // A size of 0 leaves no room even for the terminator, so it is refused like a null buffer.
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 1, &actual, file, 0, parameters, 8),
              eslapi::VEXI_STATUS_IllegalArgument);
    // No component is connected, which counts as an empty list and not as an error; actual is
    // still written.
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 1, &actual, file, 8, parameters, 8), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    engine.mode = eslapi::VEXI_EXECMODE_Run;
    actual = 5;
    // Asking for 0 entries succeeds while the target runs, because there is nothing to fetch;
    // asking for 1 is answered with TargetBusy.
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 0, &actual, file, 8, parameters, 8), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(base.VEXIExecGetLoadedApplications(0, 1, &actual, file, 8, parameters, 8),
              eslapi::VEXI_STATUS_TargetBusy);
}

// Both lists come from the base itself, so no engine is attached.
TEST(ExecutionModes, ModesAndResetLevelsAreListedFromTheStartIndex)
{
    TestBase base;
    eslapi::VEXIExecMode_t modes[8];
    uint32_t actual = 9;
    EXPECT_EQ(base.VEXIExecGetModes(0, 8, nullptr, modes), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIExecGetModes(0, 8, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIExecGetModes(0, 8, &actual, modes), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 6u);
    // Results are packed from slot 0 whatever the start index: modes 4 and 5 land in modes[0] and
    // modes[1].
    EXPECT_EQ(base.VEXIExecGetModes(4, 8, &actual, modes), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 2u);
    EXPECT_EQ(modes[0].number, 4u);
    EXPECT_STREQ(modes[0].name, "HighLevelStep");
    EXPECT_EQ(modes[1].number, 5u);
    EXPECT_STREQ(modes[1].name, "ResetDone");
    EXPECT_EQ(base.VEXIExecGetModes(1, 1, &actual, modes), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_STREQ(modes[0].name, "Run");
    // A start index equal to the list's length is a normal end of listing, answered with OK and 0
    // entries.
    EXPECT_EQ(base.VEXIExecGetModes(6, 8, &actual, modes), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);

    eslapi::VEXIResetLevel_t levels[2];
    EXPECT_EQ(base.VEXIExecGetResetLevels(0, 2, &actual, levels), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 1u);
    EXPECT_EQ(levels[0].number, 0u);
    EXPECT_STREQ(levels[0].name, "Hard reset");
    // The largest start and count together must not wrap round into the list; the single level is
    // not returned.
    EXPECT_EQ(base.VEXIExecGetResetLevels(0xFFFFFFFF, 0xFFFFFFFF, &actual, levels), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
}

// The caller receives a copy of the base's record, and the component may then change that copy and
// decide the status.
TEST_F(Execution, FeaturesAreTheBasesRecordChangedByTheComponent)
{
    EXPECT_EQ(base.VEXIXfaceGetFeatures(nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    base.features().nrBreakpointsAvailable = 3;
    eslapi::VEXITargetFeatures_t features;
    EXPECT_EQ(base.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(features.nrBreakpointsAvailable, 3u);
    EXPECT_EQ(features.handledBreakpoints, 0x1F);

    Component component;
    kl::bindMemberBehaviour<&Component::modifyFeatures>(component.user.VEXIModifyTargetFeatures, &component);
    ASSERT_TRUE(base.userPort().connect(&component.user));
    EXPECT_EQ(base.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(features.nrBreakpointsAvailable, 12u);
    // The component's 12 went into the caller's copy; the base's own record keeps 3, so repeated
    // queries start from the same values.
    EXPECT_EQ(base.features().nrBreakpointsAvailable, 3u);

    component.throwUnknown = true;
    EXPECT_EQ(base.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_GeneralError);
    // An int carries no text, so the base stores a general message and turns the exception into a
    // status instead of letting it reach the debugger.
    EXPECT_EQ(base.takeError(), "Unknown exception occurred.");
}

// A stored error is handed out through buffers of limited size. It must survive until a read had
// room to spare, and be gone after that.
TEST(ExecutionErrors, ALongErrorFromTheComponentIsFetchedWholeInThreeAsks)
{
    const std::string text(600, 'e');
    {
        // The text must outlive a read that filled the buffer.
        kl::VEXIBase probe;
        Component component;
        component.thrown = text;
        kl::bindMemberBehaviour<&Component::modifyFeatures>(component.user.VEXIModifyTargetFeatures, &component);
        ASSERT_TRUE(probe.userPort().connect(&component.user));
        eslapi::VEXITargetFeatures_t features;
        ASSERT_EQ(probe.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_GeneralError);
        char buffer[1024];
        uint32_t length = 0;
        // Ten characters of room cannot hold 600, so this read fills its buffer and the caller
        // cannot know whether more text follows.
        probe.VEXIXfaceGetError(10, &length, buffer);
        probe.VEXIXfaceGetError(sizeof buffer, &length, buffer);
        ASSERT_NE(length, 0u) << "a text that filled the buffer stays for the next call";
    }

    // Counts the debugger's asks on a real base.
    struct Counting : kl::VEXIBase {
        // Counts and then leaves the work to the base, so the text fetched below went through the
        // real method.
        eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override
        {
            ++asks;
            return kl::VEXIBase::VEXIXfaceGetError(maxLength, actualLength, buffer);
        }
        int asks = 0;
    } base;
    Component component;
    component.thrown = text;
    kl::bindMemberBehaviour<&Component::modifyFeatures>(component.user.VEXIModifyTargetFeatures, &component);
    ASSERT_TRUE(base.userPort().connect(&component.user));
    eslapi::VEXITargetFeatures_t features;
    ASSERT_EQ(base.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_GeneralError);

    std::string fetched;
    EXPECT_EQ(kl::fetchStringGrowing(&base, fetched), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(fetched, text);
    // Checked before the next fetch, which adds asks of its own.
    EXPECT_EQ(base.asks, 3);
    // The complete read used the text up, so another fetch succeeds with an empty string.
    EXPECT_EQ(kl::fetchStringGrowing(&base, fetched), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(fetched, "");
}

// Sets up one store for both outcomes: three parameters have an instance value, while "missing"
// and "absent" fall back to the default in their description.
class Parameters : public ::testing::Test {
protected:
    Parameters()
    {
        infos = {
            eslapi::VEXIParameterInfo_t(1, "depth", eslapi::VEXI_PARAM_INT, "", 0, 0, 100, 4, ""),
            eslapi::VEXIParameterInfo_t(2, "label", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "dflt"),
            eslapi::VEXIParameterInfo_t(3, "enabled", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 0, ""),
            eslapi::VEXIParameterInfo_t(4, "missing", eslapi::VEXI_PARAM_INT, "", 0, 0, 100, 9, ""),
            eslapi::VEXIParameterInfo_t(5, "absent", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "fallback"),
        };
        // Instance values are texts and are converted by the described type: "0x20" becomes 32 and
        // "true" becomes 1. "unrelated" has no description and is not listed as a parameter.
        kl::Params params;
        params["depth"] = "0x20";
        // Longer than the value structure's text field, to show where a long text is cut.
        params["label"] = std::string(1100, 'L');
        params["enabled"] = "true";
        params["unrelated"] = "7";
        base.createParameterStore(infos, params);
    }

    // Builds a value entry. With the defaults it serves as a read request, where id and type say
    // what is wanted and the call fills in the rest.
    static eslapi::VEXIParameterValue_t value(uint32_t id, eslapi::VEXIParameterType_t type, int64_t number = 0,
                                              const char* text = "")
    {
        return eslapi::VEXIParameterValue_t(id, type, number, text);
    }

    std::vector<eslapi::VEXIParameterInfo_t> infos;
    TestBase base;
};

TEST_F(Parameters, TheStoreServesInstanceValuesOrDefaults)
{
    eslapi::VEXIParameterValue_t values[] = {
        value(1, eslapi::VEXI_PARAM_INT), value(2, eslapi::VEXI_PARAM_STRING), value(3, eslapi::VEXI_PARAM_BOOL),
        value(4, eslapi::VEXI_PARAM_INT), value(5, eslapi::VEXI_PARAM_STRING),
    };
    uint32_t actual = 0;
    ASSERT_EQ(base.VEXIGetParameterValues(5, &actual, values), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 5u);
    EXPECT_EQ(values[0].intValue, 32);
    // 1100 characters are cut to 1023, leaving one place for the terminator.
    EXPECT_EQ(std::string(values[1].stringValue), std::string(1023, 'L'));
    EXPECT_EQ(values[2].intValue, 1);
    // "missing" has no instance value, so the 9 from its description is used.
    EXPECT_EQ(values[3].intValue, 9);
    EXPECT_STREQ(values[4].stringValue, "fallback");
}

// Each row puts a faulty request between two good ones. The first is served and counted, the fault
// ends the call, and the third is not touched.
TEST_F(Parameters, ValueReadsStopAtTheFirstFault)
{
    struct Case {
        const char* what;
        eslapi::VEXIParameterValue_t second;
        eslapi::VEXIReturn_t status;
    };
    const Case cases[] = {
        {"unknown id", value(9, eslapi::VEXI_PARAM_INT), eslapi::VEXI_STATUS_GeneralError},
        {"invalid type", value(1, eslapi::VEXI_PARAM_INVALID), eslapi::VEXI_STATUS_GeneralError},
        {"text of a number", value(1, eslapi::VEXI_PARAM_STRING), eslapi::VEXI_STATUS_GeneralError},
        {"number of a text", value(2, eslapi::VEXI_PARAM_INT), eslapi::VEXI_STATUS_GeneralError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eslapi::VEXIParameterValue_t values[] = {value(1, eslapi::VEXI_PARAM_INT), c.second,
                                                 value(3, eslapi::VEXI_PARAM_BOOL)};
        // A marker: had the call gone on after the fault, the 55 would have been replaced by 1.
        values[2].intValue = 55;
        uint32_t actual = 0;
        EXPECT_EQ(base.VEXIGetParameterValues(3, &actual, values), c.status);
        EXPECT_EQ(actual, 1u);
        EXPECT_EQ(values[2].intValue, 55);
    }
    uint32_t actual = 0;
    EXPECT_EQ(base.VEXIGetParameterValues(1, nullptr, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIGetParameterValues(1, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

TEST_F(Parameters, InfosAreListedAndFoundByExactName)
{
    eslapi::VEXIParameterInfo_t listed[3];
    uint32_t actual = 9;
    EXPECT_EQ(base.VEXIGetParameters(1, 2, &actual, listed), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 2u);
    EXPECT_STREQ(listed[0].name, "label");
    EXPECT_STREQ(listed[1].name, "enabled");
    // Start 4 with this count would wrap in 32 bits to 3. The call must instead return the single
    // remaining entry, and it must not write beyond the three slots of listed.
    EXPECT_EQ(base.VEXIGetParameters(4, 0xFFFFFFFF, &actual, listed), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(base.VEXIGetParameters(5, 10, &actual, listed), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(base.VEXIGetParameters(0, 1, nullptr, listed), eslapi::VEXI_STATUS_IllegalArgument);

    eslapi::VEXIParameterInfo_t info;
    EXPECT_EQ(base.VEXIGetParameterInfo("enabled", &info), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(info.id, 3u);
    // The capital letter is enough to miss: names are compared with regard to case.
    EXPECT_EQ(base.VEXIGetParameterInfo("Enabled", &info), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(base.VEXIGetParameterInfo(nullptr, &info), eslapi::VEXI_STATUS_IllegalArgument);

    // A base without a store answers that parameters are not supported, which differs from the
    // empty listing past the end above.
    TestBase empty;
    EXPECT_EQ(empty.VEXIGetParameters(0, 1, &actual, listed), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(empty.VEXIGetParameterInfo("enabled", &info), eslapi::VEXI_STATUS_CmdNotSupported);
}

// One call with at most one value. When withValues is false a null pointer is passed in place of
// the value, while count stays as given.
struct SetCase {
    const char* what;
    uint32_t count;
    bool withValues;
    eslapi::VEXIParameterValue_t value;
    eslapi::VEXIReturn_t status;
    uint32_t errorCode;
    std::string message;
};

TEST_F(Parameters, SettingFillsTheErrorRecord)
{
    // Compared character by character, including both runs of 26 blanks and the final line break.
    const std::string invalid77 =
        "Invalid parameter ID 77 (note that the parameter IDs reported by VEXIFactory::GetParameters()" +
        std::string(26, ' ') +
        "can not be used for VEXI::VEXISetParameters(), instead the ones reported by VEXI::VEXIGetparameters()" +
        std::string(26, ' ') + "of the same VEXI interface must be used)\n";
    // Shows which faults fill the record: null values give code 11 and an unknown id gives code
    // 10, each with a text. When the store refuses a value or the type is invalid, the status
    // alone tells, and code and text stay empty.
    const SetCase cases[] = {
        {"nothing to set", 0, false, value(1, eslapi::VEXI_PARAM_INT), eslapi::VEXI_STATUS_OK, 0, ""},
        {"no values", 1, false, value(1, eslapi::VEXI_PARAM_INT), eslapi::VEXI_STATUS_IllegalArgument, 11,
         "Argument 'params' must not be NULL"},
        {"unknown id", 1, true, value(77, eslapi::VEXI_PARAM_INT, 5), eslapi::VEXI_STATUS_GeneralError, 10, invalid77},
        {"store refuses numbers", 1, true, value(1, eslapi::VEXI_PARAM_INT, 5), eslapi::VEXI_STATUS_IllegalArgument, 0,
         ""},
        {"store refuses texts", 1, true, value(2, eslapi::VEXI_PARAM_STRING, 0, "x"),
         eslapi::VEXI_STATUS_IllegalArgument, 0, ""},
        {"invalid type", 1, true, value(1, eslapi::VEXI_PARAM_INVALID), eslapi::VEXI_STATUS_GeneralError, 0, ""},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with leftovers on purpose. The call has to reset the record before it checks
        // anything, or an old error would show up beside a successful status.
        eslapi::VEXIFactoryErrorMessage_t error;
        error.errorCode = 99;
        error.erroneousParameterId = 3;
        std::strcpy(error.message, "stale");
        error.severity = 2;
        // A copy, because the table is const and the call takes a pointer to a value it may
        // change.
        eslapi::VEXIParameterValue_t value = c.value;
        EXPECT_EQ(base.VEXISetParameters(c.count, c.withValues ? &value : nullptr, &error), c.status);
        EXPECT_EQ(error.errorCode, c.errorCode);
        // Holds even for the unknown id 77, which is named in the message text only.
        EXPECT_EQ(error.erroneousParameterId, 0xFFFFFFFFu);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.severity, 0u);
    }
    eslapi::VEXIParameterValue_t one = value(1, eslapi::VEXI_PARAM_INT);
    EXPECT_EQ(base.VEXISetParameters(1, &one, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

// A bound SetParameters replaces the store completely, and the clients are told after it succeeds.
TEST_F(Parameters, AComponentServingSetParametersTakesOverAndClientsHearOfSuccess)
{
    Component component;
    kl::bindMemberBehaviour<&Component::setParameters>(component.vexi.SetParameters, &component);
    ASSERT_TRUE(base.vexiPort().connect(&component.vexi));
    vexectest::Client client;
    ASSERT_TRUE(vexectest::addClient(base, client));
    // Id 77 would be refused by the store; that it passes here shows that the store was not asked.
    eslapi::VEXIParameterValue_t values[2] = {value(77, eslapi::VEXI_PARAM_INT), value(1, eslapi::VEXI_PARAM_INT)};
    eslapi::VEXIFactoryErrorMessage_t error;
    EXPECT_EQ(base.VEXISetParameters(2, values, &error), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(error.errorCode, 0u);
    EXPECT_EQ(component.calls, std::vector<std::string>{"set 2"});
    // One notice for the whole call, although two values were set.
    EXPECT_EQ(client.events, std::vector<std::string>{"refresh 8"});
}

} // namespace

// The engine's own use of a target's debug interface: breakpoints, the program counter, error
// texts, string registers, memory writes, its callback object and the register comparisons.
#include "tests/Framework/Runtime/EngineFixtures.h"
#include "tests/Framework/Runtime/FakeTarget.h"

#include "Framework/Runtime/SCXVEXIUtils.h"
#include "tests/support/OutputCapture.h"

#include <cstring>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

FakeTarget breakpointTarget()
{
    FakeTarget target;
    target.features.handledBreakpoints = eslapi::VEXI_TARGET_FEATURE_BPT_PROGRAM;
    target.features.nrMemSpaces = 4;
    target.spaces = {memSpace("data", 3), memSpace("io", 9), memSpace("code", 7, true), memSpace("rom", 8, true)};
    return target;
}

TEST(VEXIBptRequest, TheConstructorFillsEveryFieldAndCutsTheConditionText)
{
    eslapi::VEXIAddrComplete_t address;
    address.overlay = 2;
    address.location.spaceId = 3;
    address.location.addr = 0x1122334455667788ull;
    const eslapi::VEXIBptCondition_t condition(eslapi::VEXI_BPT_COND_EQUALS, 0xABCDEF0123ull, 4, 5, 6);
    const std::string longText(2000, 'c');
    const eslapi::VEXIBptRequest_t request(address, 16, 1, longText.c_str(), true, condition, eslapi::VEXI_BPT_REGISTER,
                                           12, 1, eslapi::VEXI_BPT_TRIGGER_ON_WRITE, 1);
    EXPECT_EQ(request.address.overlay, 2u);
    EXPECT_EQ(request.address.location.spaceId, 3u);
    EXPECT_EQ(request.address.location.addr, 0x1122334455667788ull);
    EXPECT_EQ(request.sizeOfAddressRange, 16u);
    EXPECT_EQ(request.enabled, 1u);
    EXPECT_EQ(std::string(request.conditions), std::string(1023, 'c'));
    EXPECT_EQ(request.conditions[1023], '\0');
    EXPECT_TRUE(request.useFormalCondition);
    EXPECT_EQ(request.formalCondition.conditionOperator, eslapi::VEXI_BPT_COND_EQUALS);
    EXPECT_EQ(request.formalCondition.comparisonValue, 0xABCDEF0123ull);
    EXPECT_EQ(request.formalCondition.threadID, 4u);
    EXPECT_EQ(request.formalCondition.ignoreCount, 5u);
    EXPECT_EQ(request.formalCondition.bitwidth, 6u);
    EXPECT_EQ(request.type, eslapi::VEXI_BPT_REGISTER);
    EXPECT_EQ(request.regNumber, 12u);
    EXPECT_EQ(request.temporary, 1u);
    EXPECT_EQ(request.triggerType, eslapi::VEXI_BPT_TRIGGER_ON_WRITE);
    EXPECT_EQ(request.continueExecution, 1u);

    const eslapi::VEXIBptRequest_t empty(address, 0, 0, nullptr, false, {}, eslapi::VEXI_BPT_PROGRAM, 0, 0, 0, 0);
    const char zeros[eslapi::VEXI_TEXT_SIZE] = {};
    EXPECT_EQ(std::memcmp(empty.conditions, zeros, sizeof zeros), 0);
}

TEST(VEXIUtils, BreakpointGoesToTheFirstProgramSpaceWithTheFormalCondition)
{
    scx::setReportHandler(&reports());
    struct Case {
        bool threadCondition;
        uint32_t threadID;
        uint32_t expectedOperator;
        uint32_t expectedThread;
    };
    for (const Case& c : {Case{false, 9, 0, 0}, Case{true, 9, 0x80000000u, 9}}) {
        FakeTarget target = breakpointTarget();
        scx::VEXIUtils utils(&target);
        ASSERT_TRUE(utils.bptSet(0x8000, c.threadCondition, c.threadID));
        ASSERT_EQ(target.breakpoints.size(), 1u);
        const eslapi::VEXIBptRequest_t& request = target.breakpoints[0];
        EXPECT_EQ(request.address.overlay, 0u);
        EXPECT_EQ(request.address.location.spaceId, 7u);
        EXPECT_EQ(request.address.location.addr, 0x8000u);
        EXPECT_EQ(request.sizeOfAddressRange, 0u);
        EXPECT_EQ(request.enabled, 1u);
        EXPECT_EQ(request.conditions[0], '\0');
        EXPECT_TRUE(request.useFormalCondition);
        EXPECT_EQ(request.formalCondition.conditionOperator, c.expectedOperator);
        EXPECT_EQ(request.formalCondition.threadID, c.expectedThread);
        EXPECT_EQ(request.formalCondition.comparisonValue, 0u);
        EXPECT_EQ(request.type, eslapi::VEXI_BPT_PROGRAM);
        EXPECT_EQ(request.temporary, 0u);
        EXPECT_EQ(request.continueExecution, 0u);
    }
    EXPECT_NE(reports().traces("VEXIUtils").end(),
              std::find(reports().traces("VEXIUtils").begin(), reports().traces("VEXIUtils").end(),
                        "bptSet(addr_=0x8000, condThreadID_=true, threadID_=9)"));
}

TEST(VEXIUtils, BreakpointFailuresAreTracedAndExplained)
{
    scx::setReportHandler(&reports());
    scx::VEXIUtils none;
    EXPECT_FALSE(none.bptSet(1, false, 0));
    EXPECT_FALSE(none.setPC(1));
    EXPECT_FALSE(none.writeMemory(0, 0, 1, 1, nullptr));
    EXPECT_EQ(none.getError(), "target has no VEXI");

    FakeTarget cannot = breakpointTarget();
    cannot.features.handledBreakpoints = 0;
    scx::VEXIUtils noBpt(&cannot);
    EXPECT_FALSE(noBpt.bptSet(1, false, 0));
    EXPECT_EQ(cannot.spaceCalls, 0);
    EXPECT_EQ(noBpt.getError(), "unknown error");

    FakeTarget noProgram = breakpointTarget();
    noProgram.spaces = {memSpace("data", 3)};
    noProgram.features.nrMemSpaces = 1;
    scx::VEXIUtils noSpace(&noProgram);
    EXPECT_FALSE(noSpace.bptSet(1, false, 0));
    EXPECT_TRUE(noProgram.breakpoints.empty());

    FakeTarget absurd = breakpointTarget();
    absurd.features.nrMemSpaces = 0xFFFFFFFF;
    scx::VEXIUtils tooMany(&absurd);
    EXPECT_FALSE(tooMany.bptSet(1, false, 0));
    EXPECT_EQ(absurd.spaceCalls, 0);

    FakeTarget refusing = breakpointTarget();
    refusing.bptStatus = eslapi::VEXI_STATUS_IllegalArgument;
    scx::VEXIUtils refused(&refusing);
    EXPECT_FALSE(refused.bptSet(1, false, 0));
    EXPECT_EQ(refused.getError(), "target returned error 3");

    const Strings traces = reports().traces("VEXIUtils");
    for (const char* expected :
         {"bptSet(): target has no VEXI", "setPC(): target has no VEXI", "writeMemory(): target has no VEXI"})
        EXPECT_NE(std::find(traces.begin(), traces.end(), expected), traces.end()) << expected;
    auto containing = [&](const std::string& part) {
        return std::count_if(traces.begin(), traces.end(),
                             [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    EXPECT_EQ(containing("target cannot handle breakpoints"), 1);
    EXPECT_EQ(containing("error retrieving memory spaces"), 1);
    EXPECT_EQ(containing("program memory not found"), 1);
    EXPECT_EQ(containing("error setting breakpoint"), 1);
}

TEST(VEXIUtils, SetPCWritesTheAddressLittleEndianIntoThePCRegister)
{
    scx::setReportHandler(&reports());
    FakeTarget target;
    scx::VEXIUtils noPC(&target);
    EXPECT_FALSE(noPC.setPC(4097));
    EXPECT_TRUE(target.regWrites.empty());

    target.features.nPCRegNum = 15;
    scx::VEXIUtils utils(&target);
    ASSERT_TRUE(utils.setPC(4097));
    ASSERT_EQ(target.regWrites.size(), 1u);
    const eslapi::VEXIRegValue_t& value = target.regWrites[0];
    EXPECT_EQ(value.regNumber, 15u);
    const uint8_t expected[16] = {0x01, 0x10};
    EXPECT_EQ(std::memcmp(value.bytes, expected, 16), 0);
    EXPECT_EQ(value.offset128, 0u);
    EXPECT_FALSE(value.isUndefined);
    EXPECT_EQ(value.attribute, eslapi::VEXI_REG_READ_WRITE);
}

TEST(VEXIUtils, ErrorTextsOfAFailedCall)
{
    scx::setReportHandler(&reports());
    struct Case {
        std::string text;
        uint32_t length;
        std::string expected;
    };
    const std::string long1100(1100, 'e');
    const Case cases[] = {
        {"", 0, "target returned error 3"},       // no text
        {"bad address", 0, "bad address"},        // length counts the terminator
        {"abc", 3, "abc"},                        // length without it: the last character stays
        {"x", 1, "target returned error 3"},      // a length of 1 is no text
        {long1100, 5000, std::string(1023, 'e')}, // no terminator in the buffer
        {std::string("ab\0cd", 5), 5, "ab"},      // up to the first terminator
    };
    for (const Case& c : cases) {
        FakeTarget target = breakpointTarget();
        target.bptStatus = eslapi::VEXI_STATUS_IllegalArgument;
        target.errorText = c.text;
        target.errorLength = c.length;
        scx::VEXIUtils utils(&target);
        ASSERT_FALSE(utils.bptSet(0, false, 0));
        EXPECT_EQ(utils.getError(), c.expected) << c.text.substr(0, 20) << " " << c.length;
    }
}

TEST(VEXIUtils, StringRegistersAreReadInChunksUpToTheFirstZero)
{
    scx::setReportHandler(&reports());
    FakeTarget target;
    target.stringRegisters[4] = "0123456789abcdef";
    target.stringRegisters[5] = "short";
    scx::VEXIUtils utils(&target);
    std::string text = "old";
    ASSERT_TRUE(utils.regStringRead(4, text));
    EXPECT_EQ(text, "0123456789abcdef");
    ASSERT_EQ(target.regReads.size(), 2u);
    EXPECT_EQ(target.regReads[0].offset128, 0u);
    EXPECT_EQ(target.regReads[1].offset128, 1u);
    EXPECT_EQ(target.regReads[1].attribute, eslapi::VEXI_REG_READ_ONLY);

    ASSERT_TRUE(utils.regStringRead(5, text));
    EXPECT_EQ(text, "short");
    EXPECT_FALSE(utils.regStringRead(6, text));
    EXPECT_EQ(text, "");

    // A register that never ends stops after the last 16-bit chunk index.
    target.endlessStrings = true;
    target.regReads.clear();
    EXPECT_FALSE(utils.regStringRead(5, text));
    EXPECT_EQ(target.regReads.size(), 0x10000u);
    EXPECT_EQ(target.regReads.back().offset128, 0xFFFFu);
}

TEST(VEXIUtils, ThreadAwareBreakpointsNeedTheWholeToken)
{
    scx::setReportHandler(&reports());
    const std::pair<const char*, bool> cases[] = {
        {"threadID=CONTEXTIDR", true},
        {"threadID=CONTEXTIDR:more", true},
        {"a=b:threadID=CONTEXTIDR", true},
        {"a:threadID=CONTEXTIDR:b", true},
        {"threadID=CONTEXTIDRX", false},
        {"threadID=CONTEXTIDRX:threadID=CONTEXTIDR", false}, // only the first occurrence counts
        {"xthreadID=CONTEXTIDR", false},
        {"", false},
    };
    for (const auto& [text, expected] : cases) {
        FakeTarget target;
        target.features.nExtendedTargetFeaturesRegNumValid = true;
        target.features.nExtendedTargetFeaturesRegNum = 40;
        target.stringRegisters[40] = text;
        scx::VEXIUtils utils(&target);
        EXPECT_EQ(utils.hasThreadAwareBpt(), expected) << text;
    }
    FakeTarget without;
    without.stringRegisters[40] = "threadID=CONTEXTIDR";
    without.features.nExtendedTargetFeaturesRegNum = 40;
    EXPECT_FALSE(scx::VEXIUtils(&without).hasThreadAwareBpt());
    FakeTarget unreadable;
    unreadable.features.nExtendedTargetFeaturesRegNumValid = true;
    unreadable.features.nExtendedTargetFeaturesRegNum = 41;
    EXPECT_FALSE(scx::VEXIUtils(&unreadable).hasThreadAwareBpt());
    const Strings traces = reports().traces("VEXIUtils()");
    EXPECT_EQ(traces.size(), 2u);
}

TEST(VEXIUtils, MemoryWritesDoNotChangeTheLastResult)
{
    scx::setReportHandler(&reports());
    FakeTarget target = breakpointTarget();
    scx::VEXIUtils utils(&target);
    const uint8_t data[] = {1, 2, 3, 4};
    ASSERT_TRUE(utils.writeMemory(7, 0x40, 2, 2, data));
    ASSERT_EQ(target.memWrites.size(), 1u);
    EXPECT_EQ(target.memWrites[0].spaceId, 7u);
    EXPECT_EQ(target.memWrites[0].address, 0x40u);
    EXPECT_EQ(target.written, std::vector<uint8_t>(data, data + 4));

    target.writeStatus = eslapi::VEXI_STATUS_GeneralError;
    EXPECT_FALSE(utils.writeMemory(7, 0x40, 2, 2, data));
    EXPECT_EQ(utils.getError(), "unknown error");
}

TEST(VEXICallbackObj, ShowsTextTracesModesAndLeavesOnlyARegisteredTarget)
{
    scx::SimulationEngine* engine = makeEngine();
    static FakeTarget registered;
    static FakeTarget gone;
    engine->registerTarget(
        new eslapi::VEXITargetInfo_t(0, "T", "sys.cpu", "1", "", "Core", 0, true, 0, "", 0, "", false), &registered,
        false);
    {
        scx::VEXICallbackObj callback(engine, &registered, "sys.cpu");
        EXPECT_EQ(eslapi::obtainInterface<eslapi::VEXICallbackObj>(&callback), &callback);
        EXPECT_NE(callback.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), nullptr);
        testsupport::OutputCapture out;
        callback.doString("semihosted\n");
        callback.doString(nullptr);
        EXPECT_EQ(out.stop(), "semihosted\n");
        for (uint32_t mode : {0u, 1u, 2u, 3u, 4u})
            callback.modeChange(mode, 6);
        callback.reset(1);
        EXPECT_EQ(callback.bypass(0, "", 0, nullptr), 0u);
        scx::VEXICallbackObj other(engine, &gone, "sys.gone");
    }
    EXPECT_EQ(reports().traces("VEXICallbackObj"),
              (Strings{"modeChange('sys.cpu', newMode=VEXI_EXECMODE_Stop)",
                       "modeChange('sys.cpu', newMode=VEXI_EXECMODE_Run)",
                       "modeChange('sys.cpu', newMode=VEXI_EXECMODE_Bpt, bptNumber=6)",
                       "modeChange('sys.cpu', newMode=VEXI_EXECMODE_Error)", "modeChange('sys.cpu', newMode=(unknown))",
                       "modeChange('sys.cpu', newMode=VEXI_EXECMODE_ResetDone)"}));
    EXPECT_EQ(registered.removedCallbacks.size(), 1u);
    EXPECT_TRUE(gone.removedCallbacks.empty());
}

TEST(RegisterComparison, EveryComparedFieldCountsAndTheSymbolsDoNot)
{
    eslapi::VEXIRegisterInfo_t base;
    eslapi::copyTextField(base.name, "r0");
    eslapi::copyTextField(base.description, "first");
    using Change = void (*)(eslapi::VEXIRegisterInfo_t&);
    const Change changes[] = {
        [](eslapi::VEXIRegisterInfo_t& r) { r.regNumber = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.bitsWide = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.hasSideEffects = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.details.count = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.display = eslapi::VEXI_REGTYPE_UINT; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.numSymbols = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.lsbOffset = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.dwarfIndex = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.isProfiled = true; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.isPipeStageField = true; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.threadID = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.attribute = eslapi::VEXI_REG_READ_ONLY; },
        [](eslapi::VEXIRegisterInfo_t& r) { r.canonicalRegisterNumber = 1; },
        [](eslapi::VEXIRegisterInfo_t& r) { eslapi::copyTextField(r.description, "other"); },
        [](eslapi::VEXIRegisterInfo_t& r) { eslapi::copyTextField(r.name, "r1"); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        eslapi::VEXIRegisterInfo_t changed = base;
        changes[i](changed);
        EXPECT_NE(scx::compareRegisterDescriptions(base, changed), 0) << i;
        EXPECT_FALSE(base == changed) << i;
    }
    eslapi::VEXIRegisterInfo_t ignored = base;
    eslapi::copyTextField(ignored.fpFormat, "ieee");
    ignored.symbols = reinterpret_cast<const eslapi::VEXIRegisterSymbol_t*>(&ignored);
    EXPECT_EQ(scx::compareRegisterDescriptions(base, ignored), 0);
    EXPECT_TRUE(base == ignored);

    eslapi::VEXIRegGroup_t group;
    eslapi::copyTextField(group.name, "Core");
    for (auto change :
         {+[](eslapi::VEXIRegGroup_t& g) { g.groupID = 1; }, +[](eslapi::VEXIRegGroup_t& g) { g.numRegsInGroup = 1; },
          +[](eslapi::VEXIRegGroup_t& g) { g.isPseudoRegister = true; },
          +[](eslapi::VEXIRegGroup_t& g) { eslapi::copyTextField(g.description, "d"); },
          +[](eslapi::VEXIRegGroup_t& g) { eslapi::copyTextField(g.name, "Core2"); }}) {
        eslapi::VEXIRegGroup_t changed = group;
        change(changed);
        EXPECT_NE(scx::compareRegisterGroups(group, changed), 0);
        EXPECT_TRUE(group != changed);
    }
    EXPECT_TRUE(group == eslapi::VEXIRegGroup_t(group));
}

} // namespace

#include "debug/VEXILogger.h"

#include "CallLogFixtures.h"
#include "FakeLogTarget.h"
#include "debug/VEXIDisassemblerLogger.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace calllogtest;
using namespace eslapi;
using VEXI2Logger::VEXILogger;

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Call elements begun under that name (a reopened element is not counted again).
size_t begunCalls(const std::string& text, const std::string& name)
{
    const std::string start = "<" + name + " call_num=\"";
    size_t count = 0;
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        const size_t close = text.find('"', at + start.size());
        if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == '\n')
            ++count;
    }
    return count;
}

std::string logFile(const std::string& name = "VEXIlog-t")
{
    return name + "-" + std::to_string(getpid()) + ".xml";
}

// The python check that every call element is numbered 1..N without a gap (reopened elements repeat a number).
const char kNumbered[] = "root = ET.parse(path).getroot()\n"
                         "nums = [int(e.get('call_num')) for e in root]\n"
                         "first = sorted(set(nums))\n"
                         "sys.exit(0 if first == list(range(1, len(first) + 1)) else 1)";

class LoggerTest : public InTempDir {
protected:
    std::unique_ptr<VEXILogger> make(const std::string& selection = "")
    {
        return std::make_unique<VEXILogger>(&target, "VEXIlog-t", selection);
    }
    std::string log() { return readFile(logFile()); }

    FakeLogTarget target;
};

// Every debug operation, called with null pointers where it takes any.
const std::vector<std::function<void(VEXI&)>>& nullCalls()
{
    static const std::vector<std::function<void(VEXI&)>> calls = {
        [](VEXI& v) { v.ObtainInterface(nullptr, 0, nullptr); },
        [](VEXI& v) { v.VEXIXfaceGetFeatures(nullptr); },
        [](VEXI& v) { v.VEXIXfaceGetError(16, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIXfaceAddCallback(nullptr, nullptr); },
        [](VEXI& v) { v.VEXIXfaceRemoveCallback(nullptr); },
        [](VEXI& v) { v.VEXIXfaceBypass(4, nullptr, 8, nullptr); },
        [](VEXI& v) { v.VEXIGetTargetInfo(nullptr); },
        [](VEXI& v) { v.VEXIGetParameters(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIGetParameterInfo(nullptr, nullptr); },
        [](VEXI& v) { v.VEXIGetParameterValues(5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXISetParameters(5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIExecGetModes(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIExecGetResetLevels(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIExecSetMode(99); },
        [](VEXI& v) { v.VEXIExecGetMode(nullptr); },
        [](VEXI& v) { v.VEXIExecSingleStep(1, true, false); },
        [](VEXI& v) { v.VEXIExecReset(1); },
        [](VEXI& v) { v.VEXIExecStop(); },
        [](VEXI& v) { v.VEXIExecGetExceptions(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIExecAssertException(1, static_cast<VEXIExceptionAction_t>(9)); },
        [](VEXI& v) { v.VEXIExecGetPipeStages(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIExecGetPipeStageFields(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIExecLoadApplication(nullptr, true, false, nullptr); },
        [](VEXI& v) { v.VEXIExecUnloadApplication(nullptr); },
        [](VEXI& v) { v.VEXIExecGetLoadedApplications(0, 5, nullptr, nullptr, 64, nullptr, 64); },
        [](VEXI& v) {
            uint64_t n = 0;
            v.VEXIGetInstructionCount(n);
        },
        [](VEXI& v) {
            uint64_t n = 0;
            v.VEXIGetCycleCount(n, true);
        },
        [](VEXI& v) { v.VEXIRegGetGroups(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIRegGetMap(0, 0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIRegGetCompound(0, 0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIRegWrite(5, nullptr, nullptr, 1); },
        [](VEXI& v) { v.VEXIRegRead(5, nullptr, nullptr, 1); },
        [](VEXI& v) { v.VEXIGetPC(nullptr); },
        [](VEXI& v) { v.VEXIGetPC(); },
        [](VEXI& v) { v.VEXIGetCommitedPCs(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIMemGetSpaces(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIMemGetBlocks(0, 0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIMemWrite({}, 5, 4, nullptr, nullptr, 0); },
        [](VEXI& v) { v.VEXIMemRead({}, 5, 4, nullptr, nullptr, 0); },
        [](VEXI& v) { v.VEXIMemGetOverlays(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIBptGetList(0, 5, nullptr, nullptr); },
        [](VEXI& v) { v.VEXIBptRead(1, nullptr); },
        [](VEXI& v) { v.VEXIBptSet(nullptr, nullptr); },
        [](VEXI& v) { v.VEXIBptClear(1); },
        [](VEXI& v) { v.VEXIBptConfigure(1, static_cast<VEXIBptConfigure_t>(5)); },
        [](VEXI& v) { v.VEXIGetCacheInfo(3, nullptr); },
        [](VEXI& v) { v.VEXICacheRead({}, 5, nullptr, nullptr, nullptr, nullptr, nullptr, true); },
        [](VEXI& v) { v.VEXICacheWrite({}, 5, nullptr, nullptr, nullptr, nullptr, nullptr, true); },
        [](VEXI& v) { v.VEXIGetDisassembler(); },
        [](VEXI& v) { v.VEXIVirtualToPhysical({}); },
        [](VEXI& v) { v.VEXIPhysicalToVirtual({}); },
        [](VEXI& v) { v.VEXIExecContinue(); },
    };
    return calls;
}

TEST_F(LoggerTest, EverySlotWithNullPointersIsLoggedInTheNullForm)
{
    auto logger = make();
    logger->setInParamsLogging(true);
    for (const auto& call : nullCalls())
        call(*logger);
    const std::string text = log();
    EXPECT_EQ(countOf(text, " call_num=\""), nullCalls().size());
    EXPECT_GT(countOf(text, ">NULL<"), 40u);
    EXPECT_NE(text.find("<execMode_in_>Unknown execution mode: 99</execMode_in_>"), std::string::npos);
    EXPECT_NE(text.find("<configuration_in_>Invalid VEXIBptConfigure value: 0x5</configuration_in_>"),
              std::string::npos);
    EXPECT_EQ(target.continues, 1);
    logger.reset();
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(logFile()));
    }
    EXPECT_TRUE(pythonCheck(logFile(), kNumbered));
}

TEST_F(LoggerTest, EverySlotWithBuffersIsForwardedAndWellFormed)
{
    auto logger = make();
    logger->setInParamsLogging(true);
    VEXITargetFeatures_t features;
    VEXITargetInfo_t info;
    std::vector<VEXIParameterInfo_t> params(4);
    std::vector<VEXIParameterValue_t> values(4);
    VEXIFactoryErrorMessage_t error;
    std::vector<VEXIExecMode_t> modes(4);
    std::vector<VEXIResetLevel_t> levels(4);
    std::vector<VEXIExceptionInfo_t> exceptions(4);
    std::vector<VEXIPipeStageInfo_t> stages(4);
    std::vector<VEXIPipeStageField_t> fields(4);
    std::vector<VEXIRegGroup_t> groups(4);
    std::vector<VEXIRegInfo_t> regs(4);
    std::vector<VEXIRegValue_t> regValues(4);
    std::vector<VEXIMemSpaceInfo_t> spaces(4);
    std::vector<VEXIMemBlockInfo_t> blocks(4);
    std::vector<VEXIBptDescription_t> bpts(4);
    VEXIBptRequest_t request;
    uint32_t u[4] = {};
    uint64_t pcs[4] = {};
    uint8_t data[16] = {};
    uint64_t tags[4] = {};
    bool flags[4] = {};
    char text[32] = "hello";
    char enable[16] = {};
    VEXICacheInfo_t cache;
    uint32_t n = 0;
    uint32_t mode = 0;
    bool valid = false;
    uint64_t count = 0;
    VEXI& v = *logger;
    v.ObtainInterface("eslapi.VEXI2", 0, &n);
    v.VEXIXfaceGetFeatures(&features);
    v.VEXIXfaceGetError(sizeof text, &n, text);
    v.VEXIXfaceBypass(5, "hello", sizeof text, text);
    v.VEXIGetTargetInfo(&info);
    v.VEXIGetParameters(0, 4, &n, params.data());
    v.VEXIGetParameterInfo("p", params.data());
    v.VEXIGetParameterValues(4, &n, values.data());
    v.VEXISetParameters(4, values.data(), &error);
    v.VEXIExecGetModes(0, 4, &n, modes.data());
    v.VEXIExecGetResetLevels(0, 4, &n, levels.data());
    v.VEXIExecGetMode(&mode);
    v.VEXIExecGetExceptions(0, 4, &n, exceptions.data());
    v.VEXIExecGetPipeStages(0, 4, &n, stages.data());
    v.VEXIExecGetPipeStageFields(0, 4, &n, fields.data());
    v.VEXIExecLoadApplication("a.elf", true, true, "-x");
    v.VEXIExecUnloadApplication("a.elf");
    v.VEXIExecGetLoadedApplications(0, 1, &n, text, sizeof text, text, sizeof text);
    v.VEXIGetInstructionCount(count);
    v.VEXIGetCycleCount(count, false);
    v.VEXIRegGetGroups(0, 4, &n, groups.data());
    v.VEXIRegGetMap(0, 0, 4, &n, regs.data());
    v.VEXIRegGetCompound(0, 0, 4, &n, u);
    v.VEXIRegWrite(4, regValues.data(), &n, 0);
    v.VEXIRegRead(4, regValues.data(), &n, 0);
    v.VEXIGetPC(&valid);
    v.VEXIGetCommitedPCs(0, 4, &n, pcs);
    v.VEXIMemGetSpaces(0, 4, &n, spaces.data());
    v.VEXIMemGetBlocks(0, 0, 4, &n, blocks.data());
    v.VEXIMemWrite({}, 4, 4, data, &n, 1);
    v.VEXIMemRead({}, 4, 4, data, &n, 1);
    v.VEXIMemGetOverlays(0, 4, &n, u);
    v.VEXIBptGetList(0, 4, &n, bpts.data());
    v.VEXIBptRead(1, &request);
    v.VEXIBptSet(&request, &n);
    v.VEXIGetCacheInfo(0, &cache);
    v.VEXICacheRead({}, 4, data, tags, flags, flags, &n, false);
    v.VEXICacheWrite({}, 4, data, tags, flags, flags, &n, false);
    v.VEXIXfaceAddCallback(&target.marker, enable);
    v.VEXIXfaceRemoveCallback(&target.marker);
    VEXIAddrComplete_t inRam;
    inRam.location.spaceId = 1;
    v.VEXIVirtualToPhysical(inRam);
    const std::string textNow = log();
    EXPECT_NE(textNow.find("<spaceName>ram</spaceName>"), std::string::npos);
    EXPECT_NE(textNow.find("<pc>"), std::string::npos) << "register values are named after the learned register";
    logger.reset();
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(logFile()));
    }
    EXPECT_TRUE(pythonCheck(logFile(), kNumbered));
}

struct CountCase {
    uint32_t reported;
    bool withCount;
    const char* element;
    size_t items;
};

TEST_F(LoggerTest, CountRuleTable)
{
    const CountCase cases[] = {
        {3, true, "<breakpoints_out__actualNumber_>", 3},
        {12, true, "<breakpoints_out__desiredNumber_>", 10},
        {3, false, "<breakpoints_out_>", 0},
    };
    for (const auto& c : cases) {
        {
            auto logger = make();
            target.reportedBreakpoints = c.reported;
            std::vector<VEXIBptDescription_t> list(10);
            uint32_t actual = 0;
            logger->VEXIBptGetList(0, 10, c.withCount ? &actual : nullptr, list.data());
            const std::string text = log();
            const size_t at = text.find(c.element);
            ASSERT_NE(at, std::string::npos) << c.element;
            EXPECT_EQ(countOf(text.substr(at), "<bptNumber>"), c.items) << c.element;
        }
        unlink(logFile().c_str());
    }
}

TEST_F(LoggerTest, CacheRuleBeforeAndAfterTheCacheInformation)
{
    auto logger = make();
    uint8_t data[64];
    uint64_t tags[2];
    bool dirty[2] = {};
    bool valid[2] = {};
    uint32_t lines = 2;
    VEXILocation_t at{3, 0x100};
    logger->VEXICacheRead(at, 2, data, tags, dirty, valid, &lines, false);
    std::string text = log();
    EXPECT_NE(text.find("<data_out_>unknown ChacheInfo</data_out_>"), std::string::npos);
    EXPECT_NE(text.find("<tags_out_>unknown ChacheInfo</tags_out_>"), std::string::npos);
    EXPECT_EQ(countOf(text, "<bool_array>"), 4u);
    VEXICacheInfo_t info;
    logger->VEXIGetCacheInfo(3, &info);
    const size_t mark = log().size();
    logger->VEXICacheRead(at, 2, data, tags, dirty, valid, &lines, false);
    text = log().substr(mark - std::strlen("</VEXIlog-t-") - std::to_string(getpid()).size() - 2);
    EXPECT_EQ(text.find("ChacheInfo"), std::string::npos) << text;
    EXPECT_NE(text.find("<is_dirty_out_>"), std::string::npos);
}

TEST_F(LoggerTest, MemoryReadOfEightUnitsOfTwoBytesGivesEightByteValues)
{
    auto logger = make();
    uint8_t data[16];
    uint32_t actual = 0;
    VEXIAddrComplete_t address;
    address.location.spaceId = 1;
    address.location.addr = 0x80000000;
    EXPECT_EQ(logger->VEXIMemRead(address, 8, 2, data, &actual, 1), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 8u);
    EXPECT_EQ(data[15], 0xaf);
    const std::string text = log();
    const size_t at = text.find("<data_out__actualNumber_>");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string list = text.substr(at, text.find("</data_out__actualNumber_>") - at);
    EXPECT_EQ(countOf(list, "<value>"), 8u);
    EXPECT_NE(list.find("<value>0xa7</value>"), std::string::npos);
    EXPECT_EQ(list.find("<value>0xa8</value>"), std::string::npos);
    EXPECT_NE(text.find("<addr>0x0000000080000000</addr>"), std::string::npos);
}

TEST_F(LoggerTest, UnterminatedTextIsReadOnlyWithinItsField)
{
    auto logger = make();
    auto info = std::make_unique<VEXITargetInfo_t>();
    logger->VEXIGetTargetInfo(info.get());
    const std::string text = log();
    EXPECT_NE(text.find("<targetName>" + std::string(1024, 'x') + "</targetName>"), std::string::npos);
    char buffer[8];
    std::memset(buffer, 'z', sizeof buffer);
    logger->VEXIXfaceBypass(0, "", sizeof buffer, buffer);
    EXPECT_NE(log().find("<response_out_>zzzzzzzz</response_out_>"), std::string::npos);
}

struct ObtainCase {
    const char* name;
    uint32_t minRev;
    bool logger;
};

TEST_F(LoggerTest, ObtainInterfaceTable)
{
    auto logger = make();
    const ObtainCase cases[] = {
        {"eslapi.VEXI2", 0, true},
        {"eslapi.VEXI2", 1, false},
        {"eslapi.CAInterface", 0, false},
        {nullptr, 0, false},
    };
    for (const auto& c : cases) {
        uint32_t revision = 0;
        CAInterface* answer = logger->ObtainInterface(c.name, c.minRev, &revision);
        EXPECT_EQ(answer, c.logger ? static_cast<CAInterface*>(logger.get()) : &target.marker)
            << (c.name ? c.name : "null");
        EXPECT_EQ(revision, 7u);
    }
    EXPECT_EQ(target.obtained, 4);
    EXPECT_NE(log().find("<ifName_in_>NULL</ifName_in_>"), std::string::npos);
    EXPECT_EQ(countOf(log(), "<VEXI.CAInterface.ObtainInterface call_num="), 4u);
}

TEST_F(LoggerTest, CallbackWrappersOnePerObjectNullForUnknown)
{
    auto logger = make();
    RecordingCallback client;
    RecordingCallback stranger;
    char enable[16] = {};
    logger->VEXIXfaceAddCallback(&client, enable);
    logger->VEXIXfaceAddCallback(&client, enable);
    logger->VEXIXfaceAddCallback(nullptr, enable);
    ASSERT_EQ(target.added.size(), 3u);
    EXPECT_NE(target.added[0], &client);
    EXPECT_EQ(target.added[0], target.added[1]);
    EXPECT_EQ(target.added[2], nullptr);
    logger->VEXIXfaceRemoveCallback(&stranger);
    logger->VEXIXfaceRemoveCallback(&client);
    ASSERT_EQ(target.removed.size(), 2u);
    EXPECT_EQ(target.removed[0], nullptr);
    EXPECT_EQ(target.removed[1], target.added[0]);
    // A removed wrapper stays usable for a target that still holds it.
    target.added[0]->modeChange(1, 0);
    EXPECT_EQ(client.changes.size(), 1u);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&client)));
    EXPECT_NE(log().find(std::string("<callback_in_>") + hex + "</callback_in_>"), std::string::npos);
    // The callback's own ObtainInterface hands out the client's object.
    RecordingCallback again;
    logger->VEXIXfaceAddCallback(&again, enable);
    EXPECT_EQ(target.added.back()->ObtainInterface("eslapi.VEXICallbackObj2", 0, nullptr), &again);
}

TEST_F(LoggerTest, TextQueriesOfACallbackAreLoggedWithTheirNames)
{
    auto logger = make();
    RecordingCallback client;
    char enable[16] = {};
    logger->VEXIXfaceAddCallback(&client, enable);
    VEXICallbackObj* wrapper = target.added.at(0);
    char response[4] = {};
    EXPECT_EQ(wrapper->bypass(3, "cmd", sizeof response, response), 0u);
    EXPECT_EQ(std::string(response, 4), "rrrr");
    EXPECT_EQ(wrapper->lookupSymbol(4, "main", sizeof response, response), 0u);
    EXPECT_EQ(std::string(response, 4), "ssss");
    const std::string text = log();
    for (const char* part : {"<VEXICallbackObj.bypass call_num=", "<commandLength_in_>3</commandLength_in_>",
                             "<command_in_>cmd</command_in_>", "<VEXICallbackObj.lookupSymbol call_num=",
                             "<symbolLength_in_>4</symbolLength_in_>", "<symbol_in_>main</symbol_in_>",
                             "<maxResponseLength_in_>4</maxResponseLength_in_>"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(logFile())) << text;
    }
}

TEST_F(LoggerTest, CallbackDuringContinueIsNestedInsideIt)
{
    auto logger = make();
    RecordingCallback client;
    char enable[16] = {};
    logger->VEXIXfaceAddCallback(&client, enable);
    EXPECT_EQ(logger->VEXIExecContinue(), VEXI_STATUS_OK);
    ASSERT_EQ(client.changes.size(), 1u);
    EXPECT_EQ(client.changes[0], std::make_pair(uint32_t{2}, uint32_t{5}));
    const std::string text = log();
    const size_t start = text.find("<VEXIExecContinue call_num=\"2\"\n");
    const size_t callback = text.find("<VEXICallbackObj.modeChange call_num=\"3\"");
    const size_t resumed = text.find("<VEXIExecContinue call_num=\"2\">");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(callback, std::string::npos);
    ASSERT_NE(resumed, std::string::npos);
    EXPECT_LT(start, callback);
    EXPECT_LT(callback, resumed);
    EXPECT_NE(text.find("<newMode_in_>VEXI_EXECMODE_Bpt</newMode_in_>"), std::string::npos);
    EXPECT_NE(text.find("<bptNumber_in_>5</bptNumber_in_>"), std::string::npos);
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(logFile())) << text;
    }
}

TEST_F(LoggerTest, NullTargetThrowsAndCreatesNoFile)
{
    try {
        VEXILogger logger(nullptr, "VEXIlog-t", "");
        FAIL() << "no exception";
    } catch (const VEXI2Logger::VEXILoggerException& e) {
        EXPECT_STREQ(e.what(), "Uninitialised VEXI object");
    }
    EXPECT_NE(access(logFile().c_str(), F_OK), 0);
    EXPECT_EQ(VEXI2Logger::makeVEXILogger(nullptr, "VEXIlog-t", ""), nullptr);
}

TEST_F(LoggerTest, SecondRequestForTheSameTargetSharesOneLog)
{
    VEXI* first = VEXI2Logger::makeVEXILogger(&target, "VEXIlog-t", "");
    VEXI* second = VEXI2Logger::makeVEXILogger(&target, "VEXIlog-t", "");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    RecordingCallback client;
    char enable[16] = {};
    first->VEXIXfaceAddCallback(&client, enable);
    second->VEXIXfaceAddCallback(&client, enable);
    EXPECT_EQ(target.added[0], target.added[1]) << "one wrapper for both holders";
    EXPECT_EQ(first->ObtainInterface("eslapi.VEXI2", 0, nullptr), second->ObtainInterface("eslapi.VEXI2", 0, nullptr));
    delete first;
    VEXICacheInfo_t cache;
    second->VEXIGetCacheInfo(0, &cache);
    std::string text = log();
    EXPECT_NE(text.find("<VEXIGetCacheInfo call_num=\"5\""), std::string::npos) << text;
    delete second;
    text = log();
    EXPECT_EQ(countOf(text, "<?xml"), 1u);
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(logFile()));
    }
    // After the last holder a new request starts a new log.
    VEXI* third = VEXI2Logger::makeVEXILogger(&target, "VEXIlog-t", "");
    third->VEXIExecStop();
    EXPECT_NE(log().find("<VEXIExecStop call_num=\"1\""), std::string::npos);
    delete third;
}

TEST_F(LoggerTest, UncreatableLogStillForwardsEveryCall)
{
    testsupport::OutputCapture err(2);
    VEXILogger logger(&target, std::string(NAME_MAX, 'n'), "");
    EXPECT_EQ(logger.VEXIExecContinue(), VEXI_STATUS_OK);
    EXPECT_EQ(target.continues, 1);
    EXPECT_NE(err.stop().find("VEXILogger: Unable to open logfile"), std::string::npos);
}

TEST_F(LoggerTest, DisassemblerWrapperLogsRequestAndLines)
{
    auto logger = make();
    VEXIDisassembler* wrapped = logger->VEXIGetDisassembler();
    ASSERT_NE(wrapped, nullptr);
    EXPECT_NE(wrapped, &target.disassembler);
    EXPECT_EQ(logger->VEXIGetDisassembler(), wrapped);
    CountingDisassemblerCB client;
    VEXILocation_t at{1, 0x1000};
    VEXILocation_t next;
    EXPECT_EQ(wrapped->GetDisassembly(&client, at, next, 0, 10), VEXI_DISASSEMBLER_STATUS_OK);
    EXPECT_EQ(client.lines, 10);
    EXPECT_EQ(next.addr, 0x1028u);
    EXPECT_NE(target.disassembler.lastCallback, &client);
    target.disassembler.type = 5;
    wrapped->GetType();
    wrapped->GetAddressForSourceReference("a.c", 1, next);
    const std::string text = log();
    EXPECT_EQ(countOf(text, "<VEXIDisassemblerCB.ReceiveDisassembly call_num="), 10u);
    char attribute[64];
    std::snprintf(attribute, sizeof attribute, " disassembler_address=\"0x%016llx\"",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&target.disassembler)));
    EXPECT_EQ(countOf(text, attribute), 13u);
    EXPECT_NE(text.find("<return>Invalid disassembler type: 0x5\\x0a</return>"), std::string::npos);
    EXPECT_NE(text.find("<return>Invalid disassembler status value: 0xffffffff\\x0a</return>"), std::string::npos);
    uint32_t revision = 9;
    EXPECT_EQ(target.disassembler.ObtainInterface("eslapi.CAInterface", 0, &revision), &target.disassembler);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(target.disassembler.ObtainInterface("eslapi.VEXIDisassembler2", 1, &revision), nullptr);
    target.withDisassembler = false;
    EXPECT_EQ(logger->VEXIGetDisassembler(), nullptr);
}

struct SelectionCase {
    const char* file;     // null: no file at all
    const char* stderrText;
    const char* stdoutText;
    uint32_t from;
    uint32_t to;
};

TEST_F(LoggerTest, SelectionFileTable)
{
    const SelectionCase cases[] = {
        {nullptr, "Unable to open parameter file \"missing.sel\"\n", "", 0, 0},
        {"Foo\n", "", "Foo does not represent a valid method identifier, unable to process the line.\n", 0, 0},
        {" Foo\n", "", "", 0, 0},
        {"\tVEXIMemRead\n", "",
         "\tVEXIMemRead does not represent a valid method identifier, unable to process the line.\n", 0, 0},
        {"vexiMemRead\r\n", "",
         "vexiMemRead does not represent a valid method identifier, unable to process the line.\n", 0, 0},
        {"VEXIMemRead \n", "",
         "VEXIMemRead  does not represent a valid method identifier, unable to process the line.\n", 0, 0},
        {"# a comment\nfromCallNo=3\ntoCallNo=5\n", "", "", 3, 5},
        {"fromCallNo=7\n", "", "", 7, 0},
        {"fromCallNo=4 toCallNo=4\n", "", "", 4, 0},
        {"fromCallNo=-1\n", "", "", 4294967295u, 0},
        {"fromCallNo=12abc\n", "", "", 12, 0},
        {"fromCallNo=\n", "", "", 0, 0},
        {"fromCallNo=9\nfromCallNo=2\n", "", "", 2, 0},
    };
    for (const auto& c : cases) {
        const std::string path = c.file != nullptr ? "given.sel" : "missing.sel";
        if (c.file != nullptr)
            writeFile(path, c.file);
        testsupport::OutputCapture out(1);
        testsupport::OutputCapture err(2);
        {
            VEXILogger logger(&target, "VEXIlog-t", path);
            EXPECT_EQ(logger.fromCallNo(), c.from) << path << ": " << (c.file ? c.file : "");
            EXPECT_EQ(logger.toCallNo(), c.to) << (c.file ? c.file : "");
        }
        EXPECT_EQ(err.stop(), c.stderrText) << (c.file ? c.file : "");
        EXPECT_EQ(out.stop(), c.stdoutText) << (c.file ? c.file : "");
        unlink(path.c_str());
    }
}

struct WindowCase {
    const char* file;
    std::vector<int> detailed; // call numbers 1..8 that carry values
};

TEST_F(LoggerTest, CallWindowTable)
{
    const WindowCase cases[] = {
        {"fromCallNo=3\ntoCallNo=5\n", {3, 4, 5}},
        {"fromCallNo=7\n", {7, 8}},
        {"fromCallNo=4\ntoCallNo=4\n", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        writeFile("w.sel", c.file);
        {
            VEXILogger logger(&target, "VEXIlog-t", "w.sel");
            for (int i = 0; i < 8; ++i)
                logger.VEXIBptClear(static_cast<uint32_t>(i + 1));
        }
        const std::string text = log();
        for (int i = 1; i <= 8; ++i) {
            const bool expected = std::find(c.detailed.begin(), c.detailed.end(), i) != c.detailed.end();
            const std::string value = "<breakpointId_in_>" + std::to_string(i) + "</breakpointId_in_>";
            EXPECT_EQ(text.find(value) != std::string::npos, expected) << c.file << " call " << i;
        }
        EXPECT_EQ(countOf(text, "<VEXIBptClear call_num="), 8u);
        unlink(logFile().c_str());
    }
}

struct DeselectCase {
    const char* line;
    size_t disassemblyElements; // GetDisassembly plus ReceiveDisassembly elements
    size_t memReadValues;
    size_t getDisassemblerElements;
};

TEST_F(LoggerTest, DeselectedOperationsTable)
{
    const DeselectCase cases[] = {
        {"VEXIMemRead", 11, 0, 1},
        {"VEXIGetDisassembler", 11, 1, 0},
        {"GetDisassembly", 10, 1, 1},
        {"RecieveDisassembly", 1, 1, 1},
    };
    for (const auto& c : cases) {
        writeFile("d.sel", std::string(c.line) + "\n");
        CountingDisassemblerCB client;
        {
            VEXILogger logger(&target, "VEXIlog-t", "d.sel");
            uint8_t data[4];
            uint32_t actual = 0;
            logger.VEXIMemRead({}, 4, 1, data, &actual, 0);
            VEXIDisassembler* wrapped = logger.VEXIGetDisassembler();
            VEXILocation_t next;
            wrapped->GetDisassembly(&client, {1, 0}, next, 0, 10);
            logger.VEXIExecStop();
        }
        EXPECT_EQ(client.lines, 10) << c.line;
        const std::string text = log();
        EXPECT_EQ(begunCalls(text, "VEXIDisassembler.GetDisassembly") +
                      begunCalls(text, "VEXIDisassemblerCB.ReceiveDisassembly"),
                  c.disassemblyElements)
            << c.line;
        EXPECT_EQ(countOf(text, "<data_out__actualNumber_>"), c.memReadValues) << c.line;
        EXPECT_EQ(countOf(text, "<VEXIMemRead call_num="), 1u) << c.line;
        EXPECT_EQ(countOf(text, "<VEXIGetDisassembler call_num="), c.getDisassemblerElements) << c.line;
        EXPECT_TRUE(pythonCheck(logFile(), kNumbered)) << c.line;
        unlink(logFile().c_str());
    }
}

TEST_F(LoggerTest, ContinueAndStopCarryOnlyTheirStatusOrNothing)
{
    writeFile("s.sel", "VEXIExecStop\n");
    {
        VEXILogger logger(&target, "VEXIlog-t", "s.sel");
        logger.VEXIExecContinue();
        logger.VEXIExecStop();
    }
    const std::string text = log();
    const size_t stop = text.find("<VEXIExecStop call_num=\"2\"");
    ASSERT_NE(stop, std::string::npos);
    const std::string stopElement = text.substr(stop, text.find("</VEXIExecStop>") - stop);
    EXPECT_EQ(stopElement.find("<return>"), std::string::npos);
    EXPECT_NE(stopElement.find("<return_time>"), std::string::npos);
    EXPECT_NE(text.find("<return>VEXI_STATUS_OK</return>\n    </VEXIExecContinue>"), std::string::npos);
}

// Continue runs in the target while another thread stops it; calls of both threads interleave.
class SlowTarget : public FakeLogTarget {
public:
    VEXIReturn_t VEXIExecContinue() override
    {
        for (int i = 0; i < 20; ++i)
            std::this_thread::yield();
        return VEXI_STATUS_OK;
    }
};

TEST_F(LoggerTest, TwoThreadsThroughOneLoggerLeaveAWellFormedNumberedLog)
{
    SlowTarget slow;
    {
        VEXILogger logger(&slow, "VEXIlog-t", "");
        std::thread runner([&] {
            for (int i = 0; i < 300; ++i)
                logger.VEXIExecContinue();
        });
        std::thread stopper([&] {
            for (int i = 0; i < 300; ++i)
                logger.VEXIExecStop();
        });
        runner.join();
        stopper.join();
    }
    const std::string text = log();
    EXPECT_EQ(begunCalls(text, "VEXIExecContinue") + begunCalls(text, "VEXIExecStop"), 600u);
    if (haveXmllint()) {
        EXPECT_TRUE(xmllintAccepts(logFile()));
    }
    EXPECT_TRUE(pythonCheck(logFile(), kNumbered));
}

} // namespace

#include "debug/VEXI2Proxy.h"
#include "debug/VEXIAllUnsupported.h"
#include "debug/VEXIParameterProxy.h"
#include "runtime/core/ParameterFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace eslapi;

// Answers every slot with a mark of its own and records which slot was called.
class RecordingVEXI : public VEXI {
public:
    static constexpr VEXIReturn_t kAnswer = VEXI_STATUS_TargetNotResponding;

    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override
    {
        calls.push_back("ObtainInterface");
        return reinterpret_cast<CAInterface*>(0x1000);
    }
    VEXIReturn_t VEXIXfaceGetFeatures(VEXITargetFeatures_t*) override
    {
        calls.push_back("VEXIXfaceGetFeatures");
        return kAnswer;
    }
    VEXIReturn_t VEXIXfaceGetError(uint32_t, uint32_t*, char*) override
    {
        calls.push_back("VEXIXfaceGetError");
        return kAnswer;
    }
    VEXIReturn_t VEXIXfaceAddCallback(VEXICallbackObj*, const char*) override
    {
        calls.push_back("VEXIXfaceAddCallback");
        return kAnswer;
    }
    VEXIReturn_t VEXIXfaceRemoveCallback(VEXICallbackObj*) override
    {
        calls.push_back("VEXIXfaceRemoveCallback");
        return kAnswer;
    }
    VEXIReturn_t VEXIXfaceBypass(uint32_t, const char*, uint32_t, char*) override
    {
        calls.push_back("VEXIXfaceBypass");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetTargetInfo(VEXITargetInfo_t*) override
    {
        calls.push_back("VEXIGetTargetInfo");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetParameters(uint32_t, uint32_t, uint32_t*, VEXIParameterInfo_t*) override
    {
        calls.push_back("VEXIGetParameters");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetParameterInfo(const char*, VEXIParameterInfo_t*) override
    {
        calls.push_back("VEXIGetParameterInfo");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetParameterValues(uint32_t, uint32_t*, VEXIParameterValue_t*) override
    {
        calls.push_back("VEXIGetParameterValues");
        return kAnswer;
    }
    VEXIReturn_t VEXISetParameters(uint32_t, VEXIParameterValue_t*, VEXIFactoryErrorMessage_t*) override
    {
        calls.push_back("VEXISetParameters");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetModes(uint32_t, uint32_t, uint32_t*, VEXIExecMode_t*) override
    {
        calls.push_back("VEXIExecGetModes");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetResetLevels(uint32_t, uint32_t, uint32_t*, VEXIResetLevel_t*) override
    {
        calls.push_back("VEXIExecGetResetLevels");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecSetMode(uint32_t) override
    {
        calls.push_back("VEXIExecSetMode");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetMode(uint32_t*) override
    {
        calls.push_back("VEXIExecGetMode");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecSingleStep(uint32_t, bool, bool) override
    {
        calls.push_back("VEXIExecSingleStep");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecReset(uint32_t) override
    {
        calls.push_back("VEXIExecReset");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecContinue() override
    {
        calls.push_back("VEXIExecContinue");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecStop() override
    {
        calls.push_back("VEXIExecStop");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetExceptions(uint32_t, uint32_t, uint32_t*, VEXIExceptionInfo_t*) override
    {
        calls.push_back("VEXIExecGetExceptions");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecAssertException(uint32_t, VEXIExceptionAction_t) override
    {
        calls.push_back("VEXIExecAssertException");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetPipeStages(uint32_t, uint32_t, uint32_t*, VEXIPipeStageInfo_t*) override
    {
        calls.push_back("VEXIExecGetPipeStages");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetPipeStageFields(uint32_t, uint32_t, uint32_t*, VEXIPipeStageField_t*) override
    {
        calls.push_back("VEXIExecGetPipeStageFields");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecLoadApplication(const char*, bool, bool, const char*) override
    {
        calls.push_back("VEXIExecLoadApplication");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecUnloadApplication(const char*) override
    {
        calls.push_back("VEXIExecUnloadApplication");
        return kAnswer;
    }
    VEXIReturn_t VEXIExecGetLoadedApplications(uint32_t, uint32_t, uint32_t*, char*, uint32_t, char*, uint32_t) override
    {
        calls.push_back("VEXIExecGetLoadedApplications");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetInstructionCount(uint64_t&) override
    {
        calls.push_back("VEXIGetInstructionCount");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetCycleCount(uint64_t&, bool) override
    {
        calls.push_back("VEXIGetCycleCount");
        return kAnswer;
    }
    VEXIReturn_t VEXIRegGetGroups(uint32_t, uint32_t, uint32_t*, VEXIRegGroup_t*) override
    {
        calls.push_back("VEXIRegGetGroups");
        return kAnswer;
    }
    VEXIReturn_t VEXIRegGetMap(uint32_t, uint32_t, uint32_t, uint32_t*, VEXIRegInfo_t*) override
    {
        calls.push_back("VEXIRegGetMap");
        return kAnswer;
    }
    VEXIReturn_t VEXIRegGetCompound(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) override
    {
        calls.push_back("VEXIRegGetCompound");
        return kAnswer;
    }
    VEXIReturn_t VEXIRegWrite(uint32_t, VEXIRegValue_t*, uint32_t*, uint8_t) override
    {
        calls.push_back("VEXIRegWrite");
        return kAnswer;
    }
    VEXIReturn_t VEXIRegRead(uint32_t, VEXIRegValue_t*, uint32_t*, uint8_t) override
    {
        calls.push_back("VEXIRegRead");
        return kAnswer;
    }
    uint64_t VEXIGetPC(bool*) override
    {
        calls.push_back("VEXIGetPC(valid)");
        return 0x1234;
    }
    uint64_t VEXIGetPC() override
    {
        calls.push_back("VEXIGetPC()");
        return 0x1234;
    }
    VEXIReturn_t VEXIGetCommitedPCs(uint32_t, uint32_t, uint32_t*, uint64_t*) override
    {
        calls.push_back("VEXIGetCommitedPCs");
        return kAnswer;
    }
    VEXIReturn_t VEXIMemGetSpaces(uint32_t, uint32_t, uint32_t*, VEXIMemSpaceInfo_t*) override
    {
        calls.push_back("VEXIMemGetSpaces");
        return kAnswer;
    }
    VEXIReturn_t VEXIMemGetBlocks(uint32_t, uint32_t, uint32_t, uint32_t*, VEXIMemBlockInfo_t*) override
    {
        calls.push_back("VEXIMemGetBlocks");
        return kAnswer;
    }
    VEXIReturn_t VEXIMemWrite(VEXIAddrComplete_t, uint32_t, uint32_t, const uint8_t*, uint32_t*, uint8_t) override
    {
        calls.push_back("VEXIMemWrite");
        return kAnswer;
    }
    VEXIReturn_t VEXIMemRead(VEXIAddrComplete_t, uint32_t, uint32_t, uint8_t*, uint32_t*, uint8_t) override
    {
        calls.push_back("VEXIMemRead");
        return kAnswer;
    }
    VEXIReturn_t VEXIMemGetOverlays(uint32_t, uint32_t, uint32_t*, uint32_t*) override
    {
        calls.push_back("VEXIMemGetOverlays");
        return kAnswer;
    }
    VEXIReturn_t VEXIBptGetList(uint32_t, uint32_t, uint32_t*, VEXIBptDescription_t*) override
    {
        calls.push_back("VEXIBptGetList");
        return kAnswer;
    }
    VEXIReturn_t VEXIBptRead(uint32_t, VEXIBptRequest_t*) override
    {
        calls.push_back("VEXIBptRead");
        return kAnswer;
    }
    VEXIReturn_t VEXIBptSet(VEXIBptRequest_t*, uint32_t*) override
    {
        calls.push_back("VEXIBptSet");
        return kAnswer;
    }
    VEXIReturn_t VEXIBptClear(uint32_t) override
    {
        calls.push_back("VEXIBptClear");
        return kAnswer;
    }
    VEXIReturn_t VEXIBptConfigure(uint32_t, VEXIBptConfigure_t) override
    {
        calls.push_back("VEXIBptConfigure");
        return kAnswer;
    }
    VEXIReturn_t VEXIGetCacheInfo(uint32_t, VEXICacheInfo_t*) override
    {
        calls.push_back("VEXIGetCacheInfo");
        return kAnswer;
    }
    VEXIReturn_t VEXICacheRead(VEXILocation_t, uint32_t, uint8_t*, uint64_t*, bool*, bool*, uint32_t*, bool) override
    {
        calls.push_back("VEXICacheRead");
        return kAnswer;
    }
    VEXIReturn_t VEXICacheWrite(VEXILocation_t, uint32_t, const uint8_t*, const uint64_t*, const bool*, const bool*,
                                uint32_t*, bool) override
    {
        calls.push_back("VEXICacheWrite");
        return kAnswer;
    }
    VEXIDisassembler* VEXIGetDisassembler() override
    {
        calls.push_back("VEXIGetDisassembler");
        return reinterpret_cast<VEXIDisassembler*>(0x2000);
    }
    VEXIAddrComplete_t VEXIVirtualToPhysical(VEXIAddrComplete_t) override
    {
        calls.push_back("VEXIVirtualToPhysical");
        VEXIAddrComplete_t a;
        a.location.addr = 0x99;
        return a;
    }
    VEXIAddrComplete_t VEXIPhysicalToVirtual(VEXIAddrComplete_t) override
    {
        calls.push_back("VEXIPhysicalToVirtual");
        VEXIAddrComplete_t a;
        a.location.addr = 0x99;
        return a;
    }
    std::vector<std::string> calls;
};

struct Slot {
    const char* name;
    std::function<uint64_t(VEXI&)> call;
};

// Every slot but the destructor, called with harmless arguments; the answer is widened to compare.
std::vector<Slot> allSlots()
{
    static uint32_t n;
    static uint64_t u64;
    static char text[64];
    static uint8_t bytes[64];
    static bool flags[4];
    static VEXITargetFeatures_t features;
    static VEXITargetInfo_t targetInfo;
    static VEXIParameterInfo_t paramInfo;
    static VEXIParameterValue_t value;
    static VEXIFactoryErrorMessage_t error;
    static VEXIExecMode_t mode;
    static VEXIResetLevel_t level;
    static VEXIExceptionInfo_t exception;
    static VEXIPipeStageInfo_t stage;
    static VEXIPipeStageField_t field;
    static VEXIRegGroup_t group;
    static VEXIRegInfo_t reg;
    static VEXIRegValue_t regValue;
    static VEXIMemSpaceInfo_t space;
    static VEXIMemBlockInfo_t block;
    static VEXIBptDescription_t bpt;
    static VEXIBptRequest_t request;
    static VEXICacheInfo_t cache;
    auto status = [](VEXIReturn_t s) { return static_cast<uint64_t>(s); };
    auto pointer = [](const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); };
    return {
        {"ObtainInterface", [=](VEXI& v) { return pointer(v.ObtainInterface("x", 0, nullptr)); }},
        {"VEXIXfaceGetFeatures", [=](VEXI& v) { return status(v.VEXIXfaceGetFeatures(&features)); }},
        {"VEXIXfaceGetError", [=](VEXI& v) { return status(v.VEXIXfaceGetError(64, &n, text)); }},
        {"VEXIXfaceAddCallback", [=](VEXI& v) { return status(v.VEXIXfaceAddCallback(nullptr, text)); }},
        {"VEXIXfaceRemoveCallback", [=](VEXI& v) { return status(v.VEXIXfaceRemoveCallback(nullptr)); }},
        {"VEXIXfaceBypass", [=](VEXI& v) { return status(v.VEXIXfaceBypass(1, "x", 64, text)); }},
        {"VEXIGetTargetInfo", [=](VEXI& v) { return status(v.VEXIGetTargetInfo(&targetInfo)); }},
        {"VEXIGetParameters", [=](VEXI& v) { return status(v.VEXIGetParameters(0, 1, &n, &paramInfo)); }},
        {"VEXIGetParameterInfo", [=](VEXI& v) { return status(v.VEXIGetParameterInfo("x", &paramInfo)); }},
        {"VEXIGetParameterValues", [=](VEXI& v) { return status(v.VEXIGetParameterValues(1, &n, &value)); }},
        {"VEXISetParameters", [=](VEXI& v) { return status(v.VEXISetParameters(1, &value, &error)); }},
        {"VEXIExecGetModes", [=](VEXI& v) { return status(v.VEXIExecGetModes(0, 1, &n, &mode)); }},
        {"VEXIExecGetResetLevels", [=](VEXI& v) { return status(v.VEXIExecGetResetLevels(0, 1, &n, &level)); }},
        {"VEXIExecSetMode", [=](VEXI& v) { return status(v.VEXIExecSetMode(1)); }},
        {"VEXIExecGetMode", [=](VEXI& v) { return status(v.VEXIExecGetMode(&n)); }},
        {"VEXIExecSingleStep", [=](VEXI& v) { return status(v.VEXIExecSingleStep(1, false, false)); }},
        {"VEXIExecReset", [=](VEXI& v) { return status(v.VEXIExecReset(0)); }},
        {"VEXIExecContinue", [=](VEXI& v) { return status(v.VEXIExecContinue()); }},
        {"VEXIExecStop", [=](VEXI& v) { return status(v.VEXIExecStop()); }},
        {"VEXIExecGetExceptions", [=](VEXI& v) { return status(v.VEXIExecGetExceptions(0, 1, &n, &exception)); }},
        {"VEXIExecAssertException",
         [=](VEXI& v) { return status(v.VEXIExecAssertException(0, VEXIExceptionAction_t())); }},
        {"VEXIExecGetPipeStages", [=](VEXI& v) { return status(v.VEXIExecGetPipeStages(0, 1, &n, &stage)); }},
        {"VEXIExecGetPipeStageFields", [=](VEXI& v) { return status(v.VEXIExecGetPipeStageFields(0, 1, &n, &field)); }},
        {"VEXIExecLoadApplication", [=](VEXI& v) { return status(v.VEXIExecLoadApplication("a", true, false, "")); }},
        {"VEXIExecUnloadApplication", [=](VEXI& v) { return status(v.VEXIExecUnloadApplication("a")); }},
        {"VEXIExecGetLoadedApplications",
         [=](VEXI& v) { return status(v.VEXIExecGetLoadedApplications(0, 1, &n, text, 32, text + 32, 32)); }},
        {"VEXIGetInstructionCount", [=](VEXI& v) { return status(v.VEXIGetInstructionCount(u64)); }},
        {"VEXIGetCycleCount", [=](VEXI& v) { return status(v.VEXIGetCycleCount(u64, false)); }},
        {"VEXIRegGetGroups", [=](VEXI& v) { return status(v.VEXIRegGetGroups(0, 1, &n, &group)); }},
        {"VEXIRegGetMap", [=](VEXI& v) { return status(v.VEXIRegGetMap(0, 0, 1, &n, &reg)); }},
        {"VEXIRegGetCompound", [=](VEXI& v) { return status(v.VEXIRegGetCompound(0, 0, 1, &n, &n)); }},
        {"VEXIRegWrite", [=](VEXI& v) { return status(v.VEXIRegWrite(1, &regValue, &n, 0)); }},
        {"VEXIRegRead", [=](VEXI& v) { return status(v.VEXIRegRead(1, &regValue, &n, 0)); }},
        {"VEXIGetPC(valid)", [=](VEXI& v) { return v.VEXIGetPC(&flags[0]); }},
        {"VEXIGetPC()", [=](VEXI& v) { return v.VEXIGetPC(); }},
        {"VEXIGetCommitedPCs", [=](VEXI& v) { return status(v.VEXIGetCommitedPCs(0, 1, &n, &u64)); }},
        {"VEXIMemGetSpaces", [=](VEXI& v) { return status(v.VEXIMemGetSpaces(0, 1, &n, &space)); }},
        {"VEXIMemGetBlocks", [=](VEXI& v) { return status(v.VEXIMemGetBlocks(0, 0, 1, &n, &block)); }},
        {"VEXIMemWrite", [=](VEXI& v) { return status(v.VEXIMemWrite(VEXIAddrComplete_t(), 1, 1, bytes, &n, 0)); }},
        {"VEXIMemRead", [=](VEXI& v) { return status(v.VEXIMemRead(VEXIAddrComplete_t(), 1, 1, bytes, &n, 0)); }},
        {"VEXIMemGetOverlays", [=](VEXI& v) { return status(v.VEXIMemGetOverlays(0, 1, &n, &n)); }},
        {"VEXIBptGetList", [=](VEXI& v) { return status(v.VEXIBptGetList(0, 1, &n, &bpt)); }},
        {"VEXIBptRead", [=](VEXI& v) { return status(v.VEXIBptRead(1, &request)); }},
        {"VEXIBptSet", [=](VEXI& v) { return status(v.VEXIBptSet(&request, &n)); }},
        {"VEXIBptClear", [=](VEXI& v) { return status(v.VEXIBptClear(1)); }},
        {"VEXIBptConfigure", [=](VEXI& v) { return status(v.VEXIBptConfigure(1, VEXI_BPT_Enable)); }},
        {"VEXIGetCacheInfo", [=](VEXI& v) { return status(v.VEXIGetCacheInfo(0, &cache)); }},
        {"VEXICacheRead",
         [=](VEXI& v) {
             return status(v.VEXICacheRead(VEXILocation_t(), 1, bytes, &u64, flags, flags + 1, &n, false));
         }},
        {"VEXICacheWrite",
         [=](VEXI& v) {
             return status(v.VEXICacheWrite(VEXILocation_t(), 1, bytes, &u64, flags, flags + 1, &n, false));
         }},
        {"VEXIGetDisassembler", [=](VEXI& v) { return pointer(v.VEXIGetDisassembler()); }},
        {"VEXIVirtualToPhysical", [=](VEXI& v) { return v.VEXIVirtualToPhysical(VEXIAddrComplete_t()).location.addr; }},
        {"VEXIPhysicalToVirtual", [=](VEXI& v) { return v.VEXIPhysicalToVirtual(VEXIAddrComplete_t()).location.addr; }},
    };
}

uint64_t directAnswer(const Slot& slot)
{
    RecordingVEXI target;
    return slot.call(target);
}

TEST(VEXI2Proxy, ForwardsEverySlotButTheCacheGeometry)
{
    const std::vector<Slot> slots = allSlots();
    ASSERT_EQ(slots.size(), 52u);
    for (const Slot& slot : slots) {
        RecordingVEXI target;
        {
            VEXI2Proxy proxy(&target);
            EXPECT_EQ(proxy.getTarget(), &target);
            const uint64_t answer = slot.call(proxy);
            if (std::string(slot.name) == "VEXIGetCacheInfo") {
                EXPECT_EQ(answer, VEXI_STATUS_CmdNotSupported);
                EXPECT_TRUE(target.calls.empty());
            } else {
                EXPECT_EQ(answer, directAnswer(slot)) << slot.name;
                EXPECT_EQ(target.calls, std::vector<std::string>{slot.name});
            }
        }
        // Destroying the proxy leaves the target alone.
        EXPECT_LE(target.calls.size(), 1u);
    }
}

TEST(VEXIParameterProxy, WithoutAFilterItForwardsLikeThePlainProxy)
{
    ParameterFilter emptyFilter;
    for (ParameterFilter* filter : {static_cast<ParameterFilter*>(nullptr), &emptyFilter})
        for (const Slot& slot : allSlots()) {
            RecordingVEXI target;
            VEXIParameterProxy proxy(&target, filter);
            const uint64_t answer = slot.call(proxy);
            if (std::string(slot.name) == "VEXIGetCacheInfo")
                EXPECT_EQ(answer, VEXI_STATUS_CmdNotSupported);
            else
                EXPECT_EQ(answer, directAnswer(slot)) << slot.name;
        }
}

// A child with the parameters p0..p4 (ids 0x10000000 + i, values i * 100), which records what it is set to.
class Child : public VEXIAllUnsupported {
public:
    VEXIReturn_t VEXIGetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                   VEXIParameterInfo_t* params) override
    {
        if (status != VEXI_STATUS_OK)
            return status;
        uint32_t written = 0;
        for (uint32_t i = startIndex; i < 5 && written < desiredNum; ++i, ++written) {
            const std::string name = "p" + std::to_string(i);
            params[written] =
                VEXIParameterInfo_t(0x10000000 + i, name.c_str(), VEXI_PARAM_INT, "child's", 0, 0, 1000, 0, "");
        }
        *actualNum = written;
        return VEXI_STATUS_OK;
    }
    VEXIReturn_t VEXISetParameters(uint32_t count, VEXIParameterValue_t* values, VEXIFactoryErrorMessage_t*) override
    {
        for (uint32_t i = 0; i < count; ++i)
            received.push_back(std::to_string(values[i].parameterID) + "=" + std::to_string(values[i].intValue) + "/" +
                               values[i].stringValue);
        return VEXI_STATUS_OK;
    }

    VEXIReturn_t status = VEXI_STATUS_OK;
    std::vector<std::string> received;
};

// Hides p1 (fixed by the parent) and p3 (derived), restyles p4 with the range 2..10.
class ChildFilter : public ParameterFilter {
public:
    ChildFilter()
    {
        addEntry("p1", VEXIParameterInfo_t(0x90000001, "p1", VEXI_PARAM_INT, "fixed", 0, 0, 0, 0, ""));
        addEntry("p3", VEXIParameterInfo_t(0x50000003, "p3", VEXI_PARAM_INT, "derived", 0, 0, 0, 0, ""));
        addEntry("p4", VEXIParameterInfo_t(0x10000004, "other", VEXI_PARAM_INT, "parent's", 1, 2, 10, 5, "5"));
    }
};

std::vector<std::string> describe(const VEXIParameterInfo_t* params, uint32_t count)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "%X", params[i].id);
        out.push_back(std::string(params[i].name) + " " + id + " " + params[i].description + " " +
                      std::to_string(params[i].maxValue));
    }
    return out;
}

TEST(VEXIParameterProxy, ShowsTheWindowTheChildReturnedThroughTheFilter)
{
    Child child;
    ChildFilter filter;
    VEXIParameterProxy proxy(&child, &filter);
    const struct {
        uint32_t start;
        uint32_t desired;
        std::vector<std::string> shown;
    } cases[] = {
        {0, 10, {"p0 10000000 child's 1000", "p2 10000002 child's 1000", "p4 10000004 parent's 10"}},
        {0, 2, {"p0 10000000 child's 1000"}},
        {1, 1, {}},
        {3, 2, {"p4 10000004 parent's 10"}},
    };
    for (const auto& c : cases) {
        VEXIParameterInfo_t params[10];
        uint32_t actual = 99;
        EXPECT_EQ(proxy.VEXIGetParameters(c.start, c.desired, &actual, params), VEXI_STATUS_OK);
        EXPECT_EQ(describe(params, actual), c.shown) << c.start << "+" << c.desired;
    }
}

TEST(VEXIParameterProxy, AChildErrorIsReturnedWithoutFiltering)
{
    Child child;
    child.status = VEXI_STATUS_BufferSize;
    ChildFilter filter;
    VEXIParameterProxy proxy(&child, &filter);
    VEXIParameterInfo_t params[2];
    copyTextField(params[0].name, "p1");
    uint32_t actual = 7;
    EXPECT_EQ(proxy.VEXIGetParameters(0, 2, &actual, params), VEXI_STATUS_BufferSize);
    EXPECT_EQ(actual, 7u);
    EXPECT_STREQ(params[0].name, "p1");
}

TEST(VEXIParameterProxy, ClampsIntegerWritesInPlaceAndPassesTheRestUnchanged)
{
    Child child;
    ChildFilter filter;
    VEXIParameterProxy proxy(&child, &filter);
    // Values name the child's own id; the filter's entry for p4 carries it in its low 30 bits.
    const uint32_t p4 = 0x10000004;
    VEXIParameterValue_t values[] = {
        VEXIParameterValue_t(p4, VEXI_PARAM_INT, 50, nullptr),
        VEXIParameterValue_t(p4, VEXI_PARAM_INT, -5, nullptr),
        VEXIParameterValue_t(p4, VEXI_PARAM_INT, 7, nullptr),
        VEXIParameterValue_t(p4, VEXI_PARAM_STRING, 50, "50"),
        VEXIParameterValue_t(p4, VEXI_PARAM_BOOL, 50, nullptr),
        VEXIParameterValue_t(0x10000000, VEXI_PARAM_INT, 5000, nullptr),
        VEXIParameterValue_t(4, VEXI_PARAM_INT, 50, nullptr),
    };
    VEXIFactoryErrorMessage_t error;
    EXPECT_EQ(proxy.VEXISetParameters(7, values, &error), VEXI_STATUS_OK);
    EXPECT_EQ(child.received,
              (std::vector<std::string>{"268435460=10/", "268435460=2/", "268435460=7/", "268435460=50/50",
                                        "268435460=50/", "268435456=5000/", "4=50/"}));
    EXPECT_EQ(values[0].intValue, 10);
}

TEST(ParameterFilter, EveryMatchingEntryClampsAndAnEmptyRangeClampsNothing)
{
    ParameterFilter filter;
    filter.addEntry("a", VEXIParameterInfo_t(0x80000007, "a", VEXI_PARAM_INT, "", 0, 0, 100, 0, ""));
    filter.addEntry("b", VEXIParameterInfo_t(0x40000007, "b", VEXI_PARAM_INT, "", 0, 10, 50, 0, ""));
    filter.addEntry("c", VEXIParameterInfo_t(7, "c", VEXI_PARAM_INT, "", 0, 5, 1, 0, ""));
    const struct {
        int64_t in;
        int64_t out;
    } cases[] = {{200, 50}, {-1, 10}, {30, 30}, {INT64_MIN, 10}, {INT64_MAX, 50}};
    for (const auto& c : cases) {
        VEXIParameterValue_t value(7, VEXI_PARAM_INT, c.in, nullptr);
        filter.clampValue(value);
        EXPECT_EQ(value.intValue, c.out) << c.in;
    }
}

TEST(ParameterFilter, ADescendantsKeyCarriesItsPath)
{
    ParameterFilter filter;
    filter.addEntry("sub.size", VEXIParameterInfo_t(0x90000001, "size", VEXI_PARAM_INT, "", 0, 0, 0, 0, ""));
    VEXIParameterInfo_t infos[] = {VEXIParameterInfo_t(1, "size", VEXI_PARAM_INT, "", 0, 0, 0, 0, "")};
    std::vector<VEXIParameterInfo_t> own;
    std::vector<VEXIParameterInfo_t> deeper;
    filter.filterParameterInfos(infos, 1, "", own);
    filter.filterParameterInfos(infos, 1, "sub", deeper);
    EXPECT_EQ(own.size(), 1u);
    EXPECT_TRUE(deeper.empty());
}

} // namespace

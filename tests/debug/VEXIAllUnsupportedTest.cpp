#include "debug/VEXIAllUnsupported.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using eslapi::VEXI;

// Everything an operation could write to; filled with a pattern so that any write shows.
struct Outputs {
    eslapi::VEXITargetFeatures_t features;
    eslapi::VEXITargetInfo_t targetInfo;
    eslapi::VEXIParameterInfo_t parameterInfo;
    eslapi::VEXIParameterValue_t parameterValue;
    eslapi::VEXIFactoryErrorMessage_t error;
    eslapi::VEXIExecMode_t mode;
    eslapi::VEXIResetLevel_t level;
    eslapi::VEXIExceptionInfo_t exception;
    eslapi::VEXIPipeStageInfo_t stage;
    eslapi::VEXIPipeStageField_t field;
    eslapi::VEXIRegGroup_t group;
    eslapi::VEXIRegInfo_t reg;
    eslapi::VEXIRegValue_t value;
    eslapi::VEXIMemSpaceInfo_t space;
    eslapi::VEXIMemBlockInfo_t block;
    eslapi::VEXIBptDescription_t breakpoint;
    eslapi::VEXIBptRequest_t request;
    eslapi::VEXICacheInfo_t cache;
    uint64_t words[4];
    uint32_t count;
    uint32_t numbers[4];
    uint8_t bytes[64];
    char text[64];
    char text2[64];
    bool flags[4];
};

struct Row {
    int slot;
    const char* name;
    std::function<uint64_t(VEXI&, Outputs&)> call;
    uint64_t answer;
};

constexpr uint64_t kNotSupported = eslapi::VEXI_STATUS_CmdNotSupported;
const eslapi::VEXIAddrComplete_t kAddress{1, {2, 0x1000}};
const eslapi::VEXILocation_t kLocation{3, 0x2000};

uint64_t isZero(const eslapi::VEXIAddrComplete_t& a)
{
    return a.overlay == 0 && a.location.spaceId == 0 && a.location.addr == 0 ? 0 : 1;
}

// One row per slot from 2 on: how to call it and what it answers.
const std::vector<Row>& rows()
{
    static const std::vector<Row> table = {
        {2, "VEXIXfaceGetFeatures", [](VEXI& v, Outputs& o) { return v.VEXIXfaceGetFeatures(&o.features); },
         kNotSupported},
        {3, "VEXIXfaceGetError",
         [](VEXI& v, Outputs& o) { return v.VEXIXfaceGetError(sizeof o.text, &o.count, o.text); }, kNotSupported},
        {4, "VEXIXfaceAddCallback", [](VEXI& v, Outputs& o) { return v.VEXIXfaceAddCallback(nullptr, o.text); },
         kNotSupported},
        {5, "VEXIXfaceRemoveCallback", [](VEXI& v, Outputs&) { return v.VEXIXfaceRemoveCallback(nullptr); },
         kNotSupported},
        {6, "VEXIXfaceBypass",
         [](VEXI& v, Outputs& o) { return v.VEXIXfaceBypass(9, "LoadApp:x", sizeof o.text, o.text); }, kNotSupported},
        {7, "VEXIGetTargetInfo", [](VEXI& v, Outputs& o) { return v.VEXIGetTargetInfo(&o.targetInfo); }, kNotSupported},
        {8, "VEXIGetParameters",
         [](VEXI& v, Outputs& o) { return v.VEXIGetParameters(0, 1, &o.count, &o.parameterInfo); }, kNotSupported},
        {9, "VEXIGetParameterInfo", [](VEXI& v, Outputs& o) { return v.VEXIGetParameterInfo("p", &o.parameterInfo); },
         kNotSupported},
        {10, "VEXIGetParameterValues",
         [](VEXI& v, Outputs& o) { return v.VEXIGetParameterValues(1, &o.count, &o.parameterValue); }, kNotSupported},
        {11, "VEXISetParameters",
         [](VEXI& v, Outputs& o) { return v.VEXISetParameters(1, &o.parameterValue, &o.error); }, kNotSupported},
        {12, "VEXIExecGetModes", [](VEXI& v, Outputs& o) { return v.VEXIExecGetModes(0, 1, &o.count, &o.mode); },
         kNotSupported},
        {13, "VEXIExecGetResetLevels",
         [](VEXI& v, Outputs& o) { return v.VEXIExecGetResetLevels(0, 1, &o.count, &o.level); }, kNotSupported},
        {14, "VEXIExecSetMode", [](VEXI& v, Outputs&) { return v.VEXIExecSetMode(1); }, kNotSupported},
        {15, "VEXIExecGetMode", [](VEXI& v, Outputs& o) { return v.VEXIExecGetMode(&o.count); }, kNotSupported},
        {16, "VEXIExecSingleStep", [](VEXI& v, Outputs&) { return v.VEXIExecSingleStep(1, false, false); },
         kNotSupported},
        {17, "VEXIExecReset", [](VEXI& v, Outputs&) { return v.VEXIExecReset(0); }, kNotSupported},
        {18, "VEXIExecContinue", [](VEXI& v, Outputs&) { return v.VEXIExecContinue(); }, kNotSupported},
        {19, "VEXIExecStop", [](VEXI& v, Outputs&) { return v.VEXIExecStop(); }, kNotSupported},
        {20, "VEXIExecGetExceptions",
         [](VEXI& v, Outputs& o) { return v.VEXIExecGetExceptions(0, 1, &o.count, &o.exception); }, kNotSupported},
        {21, "VEXIExecAssertException",
         [](VEXI& v, Outputs&) { return v.VEXIExecAssertException(1, eslapi::VEXI_EXCEPTION_Pulse); }, kNotSupported},
        {22, "VEXIExecGetPipeStages",
         [](VEXI& v, Outputs& o) { return v.VEXIExecGetPipeStages(0, 1, &o.count, &o.stage); }, kNotSupported},
        {23, "VEXIExecGetPipeStageFields",
         [](VEXI& v, Outputs& o) { return v.VEXIExecGetPipeStageFields(0, 1, &o.count, &o.field); }, kNotSupported},
        {24, "VEXIExecLoadApplication",
         [](VEXI& v, Outputs&) { return v.VEXIExecLoadApplication("a.elf", true, false, nullptr); }, kNotSupported},
        {25, "VEXIExecUnloadApplication", [](VEXI& v, Outputs&) { return v.VEXIExecUnloadApplication("a.elf"); },
         kNotSupported},
        {26, "VEXIExecGetLoadedApplications",
         [](VEXI& v, Outputs& o) {
             return v.VEXIExecGetLoadedApplications(0, 1, &o.count, o.text, sizeof o.text, o.text2, sizeof o.text2);
         },
         kNotSupported},
        {27, "VEXIGetInstructionCount", [](VEXI& v, Outputs& o) { return v.VEXIGetInstructionCount(o.words[0]); },
         kNotSupported},
        {28, "VEXIGetCycleCount", [](VEXI& v, Outputs& o) { return v.VEXIGetCycleCount(o.words[0], true); },
         kNotSupported},
        {29, "VEXIRegGetGroups", [](VEXI& v, Outputs& o) { return v.VEXIRegGetGroups(0, 1, &o.count, &o.group); },
         kNotSupported},
        {30, "VEXIRegGetMap", [](VEXI& v, Outputs& o) { return v.VEXIRegGetMap(0xFFFFFFFFu, 0, 1, &o.count, &o.reg); },
         kNotSupported},
        {31, "VEXIRegGetCompound",
         [](VEXI& v, Outputs& o) { return v.VEXIRegGetCompound(0, 0, 4, &o.count, o.numbers); }, kNotSupported},
        {32, "VEXIRegWrite", [](VEXI& v, Outputs& o) { return v.VEXIRegWrite(1, &o.value, &o.count, 1); },
         kNotSupported},
        {33, "VEXIRegRead", [](VEXI& v, Outputs& o) { return v.VEXIRegRead(1, &o.value, &o.count, 0); }, kNotSupported},
        {34, "VEXIGetPC(valid)", [](VEXI& v, Outputs& o) { return v.VEXIGetPC(&o.flags[0]); }, 0},
        {35, "VEXIGetPC", [](VEXI& v, Outputs&) { return v.VEXIGetPC(); }, 0},
        {36, "VEXIGetCommitedPCs", [](VEXI& v, Outputs& o) { return v.VEXIGetCommitedPCs(0, 4, &o.count, o.words); },
         kNotSupported},
        {37, "VEXIMemGetSpaces", [](VEXI& v, Outputs& o) { return v.VEXIMemGetSpaces(0, 1, &o.count, &o.space); },
         kNotSupported},
        {38, "VEXIMemGetBlocks", [](VEXI& v, Outputs& o) { return v.VEXIMemGetBlocks(0, 0, 1, &o.count, &o.block); },
         kNotSupported},
        {39, "VEXIMemWrite", [](VEXI& v, Outputs& o) { return v.VEXIMemWrite(kAddress, 4, 1, o.bytes, &o.count, 0); },
         kNotSupported},
        {40, "VEXIMemRead", [](VEXI& v, Outputs& o) { return v.VEXIMemRead(kAddress, 4, 1, o.bytes, &o.count, 0); },
         kNotSupported},
        {41, "VEXIMemGetOverlays", [](VEXI& v, Outputs& o) { return v.VEXIMemGetOverlays(0, 4, &o.count, o.numbers); },
         kNotSupported},
        {42, "VEXIBptGetList", [](VEXI& v, Outputs& o) { return v.VEXIBptGetList(0, 1, &o.count, &o.breakpoint); },
         kNotSupported},
        {43, "VEXIBptRead", [](VEXI& v, Outputs& o) { return v.VEXIBptRead(1, &o.request); }, kNotSupported},
        {44, "VEXIBptSet", [](VEXI& v, Outputs& o) { return v.VEXIBptSet(&o.request, &o.count); }, kNotSupported},
        {45, "VEXIBptClear", [](VEXI& v, Outputs&) { return v.VEXIBptClear(0xFFFFFFFFu); }, kNotSupported},
        {46, "VEXIBptConfigure", [](VEXI& v, Outputs&) { return v.VEXIBptConfigure(1, eslapi::VEXI_BPT_Enable); },
         kNotSupported},
        {47, "VEXIGetCacheInfo", [](VEXI& v, Outputs& o) { return v.VEXIGetCacheInfo(0, &o.cache); }, kNotSupported},
        {48, "VEXICacheRead",
         [](VEXI& v, Outputs& o) {
             return v.VEXICacheRead(kLocation, 1, o.bytes, o.words, &o.flags[0], &o.flags[1], &o.count, false);
         },
         kNotSupported},
        {49, "VEXICacheWrite",
         [](VEXI& v, Outputs& o) {
             return v.VEXICacheWrite(kLocation, 1, o.bytes, o.words, &o.flags[0], &o.flags[1], &o.count, true);
         },
         kNotSupported},
        {50, "VEXIGetDisassembler",
         [](VEXI& v, Outputs&) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v.VEXIGetDisassembler())); },
         0},
        {51, "VEXIVirtualToPhysical", [](VEXI& v, Outputs&) { return isZero(v.VEXIVirtualToPhysical(kAddress)); }, 0},
        {52, "VEXIPhysicalToVirtual", [](VEXI& v, Outputs&) { return isZero(v.VEXIPhysicalToVirtual(kAddress)); }, 0},
    };
    return table;
}

TEST(VEXIAllUnsupported, EverySlotGivesItsFixedAnswerAndWritesNothing)
{
    VEXIAllUnsupported unsupported;
    VEXI& vexi = unsupported;
    int expectedSlot = 2;
    for (const Row& row : rows()) {
        EXPECT_EQ(row.slot, expectedSlot++) << "table gap before " << row.name;
        Outputs outputs;
        std::memset(static_cast<void*>(&outputs), 0xA5, sizeof outputs);
        Outputs before;
        std::memcpy(static_cast<void*>(&before), &outputs, sizeof outputs);

        EXPECT_EQ(row.call(vexi, outputs), row.answer) << row.name;
        EXPECT_EQ(std::memcmp(&outputs, &before, sizeof outputs), 0) << row.name << " wrote an out-parameter";
    }
    EXPECT_EQ(expectedSlot, 53);
}

TEST(VEXIAllUnsupported, ObtainsNoInterfaceAtAll)
{
    VEXIAllUnsupported unsupported;
    for (const char* name : {"eslapi.VEXI2", "eslapi.CAInterface", "eslapi.CAInterfaceRegistry", "", "x"}) {
        eslapi::if_rev_t revision = 77;
        EXPECT_EQ(unsupported.ObtainInterface(name, 0, &revision), nullptr) << name;
        EXPECT_EQ(revision, 77u) << name;
    }
    EXPECT_EQ(unsupported.ObtainInterface(nullptr, 0, nullptr), nullptr);
}

} // namespace

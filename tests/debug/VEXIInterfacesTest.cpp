#include "debug/ParameterInterface.h"
#include "debug/VEXI.h"
#include "debug/VEXIBroker.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXISimulation.h"
#include "debug/VEXISimulationCallback.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SchedulerInterfaceForComponents.h"
#include "runtime/services/CheckpointInterface.h"
#include "runtime/services/StreamInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct NameAndRevision {
    std::string type;
    std::string name;
    eslapi::if_rev_t revision;
};

template <class Interface>
NameAndRevision of(const char* type)
{
    return {type, Interface::IFNAME(), Interface::IFREVISION()};
}

TEST(Interfaces, NamesAndRevisions)
{
    const std::vector<NameAndRevision> expected = {
        {"CAInterface", "eslapi.CAInterface", 0},
        {"CAInterfaceRegistryIF", "eslapi.CAInterfaceRegistry", 0},
        {"VEXI", "eslapi.VEXI2", 0},
        {"VEXICallbackObj", "eslapi.VEXICallbackObj2", 0},
        {"VEXIBroker", "eslapi.VEXIBroker2", 0},
        {"VEXISimulation", "eslapi.VEXISimulation2", 0},
        {"VEXISimulationFactory", "eslapi.VEXISimulationFactory2", 0},
        {"VEXISimulationCallback", "eslapi.VEXISimulationCallback2", 0},
        {"VEXIErrorCallback", "eslapi.VEXIErrorCallback2", 0},
        {"ComponentRegistry", "kl.ComponentRegistry", 0},
        {"SchedulerInterfaceForComponents", "kl.SchedulerInterfaceForComponents", 1},
        {"CASelkInterface", "kl.CASelkInterface", 0},
        {"CheckpointInterface", "CheckpointInterface0", 0},
        {"StreamInterface", "StreamInterface0", 0},
        {"ParameterInterface", "ParameterInterface0", 0},
    };
    const std::vector<NameAndRevision> actual = {
        of<eslapi::CAInterface>("CAInterface"),
        of<eslapi::CAInterfaceRegistryIF>("CAInterfaceRegistryIF"),
        of<eslapi::VEXI>("VEXI"),
        of<eslapi::VEXICallbackObj>("VEXICallbackObj"),
        of<eslapi::VEXIBroker>("VEXIBroker"),
        of<eslapi::VEXISimulation>("VEXISimulation"),
        of<eslapi::VEXISimulationFactory>("VEXISimulationFactory"),
        of<eslapi::VEXISimulationCallback>("VEXISimulationCallback"),
        of<eslapi::VEXIErrorCallback>("VEXIErrorCallback"),
        of<kl::ComponentRegistry>("ComponentRegistry"),
        of<kl::v1_scheduler::SchedulerInterfaceForComponents>("SchedulerInterfaceForComponents"),
        of<kl::CASelkInterface>("CASelkInterface"),
        of<cp::CheckpointInterface>("CheckpointInterface"),
        of<cp::StreamInterface>("StreamInterface"),
        of<ParameterInterface>("ParameterInterface"),
    };
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << expected[i].type;
        EXPECT_EQ(actual[i].revision, expected[i].revision) << expected[i].type;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)

// Separately built modules call these interfaces through their virtual tables, so the slot of each
// operation is part of the binary interface. A pointer to a virtual member holds 1 plus the
// operation's byte offset in the table; the destructor takes the first two entries.
template <class Member>
int slotOf(Member member)
{
    static_assert(sizeof member == 2 * sizeof(uintptr_t), "a member pointer of the Itanium ABI");
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof words);
    if ((words[0] & 1) == 0)
        return -1;
    return static_cast<int>((words[0] - 1) / sizeof(void*)) - 1;
}

struct Slot {
    int expected;
    const char* name;
    int actual;
};

#define SLOT(number, Class, member)                                                                                    \
    Slot                                                                                                               \
    {                                                                                                                  \
        number, #member, slotOf(&Class::member)                                                                        \
    }

void expectSlots(const std::vector<Slot>& slots)
{
    for (const Slot& slot : slots)
        EXPECT_EQ(slot.actual, slot.expected) << slot.name;
}

TEST(Interfaces, VEXISlotOrder)
{
    using eslapi::VEXI;
    const auto getPCWithFlag = static_cast<uint64_t (VEXI::*)(bool*)>(&VEXI::VEXIGetPC);
    const auto getPC = static_cast<uint64_t (VEXI::*)()>(&VEXI::VEXIGetPC);
    expectSlots({
        SLOT(1, VEXI, ObtainInterface),
        SLOT(2, VEXI, VEXIXfaceGetFeatures),
        SLOT(3, VEXI, VEXIXfaceGetError),
        SLOT(4, VEXI, VEXIXfaceAddCallback),
        SLOT(5, VEXI, VEXIXfaceRemoveCallback),
        SLOT(6, VEXI, VEXIXfaceBypass),
        SLOT(7, VEXI, VEXIGetTargetInfo),
        SLOT(8, VEXI, VEXIGetParameters),
        SLOT(9, VEXI, VEXIGetParameterInfo),
        SLOT(10, VEXI, VEXIGetParameterValues),
        SLOT(11, VEXI, VEXISetParameters),
        SLOT(12, VEXI, VEXIExecGetModes),
        SLOT(13, VEXI, VEXIExecGetResetLevels),
        SLOT(14, VEXI, VEXIExecSetMode),
        SLOT(15, VEXI, VEXIExecGetMode),
        SLOT(16, VEXI, VEXIExecSingleStep),
        SLOT(17, VEXI, VEXIExecReset),
        SLOT(18, VEXI, VEXIExecContinue),
        SLOT(19, VEXI, VEXIExecStop),
        SLOT(20, VEXI, VEXIExecGetExceptions),
        SLOT(21, VEXI, VEXIExecAssertException),
        SLOT(22, VEXI, VEXIExecGetPipeStages),
        SLOT(23, VEXI, VEXIExecGetPipeStageFields),
        SLOT(24, VEXI, VEXIExecLoadApplication),
        SLOT(25, VEXI, VEXIExecUnloadApplication),
        SLOT(26, VEXI, VEXIExecGetLoadedApplications),
        SLOT(27, VEXI, VEXIGetInstructionCount),
        SLOT(28, VEXI, VEXIGetCycleCount),
        SLOT(29, VEXI, VEXIRegGetGroups),
        SLOT(30, VEXI, VEXIRegGetMap),
        SLOT(31, VEXI, VEXIRegGetCompound),
        SLOT(32, VEXI, VEXIRegWrite),
        SLOT(33, VEXI, VEXIRegRead),
        Slot{34, "VEXIGetPC(bool*)", slotOf(getPCWithFlag)},
        Slot{35, "VEXIGetPC()", slotOf(getPC)},
        SLOT(36, VEXI, VEXIGetCommitedPCs),
        SLOT(37, VEXI, VEXIMemGetSpaces),
        SLOT(38, VEXI, VEXIMemGetBlocks),
        SLOT(39, VEXI, VEXIMemWrite),
        SLOT(40, VEXI, VEXIMemRead),
        SLOT(41, VEXI, VEXIMemGetOverlays),
        SLOT(42, VEXI, VEXIBptGetList),
        SLOT(43, VEXI, VEXIBptRead),
        SLOT(44, VEXI, VEXIBptSet),
        SLOT(45, VEXI, VEXIBptClear),
        SLOT(46, VEXI, VEXIBptConfigure),
        SLOT(47, VEXI, VEXIGetCacheInfo),
        SLOT(48, VEXI, VEXICacheRead),
        SLOT(49, VEXI, VEXICacheWrite),
        SLOT(50, VEXI, VEXIGetDisassembler),
        SLOT(51, VEXI, VEXIVirtualToPhysical),
        SLOT(52, VEXI, VEXIPhysicalToVirtual),
    });
}

TEST(Interfaces, CallbackSlotOrder)
{
    using eslapi::VEXICallbackObj;
    expectSlots({
        SLOT(1, VEXICallbackObj, ObtainInterface),
        SLOT(2, VEXICallbackObj, appliOpen),
        SLOT(3, VEXICallbackObj, appliInput),
        SLOT(4, VEXICallbackObj, appliOutput),
        SLOT(5, VEXICallbackObj, appliClose),
        SLOT(6, VEXICallbackObj, doString),
        SLOT(7, VEXICallbackObj, modeChange),
        SLOT(8, VEXICallbackObj, reset),
        SLOT(9, VEXICallbackObj, cycleTick),
        SLOT(10, VEXICallbackObj, killInterface),
        SLOT(11, VEXICallbackObj, bypass),
        SLOT(12, VEXICallbackObj, lookupSymbol),
        SLOT(13, VEXICallbackObj, refresh),
    });
    using eslapi::VEXISimulationCallback;
    expectSlots({
        SLOT(2, VEXISimulationCallback, simMessage),
        SLOT(3, VEXISimulationCallback, simShutdown),
        SLOT(4, VEXISimulationCallback, simKilled),
    });
    expectSlots({SLOT(2, eslapi::VEXIErrorCallback, Error)});
}

TEST(Interfaces, BrokerSimulationAndFactorySlotOrder)
{
    using eslapi::VEXIBroker;
    expectSlots({
        SLOT(1, VEXIBroker, ObtainInterface),
        SLOT(2, VEXIBroker, Release),
        SLOT(3, VEXIBroker, GetSimulationFactories),
        SLOT(4, VEXIBroker, GetSimulationInfos),
        SLOT(5, VEXIBroker, SelectSimulation),
    });
    using eslapi::VEXISimulation;
    expectSlots({
        SLOT(2, VEXISimulation, Release),
        SLOT(3, VEXISimulation, AddCallbackObject),
        SLOT(4, VEXISimulation, RemoveCallbackObject),
        SLOT(5, VEXISimulation, GetTargetInfos),
        SLOT(6, VEXISimulation, GetTarget),
    });
    using eslapi::VEXISimulationFactory;
    expectSlots({
        SLOT(2, VEXISimulationFactory, Release),
        SLOT(3, VEXISimulationFactory, GetName),
        SLOT(4, VEXISimulationFactory, GetDescription),
        SLOT(5, VEXISimulationFactory, GetParameterInfos),
        SLOT(6, VEXISimulationFactory, Instantiate),
    });
}

TEST(Interfaces, RegistryAndParameterInterfaceSlotOrder)
{
    using eslapi::CAInterfaceRegistry;
    expectSlots({
        SLOT(1, CAInterfaceRegistry, ObtainInterface),
        SLOT(2, CAInterfaceRegistry, RegisterInterface),
        SLOT(3, CAInterfaceRegistry, UnregisterInterface),
        SLOT(4, CAInterfaceRegistry, EnumerateInterfaces),
        SLOT(5, CAInterfaceRegistry, getName),
        SLOT(6, CAInterfaceRegistry, enableRevisionErrors),
    });
    expectSlots({
        SLOT(2, ParameterInterface, GetParameters),
        SLOT(3, ParameterInterface, GetParameterInfo),
        SLOT(4, ParameterInterface, GetParameterValues),
        SLOT(5, ParameterInterface, SetParameters),
    });
}

#undef SLOT

#endif

} // namespace

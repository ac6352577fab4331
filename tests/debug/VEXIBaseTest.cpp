#include "debug/VEXIBase.h"

#include "tests/support/OutputCapture.h"
#include "trace/KLTraceManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

kl::VEXIRegisterEntry entry(const char* name, uint8_t hasExtendedAccess = 0)
{
    kl::VEXIRegisterEntry e{};
    e.name = name;
    e.hasExtendedAccess = hasExtendedAccess;
    e.compoundId = -1;
    return e;
}

kl::VEXIParameterAccessor accessor(uint32_t id, void* tag)
{
    kl::VEXIParameterAccessor a{};
    a.id = id;
    a.getInt.object = tag;
    return a;
}

TEST(VEXIBase, AnswersItsInterfacesByName)
{
    kl::VEXIBase base("uart_0", nullptr);
    eslapi::CAInterface* self = &base;
    EXPECT_EQ(base.ObtainInterface("eslapi.VEXI2", 0, nullptr), self);
    EXPECT_EQ(base.ObtainInterface("eslapi.CAInterface", 0, nullptr), self);
    eslapi::CAInterface* view = base.ObtainInterface("eslapi.SVEXI2", 0, nullptr);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view, self);
    EXPECT_NE(dynamic_cast<eslapi::VEXI*>(view), nullptr);
    EXPECT_EQ(view->ObtainInterface("eslapi.VEXI2", 0, nullptr), self);
    EXPECT_NE(dynamic_cast<kl::ComponentTrace*>(base.ObtainInterface("kl.ComponentTrace", 0, nullptr)), nullptr);
    EXPECT_EQ(base.ObtainInterface("no.such.Interface", 0, nullptr), nullptr);
}

TEST(VEXIBase, TheTraceManagerReachesEachDebugObjectsComponentTrace)
{
    kl::VEXIBase uart("uart_0", nullptr);
    kl::VEXIBase timer("timer", nullptr);
    KLTraceManager manager({{"board.uart_0", &uart}, {"board.timer", &timer}});
    ASSERT_EQ(manager.GetNumOfTraceComponents(), 2u);
    QTV::v1::ComponentTraceInterface* trace = manager.GetComponentTrace("board.uart_0");
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(dynamic_cast<kl::ComponentTrace*>(trace), &uart.trace());
    EXPECT_EQ(trace->GetNumOfTraceSources(), 0u);
    // Name and version come from the debug object's target features.
    EXPECT_STREQ(trace->GetComponentName(), "VEXI");
    EXPECT_STREQ(trace->GetComponentVersion(), "1.0");
    // Other names are the debug object's.
    EXPECT_EQ(trace->ObtainInterface("eslapi.VEXI2", 0, nullptr), static_cast<eslapi::CAInterface*>(&uart));
}

TEST(VEXIBase, ANewerTraceRevisionThanAvailableIsReported)
{
    kl::VEXIBase base("c", nullptr);
    testsupport::OutputCapture err(2);
    EXPECT_EQ(base.ObtainInterface("ComponentTraceInterface1", 3, nullptr), nullptr);
    EXPECT_EQ(base.ObtainInterface("SystemTraceInterface1", 0, nullptr), nullptr);
    EXPECT_EQ(base.ObtainInterface("SystemTraceInterface1", 1, nullptr), nullptr);
    EXPECT_EQ(err.stop(),
              "Error: Newer revision '3' of interface 'ComponentTraceInterface1' requested than available (2).\n"
              "You need a newer release of the model to work with this trace plugin.\n"
              "Error: Newer revision '1' of interface 'SystemTraceInterface1' requested than available (0).\n"
              "You need a newer release of the model to work with this trace plugin.\n");
}

TEST(VEXIBase, RegistersTablesOnceTakingCompanionsInOrder)
{
    int valueA = 0, valueB = 0;
    kl::VEXIRegisterEntry registers[] = {entry("R0", 1), entry("R1"), entry("PC_MEMSPACE"), entry("R3", 1)};
    registers[1].value = &valueA;
    kl::VEXIRegisterDelegates companions[2] = {};
    companions[0].value = &valueB;
    companions[1].value = &valueA;
    int tagA = 0, tagB = 0;
    const kl::VEXIParameterAccessor accessors[] = {accessor(4, &tagA), accessor(9, nullptr), accessor(4, &tagB)};
    const eslapi::VEXIParameterInfo_t infos[] = {
        eslapi::VEXIParameterInfo_t(4, "a", eslapi::VEXI_PARAM_INT, "", 0, 0, 1, 0, ""),
        eslapi::VEXIParameterInfo_t(9, "b", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "x"),
    };

    kl::VEXIBase base("c", nullptr);
    base.initDebugTables(registers, 4, companions, 99, accessors, 3, infos, 2);
    ASSERT_EQ(base.registerTable().size(), 4u);
    EXPECT_EQ(base.registerTable()[0].value, &valueB);
    EXPECT_EQ(base.registerTable()[1].value, &valueA);
    EXPECT_EQ(base.registerTable()[3].value, &valueA);
    EXPECT_EQ(base.pcMemSpaceRegister(), 2);
    ASSERT_EQ(base.parameterInfos().size(), 2u);
    EXPECT_STREQ(base.parameterInfos()[1].name, "b");
    ASSERT_NE(base.findParameterAccessor(4), nullptr);
    EXPECT_EQ(base.findParameterAccessor(4)->getInt.object, &tagB);
    EXPECT_EQ(base.findParameterAccessor(5), nullptr);

    base.initDebugTables(registers, 4, companions, 2, accessors, 3, infos, 2);
    EXPECT_EQ(base.registerTable().size(), 4u);
    EXPECT_EQ(base.parameterInfos().size(), 2u);
}

TEST(VEXIBase, CompanionsAreTakenNoFurtherThanTheirCount)
{
    int own = 0, companion = 0;
    kl::VEXIRegisterEntry registers[] = {entry("R0", 1), entry("R1", 1)};
    registers[1].value = &own;
    kl::VEXIRegisterDelegates companions[1] = {};
    companions[0].value = &companion;
    kl::VEXIBase base("c", nullptr);
    base.initDebugTables(registers, 2, companions, 1, nullptr, 0, nullptr, 0);
    ASSERT_EQ(base.registerTable().size(), 2u);
    EXPECT_EQ(base.registerTable()[0].value, &companion);
    // No record left for the second: it keeps its own accessors.
    EXPECT_EQ(base.registerTable()[1].value, &own);
}

TEST(VEXIBase, WithoutPcMemSpaceRegisterAndParameterInfosNothingIsRecorded)
{
    const kl::VEXIRegisterEntry registers[] = {entry("R0")};
    kl::VEXIBase base("c", nullptr);
    base.initDebugTables(registers, 1, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(base.pcMemSpaceRegister(), -1);
    EXPECT_TRUE(base.parameterInfos().empty());
}

TEST(VEXIBase, ErrorTextNeedsItsPointers)
{
    kl::VEXIBase base;
    uint32_t length = 7;
    char buffer[8];
    EXPECT_EQ(base.VEXIXfaceGetError(8, nullptr, buffer), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIXfaceGetError(8, &length, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIXfaceGetError(8, &length, buffer), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(base.VEXIGetTargetInfo(nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

} // namespace

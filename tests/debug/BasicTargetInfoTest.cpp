#include "debug/BasicTargetInfo.h"
#include "runtime/BuildVersion.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

// The clock divider's description, and a count of how often it was asked for.
class DividerInfo : public BasicTargetInfo {
public:
    void initialise() override
    {
        ++initialised;
        setTypeInfo("ClockDivider", "Clock divider", nullptr);
        addIntParameter("mul", 0, -1, 1, false, "Clock Rate Multiplier");
        addIntParameter("div", 0, -1, 1, false, "Clock Rate Divider");
    }
    int initialised = 0;
};

class EmptyInfo : public BasicTargetInfo {
public:
    void initialise() override {}
};

TEST(BasicTargetInfo, InitialisesOnceOnTheFirstQuery)
{
    DividerInfo info;
    EXPECT_EQ(info.dumpParameters(), "");
    EXPECT_EQ(info.initialised, 0);
    EXPECT_EQ(info.getParameterCount(), 2u);
    info.getTargetInfo();
    info.getParameterInfos();
    info.getComponentInfo();
    EXPECT_EQ(info.initialised, 1);

    // Added later: counted, but the cached records stay as they were.
    const eslapi::VEXIParameterInfo_t* cached = info.getParameterInfos();
    info.addBoolParameter("late", true, true, "");
    EXPECT_EQ(info.getParameterCount(), 3u);
    EXPECT_EQ(info.getParameterInfos(), cached);
    EXPECT_EQ(info.getTargetInfo()->numberOfParameters, 2u);
    EXPECT_EQ(info.getComponentInfo()->parameterCount, 2u);
}

TEST(BasicTargetInfo, TheTargetInformationCarriesTheCategory)
{
    const struct {
        void (BasicTargetInfo::*set)(const char*, const char*, const char*);
        const char* category;
        bool executesSoftware;
    } cases[] = {{&BasicTargetInfo::setTypeInfo, "Peripheral", false},
                 {&BasicTargetInfo::setClusterInfo, "Cluster", false},
                 {&BasicTargetInfo::setCoreInfo, "Core", true}};
    for (const auto& c : cases) {
        EmptyInfo info;
        (info.*c.set)("Timer", "A timer", "board.timer");
        info.addStringParameter("name", "t", false, "");
        const eslapi::VEXITargetInfo_t* target = info.getTargetInfo();
        EXPECT_EQ(target->id, 0u);
        EXPECT_STREQ(target->targetName, "Timer");
        EXPECT_STREQ(target->instanceName, "board.timer");
        EXPECT_STREQ(target->version, TOLVEX_RELEASE_VERSION_TEXT);
        EXPECT_STREQ(target->description, "A timer");
        EXPECT_STREQ(target->componentType, c.category);
        EXPECT_EQ(target->numberOfParameters, 1u);
        EXPECT_EQ(target->executesSoftware, c.executesSoftware);
        EXPECT_EQ(target->isHardwareModel, 0u);
        EXPECT_STREQ(target->systemName, "");
        EXPECT_EQ(info.getComponentInfo()->targetInfo, target);
        EXPECT_EQ(info.getComponentInfo()->instancePath, "board.timer");
    }
}

TEST(BasicTargetInfo, ParameterArraysNumberTheParametersAndEndEmpty)
{
    DividerInfo info;
    const eslapi::VEXIParameterInfo_t* infos = info.getParameterInfos();
    EXPECT_EQ(infos[0].id, 0u);
    EXPECT_STREQ(infos[0].name, "mul");
    EXPECT_EQ(infos[0].maxValue, -1);
    EXPECT_EQ(infos[1].id, 1u);
    EXPECT_STREQ(infos[1].name, "div");
    EXPECT_EQ(infos[2].dataType, eslapi::VEXI_PARAM_INVALID);
    EXPECT_STREQ(infos[2].name, "");

    auto prefixed = info.getPrefixedParameterInfos("board.clock.");
    EXPECT_STREQ(prefixed[0].name, "board.clock.mul");
    EXPECT_EQ(prefixed[1].id, 1u);
    EXPECT_EQ(prefixed[2].dataType, eslapi::VEXI_PARAM_INVALID);
    EXPECT_NE(info.getPrefixedParameterInfos("x").get(), prefixed.get());

    const std::string longPrefix(1020, 'p');
    EXPECT_EQ(std::string(info.getPrefixedParameterInfos(longPrefix)[0].name), longPrefix + "mul");
    EXPECT_EQ(std::string(info.getPrefixedParameterInfos(longPrefix + "x")[0].name), longPrefix + "xmu");
}

TEST(BasicTargetInfo, EveryCoreGetsItsOwnRecordOverTheSharedArray)
{
    DividerInfo info;
    const kl::ComponentInfoRecord* first = info.getCoreComponentInfo(2);
    const kl::ComponentInfoRecord* second = info.getCoreComponentInfo(2);
    const kl::ComponentInfoRecord* third = info.getCoreComponentInfo(10);
    EXPECT_NE(first, second);
    EXPECT_NE(first->targetInfo, second->targetInfo);
    EXPECT_EQ(first->instancePath, "cpu2");
    EXPECT_STREQ(first->targetInfo->instanceName, "cpu2");
    EXPECT_STREQ(third->targetInfo->instanceName, "cpu10");
    EXPECT_EQ(first->parameterInfos, second->parameterInfos);
    EXPECT_EQ(first->parameterInfos, info.getParameterInfos());
    EXPECT_EQ(first->parameterCount, 2u);
    EXPECT_EQ(info.initialised, 1);
}

TEST(BasicTargetInfo, IndexedParametersArePrintedFromTheirFormats)
{
    EmptyInfo info;
    info.addIntParameters(2, "irq%u_level", 0, 7, 3, true, "Level of interrupt %u");
    info.addBoolParameters(1, "enable_%u", true, false, "Enable %u");
    info.addStringParameters(1, "file%02u", "a.bin", false, "File %u");
    const eslapi::VEXIParameterInfo_t* infos = info.getParameterInfos();
    ASSERT_EQ(info.getParameterCount(), 4u);
    EXPECT_STREQ(infos[0].name, "irq0_level");
    EXPECT_STREQ(infos[1].name, "irq1_level");
    EXPECT_STREQ(infos[1].description, "Level of interrupt 1");
    EXPECT_EQ(infos[1].isRunTime, 1u);
    EXPECT_EQ(infos[1].defaultValue, 3);
    EXPECT_STREQ(infos[2].name, "enable_0");
    EXPECT_EQ(infos[2].dataType, eslapi::VEXI_PARAM_BOOL);
    EXPECT_EQ(infos[2].maxValue, 1);
    EXPECT_EQ(infos[2].defaultValue, 1);
    EXPECT_STREQ(infos[3].name, "file00");
    EXPECT_STREQ(infos[3].defaultString, "a.bin");
    EXPECT_EQ(infos[3].maxValue, 0);
}

TEST(BasicTargetInfo, DumpsTheParametersInTheListingForm)
{
    DividerInfo info;
    info.initialiseOnce();
    info.addBoolParameter("enabled", false, false, "Say \"yes\"");
    info.addStringParameter("2nd file", "a\\b.bin", false, "line\none");
    EXPECT_EQ(info.dumpParameters(),
              "PARAMETER {\n"
              "        name( \"mul\" ),\n"
              "        description( \"Clock Rate Multiplier\" ),\n"
              "        type( uint64_t ),\n"
              "        default( 0x0000000000000001 ),    min( 0x0000000000000000),    max( 0xffffffffffffffff)\n"
              "        } mul;\n"
              "PARAMETER {\n"
              "        name( \"div\" ),\n"
              "        description( \"Clock Rate Divider\" ),\n"
              "        type( uint64_t ),\n"
              "        default( 0x0000000000000001 ),    min( 0x0000000000000000),    max( 0xffffffffffffffff)\n"
              "        } div;\n"
              "PARAMETER {\n"
              "        name( \"enabled\" ),\n"
              "        description( \"Say \\\"yes\\\"\" ),\n"
              "        type( bool ),\n"
              "        default( false )\n"
              "        } enabled;\n"
              "PARAMETER {\n"
              "        name( \"2nd file\" ),\n"
              "        description( \"line\\none\" ),\n"
              "        type( string ),\n"
              "        default( \"a\\\\b.bin\" )\n"
              "        } _2nd_file;\n");
}

TEST(VEXIParameter, CopiesCutsAndClones)
{
    const std::string longName(2000, 'n');
    BasicVEXIParameter parameter(longName.c_str(), eslapi::VEXI_PARAM_INT, nullptr, 1, -4, 4, 2, nullptr, nullptr);
    EXPECT_EQ(parameter.info().id, 0u);
    EXPECT_EQ(std::string(parameter.info().name), longName.substr(0, 1023));
    EXPECT_STREQ(parameter.info().description, "");
    EXPECT_EQ(parameter.info().minValue, -4);
    parameter.setValueSlot(77);

    std::unique_ptr<VEXIParameter> copy(parameter.clone());
    EXPECT_EQ(copy->getValueSlot(), 77u);
    EXPECT_EQ(std::string(copy->info().name), longName.substr(0, 1023));
    EXPECT_EQ(copy->info().maxValue, 4);
    EXPECT_NE(dynamic_cast<BasicVEXIParameter*>(copy.get()), nullptr);
}

TEST(VEXIParameter, IsEnabledOnlyWhenItsVariableIsPresent)
{
    QZEnvironmentVariables::unset_env("VEXIPARAMETER_TEST_SWITCH");
    BasicVEXIParameter plain("a", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 0, "", nullptr);
    BasicVEXIParameter switched("b", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 0, "", "VEXIPARAMETER_TEST_SWITCH");
    EXPECT_TRUE(plain.isEnabled());
    EXPECT_FALSE(switched.isEnabled());
    QZEnvironmentVariables::set_env_nonempty("VEXIPARAMETER_TEST_SWITCH", "0");
    EXPECT_TRUE(switched.isEnabled());
    std::unique_ptr<VEXIParameter> copy(switched.clone());
    EXPECT_TRUE(copy->isEnabled());
    QZEnvironmentVariables::unset_env("VEXIPARAMETER_TEST_SWITCH");
    EXPECT_FALSE(copy->isEnabled());
}

TEST(VEXIParameter, Rot13UnscramblesNameAndDescriptionOnly)
{
    ROT13VEXIParameter parameter("frperg_xrl-9", eslapi::VEXI_PARAM_STRING, "Gur XRL!", 0, 0, 0, 0, "Uryyb");
    EXPECT_STREQ(parameter.info().name, "secret_key-9");
    EXPECT_STREQ(parameter.info().description, "The KEY!");
    EXPECT_STREQ(parameter.info().defaultString, "Uryyb");
    EXPECT_EQ(parameter.variableName(), nullptr);
    EXPECT_TRUE(parameter.isEnabled());
}

} // namespace

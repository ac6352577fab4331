/*
 * Checks the adapter that presents a plug-in's parameter interface as a VEXI target.
 * RecordingParameters stands in for the plug-in: it writes each call down as text, fills the
 * outputs with known values and returns the status the test has set. The tests follow the four
 * parameter operations through the adapter and back, then look at what must not reach the plug-in,
 * at an adapter built on null, and at the interface names and revisions the adapter answers to.
 */
#include "debug/ParameterIFtoVEXI2Adapter.h"

#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A plug-in's parameter interface that records each call and answers with a chosen status.
class RecordingParameters : public ParameterInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        // Not needed here, as the tests hand the object to the adapter directly instead of asking
        // for it by name.
        return nullptr;
    }
    eslapi::VEXIReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNum, uint32_t* actualNum,
                                       eslapi::VEXIParameterInfo_t* params) override
    {
        // Name and arguments go into one string, so a single comparison of the list checks
        // operations, arguments and order together.
        calls.push_back("GetParameters " + std::to_string(startIndex) + " " + std::to_string(desiredNum));
        *actualNum = 1;
        // The output is written whatever the status, so a test can see that a failing status does
        // not hide it.
        eslapi::copyTextField(params->name, "interval");
        return status;
    }
    eslapi::VEXIReturn_t GetParameterInfo(const char* name, eslapi::VEXIParameterInfo_t* info) override
    {
        calls.push_back(std::string("GetParameterInfo ") + name);
        info->id = 9;
        return status;
    }
    eslapi::VEXIReturn_t GetParameterValues(uint32_t count, uint32_t* actualCount,
                                            eslapi::VEXIParameterValue_t* values) override
    {
        // Reads the first entry, so the caller must pass at least one value even though the count
        // is recorded separately.
        calls.push_back("GetParameterValues " + std::to_string(count) + " " + std::to_string(values->parameterID));
        *actualCount = count;
        // Overwrites the caller's value; a test that passes the same entry on to SetParameters
        // will find 42 recorded there.
        values->intValue = 42;
        return status;
    }
    eslapi::VEXIReturn_t SetParameters(uint32_t count, eslapi::VEXIParameterValue_t* values,
                                       eslapi::VEXIFactoryErrorMessage_t* error) override
    {
        calls.push_back("SetParameters " + std::to_string(count) + " " + std::to_string(values->intValue));
        error->errorCode = 10;
        return status;
    }

    std::vector<std::string> calls;
    // Shared by all four operations and changeable between calls.
    eslapi::VEXIReturn_t status = eslapi::VEXI_STATUS_OK;
};

TEST(ParameterIFtoVEXI2Adapter, ForwardsTheParameterOperationsWithThePluginsStatus)
{
    RecordingParameters plugin;
    ParameterIFtoVEXI2Adapter adapter(&plugin);
    // Calls go through the VEXI base, so they reach the adapter by virtual dispatch, as they would
    // from code that knows only that interface.
    eslapi::VEXI& target = adapter;

    // The second pass uses a failing status, to show that it comes back unchanged and that the
    // outputs are still delivered.
    for (eslapi::VEXIReturn_t status : {eslapi::VEXI_STATUS_OK, eslapi::VEXI_STATUS_BufferSize}) {
        plugin.status = status;
        // Without this the second pass would compare against the calls of both passes.
        plugin.calls.clear();
        uint32_t actual = 0;
        eslapi::VEXIParameterInfo_t info;
        // The id 3 shows up in the GetParameterValues record. The 7 is replaced by 42 when the
        // values are read, which is why the SetParameters record ends in 42.
        eslapi::VEXIParameterValue_t value(3, eslapi::VEXI_PARAM_INT, 7, nullptr);
        eslapi::VEXIFactoryErrorMessage_t error;

        EXPECT_EQ(target.VEXIGetParameters(2, 5, &actual, &info), status);
        EXPECT_EQ(actual, 1u);
        EXPECT_STREQ(info.name, "interval");
        EXPECT_EQ(target.VEXIGetParameterInfo("interval", &info), status);
        EXPECT_EQ(info.id, 9u);
        EXPECT_EQ(target.VEXIGetParameterValues(1, &actual, &value), status);
        EXPECT_EQ(value.intValue, 42);
        EXPECT_EQ(target.VEXISetParameters(1, &value, &error), status);
        EXPECT_EQ(error.errorCode, 10u);
        EXPECT_EQ(plugin.calls, (std::vector<std::string>{"GetParameters 2 5", "GetParameterInfo interval",
                                                          "GetParameterValues 1 3", "SetParameters 1 42"}));
    }
}

TEST(ParameterIFtoVEXI2Adapter, EverythingElseStaysUnsupported)
{
    RecordingParameters plugin;
    ParameterIFtoVEXI2Adapter adapter(&plugin);
    eslapi::VEXITargetInfo_t info;
    // A starting value other than 0 shows that the unsupported call leaves the count unwritten.
    uint32_t actual = 5;
    eslapi::VEXIRegGroup_t group;
    EXPECT_EQ(adapter.VEXIGetTargetInfo(&info), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(adapter.VEXIRegGetGroups(0, 1, &actual, &group), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(actual, 5u);
    // This call returns an address rather than a status, so 0 is its only sign of being
    // unsupported.
    EXPECT_EQ(adapter.VEXIGetPC(), 0u);
    EXPECT_TRUE(plugin.calls.empty());
}

TEST(ParameterIFtoVEXI2Adapter, WithoutAParameterInterfaceNothingIsSupported)
{
    // Null is an accepted argument: the four operations then answer as unsupported instead of
    // calling through the pointer.
    ParameterIFtoVEXI2Adapter adapter(nullptr);
    uint32_t actual = 0;
    eslapi::VEXIParameterInfo_t info;
    eslapi::VEXIParameterValue_t value;
    eslapi::VEXIFactoryErrorMessage_t error;
    EXPECT_EQ(adapter.VEXIGetParameters(0, 1, &actual, &info), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(adapter.VEXIGetParameterInfo("x", &info), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(adapter.VEXIGetParameterValues(1, &actual, &value), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(adapter.VEXISetParameters(1, &value, &error), eslapi::VEXI_STATUS_CmdNotSupported);
}

TEST(ParameterIFtoVEXI2Adapter, AnswersItsInterfacesAndRefusesNewerRevisionsWithAHint)
{
    RecordingParameters plugin;
    ParameterIFtoVEXI2Adapter adapter(&plugin);

    // Starts at 7 so that the 0 written by the adapter can be told from an untouched variable.
    eslapi::if_rev_t revision = 7;
    // The cast picks the adapter's VEXI base, whose address is the one the returned pointer has to
    // match.
    EXPECT_EQ(adapter.ObtainInterface("eslapi.VEXI2", 0, &revision), static_cast<eslapi::VEXI*>(&adapter));
    EXPECT_EQ(revision, 0u);
    eslapi::CAInterface* registry = adapter.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr);
    ASSERT_NE(registry, nullptr);
    // The registry is a different CAInterface object from the one the adapter itself converts to,
    // and the plain CAInterface name leads to the registry as well.
    EXPECT_NE(registry, static_cast<eslapi::CAInterface*>(&adapter));
    EXPECT_EQ(adapter.ObtainInterface("eslapi.CAInterface", 0, nullptr), registry);
    // The downcast relies on the name asked for above; the pointer itself carries only the base
    // type.
    EXPECT_STREQ(static_cast<eslapi::CAInterfaceRegistryIF*>(registry)->getName(), "ParameterIFtoVEXI2Adapter");

    // Capturing covers both refusals, and the text is compared whole. Only the newer revision may
    // print the hint; the unknown name has to be refused silently.
    testsupport::OutputCapture errors(2);
    EXPECT_EQ(adapter.ObtainInterface("ParameterInterface0", 0, nullptr), nullptr);
    EXPECT_EQ(adapter.ObtainInterface("eslapi.VEXI2", 1, &revision), nullptr);
    EXPECT_EQ(errors.stop(), "Error: Newer revision '1' of interface 'eslapi.VEXI2' requested than available (0).\n"
                             "       You need a newer release of the model to work with this plugin.\n");
}

} // namespace

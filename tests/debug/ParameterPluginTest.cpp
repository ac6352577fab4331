/*
 * Runs the parameter adapter against a real plug-in loaded from a shared library. For each test
 * the fixture opens the library, finds its entry function, asks it for the parameter interface and
 * wraps that in an adapter, and the tests then speak only to the adapter's VEXI side. They cover
 * listing, reading and setting parameters, an error reported by the plug-in, and requests that are
 * not supported. Teardown undoes the steps in reverse, because the adapter refers to an object
 * whose code lies in the library.
 */
#include "debug/ParameterIFtoVEXI2Adapter.h"
#include "runtime/platform/DynamicLibrary.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace eslapi;

// The test plug-in, loaded as the plug-in manager loads one, and the adapter around its interface.
class ParameterPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        library_ = kl::platform::openLibrary(PARAMETER_PLUGIN_PATH);
        // A failed assertion leaves SetUp at once and skips the test body, but TearDown still
        // runs, so the members must be valid to clean up at any of these points.
        ASSERT_NE(library_, nullptr) << kl::platform::libraryError();
        // The symbol comes back as a bare address, so nothing checks the function type: the
        // plug-in must export exactly this unmangled name with no parameters and a CAInterface
        // pointer as result.
        auto entry = reinterpret_cast<CAInterface* (*)()>(kl::platform::findSymbol(library_, "GetCAInterface"));
        ASSERT_NE(entry, nullptr);
        // A non-zero start shows that the plug-in really writes the revision 0 it provides.
        if_rev_t revision = 9;
        // The downcast is valid only because the interface was asked for by its own name.
        parameters_ = static_cast<ParameterInterface*>(entry()->ObtainInterface("ParameterInterface0", 0, &revision));
        ASSERT_NE(parameters_, nullptr);
        EXPECT_EQ(revision, 0u);
        adapter_ = std::make_unique<ParameterIFtoVEXI2Adapter>(parameters_);
        // Goes through ObtainInterface instead of using the adapter directly, so the lookup by
        // name is checked along with the rest.
        target_ = static_cast<VEXI*>(adapter_->ObtainInterface("eslapi.VEXI2", 0, nullptr));
        ASSERT_EQ(target_, static_cast<VEXI*>(adapter_.get()));
    }
    void TearDown() override
    {
        // Must come before the library is closed: once it is unloaded, the wrapped interface has
        // no code left to call.
        adapter_.reset();
        if (library_ != nullptr)
            kl::platform::closeLibrary(library_);
    }

    void* library_ = nullptr;
    // Belongs to the plug-in, and is valid only while the library is open.
    ParameterInterface* parameters_ = nullptr;
    std::unique_ptr<ParameterIFtoVEXI2Adapter> adapter_;
    VEXI* target_ = nullptr;
};

TEST_F(ParameterPlugin, ListsThePluginsParametersThroughTheAdapter)
{
    // The plug-in has two parameters. Asking for 5 from 0 gives both, asking for none is still OK,
    // and starting at 2, just past the end, is an illegal argument.
    const struct {
        uint32_t start;
        uint32_t desired;
        VEXIReturn_t status;
        std::vector<std::string> names;
    } cases[] = {{0, 5, VEXI_STATUS_OK, {"interval", "label"}},
                 {1, 1, VEXI_STATUS_OK, {"label"}},
                 {0, 0, VEXI_STATUS_OK, {}},
                 {2, 1, VEXI_STATUS_IllegalArgument, {}}};
    for (const auto& c : cases) {
        VEXIParameterInfo_t params[5];
        // Starts at 0, so a failing call that writes no count yields an empty list of names.
        uint32_t actual = 0;
        EXPECT_EQ(target_->VEXIGetParameters(c.start, c.desired, &actual, params), c.status) << c.start;
        std::vector<std::string> names;
        for (uint32_t i = 0; i < actual; ++i)
            names.push_back(params[i].name);
        EXPECT_EQ(names, c.names) << c.start;
    }

    VEXIParameterInfo_t info;
    EXPECT_EQ(target_->VEXIGetParameterInfo("interval", &info), VEXI_STATUS_OK);
    // This upper bound of 1000 is what makes the value 2000 fail in the next test.
    EXPECT_EQ(info.maxValue, 1000);
    EXPECT_STREQ(info.description, "Sampling interval");
    EXPECT_EQ(target_->VEXIGetParameterInfo("nothing", &info), VEXI_STATUS_IllegalArgument);
}

TEST_F(ParameterPlugin, SetsAndReadsValuesAndPassesThePluginsErrorBack)
{
    // Ids 0 and 1 follow the order of the listing, interval and then label. Each entry fills the
    // member that matches its type and leaves the other at 0 or null.
    VEXIParameterValue_t set[] = {VEXIParameterValue_t(0, VEXI_PARAM_INT, 500, nullptr),
                                  VEXIParameterValue_t(1, VEXI_PARAM_STRING, 0, "trace")};
    VEXIFactoryErrorMessage_t error;
    EXPECT_EQ(target_->VEXISetParameters(2, set, &error), VEXI_STATUS_OK);

    VEXIParameterValue_t read[2];
    // The ids are input: they tell the plug-in which values to fill in.
    read[0].parameterID = 0;
    read[1].parameterID = 1;
    uint32_t actual = 0;
    EXPECT_EQ(target_->VEXIGetParameterValues(2, &actual, read), VEXI_STATUS_OK);
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(read[0].intValue, 500);
    EXPECT_STREQ(read[1].stringValue, "trace");

    VEXIParameterValue_t tooLarge(0, VEXI_PARAM_INT, 2000, nullptr);
    EXPECT_EQ(target_->VEXISetParameters(1, &tooLarge, &error), VEXI_STATUS_IllegalArgument);
    // Code, parameter id and message all originate in the plug-in, so they show that the adapter
    // hands the whole error structure back.
    EXPECT_EQ(error.errorCode, 2u);
    EXPECT_EQ(error.erroneousParameterId, 0u);
    EXPECT_STREQ(error.message, "interval out of range");
    // The refused 2000 must not have replaced the stored 500. Only the first entry is read again,
    // and its id is still 0.
    EXPECT_EQ(target_->VEXIGetParameterValues(1, &actual, read), VEXI_STATUS_OK);
    EXPECT_EQ(read[0].intValue, 500);
}

TEST_F(ParameterPlugin, TheRestIsUnsupportedAndNewerRevisionsAreRefusedWithAHint)
{
    // Has to stay 3, as an unsupported call does not write its outputs.
    uint32_t actual = 3;
    VEXIRegGroup_t group;
    EXPECT_EQ(target_->VEXIRegGetGroups(0, 1, &actual, &group), VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(actual, 3u);
    VEXITargetInfo_t info;
    EXPECT_EQ(target_->VEXIGetTargetInfo(&info), VEXI_STATUS_CmdNotSupported);
    // With no status to return, a null pointer says that there is no disassembler.
    EXPECT_EQ(target_->VEXIGetDisassembler(), nullptr);

    testsupport::OutputCapture errors(2);
    EXPECT_EQ(target_->ObtainInterface("eslapi.VEXI2", 1, nullptr), nullptr);
    EXPECT_EQ(target_->ObtainInterface("ParameterInterface0", 0, nullptr), nullptr);
    // The exact comparison also proves that the request for the plug-in's own interface name was
    // refused without a message.
    EXPECT_EQ(errors.stop(), "Error: Newer revision '1' of interface 'eslapi.VEXI2' requested than available (0).\n"
                             "       You need a newer release of the model to work with this plugin.\n");
}

} // namespace

// scx_initialize's refusals: they end the process, so each runs in a child.
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_simcontrol_if.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

// A controller that has no report handler to give.
class HandlerlessController : public scx::scx_simcontrol_if {
public:
    kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override { return nullptr; }
    scx::scx_report_handler_if* get_report_handler() override { return nullptr; }
    void run() override {}
    void stop() override {}
    bool status() override { return false; }
    void stop_acknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
    void process_idle() override {}
    void shutdown() override {}
    void add_callback(scx::scx_simcallback_if*) override {}
    void remove_callback(scx::scx_simcallback_if*) override {}
};

TEST(ScxInitialize, ANullControllerOrHandlerEndsTheProcess)
{
    testsupport::ChildResult result = testsupport::runInChild([] { scx::scx_initialize("Board", nullptr); });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "\nFatal: simulation control pointer must not be NULL: scx_initialize(Board)\n");

    result = testsupport::runInChild([] {
        static HandlerlessController controller;
        scx::scx_initialize("Other", &controller);
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "\nFatal: get report handler failed: scx_initialize(Other)\n");
}

TEST(ScxInitialize, FunctionsBeforeItEndTheProcess)
{
    const testsupport::ChildResult result = testsupport::runInChild([] { scx::scx_set_single_evs(); });
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "Fatal: simulation not properly initialized: did you forget to call scx_initialize()?\n");
}

} // namespace

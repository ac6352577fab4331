// The GUI poller on the SystemC scheduler: its thread's ticks reach gui_callback on the simulation
// thread through the asynchronous signal, idle notifications take a tick that is due, and terminate
// ends the thread whatever its period.
#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include "runtime/core/Params.h"
#include "vis/GUIPoll.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace {

// The visualisation's end of the poller's port: counts the calls and checks their thread.
struct Peer {
    IoT_Halvane_48_NMS::GUIPollCallback_1F port;
    int calls = 0;
    bool onSimulationThread = true;
    std::thread::id simulationThread = std::this_thread::get_id();

    Peer() { kl::bindMemberBehaviour<&Peer::gui_callback>(port.gui_callback, this); }
    void gui_callback()
    {
        ++calls;
        onSimulationThread = onSimulationThread && std::this_thread::get_id() == simulationThread;
    }
};

class GUIPollInKernel : public ::testing::Test {
protected:
    void make(const char* delayMs, const char* hasGui = nullptr)
    {
        kl::Params params;
        params.setText("delay_ms", delayMs);
        if (hasGui != nullptr)
            params.setText("has_gui", hasGui);
        poll = std::make_unique<GUIPoll>("board:idler", &context, params);
        ASSERT_TRUE(poll->findPort("gui_callback")->connect(&peer.port));
        driver = std::make_unique<clocktest::ControlDriver>(*poll);
    }

    // Runs the kernel until the peer has seen `calls` calls; false after the time-out.
    bool runUntilCalls(int calls)
    {
        return schedtest::waitUntil([&] {
            sc_core::sc_start();
            return peer.calls >= calls;
        });
    }

    schedtest::RecordingReports reports;
    schedtest::AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
    clocktest::SchedulerContext context{&scheduler};
    Peer peer;
    std::unique_ptr<GUIPoll> poll;
    std::unique_ptr<clocktest::ControlDriver> driver;
};

TEST_F(GUIPollInKernel, WithoutDelayTicksKeepComingOnTheSimulationThread)
{
    make("0");
    EXPECT_EQ(poll->delayMs(), 0u);
    driver->port.init();
    EXPECT_TRUE(poll->threadRunning());
    EXPECT_TRUE(runUntilCalls(5));
    driver->port.terminate();
    EXPECT_FALSE(poll->threadRunning());
    EXPECT_TRUE(peer.onSimulationThread);
}

TEST_F(GUIPollInKernel, WithoutAGuiNoThreadRunsAndIdleCallsNothing)
{
    make("0", "false");
    EXPECT_FALSE(poll->hasGui());
    driver->port.init();
    EXPECT_FALSE(poll->threadRunning());
    driver->port.idle();
    sc_core::sc_start();
    driver->port.terminate();
    EXPECT_EQ(peer.calls, 0);
}

TEST_F(GUIPollInKernel, TwoIdlesAfterOneTickCallOnceAndThePendingSignalCallsAgain)
{
    // The longest period: the thread ticks once and then sleeps until terminate wakes it.
    make("4294967295");
    EXPECT_EQ(poll->delayMs(), 4294967295u);
    driver->port.init();
    ASSERT_TRUE(schedtest::waitUntil([&] {
        driver->port.idle();
        return peer.calls == 1;
    }));
    driver->port.idle();
    EXPECT_EQ(peer.calls, 1);
    sc_core::sc_start();
    EXPECT_EQ(peer.calls, 2);
    sc_core::sc_start();
    driver->port.idle();
    EXPECT_EQ(peer.calls, 2);
    driver->port.terminate();
    EXPECT_FALSE(poll->threadRunning());
}

TEST_F(GUIPollInKernel, DestroyingARunningPollerStopsAndJoinsItsThread)
{
    make("4294967295");
    driver->port.init();
    EXPECT_TRUE(poll->threadRunning());
    driver.reset();
    poll.reset();
    SUCCEED();
}

TEST_F(GUIPollInKernel, TheDelayIsReadAsAnUnsignedNumberWithBasePrefixes)
{
    struct Row {
        const char* text;
        uint32_t delay;
    };
    for (const Row& row : {Row{"0x20", 32}, Row{"true", 1}, Row{"010", 8}, Row{"99999999999", 4294967295u}}) {
        make(row.text, "0");
        EXPECT_EQ(poll->delayMs(), row.delay) << row.text;
        driver.reset();
        poll.reset();
    }
}

} // namespace

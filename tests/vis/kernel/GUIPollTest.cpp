// The GUI poller on the SystemC scheduler: its thread's ticks reach gui_callback on the simulation
// thread through the asynchronous signal, idle notifications take a tick that is due, and terminate
// ends the thread whatever its period.
#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include "runtime/core/Params.h"
#include "vis/GUIPoll.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace {
std::atomic<int> g_joins{0};
} // namespace

// Counts the joins of the process: this definition comes before the C library's in the search order.
extern "C" int pthread_join(pthread_t thread, void** result)
{
    using Join = int (*)(pthread_t, void**);
    static const Join next = reinterpret_cast<Join>(dlsym(RTLD_NEXT, "pthread_join"));
    g_joins.fetch_add(1);
    return next(thread, result);
}

namespace {

// The kernel's ids of the process's threads.
std::set<std::string> processThreads()
{
    std::set<std::string> ids;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return ids;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            ids.insert(entry->d_name);
    closedir(tasks);
    return ids;
}

// The state letter of one of the process's threads ('\0' once it is gone).
char threadState(const std::string& id)
{
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '\0';
}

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

// The poll thread waits for good between its ticks; the poller's destructor joins it, so once the poller
// is gone the thread no longer sleeps anywhere and goes.
TEST_F(GUIPollInKernel, DestroyingARunningPollerStopsAndJoinsItsThread)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts a thread of its own beside the poll thread and takes the joins itself";
#endif
    make("4294967295");
    const std::set<std::string> before = processThreads();
    driver->port.init();
    ASSERT_TRUE(poll->threadRunning());
    std::set<std::string> added;
    ASSERT_TRUE(schedtest::waitUntil([&] {
        added.clear();
        const std::set<std::string> now = processThreads();
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::inserter(added, added.end()));
        return added.size() == 1 && threadState(*added.begin()) == 'S';
    })) << "the poll thread never went to sleep";
    const std::string pollThread = *added.begin();
    driver.reset();
    const int joinsBefore = g_joins.load();
    poll.reset();
    EXPECT_EQ(g_joins.load() - joinsBefore, 1) << "the poller went without joining its thread";
    const char state = threadState(pollThread);
    EXPECT_NE(state, 'S') << "the poll thread still sleeps after the poller went";
    // Joined, it is only being reaped by the kernel.
    EXPECT_TRUE(schedtest::waitUntil([&] { return processThreads().count(pollThread) == 0; }))
        << "the poll thread outlived its poller (state " << state << ")";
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

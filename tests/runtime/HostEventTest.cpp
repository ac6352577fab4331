/*
 * Checks the event wrapper in its auto-reset and manual-reset forms, with and without a second
 * thread. The waits answer false when the event released them and true when they timed out or
 * failed, while the other calls return 0 on success. The flags of create select manual reset first
 * and the initial state second.
 */
#include "runtime/platform/HostEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using kl::HostEvent;

TEST(HostEvent, AutoResetReleasesOneWait)
{
    HostEvent event;
    ASSERT_EQ(event.create(false, false), 0);
    EXPECT_TRUE(event.waitFor(0));
    EXPECT_EQ(event.set(), 0);
    // This wait succeeds and takes the signal with it, so the next one times out.
    EXPECT_FALSE(event.waitFor(0));
    EXPECT_TRUE(event.waitFor(0));

    HostEvent initiallySet;
    ASSERT_EQ(initiallySet.create(false, true), 0);
    EXPECT_FALSE(initiallySet.wait());
    EXPECT_TRUE(initiallySet.waitFor(0));
}

TEST(HostEvent, ManualResetStaysSignalledUntilReset)
{
    HostEvent event;
    ASSERT_EQ(event.create(true, true), 0);
    EXPECT_FALSE(event.waitFor(0));
    EXPECT_FALSE(event.wait());
    EXPECT_EQ(event.reset(), 0);
    EXPECT_TRUE(event.waitFor(0));
}

TEST(HostEvent, PulseReleasesOnlyPresentWaiters)
{
    HostEvent event;
    ASSERT_EQ(event.create(true, false), 0);
    EXPECT_EQ(event.pulse(), 0);
    EXPECT_TRUE(event.waitFor(0));

    std::atomic<bool> released{false};
    std::thread waiter([&] {
        EXPECT_FALSE(event.wait());
        released = true;
    });
    // A pulse sent before the thread has entered its wait is lost, and a single one could leave it
    // blocked for good. Pulses are therefore repeated until the flag shows the release.
    while (!released) {
        event.pulse();
        std::this_thread::yield();
    }
    waiter.join();
    EXPECT_TRUE(event.waitFor(0));
}

TEST(HostEvent, SetFromAnotherThreadReleasesTheWait)
{
    HostEvent event;
    ASSERT_EQ(event.create(false, false), 0);
    // Either order of set and wait works, because the event stays signalled until a wait takes the
    // signal.
    std::thread setter([&] { event.set(); });
    EXPECT_FALSE(event.wait());
    setter.join();
}

TEST(HostEvent, OperationsWithoutHandleFail)
{
    HostEvent event;
    EXPECT_NE(event.set(), 0);
    EXPECT_NE(event.reset(), 0);
    EXPECT_NE(event.pulse(), 0);
    EXPECT_NE(event.close(), 0);
    EXPECT_TRUE(event.waitFor(0));
    EXPECT_TRUE(event.wait());

    ASSERT_EQ(event.create(false, true), 0);
    EXPECT_EQ(event.close(), 0);
    EXPECT_NE(event.set(), 0);
}

} // namespace

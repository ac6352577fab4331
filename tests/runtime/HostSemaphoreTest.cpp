#include "runtime/platform/HostSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(HostSemaphore, ReleasesBeyondTheMaximumAreDropped)
{
    kl::HostSemaphore semaphore(0, 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(semaphore.release()) << i;
    EXPECT_FALSE(semaphore.release());
    EXPECT_FALSE(semaphore.release());
    EXPECT_EQ(semaphore.count(), 10u);

    int taken = 0;
    while (semaphore.tryWait())
        ++taken;
    EXPECT_EQ(taken, 10);
    EXPECT_TRUE(semaphore.release());
    EXPECT_EQ(semaphore.count(), 1u);
}

TEST(HostSemaphore, AnInitialCountAboveTheMaximumIsCapped)
{
    kl::HostSemaphore semaphore(12, 3);
    EXPECT_EQ(semaphore.count(), 3u);
    EXPECT_FALSE(semaphore.release());
}

// Each release wakes exactly one waiter; the waiters end only when all releases arrived.
TEST(HostSemaphore, EveryReleaseWakesOneWaiter)
{
    kl::HostSemaphore semaphore(0, 10);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            semaphore.wait();
            ++woken;
        });
    for (int i = 0; i < 4; ++i)
        while (!semaphore.release())
            std::this_thread::yield();
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 4);
    EXPECT_EQ(semaphore.count(), 0u);
}

} // namespace

/*
 * Exercises the condition variable wrapper together with the host mutex: waking several waiters,
 * timing out, and calls made before create or after destroy. The calls return 0 on success and
 * something else on failure, ETIMEDOUT for a wait that ran out of time. Data shared between the
 * threads is touched with the mutex held, and waits for a change sit in loops, because a wait may
 * return without a notification.
 */
#include "runtime/platform/HostConditionVariable.h"
#include "runtime/platform/HostMutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace {

using kl::HostConditionVariable;
using kl::HostMutex;

TEST(HostConditionVariable, NotifiedWaitersSeeTheChangeWithTheLockHeld)
{
    HostConditionVariable cond;
    ASSERT_EQ(cond.create(), 0);
    HostMutex mutex;
    int generation = 0;
    int woken = 0;

    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            mutex.lock();
            // A thread that gets the lock only after generation has become 1 skips the wait, so a
            // notification sent before it arrived does no harm.
            while (generation == 0)
                EXPECT_EQ(cond.wait(mutex), 0);
            ++woken;
            mutex.unlock();
        });
    }
    mutex.lock();
    generation = 1;
    EXPECT_EQ(cond.notifyAll(), 0);
    mutex.unlock();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken, 3);
}

TEST(HostConditionVariable, TimedWaitReportsTheTimeOut)
{
    HostConditionVariable cond;
    ASSERT_EQ(cond.create(), 0);
    HostMutex mutex;
    mutex.lock();
    int result = 0;
    // A wait may wake early and return 0, so it is repeated until one reports the time-out.
    for (int attempt = 0; attempt < 100 && result == 0; ++attempt)
        result = cond.waitFor(mutex, 1);
    EXPECT_EQ(result, ETIMEDOUT);
    mutex.unlock();

    bool ready = false;
    std::thread notifier([&] {
        mutex.lock();
        ready = true;
        cond.notifyOne();
        mutex.unlock();
    });
    mutex.lock();
    // The flag decides, not the result of the wait. If the notifier ran first, the loop is not
    // entered at all.
    while (!ready)
        cond.waitFor(mutex, 10000);
    mutex.unlock();
    notifier.join();
}

TEST(HostConditionVariable, OperationsWithoutCreateFail)
{
    HostConditionVariable cond;
    HostMutex mutex;
    EXPECT_NE(cond.notifyOne(), 0);
    EXPECT_NE(cond.notifyAll(), 0);
    EXPECT_NE(cond.destroy(), 0);
    mutex.lock();
    EXPECT_NE(cond.wait(mutex), 0);
    EXPECT_NE(cond.waitFor(mutex, 0), 0);
    mutex.unlock();

    ASSERT_EQ(cond.create(), 0);
    EXPECT_EQ(cond.destroy(), 0);
    EXPECT_NE(cond.notifyOne(), 0);
}

} // namespace

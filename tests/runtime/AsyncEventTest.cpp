/*
 * Checks which side deletes an event shared by a posting thread and the simulation thread, and
 * whether its work is done. The events count their construction, execution and destruction in a
 * Tally that outlives them, so the counts can be read after an event is gone. The first tests play
 * both sides in a fixed order on one thread, and a runnable event is then run from a second
 * thread. The last test sends thousands of events through a small queue to a serving thread, so
 * that waiting, giving up, running and cancelling overlap in whatever order the threads happen to
 * take.
 */
#include "runtime/core/AsyncEvent.h"
#include "debug/Runnable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Atomic because the poster and the simulation thread may each be the one that deletes an event.
struct Tally {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> executed{0};
};

class CountingEvent : public KLAsyncEvent {
public:
    CountingEvent(bool synchronous, Tally& tally, bool result = true, std::atomic<int>* executions = nullptr)
        : KLAsyncEvent(synchronous), tally_(tally), result_(result), executions_(executions)
    {
        ++tally_.created;
    }
    ~CountingEvent() override { ++tally_.destroyed; }

    bool execute() override
    {
        ++tally_.executed;
        if (executions_ != nullptr)
            ++*executions_;
        return result_;
    }

private:
    Tally& tally_;
    bool result_;
    std::atomic<int>* executions_;
};

// What the simulation side does with the event before or after the poster's wait.
enum class Sim { None, Run, Cancel };

TEST(KLAsyncEvent, SynchronousEventIsDeletedByExactlyOneSide)
{
    struct Case {
        const char* name;
        Sim before;
        // -1 does not wait, 0 waits without limit, and a positive value is the limit in
        // milliseconds.
        int32_t timeoutMs;
        Sim after;
        // True means the poster gave up before the event was run or cancelled, and the simulation
        // side must delete it. False means the event was already settled and wait() deleted it.
        bool waitResult;
        int executed;
    } cases[] = {
        {"run, then no wait", Sim::Run, -1, Sim::None, false, 1},
        {"run, then wait", Sim::Run, 0, Sim::None, false, 1},
        {"run, then timed wait", Sim::Run, 50, Sim::None, false, 1},
        {"cancel, then wait", Sim::Cancel, 0, Sim::None, false, 0},
        {"cancel, then no wait", Sim::Cancel, -1, Sim::None, false, 0},
        {"no wait, then run", Sim::None, -1, Sim::Run, true, 0},
        {"no wait, then cancel", Sim::None, -1, Sim::Cancel, true, 0},
        {"time-out, then run", Sim::None, 1, Sim::Run, true, 0},
        {"time-out, then cancel", Sim::None, 1, Sim::Cancel, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tally tally;
        auto* event = new CountingEvent(true, tally);
        if (c.before == Sim::Run) {
            EXPECT_TRUE(event->run());
        } else if (c.before == Sim::Cancel) {
            event->cancel();
        }
        // Running or cancelling a synchronous event leaves it alive, as the poster has yet to call
        // wait(), even if only with -1.
        EXPECT_EQ(tally.destroyed, 0);

        EXPECT_EQ(event->wait(c.timeoutMs), c.waitResult);
        EXPECT_EQ(tally.destroyed, c.waitResult ? 0 : 1);

        if (c.after == Sim::Run) {
            // An abandoned event is deleted without being executed. In "time-out, then run",
            // wait(1) gives true with 0 destroyed, then run() gives false with 1 destroyed and 0
            // executed.
            EXPECT_FALSE(event->run());
        } else if (c.after == Sim::Cancel) {
            event->cancel();
        }
        EXPECT_EQ(tally.destroyed, 1);
        EXPECT_EQ(tally.executed, c.executed);
    }
}

TEST(KLAsyncEvent, AsynchronousEventIsDeletedByTheSimulationThread)
{
    Tally tally;
    auto* ran = new CountingEvent(false, tally, true);
    // For an asynchronous event wait() returns false at once, even with 0, and deletes nothing. It
    // is callable here only because the event has not run yet.
    EXPECT_FALSE(ran->wait(0));
    EXPECT_FALSE(ran->wait(-1));
    EXPECT_EQ(tally.destroyed, 0);
    EXPECT_TRUE(ran->run());
    EXPECT_EQ(tally.destroyed, 1);
    EXPECT_EQ(tally.executed, 1);

    auto* failing = new CountingEvent(false, tally, false);
    // run() passes on the result of execute(), and a failing event is deleted just the same.
    EXPECT_FALSE(failing->run());
    EXPECT_EQ(tally.destroyed, 2);
    EXPECT_EQ(tally.executed, 2);

    auto* dropped = new CountingEvent(false, tally);
    dropped->cancel();
    EXPECT_EQ(tally.destroyed, 3);
    EXPECT_EQ(tally.executed, 2);
}

class CountingRunnable : public kl::Runnable {
public:
    eslapi::VEXIReturn_t run() override
    {
        ++runs;
        return eslapi::VEXI_STATUS_OK;
    }
    std::atomic<int> runs{0};
};

TEST(KLRunnableVEXIEvent, RunsTheRunnableOnTheSimulationThreadWhileThePosterWaits)
{
    CountingRunnable runnable;
    auto* event = new KLRunnableVEXIEvent(&runnable);
    // Starts as true so that the check for false proves the thread stored a result. It is read
    // only after join().
    bool runResult = true;
    std::thread simulation([&] { runResult = event->run(); });
    // Correct whichever thread comes first: the wait either blocks until the run is over or finds
    // it done.
    EXPECT_FALSE(event->wait(0));
    simulation.join();
    EXPECT_FALSE(runResult);
    EXPECT_EQ(runnable.runs, 1);

    // Without a runnable the event still completes, so the poster's unlimited wait returns.
    auto* empty = new KLRunnableVEXIEvent(nullptr);
    EXPECT_FALSE(empty->run());
    EXPECT_FALSE(empty->wait(0));
}

// The simulation thread's side of the engine's event queue.
class FakeEventQueue {
public:
    // Once posted, an asynchronous event may already be deleted, so the caller must not touch it
    // again.
    void post(kl::AsyncEvent* event, bool drop)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        queue_.push_back({event, drop});
        wake_.notify_one();
    }

    void finish()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        finished_ = true;
        wake_.notify_one();
    }

    // Returns only when the queue is empty after finish(), so events posted earlier are still
    // served.
    void serve()
    {
        for (;;) {
            Item item;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return finished_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                item = queue_.front();
                queue_.pop_front();
            }
            // Called without the lock, so the poster can go on posting and giving up while an
            // event runs.
            if (item.drop)
                item.event->cancel();
            else
                item.event->run();
        }
    }

private:
    struct Item {
        kl::AsyncEvent* event;
        bool drop;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Item> queue_;
    bool finished_ = false;
};

TEST(KLAsyncEvent, PosterAndSimulationThreadNeverBothDeleteAnEvent)
{
    enum Mode { WaitUnlimited, NoWait, ShortWait, Asynchronous, ModeCount };
    constexpr int kEvents = 4000;
    Tally tally;
    std::vector<std::atomic<int>> executions(kEvents);
    // -1 stays for asynchronous events, on which the poster never calls wait().
    std::vector<int> waitResults(kEvents, -1);
    std::vector<bool> dropped(kEvents);

    FakeEventQueue queue;
    std::thread simulation([&] { queue.serve(); });
    std::thread poster([&] {
        for (int i = 0; i < kEvents; ++i) {
            const Mode mode = static_cast<Mode>(i % ModeCount);
            // Drops one group of four in three, so each mode meets both outcomes: events 0 to 3
            // are cancelled, 4 to 11 run, 12 to 15 are cancelled.
            dropped[i] = (i / ModeCount) % 3 == 0;
            auto* event = new CountingEvent(mode != Asynchronous, tally, true, &executions[i]);
            queue.post(event, dropped[i]);
            if (mode == WaitUnlimited)
                waitResults[i] = event->wait(0);
            else if (mode == NoWait)
                waitResults[i] = event->wait(-1);
            else if (mode == ShortWait)
                waitResults[i] = event->wait(1);
        }
    });
    // The poster must be done before finish(), or the server could leave while events are still to
    // come. After both joins the plain vectors can be read without a lock.
    poster.join();
    queue.finish();
    simulation.join();

    EXPECT_EQ(tally.created, kEvents);
    EXPECT_EQ(tally.destroyed, kEvents);
    for (int i = 0; i < kEvents; ++i) {
        SCOPED_TRACE(i);
        const bool gaveUp = waitResults[i] == 1;
        // Event 5 does not wait and is not dropped: it counts 0 executions if the poster gave up
        // first, 1 if the simulation thread was quicker.
        EXPECT_EQ(executions[i], dropped[i] || gaveUp ? 0 : 1);
        if (i % ModeCount == WaitUnlimited) {
            EXPECT_FALSE(gaveUp);
        }
    }
}

} // namespace

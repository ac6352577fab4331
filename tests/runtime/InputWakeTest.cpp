#include "runtime/platform/InputWake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using kl::platform::InputWake;
using kl::platform::InputWatch;

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
    ~Pipe()
    {
        closeWriteEnd();
        ::close(fds_[0]);
    }
    int readEnd() const { return fds_[0]; }
    void put(const char* text) { EXPECT_EQ(::write(fds_[1], text, 1), 1); }
    void closeWriteEnd()
    {
        if (fds_[1] >= 0)
            ::close(fds_[1]);
        fds_[1] = -1;
    }

private:
    int fds_[2] = {-1, -1};
};

struct Case {
    const char* name;
    bool input;
    bool raise;
};

// Each way out of the wait, and both together: nothing is taken from the descriptor.
TEST(InputWake, ReportsInputWakeUpOrBoth)
{
    for (const Case& c : {Case{"input ready", true, false}, Case{"woken", false, true}, Case{"both", true, true}}) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        InputWake wake;
        if (c.input)
            pipe.put("k");
        if (c.raise)
            wake.raise();
        const InputWake::Outcome outcome = wake.wait(pipe.readEnd());
        EXPECT_EQ(outcome.ready, c.input);
        EXPECT_EQ(outcome.woken, c.raise);
        EXPECT_EQ(wake.raised(), c.raise) << "a wait does not lower it";
        if (c.input) {
            char got = 0;
            EXPECT_EQ(::read(pipe.readEnd(), &got, 1), 1);
            EXPECT_EQ(got, 'k');
        }
    }
}

// A waiting thread is released by the other thread's raise, and waits again once lowered.
TEST(InputWake, ARaiseFromAnotherThreadEndsAWaitUntilLowered)
{
    Pipe pipe;
    InputWake wake;
    auto waiting = std::async(std::launch::async, [&] { return wake.wait(pipe.readEnd()); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    wake.raise();
    wake.raise();
    const InputWake::Outcome woken = waiting.get();
    EXPECT_TRUE(woken.woken);
    EXPECT_FALSE(woken.ready);

    wake.lower();
    EXPECT_FALSE(wake.raised()) << "one lower undoes any number of raises";
    auto again = std::async(std::launch::async, [&] { return wake.wait(pipe.readEnd()); });
    EXPECT_EQ(again.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pipe.put("x");
    const InputWake::Outcome input = again.get();
    EXPECT_TRUE(input.ready);
    EXPECT_FALSE(input.woken);
}

// Descriptors whose read never blocks (a regular file, /dev/null, a pipe at its end, a closed
// descriptor) are ready at once, so they read as they always did.
TEST(InputWake, DescriptorsThatNeverBlockAreReadyAtOnce)
{
    InputWake wake;
    char path[] = "/tmp/inputwakeXXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ::unlink(path);
    EXPECT_TRUE(wake.wait(file).ready) << "regular file";
    ::close(file);

    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    EXPECT_TRUE(wake.wait(null).ready) << "/dev/null";
    ::close(null);

    Pipe ended;
    ended.closeWriteEnd();
    EXPECT_TRUE(wake.wait(ended.readEnd()).ready) << "end of input";

    Pipe closed;
    const int number = closed.readEnd();
    const int spare = ::dup(number);
    ::close(number);
    EXPECT_TRUE(wake.wait(number).ready) << "closed descriptor";
    EXPECT_TRUE(wake.wait(-1).ready) << "no descriptor";
    ::dup2(spare, number);
    ::close(spare);
}

// What a watch told: how often, waited for without a time limit (the test's own bounds it).
class Told {
public:
    std::function<void()> teller()
    {
        return [this] {
            std::lock_guard<std::mutex> hold(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    void awaitOnce()
    {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return count_ > 0; });
    }
    int count()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

// The watch tells once of input that comes, of a raised wake-up, and of a descriptor that is ready
// from the start; it takes nothing from the descriptor and leaves the wake-up raised.
TEST(InputWatch, TellsOnceOfInputOrAWakeUp)
{
    for (const Case& c : {Case{"input comes", true, false}, Case{"woken", false, true}}) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        InputWake wake;
        Told told;
        {
            InputWatch watch(pipe.readEnd(), wake, told.teller());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(told.count(), 0) << "nothing yet";
            if (c.input)
                pipe.put("k");
            if (c.raise)
                wake.raise();
            told.awaitOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(told.count(), 1);
        EXPECT_EQ(wake.check(pipe.readEnd()).ready, c.input);
        EXPECT_EQ(wake.raised(), c.raise);
    }
    Pipe ended;
    ended.closeWriteEnd();
    InputWake wake;
    Told told;
    {
        InputWatch watch(ended.readEnd(), wake, told.teller());
        told.awaitOnce();
    }
    EXPECT_EQ(told.count(), 1) << "end of input";
    {
        InputWatch watch(-1, wake, told.teller());
        told.awaitOnce();
    }
    EXPECT_EQ(told.count(), 2) << "no descriptor";
}

// A watch whose waiter is done first ends with it, telling nothing.
TEST(InputWatch, EndsUntoldWithItsOwner)
{
    Pipe pipe;
    InputWake wake;
    Told told;
    for (int i = 0; i < 20; ++i)
        InputWatch watch(pipe.readEnd(), wake, told.teller());
    EXPECT_EQ(told.count(), 0);
    pipe.put("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(told.count(), 0) << "no watch outlives its owner";
}

// check() answers at once with what wait() would return.
TEST(InputWake, CheckTellsWithoutWaiting)
{
    Pipe pipe;
    InputWake wake;
    InputWake::Outcome now = wake.check(pipe.readEnd());
    EXPECT_FALSE(now.ready);
    EXPECT_FALSE(now.woken);
    wake.raise();
    now = wake.check(pipe.readEnd());
    EXPECT_FALSE(now.ready);
    EXPECT_TRUE(now.woken);
    pipe.put("y");
    now = wake.check(pipe.readEnd());
    EXPECT_TRUE(now.ready);
    EXPECT_TRUE(now.woken);
    EXPECT_TRUE(wake.check(-1).ready);
}

} // namespace

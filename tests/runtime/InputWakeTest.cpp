#include "runtime/platform/InputWake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

using kl::platform::InputWake;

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

} // namespace

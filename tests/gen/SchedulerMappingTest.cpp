// The scheduler in the real SystemC kernel, measured against plain SystemC
// threads and sc_time_stamp. Every test case runs in a process of its own.
#include "SchedulerFixtures.h"

#include <gtest/gtest.h>
#include <tlm>

#include <memory>
#include <set>
#include <stdexcept>

using namespace schedtest;

namespace {

// Fixture that owns whatever a test creates. The factory helpers hand back plain pointers and keep
// the objects in the vectors, so a test destroys an object early by clearing or popping the vector
// and must not use the pointer afterwards.
class SchedulerMapping : public ::testing::Test {
protected:
    // Left to the members alone, destruction would run in reverse declaration order: signals, then
    // threads, then timers. Clearing them here turns that round, so a thread still waiting on a
    // signal is gone before the signal is.
    ~SchedulerMapping() override
    {
        // Whatever a test made must go before the scheduler does.
        timers.clear();
        threads.clear();
        signals.clear();
    }

    // The scheduler is made on first use, not with the fixture. A test can therefore set
    // environment variables first, as long as it does so before its first call to this method or
    // to one of the three helpers below, which all come through here.
    scx::scheduler_mapping& scheduler()
    {
        if (!scheduler_)
            scheduler_ = std::make_unique<scx::scheduler_mapping>(&controller);
        return *scheduler_;
    }

    // The returned pointer stays valid when the vector grows, because only the unique_ptr moves
    // and not the timer it owns. It dangles once the timers vector is cleared.
    Timer* timer(const char* name, TimerCallback* callback)
    {
        timers.emplace_back(scheduler().createTimer(name, callback));
        return timers.back().get();
    }
    SchedulerThread* thread(const char* name, SchedulerRunnable* runnable)
    {
        threads.emplace_back(scheduler().createThread(name, runnable));
        return threads.back().get();
    }
    ThreadSignal* signal(const char* name)
    {
        signals.emplace_back(scheduler().createThreadSignal(name));
        return signals.back().get();
    }

    RecordingReports reports;
    // Takes the reports object and is itself handed to the scheduler by address, so the
    // declaration order of these three members matters: reports first, then controller, then
    // scheduler.
    AcknowledgingController controller{reports};
    std::unique_ptr<scx::scheduler_mapping> scheduler_;
    // For runnables that a test builds in a loop or from a shared lambda. Declared before the
    // threads so that the runnables held here are destroyed after the thread objects that point to
    // them.
    std::vector<std::unique_ptr<TestRunnable>> runnables;
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<std::unique_ptr<SchedulerThread>> threads;
    std::vector<std::unique_ptr<ThreadSignal>> signals;
};

// One timer driven from a plain SystemC thread; the expiries are SystemC times in ticks.
struct TimerCase {
    // Becomes part of the test name through the generator lambda of the suite, so it must be
    // unique in the table and consist of letters and digits.
    const char* name;
    // Runs in a plain SystemC thread from time 0.
    std::function<void(Timer&)> driver;
    // The callback's answer at the n-th expiry (from 0); it may arm the timer itself.
    std::function<uint64_t(Timer&, size_t)> onExpiry;
    // The complete list in order: an extra expiry fails the case just as a missing one does, and
    // an empty list means that the timer must not fire.
    std::vector<uint64_t> expiries;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of a dump of the object's bytes.
void PrintTo(const TimerCase& c, std::ostream* out)
{
    *out << c.name;
}

const TimerCase kTimerCases[] = {
    {"ReturningZeroFiresOnce", [](Timer& t) { t.set(100); }, [](Timer&, size_t) { return 0; }, {100}},
    {"ReturningNRearmsEveryNTicks",
     [](Timer& t) { t.set(100); },
     [](Timer&, size_t n) -> uint64_t { return n < 3 ? 30 : 0; },
     {100, 130, 160, 190}},
    {"SetOnAnArmedTimerMovesItsExpiry",
     [](Timer& t) {
         // Armed at 0 for 100, then armed again at 40 for another 100. The second call replaces
         // the first, so there is one expiry at 40 + 100 = 140 and none at 100.
         t.set(100);
         waitTicks(40);
         t.set(100);
     },
     [](Timer&, size_t) { return 0; },
     {140}},
    {"CancelDisarms",
     [](Timer& t) {
         // Due at 100 but cancelled at 50, so no expiry is recorded and the run ends with the
         // timer unset.
         t.set(100);
         waitTicks(50);
         t.cancel();
     },
     [](Timer&, size_t) { return 0; },
     {}},
    {"SetZeroFiresAtTheSameTime",
     [](Timer& t) {
         // Moves away from time 0 first, so that the expected expiry at 50 can be told from one at
         // the start of the simulation.
         waitTicks(50);
         t.set(0);
     },
     [](Timer&, size_t) { return 0; },
     {50}},
    {"CallbackArmingItselfAndReturningZeroKeepsItsOwnArming",
     [](Timer& t) { t.set(100); },
     [](Timer& t, size_t n) -> uint64_t {
         // At the first expiry, time 100, the callback arms its own timer for 7 ticks. The zero it
         // then returns must not undo that, so a second expiry follows at 107. That call has n ==
         // 1, arms nothing and ends the series.
         if (n == 0)
             t.set(7);
         return 0;
     },
     {100, 107}},
    {"NonZeroResultReplacesTheCallbacksOwnArming",
     [](Timer& t) { t.set(100); },
     [](Timer& t, size_t n) -> uint64_t {
         if (n == 0) {
             t.set(7);
             // Two wishes compete at time 100: set(7) asks for 107 and the result asks for 120.
             // The result wins and replaces the earlier arming, so 107 does not appear among the
             // expiries.
             return 20;
         }
         return 0;
     },
     {100, 120}},
};

class TimerTable : public SchedulerMapping, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTable, ExpiresAtTheSystemCTimesOfTheCase)
{
    const TimerCase& c = GetParam();
    // The callback must exist before the timer, yet it needs the timer. It captures this pointer
    // by reference, and the pointer is filled in before the simulation starts and the callback can
    // run.
    Timer* t = nullptr;
    size_t count = 0;
    // The post-increment gives the case a zero-based expiry number, so the first expiry sees n ==
    // 0.
    TestTimerCallback callback([&] { return c.onExpiry(*t, count++); });
    t = timer("t", &callback);
    spawnThread([&] { c.driver(*t); });
    // Without an argument sc_start returns when no activity is left. A timer that kept rearming
    // itself would keep this call from returning, so each case has to end its series with a zero
    // result or a cancel.
    sc_core::sc_start();
    EXPECT_EQ(callback.expiries, c.expiries);
    EXPECT_FALSE(t->isSet());
}

INSTANTIATE_TEST_SUITE_P(Cases, TimerTable, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A zero delay must not run the callback inside the call to set() nor in the same evaluation
// phase. The expiry comes at the same simulated time, 10, but exactly one delta cycle later than
// the arming.
TEST_F(SchedulerMapping, SetZeroFiresInTheNextDeltaCycle)
{
    TestTimerCallback callback;
    Timer* t = timer("t", &callback);
    uint64_t armedInDelta = 0;
    spawnThread([&] {
        waitTicks(10);
        // Read directly before arming, with no wait in between, so it is the delta cycle in which
        // set() runs.
        armedInDelta = sc_core::sc_delta_count();
        t->set(0);
    });
    sc_core::sc_start();
    EXPECT_EQ(callback.expiries, std::vector<uint64_t>{10});
    EXPECT_EQ(callback.deltas, std::vector<uint64_t>{armedInDelta + 1});
}

TEST_F(SchedulerMapping, RemainingCountsDownFromTheLastArming)
{
    // The trace is: 0 while unarmed, 100 just after arming, 60 at time 40, 50 after arming again,
    // 20 at time 70 and 0 at time 100. The second arming is due at 40 + 50 = 90, so by the last
    // reading the timer has expired and the answer is zero, not a wrapped negative number.
    TestTimerCallback callback;
    Timer* t = timer("t", &callback);
    std::vector<uint64_t> seen;
    spawnThread([&] {
        seen.push_back(t->remaining());
        t->set(100);
        seen.push_back(t->remaining());
        waitTicks(40);
        seen.push_back(t->remaining());
        t->set(50);
        seen.push_back(t->remaining());
        waitTicks(30);
        seen.push_back(t->remaining());
        waitTicks(30);
        seen.push_back(t->remaining());
    });
    sc_core::sc_start();
    EXPECT_EQ(seen, (std::vector<uint64_t>{0, 100, 60, 50, 20, 0}));
    EXPECT_EQ(callback.expiries, std::vector<uint64_t>{90});
}

// Local time of the calling scheduler thread: 500 ticks ahead of SystemC.
struct LocalTimeCase {
    const char* name;
    const char* timerLocalTime;  // QZ_SCX_ENABLE_TIMER_LOCAL_TIME, null: unset
    const char* quantumHandOver; // KORROW_DISABLE_TA, null: unset
    // Whether the thread's local time is expected to count. It selects one of two complete sets of
    // expected values in the test.
    bool applied;
};

void PrintTo(const LocalTimeCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocalTime : public SchedulerMapping, public ::testing::WithParamInterface<LocalTimeCase> {};

// With local time applied, the thread at time 10 stands at 510. A timer due at 100 then lies in
// its past and must read 0, not 90 - 500 wrapped round. Arming for 100 gives 10 + 500 + 100 = 610,
// which reads as 100 from that thread and as 590 from a plain thread at time 20. Without local
// time the same steps give 90, 100, 90 and an expiry at 110.
TEST_P(LocalTime, IsAddedToArmingAndTakenFromRemainingWithoutUnderflow)
{
    const LocalTimeCase& c = GetParam();
    // The variables have to be set before the first call to timer(), which creates the scheduler.
    if (c.timerLocalTime != nullptr)
        setEnvironment("QZ_SCX_ENABLE_TIMER_LOCAL_TIME", c.timerLocalTime);
    if (c.quantumHandOver != nullptr)
        setEnvironment("KORROW_DISABLE_TA", c.quantumHandOver);
    TestTimerCallback armedOutside, armedInside;
    Timer* outside = timer("outside", &armedOutside);
    Timer* inside = timer("inside", &armedInside);
    std::vector<uint64_t> fromThread, fromPlainThread;
    runnables.push_back(std::make_unique<TestRunnable>([&] {
        // The plain thread arms the outside timer at time 0. Waiting until 10 makes sure this has
        // happened, whichever of the two processes SystemC runs first.
        waitTicks(10);
        fromThread.push_back(outside->remaining());
        inside->set(100);
        fromThread.push_back(inside->remaining());
    }));
    // The runnable answers the scheduler's question about its local time with this offset. The
    // plain thread below has no runnable, so nothing is added to or taken from its calls.
    runnables.back()->answers[SchedulerRunnable::TP_LOCAL_TIME] = 500;
    thread("ahead", runnables.back().get())->start();
    spawnThread([&] {
        outside->set(100);
        waitTicks(20);
        fromPlainThread.push_back(inside->remaining());
    });
    sc_core::sc_start();

    EXPECT_EQ(armedOutside.expiries, std::vector<uint64_t>{100});
    if (c.applied) {
        EXPECT_EQ(fromThread, (std::vector<uint64_t>{0, 100}));
        EXPECT_EQ(fromPlainThread, std::vector<uint64_t>{590});
        EXPECT_EQ(armedInside.expiries, std::vector<uint64_t>{610});
    } else {
        EXPECT_EQ(fromThread, (std::vector<uint64_t>{90, 100}));
        EXPECT_EQ(fromPlainThread, std::vector<uint64_t>{90});
        EXPECT_EQ(armedInside.expiries, std::vector<uint64_t>{110});
    }
}

// The switch needs the exact text "1", so "true" leaves it off. It also stays off when the quantum
// handover is enabled, even if both variables are "1".
INSTANTIATE_TEST_SUITE_P(Switches, LocalTime,
                         ::testing::Values(LocalTimeCase{"On", "1", nullptr, true},
                                           LocalTimeCase{"Unset", nullptr, nullptr, false},
                                           LocalTimeCase{"NotExactlyOne", "true", nullptr, false},
                                           LocalTimeCase{"OffWithQuantumHandOver", "1", "1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ThrowCase {
    const char* name;
    std::function<void()> raise;
    // The full expected text of the one warning; the timer's name is expected separately as the
    // type of the report.
    const char* warning;
};

void PrintTo(const ThrowCase& c, std::ostream* out)
{
    *out << c.name;
}

class ThrowingCallback : public SchedulerMapping, public ::testing::WithParamInterface<ThrowCase> {};

// The bad timer throws at 100. Arming it again at 150 still returns true but leaves it unset, so
// the throw count stays at 1. The good timer runs through the same period undisturbed.
TEST_P(ThrowingCallback, EndsThatTimerOnlyWithAWarningNamedAfterIt)
{
    int thrown = 0;
    TestTimerCallback throwing([&]() -> uint64_t {
        ++thrown;
        GetParam().raise();
        return 10;
    });
    // Rearms every 50 ticks while the time is below 300. The expiry at 300 itself returns 0, which
    // gives six expiries from 50 to 300, three of them after the other timer has thrown.
    TestTimerCallback steady([&]() -> uint64_t { return sc_core::sc_time_stamp().value() < 300 ? 50 : 0; });
    Timer* bad = timer("bad timer", &throwing);
    Timer* good = timer("good timer", &steady);
    bool setAfterwards = false;
    bool armedAfterwards = true;
    spawnThread([&] {
        bad->set(100);
        good->set(50);
        waitTicks(150);
        setAfterwards = bad->set(10);
        armedAfterwards = bad->isSet();
    });
    sc_core::sc_start();

    EXPECT_EQ(thrown, 1);
    EXPECT_TRUE(setAfterwards);
    EXPECT_FALSE(armedAfterwards);
    EXPECT_EQ(steady.expiries, (std::vector<uint64_t>{50, 100, 150, 200, 250, 300}));
    const std::vector<Report> warnings = reports.of("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, "bad timer");
    EXPECT_EQ(warnings[0].text, GetParam().warning);
}

// An exception derived from std::exception has its what() text appended to the warning. Anything
// else, here an int, carries no text and gets a different fixed message.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ThrowingCallback,
    ::testing::Values(ThrowCase{"StandardException", [] { throw std::runtime_error("bad reading"); },
                                "Uncaught exception, thread terminated - bad reading"},
                      ThrowCase{"OtherException", [] { throw 42; }, "Uncaught exception, method terminated"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerMapping, TimerDestroyedByItsOwnCallbackNeverExpiresAgain)
{
    Timer* t = nullptr;
    TestTimerCallback callback([&]() -> uint64_t {
        // Destroys the timer whose callback is running at this moment. The 10 returned afterwards
        // asks for a rearming at 20, which must be dropped because there is no timer left to arm.
        timers.clear();
        return 10;
    });
    t = timer("t", &callback);
    TestTimerCallback other([] { return 0; });
    spawnThread([&] {
        t->set(10);
        waitTicks(100);
        // Made 90 ticks after the other timer destroyed itself, to show that the scheduler still
        // serves new timers. Armed at 100 for 5 ticks, it expires at 105.
        timer("later", &other)->set(5);
    });
    sc_core::sc_start();
    EXPECT_EQ(callback.expiries, std::vector<uint64_t>{10});
    EXPECT_EQ(other.expiries, std::vector<uint64_t>{105});
}

// Covers a timer destroyed during its first arming, due at 1000, and one destroyed after it has
// already expired once. The latter fires at 5, is armed at 20 for 30 and is destroyed in the same
// step, so just the first expiry remains.
TEST_F(SchedulerMapping, DestroyedTimersDoNotExpire)
{
    TestTimerCallback neverRun, hasRun;
    timer("never run", &neverRun)->set(1000);
    Timer* ran = timer("has run", &hasRun);
    spawnThread([&] {
        ran->set(5);
        waitTicks(20);
        ran->set(10);
        timers.clear();
    });
    sc_core::sc_start();
    EXPECT_TRUE(neverRun.expiries.empty());
    EXPECT_EQ(hasRun.expiries, std::vector<uint64_t>{5});
}

// A missing callback or runnable is refused with a null result, while a missing name is accepted
// and replaced by a placeholder. None of these calls may produce a warning.
TEST_F(SchedulerMapping, TimerCreationNamesAndRefusals)
{
    TestTimerCallback callback;
    EXPECT_EQ(scheduler().createTimer("t", nullptr), nullptr);
    EXPECT_STREQ(timer(nullptr, &callback)->getName(), "(anonymous timer)");
    EXPECT_STREQ(signal(nullptr)->getName(), "(anonymous thread signal)");
    EXPECT_EQ(scheduler().createThread("t", nullptr), nullptr);
    TestRunnable runnable;
    EXPECT_STREQ(thread(nullptr, &runnable)->getName(), "(anonymous thread)");
    EXPECT_TRUE(reports.of("warning").empty());
}

// The call is tolerated but has to be reported exactly once, with the name of the timer at the
// front of the text so that a user can find the caller.
TEST_F(SchedulerMapping, TimerFrequencyIsDeprecated)
{
    TestTimerCallback callback;
    FixedFrequency source(1e6);
    timer("slow", &callback)->setFrequency(&source);
    const std::vector<Report> warnings = reports.of("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, "/TAV/Tessaline/deprecated");
    EXPECT_EQ(warnings[0].text, "slow: kl::Timer::setFrequency() is not supported");
}

struct StackCase {
    const char* name;
    // Size in bytes that the runnable answers when the scheduler asks for TP_STACK_SIZE.
    uint64_t asked; // 0: the runnable has no answer
    int given;
};

void PrintTo(const StackCase& c, std::ostream* out)
{
    *out << c.name;
}

class StackSize : public SchedulerMapping, public ::testing::WithParamInterface<StackCase> {};

// The minimum 0x20000 is 131072 bytes, or 128 KiB, and replaces both a missing and a smaller
// answer. Larger requests are rounded up to whole 4096-byte pages: 200000 bytes need 49 pages,
// which is 200704, while 0x40000 is exactly 64 pages and stays as it is.
TEST_P(StackSize, IsAtLeast128KiBInWholePages)
{
    // Switches on the trace that names the stack size. The expectation below reads the size from
    // that message, so the variable must be set before the scheduler is created.
    setEnvironment("SCX_EVS_VERBOSE", "3");
    TestRunnable runnable;
    if (GetParam().asked != 0)
        runnable.answers[SchedulerRunnable::TP_STACK_SIZE] = GetParam().asked;
    thread("T", &runnable)->start();
    sc_core::sc_start();
    EXPECT_EQ(runnable.returned, 1);
    EXPECT_TRUE(reports.hasText("scheduler_mapping_sc_thread('T'): sc_core::sc_spawn(thread_proc, stack_size=" +
                                std::to_string(GetParam().given) + ")"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, StackSize,
                         ::testing::Values(StackCase{"NoAnswer", 0, 0x20000}, StackCase{"Smaller", 4096, 0x20000},
                                           StackCase{"LargerInWholePages", 0x40000, 0x40000},
                                           StackCase{"LargerRoundedUp", 200000, 200704}),
                         [](const auto& info) { return std::string(info.param.name); });

// Uses 600 KiB of a requested 1 MiB. With the 128 KiB minimum the buffer would run off the stack,
// so the test shows that the request reaches the real thread and not just the trace.
TEST_F(SchedulerMapping, ThreadGetsTheLargeStackItAskedFor)
{
    constexpr size_t kUsed = 600 * 1024;
    TestRunnable runnable([] {
        // Volatile makes the compiler perform the accesses. Both ends of the buffer are written,
        // and both are read again after a wait has switched to other processes and back.
        volatile char buffer[kUsed];
        buffer[0] = 1;
        buffer[kUsed - 1] = 2;
        waitTicks(10);
        EXPECT_EQ(buffer[0] + buffer[kUsed - 1], 3);
    });
    runnable.answers[SchedulerRunnable::TP_STACK_SIZE] = 1024 * 1024;
    thread("deep", &runnable)->start();
    sc_core::sc_start();
    EXPECT_EQ(runnable.returned, 1);
}

// Taken once before and once after start(), the two sets differ by the processes that were spawned
// in between. This finds the SystemC process of a scheduler thread without knowing its name.
std::set<std::string> topLevelThreadNames()
{
    std::set<std::string> names;
    for (sc_core::sc_object* object : sc_core::sc_get_top_level_objects())
        if (std::string(object->kind()) == "sc_thread_process")
            names.insert(object->name());
    return names;
}

// Calls start() twice before the simulation and once more at 50, when the body has already
// returned at 10. The body must be entered once in all, and a single SystemC process may appear.
TEST_F(SchedulerMapping, ThreadStartsOnceAndIsSuspendedWhenItsBodyReturns)
{
    TestRunnable runnable([] { waitTicks(10); });
    SchedulerThread* t = thread("T", &runnable);
    const std::set<std::string> before = topLevelThreadNames();
    t->start();
    t->start();
    std::set<std::string> spawned;
    for (const std::string& name : topLevelThreadNames())
        if (before.count(name) == 0)
            spawned.insert(name);
    ASSERT_EQ(spawned.size(), 1u);
    spawnThread([&] {
        waitTicks(50);
        t->start();
    });
    sc_core::sc_start();

    EXPECT_EQ(runnable.entered, 1);
    EXPECT_EQ(runnable.returned, 1);
    EXPECT_EQ(t->getRunnable(), &runnable);
    sc_core::sc_process_handle process(sc_core::sc_find_object(spawned.begin()->c_str()));
    ASSERT_TRUE(process.valid());
    // The process still exists after the body has returned: it is left suspended and has not
    // ended, so its handle stays valid.
    EXPECT_FALSE(process.terminated());
}

TEST_F(SchedulerMapping, CurrentThreadIsTheSchedulerThreadWhoseBodyRuns)
{
    SchedulerThread* seenInside = nullptr;
    // A non-null marker that is never dereferenced. It lets the final check tell a null answer
    // from a plain thread that did not run at all.
    SchedulerThread* seenInPlainThread = reinterpret_cast<SchedulerThread*>(1);
    TestRunnable runnable([&] { seenInside = scheduler().getCurrentThread(); });
    SchedulerThread* t = thread("T", &runnable);
    t->start();
    spawnThread([&] { seenInPlainThread = scheduler().getCurrentThread(); });
    // Asked outside any process, before the simulation starts, so no scheduler thread is current
    // although one has been started.
    EXPECT_EQ(scheduler().getCurrentThread(), nullptr);
    sc_core::sc_start();
    EXPECT_EQ(seenInside, t);
    EXPECT_EQ(seenInPlainThread, nullptr);
}

// One thread throws at 10 while the other waits until 100. The end time of 100 shows that the
// exception did not stop the simulation, and the thread that threw counts as entered but not as
// returned.
TEST_F(SchedulerMapping, ExceptionEndsOnlyThatThreadWithAWarning)
{
    TestRunnable failing([] {
        waitTicks(10);
        throw std::runtime_error("boom");
    });
    TestRunnable going([] { waitTicks(100); });
    thread("failing", &failing)->start();
    thread("going", &going)->start();
    sc_core::sc_start();
    EXPECT_EQ(going.returned, 1);
    EXPECT_EQ(failing.returned, 0);
    EXPECT_EQ(sc_core::sc_time_stamp().value(), 100u);
    const std::vector<Report> warnings = reports.of("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].type, "failing");
    EXPECT_EQ(warnings[0].text, "Uncaught exception, thread terminated - boom");
}

// Three ways to go early: destroyed while waiting on a signal, destroyed without a start, and
// destroyed after start() but before the simulation has run. The first body is entered and never
// returns; the other two are never entered.
TEST_F(SchedulerMapping, ThreadDestroyedWhileWaitingNeverResumes)
{
    ThreadSignal* s = signal("s");
    TestRunnable waiting([&] { scheduler().wait(s); });
    thread("waiting", &waiting)->start();
    TestRunnable notStarted, destroyedBeforeItsFirstRun;
    thread("not started", &notStarted);
    threads.emplace_back(scheduler().createThread("destroyed before its first run", &destroyedBeforeItsFirstRun));
    threads.back()->start();
    // Removes the thread added last, which is the one just started. Its body must not run when the
    // simulation begins.
    threads.pop_back();
    spawnThread([&] {
        waitTicks(10);
        threads.clear();
        // The former waiter no longer exists, so this notification has nobody to wake. The wait
        // after it leaves time for a wrong wake-up to show.
        s->notify();
        waitTicks(10);
    });
    sc_core::sc_start();
    EXPECT_EQ(waiting.entered, 1);
    EXPECT_EQ(waiting.returned, 0);
    EXPECT_EQ(notStarted.entered, 0);
    EXPECT_EQ(destroyedBeforeItsFirstRun.entered, 0);
}

// A notification is not stored. The threads waiting since 0 and 10 both wake at 50, while the one
// that begins to wait at 60 has missed it and stays blocked until the simulation runs out of
// activity.
TEST_F(SchedulerMapping, SignalWakesOnlyTheThreadsWaitingWhenItIsNotified)
{
    ThreadSignal* s = signal("s");
    // Sent before any thread waits, so it must be lost. If it were kept, the first waiter would
    // wake at 0 and not at 50.
    s->notify();
    std::vector<uint64_t> woken;
    auto waiter = [&](uint64_t startAt) {
        // startAt is a parameter of the outer lambda and has to be captured by value, because the
        // inner lambda runs long after that call has returned.
        return [&, startAt] {
            waitTicks(startAt);
            scheduler().wait(s);
            woken.push_back(sc_core::sc_time_stamp().value());
        };
    };
    runnables.push_back(std::make_unique<TestRunnable>(waiter(0)));
    thread("early", runnables.back().get())->start();
    runnables.push_back(std::make_unique<TestRunnable>(waiter(10)));
    thread("later", runnables.back().get())->start();
    runnables.push_back(std::make_unique<TestRunnable>(waiter(60)));
    thread("too late", runnables.back().get())->start();
    uint64_t deltaBefore = 0, deltaAfter = 0;
    spawnThread([&] {
        waitTicks(50);
        s->notify();
        deltaBefore = sc_core::sc_delta_count();
        // Waiting on a null signal returns at once. The equal delta counts before and after show
        // that the thread did not even give way for one delta cycle.
        scheduler().wait(static_cast<ThreadSignal*>(nullptr));
        deltaAfter = sc_core::sc_delta_count();
        waitTicks(50);
    });
    sc_core::sc_start();
    EXPECT_EQ(woken, (std::vector<uint64_t>{50, 50}));
    EXPECT_EQ(deltaAfter, deltaBefore);
    EXPECT_EQ(runnables[2]->returned, 0);
}

// Signal waits and notifications take a leaner path when nothing is traced and
// there is no quantum handover; each setting must wake the same threads at the same times.
struct SignalPathCase {
    const char* name;
    const char* verbose;  // SCX_EVS_VERBOSE, null: unset
    const char* handOver; // KORROW_DISABLE_TA, null: unset
    bool traced;
    // Whether a signal wait is expected to hand the thread a new quantum.
    bool quantumGiven;
};

void PrintTo(const SignalPathCase& c, std::ostream* out)
{
    *out << c.name;
}

class SignalPaths : public SchedulerMapping, public ::testing::WithParamInterface<SignalPathCase> {};

// The pinger notifies ping and then waits for pong. SystemC processes are not preempted, so the
// ponger can answer only once the pinger is already waiting, and no notification is lost. No time
// passes between the two, so both sides record 10, 20 and 30.
TEST_P(SignalPaths, PingPongWakesEachSideInTurn)
{
    const SignalPathCase& c = GetParam();
    if (c.verbose != nullptr)
        setEnvironment("SCX_EVS_VERBOSE", c.verbose);
    if (c.handOver != nullptr)
        setEnvironment("KORROW_DISABLE_TA", c.handOver);
    scheduler().setGlobalQuantum(1000);
    ThreadSignal* ping = signal("ping");
    ThreadSignal* pong = signal("pong");
    constexpr int kRounds = 3;
    std::vector<uint64_t> pings, pongs;
    TestRunnable pinger([&] {
        for (int i = 0; i < kRounds; ++i) {
            waitTicks(10);
            ping->notify();
            scheduler().wait(pong);
            pongs.push_back(sc_core::sc_time_stamp().value());
        }
    });
    TestRunnable ponger([&] {
        for (int i = 0; i < kRounds; ++i) {
            scheduler().wait(ping);
            pings.push_back(sc_core::sc_time_stamp().value());
            pong->notify();
        }
    });
    thread("pinger", &pinger)->start();
    thread("ponger", &ponger)->start();
    sc_core::sc_start();

    EXPECT_EQ(pings, (std::vector<uint64_t>{10, 20, 30}));
    EXPECT_EQ(pongs, (std::vector<uint64_t>{10, 20, 30}));
    EXPECT_EQ(pinger.returned, 1);
    EXPECT_EQ(ponger.returned, 1);
    // The trace texts must appear in the traced cases and be absent from the others, which checks
    // that the settings really select the path and do not merely keep the timing.
    EXPECT_EQ(reports.hasText("notify() name=ping"), c.traced);
    EXPECT_EQ(reports.hasText("wait(threadSignal=pong, thread='pinger')"), c.traced);
    // Every signal wait hands the thread its next quantum.
    EXPECT_EQ(ponger.setValues(SchedulerRunnable::TP_BREAK_QUANTUM).size(), c.quantumGiven ? size_t(kRounds) : 0u);
}

// The mask 0x40 covers the signal traces and 0x10 a different group, so the latter must leave the
// signal calls untraced. The value "1" selects every group, here together with the handover.
INSTANTIATE_TEST_SUITE_P(Settings, SignalPaths,
                         ::testing::Values(SignalPathCase{"Plain", nullptr, nullptr, false, false},
                                           SignalPathCase{"SignalTraces", "0x40", nullptr, true, false},
                                           SignalPathCase{"OtherTracesOnly", "0x10", nullptr, false, false},
                                           SignalPathCase{"QuantumHandOver", nullptr, "1", false, true},
                                           SignalPathCase{"Both", "1", "1", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerMapping, WaitTicksMatchesSystemCTime)
{
    std::vector<uint64_t> times;
    TestRunnable runnable([&] {
        // The cast picks the overload that takes ticks. A plain 0 would also convert to a null
        // ThreadSignal pointer and make the call ambiguous.
        scheduler().wait(uint64_t(0));
        times.push_back(sc_core::sc_time_stamp().value());
        scheduler().wait(uint64_t(1234));
        times.push_back(scheduler().getCurrentTime());
        FixedFrequency clock(1e9);
        // Three cycles at 1 GHz last 3 ns, which is 3000 ticks of 1 ps, so the time goes from 1234
        // to 4234.
        scheduler().waitCycles(3, &clock);
        times.push_back(sc_core::sc_time_stamp().value());
    });
    thread("T", &runnable)->start();
    sc_core::sc_start();
    EXPECT_EQ(times, (std::vector<uint64_t>{0, 1234, 4234}));
    EXPECT_DOUBLE_EQ(scheduler().getTickPeriodSeconds(), 1e-12);
    EXPECT_DOUBLE_EQ(scheduler().getCurrentTimeSeconds(), 4234e-12);
}

TEST_F(SchedulerMapping, ResolutionSetBeforeAnyTimeIsTheTickPeriod)
{
    // SystemC accepts a new resolution only before any non-zero time has been created, so this has
    // to come before every wait and every timer. Afterwards one tick is 1 ns and the five ticks
    // below last 5 ns.
    scheduler().setSimulatedTimeResolution(1e-9);
    EXPECT_DOUBLE_EQ(scheduler().getTickPeriodSeconds(), 1e-9);
    TestRunnable runnable([&] { scheduler().wait(uint64_t(5)); });
    thread("T", &runnable)->start();
    sc_core::sc_start();
    EXPECT_EQ(sc_core::sc_time_stamp(), sc_core::sc_time(5, sc_core::SC_NS));
}

// Revision 1 is found and written back through the pointer, revision 2 is refused with null, and a
// caller that does not want the revision may pass a null pointer for it.
TEST_F(SchedulerMapping, ObtainInterfaceAnswersFromItsOwnRegistry)
{
    eslapi::if_rev_t revision = 0;
    // Compared as pointers to the CAInterface base, because with several base classes that address
    // can differ from the address of the scheduler object itself.
    EXPECT_EQ(scheduler().ObtainInterface("kl.SchedulerInterfaceForComponents", 1, &revision),
              static_cast<eslapi::CAInterface*>(&scheduler()));
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(scheduler().ObtainInterface("kl.SchedulerInterfaceForComponents", 2, nullptr), nullptr);
    auto* registry = static_cast<eslapi::CAInterfaceRegistryIF*>(
        scheduler().ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr));
    ASSERT_NE(registry, nullptr);
    EXPECT_STREQ(registry->getName(), "scx::scheduler_mapping::schedulerInterfaceRegistry");
}

// Two threads, one following a clock; the quantum is handed over only with
// KORROW_DISABLE_TA exactly "1".
struct HandOverCase {
    const char* name;
    const char* variable;
    uint64_t quantum;
    // The values, in order, that the scheduler is expected to set on each runnable, counted in
    // cycles. Empty lists mean that nothing may be set, as in the cases without a handover.
    std::vector<uint64_t> clockedDefault, clockedBreak, unclockedDefault, unclockedBreak;
    // Expected when the handover is off: the thread's setFrequency() then has no use and is
    // reported as unsupported.
    bool deprecationWarning;
};

void PrintTo(const HandOverCase& c, std::ostream* out)
{
    *out << c.name;
}

class QuantumHandOver : public SchedulerMapping, public ::testing::WithParamInterface<HandOverCase> {};

// Two threads wait through the scheduler at known times, and each such wait sets a break quantum.
// The clocked one gets it in cycles of its own clock, rounded up, so a started cycle counts as a
// whole one.
TEST_P(QuantumHandOver, GivesQuantumAndSyncPointInCyclesOfTheThreadsClock)
{
    const HandOverCase& c = GetParam();
    setEnvironment("KORROW_DISABLE_TA", c.variable);
    scheduler().setGlobalQuantum(c.quantum);
    // Latency above half the quantum: the next sync point is the rest of the quantum.
    scheduler().setMinSyncLatency(c.quantum / 2 + 50);
    FixedFrequency clock(2.5e9);
    TestRunnable clocked([&] {
        // A plain SystemC wait that moves the thread to 300 without a handover. This is why the
        // clocked runnable receives two break values and not three.
        waitTicks(300);
        // A wait of zero ticks takes no time but still hands over a quantum, here for the 700
        // ticks left until 1000.
        scheduler().wait(uint64_t(0));
        // Changed while the thread is running. The 600 ps left at time 400 make 2.4 cycles at the
        // new rate, rounded up to 3; the old rate would give 1.5 and thus 2, so the expected 3
        // proves that the change was noticed.
        clock.setFrequency(4e9);
        scheduler().wait(uint64_t(100));
    });
    TestRunnable unclocked([&] {
        scheduler().wait(uint64_t(300));
        scheduler().wait(uint64_t(100));
    });
    SchedulerThread* withClock = thread("clocked", &clocked);
    withClock->setFrequency(&clock);
    withClock->start();
    thread("unclocked", &unclocked)->start();
    sc_core::sc_start();

    EXPECT_EQ(clocked.setValues(SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE), c.clockedDefault);
    EXPECT_EQ(clocked.setValues(SchedulerRunnable::TP_BREAK_QUANTUM), c.clockedBreak);
    EXPECT_EQ(unclocked.setValues(SchedulerRunnable::TP_DEFAULT_QUANTUM_SIZE), c.unclockedDefault);
    EXPECT_EQ(unclocked.setValues(SchedulerRunnable::TP_BREAK_QUANTUM), c.unclockedBreak);
    EXPECT_EQ(reports.hasText("clocked: kl::SchedulerThread::setFrequency() is not supported"), c.deprecationWarning);
    // The clock is a local object that ends with this test body, before the fixture clears its
    // threads. Destroying the threads here also shows that they remove themselves from the clock's
    // observers.
    threads.clear();
    EXPECT_TRUE(clock.observers.empty());
}

// 1 ns at 2.5 GHz is 2.5 cycles (3); 700 ps left at 2.5 GHz 1.75 (2), then 600 ps
// at 4 GHz 2.4 (3); a thread without a clock gets 1 cycle for any time but 0.
INSTANTIATE_TEST_SUITE_P(Values, QuantumHandOver,
                         ::testing::Values(HandOverCase{"One", "1", 1000, {3, 3}, {2, 3}, {1, 1}, {1, 1}, false},
                                           HandOverCase{
                                               "OneWithZeroQuantum", "1", 0, {0, 0}, {0, 0}, {0, 0}, {0, 0}, false},
                                           HandOverCase{"Ten", "10", 1000, {}, {}, {}, {}, true},
                                           HandOverCase{"True", "true", 1000, {}, {}, {}, {}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The next synchronisation point from a quantum boundary, with one real pending event.
struct SyncCase {
    const char* name;
    uint64_t quantum;
    uint64_t latency;
    // Distance in ticks from the quantum boundary at which the test asks, not an absolute time.
    uint64_t pendingIn; // 0: nothing pending
    uint64_t expected;
};

void PrintTo(const SyncCase& c, std::ostream* out)
{
    *out << c.name;
}

class NextSyncPoint : public SchedulerMapping, public ::testing::WithParamInterface<SyncCase> {};

TEST_P(NextSyncPoint, FollowsTheQuantumAndThePendingActivity)
{
    const SyncCase& c = GetParam();
    scheduler().setGlobalQuantum(c.quantum);
    scheduler().setMinSyncLatency(c.latency);
    sc_core::sc_event pending;
    // All bits set is a value that no case expects, so an output that was never written cannot
    // pass for a result.
    uint64_t next = ~uint64_t(0), latency = ~uint64_t(0), viaSyncInfo = ~uint64_t(0);
    double seconds = -1;
    spawnThread([&] {
        // One whole quantum brings the thread exactly to a boundary, so that the expected values
        // can be read as offsets from it. With a zero quantum there is no boundary and any time
        // will do.
        waitTicks(c.quantum != 0 ? c.quantum : 1000);
        // A zero must skip the notification, since notifying with a zero time would schedule the
        // event for the next delta cycle.
        if (c.pendingIn != 0)
            pending.notify(sc_core::sc_time::from_value(c.pendingIn));
        next = scheduler().getNextSyncPoint();
        scheduler().getSyncInfo(&latency, &viaSyncInfo);
        seconds = scheduler().getNextSyncPointSeconds();
    });
    sc_core::sc_start();
    EXPECT_EQ(next, c.expected);
    EXPECT_EQ(viaSyncInfo, c.expected);
    EXPECT_EQ(latency, c.latency);
    EXPECT_DOUBLE_EQ(seconds, static_cast<double>(c.expected) * 1e-12);
    EXPECT_EQ(scheduler().getGlobalQuantum(), c.quantum);
    // The quantum is also passed on to the TLM global quantum, so other TLM code in the same
    // process sees the same value.
    EXPECT_EQ(tlm::tlm_global_quantum::instance().get().value(), c.quantum);
}

// A pending event becomes the sync point if it lies at least the latency ahead and at least the
// latency before the quantum end, both limits included. With quantum 100 and latency 40 that is 40
// to 60: 50 is taken, 30 and 70 give 100. With quantum 70 the window from 40 to 30 is empty, so
// the answer is 70. A zero quantum gives 0.
INSTANTIATE_TEST_SUITE_P(Table, NextSyncPoint,
                         ::testing::Values(SyncCase{"ZeroQuantum", 0, 0, 30, 0},
                                           SyncCase{"PendingBeforeTheLatency", 100, 40, 30, 100},
                                           SyncCase{"PendingInTheWindow", 100, 40, 50, 50},
                                           SyncCase{"PendingExactlyTheLatencyAhead", 100, 40, 40, 40},
                                           SyncCase{"PendingExactlyTheLatencyBeforeTheEnd", 100, 40, 60, 60},
                                           SyncCase{"PendingTooCloseToTheQuantumEnd", 100, 40, 70, 100},
                                           SyncCase{"NoLatencyAnyPendingActivity", 100, 0, 30, 30},
                                           SyncCase{"NoLatencyLastTick", 100, 0, 99, 99},
                                           SyncCase{"QuantumShorterThanTwiceTheLatency", 70, 40, 20, 70},
                                           SyncCase{"PendingBeyondTheQuantum", 100, 0, 150, 100},
                                           SyncCase{"NothingPending", 100, 40, 0, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// SCX_EVS_VERBOSE selects trace groups by mask; bit 0 selects them all.
struct VerboseCase {
    const char* name;
    const char* value;
    bool timers;
    bool signals;
    const char* enabledText;
};

void PrintTo(const VerboseCase& c, std::ostream* out)
{
    *out << c.name;
}

class TraceGroups : public SchedulerMapping, public ::testing::WithParamInterface<VerboseCase> {};

TEST_P(TraceGroups, FollowTheVerboseFlags)
{
    // Has to come before timer(), because the message about the enabled flags is issued by the
    // scheduler's constructor.
    setEnvironment("SCX_EVS_VERBOSE", GetParam().value);
    TestTimerCallback callback;
    timer("t", &callback);
    signal("s");
    EXPECT_EQ(reports.hasText("createTimer(name=t)"), GetParam().timers);
    EXPECT_EQ(reports.hasText("createThreadSignal(name=s)"), GetParam().signals);
    const std::string enabled = GetParam().enabledText;
    EXPECT_EQ(reports.hasText(enabled), !enabled.empty());
    for (const Report& report : reports.of("message"))
        EXPECT_EQ(report.level, 500);
    // Expected in every case, even with the flags at zero, so this message does not depend on the
    // trace groups.
    EXPECT_TRUE(reports.hasText("SystemC implementation has sc_core::sc_time::from_value(sc_dt::uint64)"));
}

// The value is read with C-style prefixes: "0100" is octal for 64, the same mask as 0x40, and
// therefore selects the signal traces.
INSTANTIATE_TEST_SUITE_P(Flags, TraceGroups,
                         ::testing::Values(VerboseCase{"Timers", "0x10", true, false,
                                                       "scheduler_mapping(): enabled verbose messages (flags 0x0010)"},
                                           VerboseCase{"Signals", "0x40", false, true,
                                                       "scheduler_mapping(): enabled verbose messages (flags 0x0040)"},
                                           VerboseCase{"Octal", "0100", false, true,
                                                       "scheduler_mapping(): enabled verbose messages (flags 0x0040)"},
                                           VerboseCase{"BitZeroSelectsAll", "1", true, true,
                                                       "scheduler_mapping(): enabled verbose messages (flags 0x0001)"},
                                           VerboseCase{"Zero", "0", false, false, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

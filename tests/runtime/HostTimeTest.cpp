#include "runtime/platform/HostTime.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

TEST(HostTime, GmtimeBreaksDownUtc)
{
    struct Case {
        int64_t time;
        int year, month, day, hour, minute, second, weekday, yearDay;
    } cases[] = {
        {0, 70, 0, 1, 0, 0, 0, 4, 0},
        {-1, 69, 11, 31, 23, 59, 59, 3, 364},
        {951782400, 100, 1, 29, 0, 0, 0, 2, 59},
        {4102444799LL, 199, 11, 31, 23, 59, 59, 4, 364},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        std::tm tm{};
        ASSERT_TRUE(kl::gmtime(c.time, tm));
        EXPECT_EQ(tm.tm_year, c.year);
        EXPECT_EQ(tm.tm_mon, c.month);
        EXPECT_EQ(tm.tm_mday, c.day);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.minute);
        EXPECT_EQ(tm.tm_sec, c.second);
        EXPECT_EQ(tm.tm_wday, c.weekday);
        EXPECT_EQ(tm.tm_yday, c.yearDay);
        std::tm raw{};
        EXPECT_EQ(kl::gmtimeRaw(raw, c.time), 0);
        EXPECT_EQ(raw.tm_mday, c.day);
    }
}

TEST(HostTime, UnrepresentableTimeFails)
{
    std::tm tm{};
    const int64_t huge = std::numeric_limits<int64_t>::max();
    EXPECT_FALSE(kl::gmtime(huge, tm));
    EXPECT_FALSE(kl::localtime(huge, tm));
    EXPECT_EQ(kl::gmtimeRaw(tm, huge), EOVERFLOW);
    EXPECT_NE(kl::localtimeRaw(tm, huge), 0);
}

TEST(HostTime, LocaltimeFollowsTheTimeZone)
{
    testsupport::ChildResult result = testsupport::runInChild([] {
        setenv("TZ", "XYZ-2", 1);
        tzset();
        std::tm tm{};
        const bool ok = kl::localtime(0, tm);
        std::exit(ok && tm.tm_year == 70 && tm.tm_mday == 1 && tm.tm_hour == 2 ? 0 : 3);
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 0);
}

TEST(HostTime, SystemTimeCountsMicrosecondsFrom1601)
{
    const int64_t before = std::time(nullptr);
    uint64_t microseconds = 0;
    EXPECT_EQ(kl::getSystemTimeMicroseconds(microseconds), 0);
    const int64_t after = std::time(nullptr);
    const int64_t unixSeconds = static_cast<int64_t>(microseconds / 1000000u) - 11644473600LL;
    EXPECT_GE(unixSeconds, before);
    EXPECT_LE(unixSeconds, after);
}

uint64_t cpuClockMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

TEST(HostTime, ProcessTimesAreInMicroseconds)
{
    volatile uint64_t sink = 0;
    while (cpuClockMicroseconds() < 200000)
        for (int i = 0; i < 100000; ++i)
            sink = sink + static_cast<uint64_t>(i);

    const uint64_t cpu = cpuClockMicroseconds();
    uint64_t user = 0;
    uint64_t kernel = 0;
    ASSERT_EQ(kl::getProcessTimes(user, kernel), 0);
    // Same clock, other accounting: agreement within a factor of two rules out a unit error.
    EXPECT_GE(user + kernel, cpu / 2);
    EXPECT_LE(user + kernel, cpu * 2);
}

} // namespace

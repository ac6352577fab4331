// The application functions that convert parameter values and forward to the engine.
#include "tests/Framework/Runtime/ParameterBoard.h"

#include "Framework/Runtime/scx.h"

#include <cstdlib>

namespace {

using namespace enginetest;
using namespace paramtest;

// One row of the conversion table: the text, whether each integer type accepts it, and the
// expected value for short, int and long long. A value field beside a false flag is not used.
struct Conversion {
    const char* text;
    bool asShort;
    short shortValue;
    bool asUnsignedShort;
    bool asInt;
    int intValue;
    bool asUnsigned;
    bool asLong;
    bool asLongLong;
    long long longLongValue;
};

TEST(ScxFunctions, ParameterValuesConvertByTheTypeAskedFor)
{
    makeEngine();
    makeBoard();
    // Prefixes select the base, so "0x10" is 16 and "010" is octal 8. The whole text must be a
    // number: "12abc" and the empty text fail for each type. Range is checked per type: 40000
    // exceeds the 32767 of short but fits unsigned short, and "-1" is refused by the unsigned
    // types instead of wrapping. The long column follows int, so 2147483648 is refused there while
    // long long takes it.
    const Conversion table[] = {
        {"-1", true, -1, false, true, -1, false, true, true, -1},
        {"40000", false, 0, true, true, 40000, true, true, true, 40000},
        {"0x10", true, 16, true, true, 16, true, true, true, 16},
        {"010", true, 8, true, true, 8, true, true, true, 8},
        {"12abc", false, 0, false, false, 0, false, false, false, 0},
        {"-32768", true, -32768, false, true, -32768, false, true, true, -32768},
        {"-32769", false, 0, false, true, -32769, false, true, true, -32769},
        {"65535", false, 0, true, true, 65535, true, true, true, 65535},
        {"65536", false, 0, false, true, 65536, true, true, true, 65536},
        {"2147483648", false, 0, false, false, 0, true, false, true, 2147483648LL},
        {"4294967296", false, 0, false, false, 0, false, false, true, 4294967296LL},
        {"18446744073709551616", false, 0, false, false, 0, false, false, false, 0},
        {"", false, 0, false, false, 0, false, false, false, 0},
    };
    for (const Conversion& c : table) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(scx::scx_set_parameter("board.greeting", c.text));
        // Each variable starts at 99, a value no row expects, so an untouched output can be told
        // from a converted one.
        short s = 99;
        unsigned short us = 99;
        int i = 99;
        unsigned int u = 99;
        long l = 99;
        long long ll = 99;
        EXPECT_EQ(scx::scx_get_parameter("board.greeting", s), c.asShort);
        EXPECT_EQ(s, c.asShort ? c.shortValue : 99);
        EXPECT_EQ(scx::scx_get_parameter("board.greeting", us), c.asUnsignedShort);
        EXPECT_EQ(scx::scx_get_parameter("board.greeting", i), c.asInt);
        EXPECT_EQ(i, c.asInt ? c.intValue : 99);
        // For the unsigned types and long only the returned flag is compared, not the converted
        // value.
        EXPECT_EQ(scx::scx_get_parameter("board.greeting", u), c.asUnsigned);
        EXPECT_EQ(scx::scx_get_parameter("board.greeting", l), c.asLong);
        EXPECT_EQ(scx::scx_get_parameter("board.greeting", ll), c.asLongLong);
        EXPECT_EQ(ll, c.asLongLong ? c.longLongValue : 99);
    }
}

TEST(ScxFunctions, BooleansTextsAndMissingParameters)
{
    makeEngine();
    makeBoard();
    ASSERT_TRUE(scx::scx_set_parameter("board.greeting", "yes"));
    bool flag = false;
    EXPECT_TRUE(scx::scx_get_parameter("board.greeting", flag));
    EXPECT_TRUE(flag);
    ASSERT_TRUE(scx::scx_set_parameter("board.greeting", "maybe"));
    // Set to true again so that a failed conversion writing false would be noticed.
    flag = true;
    EXPECT_FALSE(scx::scx_get_parameter("board.greeting", flag));
    EXPECT_TRUE(flag) << "a failed conversion leaves the value";

    int number = 5;
    EXPECT_FALSE(scx::scx_get_parameter("board.nothing", number));
    EXPECT_EQ(number, 5);
    EXPECT_FALSE(scx::scx_set_parameter("board.nothing", "1"));
}

TEST(ScxFunctions, CpiFilesLoadTheBuiltInPlugInUnlessTheNameHoldsSeparators)
{
    makeEngine();
    // Cleared first, so a null result after the two refused names shows that they set nothing.
    unsetenv("QZ_PLUGINS");
    // The variable's value separates its parameters with '|', so a name such as "a|x=1.cpi" would
    // add a parameter x of its own. Each refused name reports one error.
    scx::scx_load_cpi_file("a;b.cpi");
    scx::scx_load_cpi_file("a|x=1.cpi");
    EXPECT_EQ(std::getenv("QZ_PLUGINS"), nullptr);
    EXPECT_EQ(reports().of("error").size(), 2u);
    scx::scx_load_cpi_file("classes.cpi");
    ASSERT_NE(std::getenv("QZ_PLUGINS"), nullptr);
    // The accepted file name becomes the cpi_file parameter, followed by the fixed text naming the
    // built-in plug-in.
    EXPECT_STREQ(std::getenv("QZ_PLUGINS"), "|cpi_file=classes.cpi|CPIPerClass=<<internal><CPIPerClass>>");
}

TEST(ScxFunctions, LimitsAndThreadsReachTheEngine)
{
    scx::SimulationEngine* engine = makeEngine();
    scx::scx_cpu_limit(2.5);
    scx::scx_time_limit(4);
    // 2.5 and 4.0 are exact in binary, so plain equality is enough for these floating-point
    // limits.
    EXPECT_EQ(engine->cpuTimeLimit(), 2.5);
    EXPECT_EQ(engine->runTimeLimit(), 4.0);
    EXPECT_EQ(scx::scx_get_limit_stop_count(), 0u);
    // The id is only recorded; no thread with this number has to exist.
    scx::scx_register_synchronous_thread(4242);
    const auto& ids = engine->simulationThreadIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), 4242u), ids.end());
}

} // namespace

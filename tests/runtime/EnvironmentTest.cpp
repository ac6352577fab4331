/*
 * Exercises the set, read, test and unset calls of the environment wrapper on the process's own
 * environment: first from one thread, then with a writer racing a reader, and last through child
 * processes that inherit it. The fixture unsets one shared variable name before and after each
 * test, so the tests depend neither on their order nor on the environment they start in. Reads
 * come in two forms: one throws when the variable is absent, the other returns false and leaves
 * its output alone.
 */
#include "runtime/services/QZEnvironmentVariables.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using Env = QZEnvironmentVariables;

// Each test works on its own variable and leaves it unset.
class EnvironmentTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Env::unset_env(name)); }
    void TearDown() override { Env::unset_env(name); }

    const char* name = "PORTTESTS_ENV_VAR";
};

TEST_F(EnvironmentTest, GetEnvOfAnUnsetVariableThrows)
{
    try {
        Env::get_env(name);
        FAIL() << "no exception";
    } catch (const kl::EnVarNotPresent& e) {
        EXPECT_STREQ(e.what(), "environment variable not present");
    }
    EXPECT_FALSE(Env::is_env_present(name));
}

TEST_F(EnvironmentTest, SetReadAndUnset)
{
    ASSERT_TRUE(Env::set_env_nonempty(name, "1"));
    EXPECT_TRUE(Env::is_env_present(name));
    EXPECT_EQ(Env::get_env(name), "1");
    std::string value = "old";
    EXPECT_TRUE(Env::try_get_env(name, value, true));
    EXPECT_EQ(value, "1");

    ASSERT_TRUE(Env::set_env_nonempty(name, "two words=x"));
    EXPECT_EQ(Env::get_env(name), "two words=x");

    ASSERT_TRUE(Env::unset_env(name));
    EXPECT_FALSE(Env::is_env_present(name));
    value = "kept";
    EXPECT_FALSE(Env::try_get_env(name, value, true));
    EXPECT_FALSE(Env::try_get_env(name, value, false));
    EXPECT_EQ(value, "kept");
    EXPECT_TRUE(Env::unset_env(name)); // unsetting an absent variable succeeds
}

TEST_F(EnvironmentTest, EmptyValueRemovesTheVariable)
{
    ASSERT_TRUE(Env::set_env_nonempty(name, "x"));
    EXPECT_TRUE(Env::set_env_nonempty(name, ""));
    EXPECT_FALSE(Env::is_env_present(name));
}

TEST_F(EnvironmentTest, RefusedNamesAnswerFalse)
{
    // '=' separates name from value in an environment entry, so neither a name that holds it nor
    // an empty name can be stored. The refusal arrives as false, not as an exception.
    EXPECT_FALSE(Env::set_env_nonempty("A=B", "1"));
    EXPECT_FALSE(Env::set_env_nonempty("", "1"));
    EXPECT_FALSE(Env::unset_env("A=B"));
    EXPECT_FALSE(Env::is_env_present("A=B"));
}

TEST_F(EnvironmentTest, ReaderNeverSeesATornValue)
{
    // Values of different lengths, so a torn read would mix them.
    const std::string shortValue(3, 's');
    const std::string longValue(4096, 'L');
    ASSERT_TRUE(Env::set_env_nonempty(name, shortValue));

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            Env::set_env_nonempty(name, (i % 2) ? longValue : shortValue);
        done = true;
    });
    long reads = 0;
    long bad = 0;
    std::string value;
    // The variable is set before the writer starts and both values are non-empty, so a throw from
    // get_env here would mean that a replacement passed through an unset state. The floor of 1000
    // reads keeps the check meaningful when the writer finishes early.
    while (!done || reads < 1000) {
        value = Env::get_env(name);
        if (value != shortValue && value != longValue)
            ++bad;
        ++reads;
        if (Env::try_get_env(name, value, true) && value != shortValue && value != longValue)
            ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
}

TEST_F(EnvironmentTest, ChildProcessSeesTheVariable)
{
    ASSERT_TRUE(Env::set_env_nonempty(name, "seen by the child"));
    // The shell expands the variable itself. The double quotes around it keep the spaces of the
    // value within one argument, so printf writes a single line.
    const testsupport::ChildResult shown =
        testsupport::runProgram("/bin/sh", {"-c", std::string("printf '%s\\n' \"$") + name + "\""});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_EQ(shown.out, "seen by the child\n");

    ASSERT_TRUE(Env::unset_env(name));
    const testsupport::ChildResult listed = testsupport::runProgram("/usr/bin/env", {});
    EXPECT_EQ(listed.exitStatus, 0);
    // A variable set to an empty string would still be listed as its name and '=', so this tells
    // removal from mere emptying.
    EXPECT_EQ(listed.out.find(std::string(name) + "="), std::string::npos);
}

} // namespace

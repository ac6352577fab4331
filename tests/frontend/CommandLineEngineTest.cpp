// The command line applied to the process's engine with the stub board registered: what the
// engine holds afterwards. One engine per process: ctest runs each case in a process of its own.
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx.h"
#include "Framework/Runtime/scx_evs_IoT_Halvane_48.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_simcontroller.h"
#include "gen/stub/StubBoard.h"

#include <gtest/gtest.h>
#include <systemc>
#include <thread>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The program's start-up up to the parse, then the parse of args.
scx::SimulationEngine* startAndParse(std::vector<std::string> args)
{
    ::setenv("QZ_SCX_DISABLE_BANNER", "1", 1);
    scx::scx_initialize("IoT_Halvane_48", scx::default_simcontroller());
    scx::scx_set_single_evs();
    IoT_Halvane_48_NMS::setTopFactoryGetter(&stubboard::StubBoard_GetFactory);
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    args.insert(args.begin(), "tolvex_system");
    static std::vector<std::string> kept;
    kept = args;
    std::vector<char*> argv;
    for (std::string& arg : kept)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    scx::scx_parse_command_line(static_cast<int>(kept.size()), argv.data(), "", false);
    return scx::getSimulationEngine();
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "<not set>";
}

TEST(CommandLineEngine, OptionsReachTheEngine)
{
    char directory[] = "/tmp/cmdline-engine-XXXXXX";
    ASSERT_NE(::mkdtemp(directory), nullptr);
    ::setenv("KORROW_DISABLE_TA", "1", 1);
    ::unsetenv("QZ_PLUGINS");
    ::unsetenv("KL_ENABLE_VEXI_LOG");
    scx::SimulationEngine* engine = startAndParse({"--cyclelimit",
                                                   "5",
                                                   "--cpulimit",
                                                   "3",
                                                   "--timelimit",
                                                   "4.5",
                                                   "--selk-port-range",
                                                   "7000:7010",
                                                   "--save",
                                                   directory,
                                                   "--restore",
                                                   directory,
                                                   "--stat",
                                                   "--vexi-log",
                                                   "-C",
                                                   "IoT_Halvane_48.poll_interval=255",
                                                   "-C",
                                                   "IoT_Halvane_48.banner_text='a b'",
                                                   "--cpi-file",
                                                   "c.txt",
                                                   "-i",
                                                   "-i"});
    EXPECT_EQ(engine->cycleLimit(), 5u);
    EXPECT_EQ(engine->cpuTimeLimit(), 3.0);
    EXPECT_EQ(engine->runTimeLimit(), 4.5);
    EXPECT_EQ(engine->selkMinPort(), 7000);
    EXPECT_EQ(engine->selkMaxPort(), 7010);
    EXPECT_EQ(engine->saveDirectory(), directory);
    EXPECT_EQ(engine->restoreDirectory(), directory);
    EXPECT_TRUE(engine->statisticsEnabled());
    EXPECT_TRUE(engine->callLoggingEnabled());
    EXPECT_FALSE(engine->vexiServerEnabled());
    EXPECT_NE(engine->analytics(), nullptr);
    EXPECT_EQ(environment("QZ_PLUGINS").rfind("|cpi_file=c.txt|CPIPerClass=<<internal><CPIPerClass>>", 0), 0u)
        << environment("QZ_PLUGINS");
    EXPECT_EQ(environment("SELK_TCP_SERVER_VERBOSE"), "1");
    std::string value;
    EXPECT_TRUE(scx::scx_get_parameter("IoT_Halvane_48.poll_interval", value));
    EXPECT_EQ(value, "255");
    EXPECT_TRUE(scx::scx_get_parameter("IoT_Halvane_48.banner_text", value));
    EXPECT_EQ(value, "a b");
    ::rmdir(directory);
}

TEST(CommandLineEngine, ADebugServerDropsTheCycleLimit)
{
    scx::SimulationEngine* engine = startAndParse({"-S", "-R", "--cyclelimit", "5", "--timelimit", "10"});
    EXPECT_TRUE(engine->vexiServerEnabled());
    EXPECT_TRUE(engine->debugEnabled());
    EXPECT_TRUE(engine->runSimulationEnabled());
    EXPECT_EQ(engine->cycleLimit(), 0u);
    EXPECT_EQ(engine->cpuTimeLimit(), -1.0);
    EXPECT_EQ(engine->runTimeLimit(), 10.0);
}

TEST(CommandLineEngine, ListingsAndTheSwitchLeaveAnalyticsOut)
{
    EXPECT_EQ(startAndParse({"--disable-analytics"})->analytics(), nullptr);
}

TEST(CommandLineEngine, ThePrefetchPlugInIsLoadedUnlessSwitchedOff)
{
    ::setenv("KORROW_DISABLE_TA", "0", 1);
    ::unsetenv("QZ_PLUGINS");
    startAndParse({"--plugin", "<<internal><Other>>"});
    EXPECT_EQ(environment("QZ_PLUGINS").rfind("InstPrefetch=<<internal><InstPrefetch>>;<<internal><Other>>", 0), 0u)
        << environment("QZ_PLUGINS");
}

// A console event that came before the run (the signal thread takes it during start-up) still ends it.
TEST(CommandLineEngine, AStopRequestedBeforeTheRunEndsIt)
{
    scx::SimulationEngine* engine = startAndParse({});
    std::thread([engine] { engine->requestStop(); }).join();
    sc_core::sc_start();
    EXPECT_TRUE(engine->stopRequested());
}

} // namespace

// The library-backed usage-analytics client against a stand-in library built beside this program.
#include "frontend/Analytics.h"
#include "frontend/AnalyticsClient.h"
#include "frontend/StandalonePlatform.h"
#include "runtime/services/HostLibraries.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using QZ = QZEnvironmentVariables;

const char* const kSwitches[] = {kl::kAnalyticsLogSwitch,          kl::kAnalyticsForceSwitch,
                                 kl::kAnalyticsSkipLibrarySwitch,  kl::kAnalyticsSkipConfigPathSwitch,
                                 kl::kAnalyticsSkipCreateSwitch,   kl::kAnalyticsSkipSendPolicySwitch,
                                 kl::kAnalyticsConfigDirectorySwitch, kl::kAnalyticsSkipSessionSwitch,
                                 "TAV_DISABLE_ANALYTICS"};

Lines splitLines(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The stand-in library, loaded by the test too so its record outlives each client.
class StubLibrary {
public:
    StubLibrary()
    {
        std::string directory;
        EXPECT_EQ(kl::executableDirectory(directory), 0u);
        handle_ = kl::loadLibrary(directory + kl::kAnalyticsLibraryName);
        EXPECT_NE(handle_, nullptr) << kl::lastErrorText();
        reset_ = reinterpret_cast<void (*)()>(kl::getProcAddress(handle_, "tavusageStubReset"));
        set_ = reinterpret_cast<void (*)(const char*, const char*)>(kl::getProcAddress(handle_, "tavusageStubSet"));
        hold_ = reinterpret_cast<void (*)(bool)>(kl::getProcAddress(handle_, "tavusageStubHold"));
        calls_ = reinterpret_cast<void (*)(Lines*)>(kl::getProcAddress(handle_, "tavusageStubCalls"));
        reset_();
    }
    ~StubLibrary()
    {
        reset_();
        kl::freeLibrary(handle_);
    }

    void set(const std::string& key, const std::string& value) { set_(key.c_str(), value.c_str()); }
    void hold(bool held) { hold_(held); }
    // The calls so far, with the session length's value replaced by "<ms>" once checked.
    Lines calls() const
    {
        Lines raw;
        calls_(&raw);
        static const std::regex sessionLength(R"(record SessionLength=([0-9.e+]+) (\[\w+\]))");
        for (std::string& call : raw) {
            std::smatch m;
            if (std::regex_match(call, m, sessionLength))
                call = "record SessionLength=<ms> " + m[2].str();
        }
        return raw;
    }
    bool waitFor(const std::string& call) const
    {
        for (int i = 0; i < 2000; ++i) {
            const Lines now = calls();
            if (std::find(now.begin(), now.end(), call) != now.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    kl::LibraryHandle handle_ = nullptr;
    void (*reset_)() = nullptr;
    void (*set_)(const char*, const char*) = nullptr;
    void (*hold_)(bool) = nullptr;
    void (*calls_)(Lines*) = nullptr;
};

class AnalyticsClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kSwitches)
            QZ::unset_env(name);
        QZ::set_env_nonempty(kl::kAnalyticsLogSwitch, "1");
        configDirectory_ = fs::temp_directory_path() / ("tav_analytics_" + std::to_string(::getpid()));
        fs::create_directories(configDirectory_);
        stub_.set("config", configDirectory_.string());
    }
    void TearDown() override
    {
        for (const char* name : kSwitches)
            QZ::unset_env(name);
        fs::remove_all(configDirectory_);
    }

    // The log lines of a client's life, with the session length's value replaced by "<ms>".
    static Lines logLines(const std::string& text)
    {
        Lines lines = splitLines(text);
        static const std::regex sessionLength(R"(TAV Tessaline Analytics: Session length is [0-9.e+]+ ms\.)");
        for (std::string& line : lines) {
            if (std::regex_match(line, sessionLength))
                line = "TAV Tessaline Analytics: Session length is <ms> ms.";
        }
        return lines;
    }

    StubLibrary stub_;
    fs::path configDirectory_;
};

Lines prefixed(const Lines& lines)
{
    Lines out;
    for (const std::string& line : lines)
        out.push_back(line.rfind("stub ", 0) == 0 ? line : "TAV Tessaline Analytics: " + line);
    return out;
}

TEST_F(AnalyticsClient, EventsBeforeStartUpAreRecordedAtStopAfterLaterOnes)
{
    testsupport::OutputCapture err(2);
    stub_.hold(true);
    auto holder = std::make_unique<kl::Analytics>("IoT_Halvane_48");
    ASSERT_TRUE(holder->hasClient());
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "Selk"));
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "TavIP", "SMSC_91C111"));
    stub_.hold(false);
    ASSERT_TRUE(stub_.waitFor("record Standalone=No [session]"));
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "VEXI"));
    holder.reset();
    const std::string log = err.stop();

    const std::string dir = configDirectory_.string();
    EXPECT_EQ(stub_.calls(),
              (Lines{"defaultConfigFilePath TolvexSystem 1.0",
                     "create Tolvex|tolvex-usage Tolvex Virtual Platform|TolvexSystem|1.0|1|(null)|IoT_Halvane_48|" + dir +
                         "|3 true",
                     "begin", "open", "register PlatformInfo/PlatformID/ID of Platform",
                     "register SimulationInfo/SessionLength/Session length in ms",
                     "register PlatformInfo/Standalone/Standalone prebuilt platform",
                     "record PlatformID=IoT_Halvane_48 [session]", "record Standalone=No [session]",
                     "register SimulationInfo/DebugServer/", "record DebugServer=VEXI [session]",
                     "record DebugServer=Selk [session]", "register SimulationInfo/TavIP/",
                     "record TavIP=SMSC_91C111 [session]", "record SessionLength=<ms> [session]", "end session",
                     "end", "destroy"}));
    EXPECT_EQ(logLines(log),
              prefixed({"Initializing.", "Checking directory for configuration file.",
                        "Directory for configuration file already exists.",
                        "send policies supported. Using per session send policy.", "Version running is 1.0",
                        "stub library starting", "Starting data gathering.", "ID: IoT_Halvane_48",
                        "Standalone (prebuilt) platform: No",
                        "Event type \"DebugServer\" with value \"VEXI\" sent.", "Stopping data gathering.",
                        "Event type \"DebugServer\" with value \"Selk\" sent.",
                        "Event type \"TavIP\" with value \"SMSC_91C111\" sent.", "Session length is <ms> ms."}));
}

TEST_F(AnalyticsClient, FlushOfQueuedEventsStopsAtTheFirstFailure)
{
    testsupport::OutputCapture err(2);
    stub_.set("fail", "Bad");
    stub_.hold(true);
    auto holder = std::make_unique<kl::Analytics>("IoT_Halvane_48");
    for (const char* value : {"One", "Bad", "Three"})
        EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "TavIP", value));
    stub_.hold(false);
    ASSERT_TRUE(stub_.waitFor("record Standalone=No [session]"));
    // Once started, a refused record is the caller's answer.
    EXPECT_FALSE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "Bad"));
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "Two"));
    holder.reset();
    const Lines log = logLines(err.stop());

    const Lines calls = stub_.calls();
    const Lines expectedCalls{"record DebugServer=Bad [session] refused", "record DebugServer=Two [session]",
                              "register SimulationInfo/TavIP/", "record TavIP=One [session]",
                              "record TavIP=Bad [session] refused", "record SessionLength=<ms> [session]",
                              "end session", "end", "destroy"};
    ASSERT_GE(calls.size(), expectedCalls.size());
    EXPECT_EQ(Lines(calls.end() - expectedCalls.size(), calls.end()), expectedCalls);
    const Lines expectedTail = prefixed({"Event type \"DebugServer\" with value \"Bad\" failed.",
                                         "Event type \"DebugServer\" with value \"Two\" sent.",
                                         "Stopping data gathering.", "Event type \"TavIP\" with value \"One\" sent.",
                                         "Event type \"TavIP\" with value \"Bad\" failed.",
                                         "Session length is <ms> ms."});
    ASSERT_GE(log.size(), expectedTail.size());
    EXPECT_EQ(Lines(log.end() - expectedTail.size(), log.end()), expectedTail);
}

TEST_F(AnalyticsClient, PlatformsOutsideTheKnownListAreRecordedAsNonTav)
{
    struct Case {
        std::string name;
        std::string recorded;
    };
    const Case cases[] = {{"IoT_Halvane_48", "IoT_Halvane_48"},
                          {"IoT_Halvane_49", "Non-TAV Platform"},
                          {"", "Non-TAV Platform"},
                          {"Customer_Board", "Non-TAV Platform"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::OutputCapture err(2);
        { kl::Analytics holder(c.name); }
        const Lines log = logLines(err.stop());
        EXPECT_NE(std::find(log.begin(), log.end(), "TAV Tessaline Analytics: ID: " + c.recorded), log.end());
        const Lines calls = stub_.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "record PlatformID=" + c.recorded + " [session]"),
                  calls.end());
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "record PlatformID=" + c.name + " [session]") == calls.end(),
                  c.name != c.recorded);
    }
}

TEST_F(AnalyticsClient, StandaloneFlagIsRecorded)
{
    // The flag is process-wide: set it in a child only.
    const testsupport::ChildResult child = testsupport::runInChild([this] {
        kl::markStandalonePlatform();
        { kl::Analytics holder("IoT_Halvane_48"); }
        const Lines calls = stub_.calls();
        std::_Exit(std::find(calls.begin(), calls.end(), "record Standalone=Yes [session]") == calls.end() ? 3 : 0);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_NE(child.err.find("TAV Tessaline Analytics: Standalone (prebuilt) platform: Yes\n"), std::string::npos)
        << child.err;
}

} // namespace

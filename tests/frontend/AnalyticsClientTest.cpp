// The library-backed usage-analytics client against a stand-in library built beside this program.
#include "frontend/AnalyticsClient.h"
#include "frontend/AnalyticsSettings.h"
#include "frontend/Analytics.h"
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

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using QZ = QZEnvironmentVariables;

// The environment variables that steer the client. The fixtures unset all of them before a test,
// so settings from the shell can't change the expected logs. A new switch belongs in this list.
const char* const kSwitches[] = {kl::kAnalyticsLogSwitch,
                                 kl::kAnalyticsForceSwitch,
                                 kl::kAnalyticsSkipLibrarySwitch,
                                 kl::kAnalyticsSkipConfigPathSwitch,
                                 kl::kAnalyticsSkipCreateSwitch,
                                 kl::kAnalyticsSkipSendPolicySwitch,
                                 kl::kAnalyticsConfigDirectorySwitch,
                                 kl::kAnalyticsSkipSessionSwitch,
                                 "TAV_DISABLE_ANALYTICS"};

// Splits at newlines. A final newline adds no empty entry and empty text gives an empty list, but
// blank lines in the middle are kept.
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
        // A result of 0 means success. The directory comes with its trailing separator, as the
        // library name is appended directly.
        EXPECT_EQ(kl::executableDirectory(directory), 0u);
        // The path has to lead to the file the client loads. The loader then shares one loaded
        // copy between them, and the calls made by the client show up in the record read here.
        handle_ = kl::loadLibrary(directory + kl::kAnalyticsLibraryName);
        EXPECT_NE(handle_, nullptr) << kl::lastErrorText();
        // The entries are looked up by name, so each cast must match the signature the library
        // exports; the compiler can't check it.
        reset_ = reinterpret_cast<void (*)()>(kl::getProcAddress(handle_, "tavusageStubReset"));
        set_ = reinterpret_cast<void (*)(const char*, const char*)>(kl::getProcAddress(handle_, "tavusageStubSet"));
        hold_ = reinterpret_cast<void (*)(bool)>(kl::getProcAddress(handle_, "tavusageStubHold"));
        calls_ = reinterpret_cast<void (*)(Lines*)>(kl::getProcAddress(handle_, "tavusageStubCalls"));
        reset_();
    }
    ~StubLibrary()
    {
        // The reset runs through a pointer into the library, so it has to come before the handle
        // is released.
        reset_();
        kl::freeLibrary(handle_);
    }

    // Forgets the calls and options of earlier clients.
    void reset() { reset_(); }
    void set(const std::string& key, const std::string& value) { set_(key.c_str(), value.c_str()); }
    // While held, the library keeps a client from finishing its start-up, which leaves events
    // waiting in the client's queue.
    void hold(bool held) { hold_(held); }
    // The calls so far, with the session length's value replaced by "<ms>" once checked.
    Lines calls() const
    {
        Lines raw;
        // The library fills a vector owned by this side, so both must be built with the same
        // standard library.
        calls_(&raw);
        static const std::regex sessionLength(R"(record SessionLength=([0-9.e+]+) (\[\w+\]))");
        for (std::string& call : raw) {
            std::smatch m;
            // The length differs from run to run, so only its form is checked. "record
            // SessionLength=12.345 [session]" becomes "record SessionLength=<ms> [session]"; a
            // malformed number stays as it is and fails the comparison.
            if (std::regex_match(call, m, sessionLength))
                call = "record SessionLength=<ms> " + m[2].str();
        }
        return raw;
    }
    // Start-up runs alongside the test, so this polls for a whole matching line: 2000 rounds of 5
    // ms, about ten seconds, before giving up with false.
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
        // Has to follow the loop, which also unsets this switch. The tests compare the client's
        // log, so it must be on.
        QZ::set_env_nonempty(kl::kAnalyticsLogSwitch, "1");
        // The process id keeps test programs running at the same time out of each other's
        // directory.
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
        // Applies the same treatment as calls() to the log: the number has to look like a number,
        // then it is replaced so that whole lists can be compared.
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

// Makes library clients as the holder does and keeps the last one, so a test can wait for its start-up.
kl::Analytics::impl_t* g_lastClient = nullptr;

std::unique_ptr<kl::Analytics::Client> makeWatchedClient(const std::string& platform)
{
    auto client = std::make_unique<kl::Analytics::impl_t>(platform);
    // The caller owns the client and this pointer only watches it, so it may be used only while
    // the holder that received the client is alive.
    g_lastClient = client.get();
    return client;
}

// Installs the watching maker for one scope. The destructor takes it out again even when an ASSERT
// leaves the test early, so later tests don't go through it.
struct WatchedClients {
    WatchedClients() { kl::Analytics::setClientMaker(&makeWatchedClient); }
    ~WatchedClients() { kl::Analytics::setClientMaker(nullptr); }
};

// Adds the client's prefix to the expected lines. Lines starting with "stub " are printed by the
// library itself and carry none.
Lines prefixed(const Lines& lines)
{
    Lines out;
    for (const std::string& line : lines)
        out.push_back(line.rfind("stub ", 0) == 0 ? line : "TAV Tessaline Analytics: " + line);
    return out;
}

TEST_F(AnalyticsClient, EventsBeforeStartUpAreRecordedAtStopAfterLaterOnes)
{
    WatchedClients watched;
    testsupport::OutputCapture err(2);
    // Held before the client is created, so start-up can't finish and the next two events are
    // certain to be queued.
    stub_.hold(true);
    auto holder = std::make_unique<kl::Analytics>("IoT_Halvane_48");
    ASSERT_TRUE(holder->hasClient());
    // A queued event is answered with true straight away, before the library has seen it.
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "Selk"));
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "TavIP", "SMSC_91C111"));
    stub_.hold(false);
    g_lastClient->awaitStartUp();
    // Standalone is the last record of start-up, so an event sent after it appears goes directly
    // to the library.
    ASSERT_TRUE(stub_.waitFor("record Standalone=No [session]"));
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "VEXI"));
    // Destroying the holder stops the client, which sends the queue and then the session length.
    // The capture is stopped afterwards so that it contains those lines.
    holder.reset();
    const std::string log = err.stop();

    const std::string dir = configDirectory_.string();
    // VEXI comes before Selk although it was sent later, since Selk waited in the queue until the
    // stop. An event type is registered once, at its first use: DebugServer with VEXI, TavIP only
    // during the flush.
    EXPECT_EQ(stub_.calls(),
              (Lines{"defaultConfigFilePath TolvexSystem " + std::string(kl::analytics_settings::kVersion) + "",
                     "create Tolvex|tolvex-usage Tolvex Virtual Platform|TolvexSystem|" + std::string(kl::analytics_settings::kVersion) + "|" + std::string(kl::analytics_settings::kBuildNumber) + "|(null)|IoT_Halvane_48|" +
                         dir + "|3 true",
                     "begin", "open", "register PlatformInfo/PlatformID/ID of Platform",
                     "register SimulationInfo/SessionLength/Session length in ms",
                     "register PlatformInfo/Standalone/Standalone prebuilt platform",
                     "record PlatformID=IoT_Halvane_48 [session]", "record Standalone=No [session]",
                     "register SimulationInfo/DebugServer/", "record DebugServer=VEXI [session]",
                     "record DebugServer=Selk [session]", "register SimulationInfo/TavIP/",
                     "record TavIP=SMSC_91C111 [session]", "record SessionLength=<ms> [session]", "end session", "end",
                     "destroy"}));
    // "Stopping data gathering." stands before the two queued events, which places the flush
    // inside the stop.
    EXPECT_EQ(logLines(log),
              prefixed({"Initializing.", "Checking directory for configuration file.",
                        "Directory for configuration file already exists.",
                        "send policies supported. Using per session send policy.", "Version running is " + std::string(kl::analytics_settings::kVersion) + "",
                        "stub library starting", "Starting data gathering.", "ID: IoT_Halvane_48",
                        "Standalone (prebuilt) platform: No", "Event type \"DebugServer\" with value \"VEXI\" sent.",
                        "Stopping data gathering.", "Event type \"DebugServer\" with value \"Selk\" sent.",
                        "Event type \"TavIP\" with value \"SMSC_91C111\" sent.", "Session length is <ms> ms."}));
}

TEST_F(AnalyticsClient, FlushOfQueuedEventsStopsAtTheFirstFailure)
{
    WatchedClients watched;
    testsupport::OutputCapture err(2);
    stub_.set("fail", "Bad");
    stub_.hold(true);
    auto holder = std::make_unique<kl::Analytics>("IoT_Halvane_48");
    // All three are accepted because their outcome isn't known yet. In the flush One is recorded
    // and Bad is refused, and Three is then dropped without a log line.
    for (const char* value : {"One", "Bad", "Three"})
        EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "TavIP", value));
    stub_.hold(false);
    g_lastClient->awaitStartUp();
    ASSERT_TRUE(stub_.waitFor("record Standalone=No [session]"));
    // Once started, a refused record is the caller's answer.
    EXPECT_FALSE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "Bad"));
    // A refusal outside the flush doesn't hold up the next event.
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "Two"));
    holder.reset();
    const Lines log = logLines(err.stop());

    const Lines calls = stub_.calls();
    // Only the end of the record is compared, as the start-up calls are checked in full by the
    // test above. The session length is still recorded and the session closed after the failed
    // flush.
    const Lines expectedCalls{"record DebugServer=Bad [session] refused",
                              "record DebugServer=Two [session]",
                              "register SimulationInfo/TavIP/",
                              "record TavIP=One [session]",
                              "record TavIP=Bad [session] refused",
                              "record SessionLength=<ms> [session]",
                              "end session",
                              "end",
                              "destroy"};
    ASSERT_GE(calls.size(), expectedCalls.size());
    EXPECT_EQ(Lines(calls.end() - expectedCalls.size(), calls.end()), expectedCalls);
    const Lines expectedTail = prefixed(
        {"Event type \"DebugServer\" with value \"Bad\" failed.", "Event type \"DebugServer\" with value \"Two\" sent.",
         "Stopping data gathering.", "Event type \"TavIP\" with value \"One\" sent.",
         "Event type \"TavIP\" with value \"Bad\" failed.", "Session length is <ms> ms."});
    // Must stop the test if the log is too short, because stepping back past the beginning of a
    // vector is undefined.
    ASSERT_GE(log.size(), expectedTail.size());
    EXPECT_EQ(Lines(log.end() - expectedTail.size(), log.end()), expectedTail);
}

TEST_F(AnalyticsClient, PlatformsOutsideTheKnownListAreRecordedAsNonTav)
{
    struct Case {
        std::string name;
        std::string recorded;
    };
    // Only the first name is on the known list. The second differs from it by one digit, and an
    // empty name is handled like any unknown one.
    const Case cases[] = {{"IoT_Halvane_48", "IoT_Halvane_48"},
                          {"IoT_Halvane_49", "Non-TAV Platform"},
                          {"", "Non-TAV Platform"},
                          {"Customer_Board", "Non-TAV Platform"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::OutputCapture err(2);
        {
            // The holder lives for this block only. Start-up and stop have both finished at its
            // end, so log and calls can be read without waiting.
            kl::Analytics holder(c.name);
        }
        const Lines log = logLines(err.stop());
        EXPECT_NE(std::find(log.begin(), log.end(), "TAV Tessaline Analytics: ID: " + c.recorded), log.end());
        const Lines calls = stub_.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), "record PlatformID=" + c.recorded + " [session]"), calls.end());
        // Compares two conditions: the given name must be absent from the record exactly when it
        // was replaced, so an unlisted name doesn't reach the library.
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "record PlatformID=" + c.name + " [session]") == calls.end(),
                  c.name != c.recorded);
    }
}

TEST_F(AnalyticsClient, StandaloneFlagIsRecorded)
{
    // The flag is process-wide: set it in a child only.
    const testsupport::ChildResult child = testsupport::runInChild([this] {
        kl::markStandalonePlatform();
        {
            kl::Analytics holder("IoT_Halvane_48");
        }
        const Lines calls = stub_.calls();
        // The child reports through its exit status, 0 when the record was found and 3 when not,
        // as a failed EXPECT there would not count in the parent. _Exit also skips the fixture's
        // clean-up, which would remove the directory the parent still uses.
        std::_Exit(std::find(calls.begin(), calls.end(), "record Standalone=Yes [session]") == calls.end() ? 3 : 0);
    });
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, 0);
    // The log line is looked for in the child's own error output, which runInChild returns.
    EXPECT_NE(child.err.find("TAV Tessaline Analytics: Standalone (prebuilt) platform: Yes\n"), std::string::npos)
        << child.err;
}

// Each missing piece, with and without forcing: what is logged and what the library sees.
TEST_F(AnalyticsClient, EachMissingPieceEndsItsStepWithItsLogLine)
{
    using Env = std::vector<std::pair<std::string, std::string>>;
    // One scenario: the environment and stub options to set, then the log without its prefix and
    // the library calls expected. "<dir>" stands for the configuration directory, which is known
    // only at run time.
    struct Case {
        std::string what;
        Env env;
        Env stub;
        Lines log;
        Lines calls;
    };
    const std::string F = kl::kAnalyticsForceSwitch;
    const std::string D = kl::kAnalyticsConfigDirectorySwitch;
    const Lines checked{"Checking directory for configuration file.",
                        "Directory for configuration file already exists."};
    const std::string S = "send policies supported. Using per session send policy.";
    const std::string U = "send policies unsupported. Using default always send policy.";
    // The order matters: the cases without a session take the first three lines of this list,
    // because the platform ID and the standalone flag are logged only once a session is open.
    const Lines started{"Version running is " + std::string(kl::analytics_settings::kVersion) + "", "stub library starting", "Starting data gathering.",
                        "ID: IoT_Halvane_48", "Standalone (prebuilt) platform: No"};
    const Lines stopped{"Stopping data gathering.", "Session length is <ms> ms."};
    const std::string pathCall = "defaultConfigFilePath TolvexSystem " + std::string(kl::analytics_settings::kVersion) + "";
    const std::string createCall = "create Tolvex|tolvex-usage Tolvex Virtual Platform|TolvexSystem|" + std::string(kl::analytics_settings::kVersion) + "|" + std::string(kl::analytics_settings::kBuildNumber) + "|(null)|"
                                   "IoT_Halvane_48|<dir>|3 true";
    const Lines registered{"begin", "open", "register PlatformInfo/PlatformID/ID of Platform",
                           "register SimulationInfo/SessionLength/Session length in ms",
                           "register PlatformInfo/Standalone/Standalone prebuilt platform"};
    // Joins lists in the order given, so a case can be put together from the shared pieces above.
    auto join = [](std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The records and the shutdown of a full session. The policy is the mark the stub puts after
    // each record: "[session]" when the library has a send-policy entry, "[always]" when it has
    // none.
    auto recorded = [&](const std::string& policy) {
        return Lines{"record PlatformID=IoT_Halvane_48 " + policy,
                     "record Standalone=No " + policy,
                     "record SessionLength=<ms> " + policy,
                     "end session",
                     "end",
                     "destroy"};
    };
    const Lines nothing{"Nothing to stop."};
    const Lines cantFind{"Can't find analytics library. Doing nothing."};
    // Used when creation returns no object. The stub's own line appears because creation ran; when
    // creation throws instead, that line is absent.
    const Lines cantStart{"Version running is " + std::string(kl::analytics_settings::kVersion) + "", "stub library starting",
                          "Can't start analytics library. Doing nothing."};

    // Most scenarios come with and without the force switch. Forcing matters when the library or
    // its path entry can't be found: the client goes on to "Initializing." or to the send policy
    // and, if a directory is given, further still. Several switches are set to an empty string, so
    // being set is enough. In the last case the library's relative directory is rejected first and
    // the given one is then checked and used.
    const Case cases[] = {
        {"everything present",
         {},
         {},
         join({{"Initializing."}, checked, {S}, started, stopped}),
         join({{pathCall, createCall}, registered, recorded("[session]")})},
        {"no library",
         {{kl::kAnalyticsSkipLibrarySwitch, "1"}},
         {},
         {"Enabled but can't find tavusage.1.1.1.so so doing nothing.", "Error message: ", "Nothing to stop."},
         {}},
        {"forced, no library",
         {{F, ""}, {kl::kAnalyticsSkipLibrarySwitch, "1"}},
         {},
         {"Initializing.", U, "Nothing to stop."},
         {}},
        {"forced, no library, directory given",
         {{F, ""}, {kl::kAnalyticsSkipLibrarySwitch, ""}, {D, "<dir>"}},
         {},
         join({{"Initializing.", U}, checked, {"Version running is " + std::string(kl::analytics_settings::kVersion) + ""}, cantFind, nothing}),
         {}},
        {"no path entry", {{kl::kAnalyticsSkipConfigPathSwitch, ""}}, {}, {"Initializing.", "Nothing to stop."}, {}},
        {"forced, no path entry",
         {{F, ""}, {kl::kAnalyticsSkipConfigPathSwitch, ""}},
         {},
         {"Initializing.", S, "Nothing to stop."},
         {}},
        {"forced, no path entry, directory given",
         {{F, ""}, {kl::kAnalyticsSkipConfigPathSwitch, ""}, {D, "<dir>"}},
         {},
         join({{"Initializing.", S}, checked, started, stopped}),
         join({{createCall}, registered, recorded("[session]")})},
        {"no create entry",
         {{kl::kAnalyticsSkipCreateSwitch, ""}},
         {},
         join({{"Initializing."}, checked, {S, "Version running is " + std::string(kl::analytics_settings::kVersion) + ""}, cantFind, nothing}),
         {pathCall}},
        {"forced, no create entry",
         {{F, ""}, {kl::kAnalyticsSkipCreateSwitch, ""}},
         {},
         join({{"Initializing."}, checked, {S, "Version running is " + std::string(kl::analytics_settings::kVersion) + ""}, cantFind, nothing}),
         {pathCall}},
        {"no analytics object",
         {},
         {{"create", "none"}},
         join({{"Initializing."}, checked, {S}, cantStart, nothing}),
         {pathCall, createCall}},
        {"library throws while starting",
         {},
         {{"create", "throw"}},
         join({{"Initializing."}, checked, {S, "Version running is " + std::string(kl::analytics_settings::kVersion) + ""}, nothing}),
         {pathCall, createCall}},
        {"forced, no analytics object",
         {{F, ""}},
         {{"create", "none"}},
         join({{"Initializing."}, checked, {S}, cantStart, nothing}),
         {pathCall, createCall}},
        {"no send-policy entry",
         {{kl::kAnalyticsSkipSendPolicySwitch, ""}},
         {},
         join({{"Initializing."}, checked, {U}, started, stopped}),
         join({{pathCall, createCall}, registered, recorded("[always]")})},
        {"forced, no send-policy entry",
         {{F, ""}, {kl::kAnalyticsSkipSendPolicySwitch, ""}},
         {},
         join({{"Initializing."}, checked, {U}, started, stopped}),
         join({{pathCall, createCall}, registered, recorded("[always]")})},
        {"session skipped",
         {{kl::kAnalyticsSkipSessionSwitch, ""}},
         {},
         join({{"Initializing."},
               checked,
               {S},
               Lines(started.begin(), started.begin() + 3),
               {"Stopping data gathering."}}),
         {pathCall, createCall, "begin", "end", "destroy"}},
        {"forced, session skipped",
         {{F, ""}, {kl::kAnalyticsSkipSessionSwitch, ""}},
         {},
         join({{"Initializing."},
               checked,
               {S},
               Lines(started.begin(), started.begin() + 3),
               {"Stopping data gathering."}}),
         {pathCall, createCall, "begin", "end", "destroy"}},
        {"forced, no session opened",
         {{F, ""}},
         {{"session", "none"}},
         join({{"Initializing."},
               checked,
               {S},
               Lines(started.begin(), started.begin() + 3),
               {"Stopping data gathering."}}),
         {pathCall, createCall, "begin", "open", "end", "destroy"}},
        {"relative directory",
         {},
         {{"config", "relative/dir"}},
         {"Initializing.", "Checking directory for configuration file.",
          "Directory for configuration file is relative. Doing nothing.", S, "Nothing to stop."},
         {pathCall}},
        {"empty directory",
         {},
         {{"config", ""}},
         {"Initializing.", "Checking directory for configuration file.",
          "Directory for configuration file is relative. Doing nothing.", S, "Nothing to stop."},
         {pathCall}},
        {"relative directory, directory given",
         {{D, "<dir>"}},
         {{"config", "relative/dir"}},
         join({{"Initializing.", "Checking directory for configuration file.",
                "Directory for configuration file is relative. Doing nothing.", S},
               checked,
               started,
               stopped}),
         join({{pathCall, createCall}, registered, recorded("[session]")})},
    };
    const std::string dir = configDirectory_.string();
    // Replaces each "<dir>", five characters long, until none is left. The loop ends only because
    // the directory's path doesn't contain that mark itself.
    auto withDir = [&](std::string text) {
        for (size_t at; (at = text.find("<dir>")) != std::string::npos;)
            text.replace(at, 5, dir);
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // setenv with an empty value still defines the variable, which the cases with "" depend
        // on.
        for (const auto& [name, value] : c.env)
            ::setenv(name.c_str(), withDir(value).c_str(), 1);
        for (const auto& [key, value] : c.stub)
            stub_.set(key, value);
        testsupport::OutputCapture err(2);
        {
            kl::Analytics holder("IoT_Halvane_48");
            // There is a client even when the library can't be used; it then just does nothing.
            EXPECT_TRUE(holder.hasClient());
        }
        EXPECT_EQ(logLines(err.stop()), prefixed(c.log));
        Lines calls;
        for (const std::string& call : c.calls)
            calls.push_back(withDir(call));
        EXPECT_EQ(stub_.calls(), calls);

        // Takes back this case's variables so that the next one starts from the fixture's
        // settings.
        for (const auto& [name, value] : c.env)
            ::unsetenv(name.c_str());
        // The reset clears the recorded calls and also the options, so the configuration directory
        // has to be given again.
        stub_.reset();
        stub_.set("config", dir);
    }
}

TEST_F(AnalyticsClient, AMissingConfigurationDirectoryIsCreatedAsAFullPath)
{
    // Neither level exists yet, so creating only the last one would fail.
    const fs::path wanted = configDirectory_ / "a" / "b";
    stub_.set("config", wanted.string());
    testsupport::OutputCapture err(2);
    {
        kl::Analytics holder("IoT_Halvane_48");
    }
    const Lines log = logLines(err.stop());
    EXPECT_TRUE(fs::is_directory(wanted));
    ASSERT_GE(log.size(), 3u);
    // The third line, after "Initializing." and "Checking directory for configuration file.",
    // reports the outcome in place of "already exists".
    EXPECT_EQ(log[2], "TAV Tessaline Analytics: Attempted to create path: \"" + wanted.string() + "\" and succeeded.");
    const Lines calls = stub_.calls();
    ASSERT_GE(calls.size(), 2u);
    // The second call is the create call, after the path query, and it has to carry the new
    // directory.
    EXPECT_NE(calls[1].find("|" + wanted.string()), std::string::npos) << calls[1];

    // A level that cannot be made: nothing starts.
    std::ofstream(configDirectory_ / "file") << "x";
    // "file" is a regular file, so no directory can be made below it, whatever rights the test
    // runs with.
    const fs::path blocked = configDirectory_ / "file" / "sub";
    stub_.reset();
    stub_.set("config", blocked.string());
    testsupport::OutputCapture err2(2);
    {
        kl::Analytics holder("IoT_Halvane_48");
    }
    const Lines log2 = logLines(err2.stop());
    EXPECT_NE(std::find(log2.begin(), log2.end(),
                        "TAV Tessaline Analytics: Attempted to create path: \"" + blocked.string() + "\" and failed"),
              log2.end());
    EXPECT_EQ(log2.back(), "TAV Tessaline Analytics: Nothing to stop.");
    // The library was asked for its path and nothing more: no object was created.
    EXPECT_EQ(stub_.calls(), (Lines{"defaultConfigFilePath TolvexSystem " + std::string(kl::analytics_settings::kVersion) + ""}));
}

TEST_F(AnalyticsClient, DisabledAnalyticsMakeNoClient)
{
    ::setenv("TAV_DISABLE_ANALYTICS", "", 1);
    testsupport::OutputCapture err(2);
    {
        kl::Analytics holder("IoT_Halvane_48");
        // An empty value is enough to disable. Without a client an event is refused with false,
        // whereas a client that can't start accepts and keeps it.
        EXPECT_FALSE(holder.hasClient());
        EXPECT_FALSE(kl::sendAnalyticsEvent(&holder, "DebugServer", "VEXI"));
    }
    // Logging is switched on by the fixture, so the empty output shows that not even
    // "Initializing." was reached.
    EXPECT_EQ(err.stop(), "");
    EXPECT_TRUE(stub_.calls().empty());
}

TEST(AnalyticsTexts, SessionLengthIsWholeMicrosecondsInMillisecondsWithSixDigits)
{
    // The time is first cut to whole microseconds, then printed in milliseconds with six
    // significant digits. 1500 ns is 1 microsecond and gives "0.001"; 999999500000 ns is 999999.5
    // ms, which rounds to seven digits and so switches to "1e+06".
    const std::pair<int64_t, const char*> cases[] = {
        {83456789000LL, "83456.8"},
        {83456789999LL, "83456.8"},
        {999, "0"},
        {0, "0"},
        {1000, "0.001"},
        {1500, "0.001"},
        {1200000000000LL, "1.2e+06"},
        {999999400000LL, "999999"},
        {999999500000LL, "1e+06"},
        {12345000, "12.345"},
    };
    for (const auto& [nanoseconds, text] : cases)
        EXPECT_EQ(kl::sessionLengthText(nanoseconds), text) << nanoseconds;
}

TEST(AnalyticsTexts, PlatformFilterIsTheMostSignificantBitFirstCheckValue)
{
    // The published check values of this algorithm for "123456789".
    EXPECT_EQ(kl::platformFilterValue("123456789", 0x04C11DB7u), 0xFC891918u);
    // The register starts with all bits set and is inverted at the end, so text without any bytes
    // gives 0.
    EXPECT_EQ(kl::platformFilterValue("", 0x04C11DB7u), 0u);
    EXPECT_NE(kl::platformFilterValue("IoT_Halvane_48", 0x04C11DB7u),
              kl::platformFilterValue("IoT_Halvane_49", 0x04C11DB7u));
    EXPECT_TRUE(kl::isKnownPlatform("IoT_Halvane_48"));
    // The comparison is case-sensitive, and the substitute name recorded for unknown platforms is
    // not itself a known one.
    EXPECT_FALSE(kl::isKnownPlatform("iot_halvane_48"));
    EXPECT_FALSE(kl::isKnownPlatform("Non-TAV Platform"));
}

// Runs a copy of this program from a directory without the library. The child's working directory
// holds a copy of the library, which must not be found there.
testsupport::ChildResult runWithoutLibrary(const std::vector<std::string>& env)
{
    std::string self;
    EXPECT_EQ(kl::executableFileName(self), 0u);
    // Two separate directories: one holds only the program, the other becomes the working
    // directory and holds only the library.
    const fs::path directory = fs::temp_directory_path() / ("tav_nolib_" + std::to_string(::getpid()));
    const fs::path working = fs::temp_directory_path() / ("tav_cwd_" + std::to_string(::getpid()));
    fs::create_directories(directory);
    fs::create_directories(working);
    const fs::path copy = directory / "frontend_tests";
    fs::copy_file(self, copy, fs::copy_options::overwrite_existing);
    // The copy has to be executable by its owner, whatever rights came with the original.
    fs::permissions(copy, fs::perms::owner_all);
    fs::copy_file(kl::directoryOf(self) + kl::kAnalyticsLibraryName, working / kl::kAnalyticsLibraryName,
                  fs::copy_options::overwrite_existing);
    std::vector<std::string> childEnv = env;
    // The first variable lets the child test run instead of skipping, and the second names the
    // directory it changes to.
    childEnv.push_back("TAV_ANALYTICS_TEST_CHILD=1");
    childEnv.push_back("TAV_ANALYTICS_TEST_CWD=" + working.string());
    // The filter picks that single test, and the second flag is needed because its name starts
    // with DISABLED_.
    testsupport::ChildResult result = testsupport::runProgram(
        copy.string(), {"--gtest_filter=AnalyticsChild.DISABLED_ClientLife", "--gtest_also_run_disabled_tests"},
        childEnv);
    // The child has ended by now, its result being in hand, so nothing uses the directories any
    // more.
    fs::remove_all(directory);
    fs::remove_all(working);
    return result;
}

// Clears the switches in this process, so that a child started from it can't pick up logging or
// forcing from the shell.
class AnalyticsWithoutLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kSwitches)
            QZ::unset_env(name);
    }
};

TEST_F(AnalyticsWithoutLibrary, IsSilentWithoutTheLogSwitch)
{
    const testsupport::ChildResult child = runWithoutLibrary({});
    ASSERT_TRUE(child.exited);
    // The child's exit status covers its own expectations; its output is shown on failure because
    // that is where they are reported.
    EXPECT_EQ(child.exitStatus, 0) << child.out;
    EXPECT_EQ(child.err, "");
}

TEST_F(AnalyticsWithoutLibrary, LogsTheLoaderErrorsOnePerLine)
{
    // "NAME=" gives the switch an empty value, which is enough to turn logging on.
    const testsupport::ChildResult child = runWithoutLibrary({std::string(kl::kAnalyticsLogSwitch) + "="});
    ASSERT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, 0) << child.out;
    const Lines lines = splitLines(child.err);
    // One heading, three loader errors and the stop line. The first error shares its line with
    // "Error message: ", and the other two stand without a prefix.
    ASSERT_EQ(lines.size(), 5u) << child.err;
    EXPECT_EQ(lines[0], "TAV Tessaline Analytics: Enabled but can't find tavusage.1.1.1.so so doing nothing.");
    EXPECT_EQ(lines[1].rfind("TAV Tessaline Analytics: Error message: ", 0), 0u) << lines[1];
    // Beside the module, beside the executable, then by bare name.
    EXPECT_NE(lines[1].find("tav_nolib_"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("tav_nolib_"), std::string::npos) << lines[2];
    // The bare name fails as well, although a copy lies in the working directory, so that
    // directory isn't searched.
    EXPECT_EQ(lines[3].rfind("tavusage.1.1.1.so: ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "TAV Tessaline Analytics: Nothing to stop.");
}

// Run only by the tests above, in a copy of this program.
TEST(AnalyticsChild, DISABLED_ClientLife)
{
    // Skips unless the parent's variable is set, so running all disabled tests by hand doesn't
    // start a client here.
    if (std::getenv("TAV_ANALYTICS_TEST_CHILD") == nullptr)
        GTEST_SKIP();
    if (const char* working = std::getenv("TAV_ANALYTICS_TEST_CWD")) {
        // The directory must change before the client is made, or the search by bare name would
        // take place somewhere without a copy of the library.
        ASSERT_EQ(::chdir(working), 0);
    }
    kl::Analytics holder("IoT_Halvane_48");
    EXPECT_TRUE(holder.hasClient());
    // Events are taken and kept; nothing is ever recorded.
    EXPECT_TRUE(kl::sendAnalyticsEvent(&holder, "DebugServer", "VEXI"));
}

} // namespace

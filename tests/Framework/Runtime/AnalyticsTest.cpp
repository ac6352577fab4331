// Usage events of a run: queued by the engine until the client holder exists, then handed over in
// order. The client is a recording double put in through the holder's client maker.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "debug/AnalyticsPort.h"
#include "frontend/Analytics.h"
#include "tests/support/OutputCapture.h"

#include <cstdlib>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;

// "<platform>: <type>=<value>" per event, and "new <platform>" / "gone <platform>" per client.
Strings& seen()
{
    static Strings* instance = new Strings;
    return *instance;
}

class RecordingClient : public kl::Analytics::Client {
public:
    explicit RecordingClient(const std::string& platform) : platform_(platform) { seen().push_back("new " + platform); }
    ~RecordingClient() override { seen().push_back("gone " + platform_); }
    bool sendEvent(const std::string& type, const std::string& value) override
    {
        seen().push_back(platform_ + ": " + type + "=" + value);
        return type != "Refused";
    }

private:
    std::string platform_;
};

std::unique_ptr<kl::Analytics::Client> makeRecordingClient(const std::string& platform)
{
    return std::make_unique<RecordingClient>(platform);
}

struct RecordingClients {
    RecordingClients() { kl::Analytics::setClientMaker(&makeRecordingClient); }
    ~RecordingClients() { kl::Analytics::setClientMaker(nullptr); }
};

using Pairs = std::deque<std::pair<std::string, std::string>>;

TEST(Analytics, QueuedEventsReachTheClientInOrderAndLaterOnesAtOnce)
{
    RecordingClients clients;
    scx::SimulationEngine* engine = makeEngine();
    EXPECT_TRUE(kl::trackAnalytics(*engine, "DebugServer", "Selk"));
    EXPECT_TRUE(kl::trackAnalytics(*engine, "TavIP", "Uart"));
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(engine->analytics(), nullptr);

    engine->doAnalytics();
    EXPECT_EQ(seen(),
              (Strings{"new IoT_Halvane_48", "IoT_Halvane_48: DebugServer=Selk", "IoT_Halvane_48: TavIP=Uart"}));
    EXPECT_EQ(reports().count("doAnalytics()"), 1);

    // From now on an event goes straight to the client, with the client's answer.
    EXPECT_TRUE(kl::trackAnalytics(*engine, "DebugServer", "VEXI"));
    EXPECT_FALSE(engine->recordDebugServer("Refused", "x"));
    EXPECT_EQ(seen().size(), 5u);
    EXPECT_EQ(seen()[3], "IoT_Halvane_48: DebugServer=VEXI");
    EXPECT_EQ(engine->pendingAnalytics(), (Pairs{{"DebugServer", "Selk"}, {"TavIP", "Uart"}}));

    // A second run replaces the client and hands it the queued events again.
    seen().clear();
    engine->doAnalytics();
    EXPECT_EQ(seen(), (Strings{"gone IoT_Halvane_48", "new IoT_Halvane_48", "IoT_Halvane_48: DebugServer=Selk",
                               "IoT_Halvane_48: TavIP=Uart"}));
}

TEST(Analytics, AValidationPlatformSendsNothing)
{
    RecordingClients clients;
    scx::SimulationEngine* engine = makeEngine("Board_Validation_Suite");
    EXPECT_TRUE(engine->recordDebugServer("DebugServer", "Selk"));
    engine->doAnalytics();
    EXPECT_TRUE(engine->recordDebugServer("TavIP", "Uart"));
    EXPECT_TRUE(seen().empty());
    EXPECT_EQ(engine->analytics(), nullptr);
    EXPECT_EQ(reports().count("doAnalytics()"), 0);
    EXPECT_EQ(engine->pendingAnalytics(), (Pairs{{"DebugServer", "Selk"}, {"TavIP", "Uart"}}));
}

TEST(Analytics, SwitchedOffInTheEnvironmentTheHolderDropsEveryEvent)
{
    RecordingClients clients;
    ::setenv("TAV_DISABLE_ANALYTICS", "", 1);
    scx::SimulationEngine* engine = makeEngine();
    EXPECT_TRUE(engine->recordDebugServer("DebugServer", "Selk"));
    engine->doAnalytics();
    ASSERT_NE(engine->analytics(), nullptr);
    EXPECT_FALSE(engine->analytics()->hasClient());
    EXPECT_FALSE(engine->recordDebugServer("TavIP", "Uart"));
    EXPECT_TRUE(seen().empty());
}

TEST(Analytics, WithoutTheUsageLibraryEventsAreAcceptedSilently)
{
    ::unsetenv("TAV_DISABLE_ANALYTICS");
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);
    std::unique_ptr<kl::Analytics> holder;
    kl::Analytics::create(holder, "IoT_Halvane_48");
    ASSERT_NE(holder, nullptr);
    EXPECT_TRUE(holder->hasClient());
    EXPECT_TRUE(kl::sendAnalyticsEvent(holder.get(), "DebugServer", "VEXI"));
    EXPECT_FALSE(kl::sendAnalyticsEvent(nullptr, "DebugServer", "VEXI"));
    holder.reset();
    EXPECT_EQ(out.stop(), "");
    EXPECT_EQ(err.stop(), "");
}

} // namespace

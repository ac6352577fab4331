#include "debug/AnalyticsPort.h"

#include "runtime/core/ComponentWithPorts.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The engine's side: a published "$analytics" port whose handler records the events.
class Engine : public kl::ComponentWithPorts {
public:
    explicit Engine(bool bind = true) : ComponentWithPorts("engine")
    {
        if (bind)
            kl::bindMemberBehaviour<&Engine::record>(analytics.track_data, this);
        publishPeerPort("$analytics", &analytics);
    }
    bool record(const std::string& type, const std::string& value)
    {
        events.push_back(type + "=" + value);
        return answer;
    }

    kl::AnalyticsPort analytics;
    std::vector<std::string> events;
    bool answer = true;
};

TEST(AnalyticsPort, HasTheOneSlaveBehaviourTrackData)
{
    kl::AnalyticsPort port;
    ASSERT_EQ(port.behaviours().size(), 1u);
    EXPECT_EQ(port.behaviours()[0].name, "track_data");
    EXPECT_EQ(port.behaviours()[0].connector->asDirectedConnector()->direction(), kl::DirectedConnectorBase::Slave);
}

TEST(AnalyticsPort, TrackingReachesTheHandlerAndLeavesThePortAsItWas)
{
    Engine engine;
    EXPECT_TRUE(kl::trackAnalytics(engine, "TavIP", "MemoryMappedCounterModule"));
    engine.answer = false;
    EXPECT_FALSE(kl::trackAnalytics(engine, "DebugServer", "VEXI"));
    EXPECT_EQ(engine.events, (std::vector<std::string>{"TavIP=MemoryMappedCounterModule", "DebugServer=VEXI"}));
    EXPECT_TRUE(engine.analytics.track_data.connectedFrom().empty());
    EXPECT_TRUE(engine.analytics.track_data.connectedTo().empty());
}

TEST(AnalyticsPort, WithoutAServedPortNothingIsTracked)
{
    kl::ComponentWithPorts plain("plain");
    EXPECT_FALSE(kl::trackAnalytics(plain, "TavIP", "x"));

    Engine unbound(false);
    testsupport::OutputCapture errors(2);
    EXPECT_FALSE(kl::trackAnalytics(unbound, "TavIP", "x"));
    EXPECT_EQ(errors.stop(), "");
    EXPECT_TRUE(unbound.analytics.track_data.connectedFrom().empty());
}

} // namespace

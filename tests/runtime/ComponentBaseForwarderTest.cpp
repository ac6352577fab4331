#include "runtime/core/ComponentBaseForwarder.h"

#include "runtime/core/ComponentFactory.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/MTDomain.h"
#include "runtime/core/MTDomainCreation.h"
#include "runtime/core/Params.h"
#include "runtime/core/Port.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Link : kl::Port {
    kl::SlaveConnector<int(int)> call;
    Link() { addBehaviour("call", &call); }
};

// The wrapped component: serves "in" and the "irq" array, calls out through "out".
class Core : public kl::ComponentWithPorts {
public:
    Core(const std::string& name, bool* destroyed) : ComponentWithPorts(name), destroyed_(destroyed)
    {
        kl::bindMemberBehaviour<&Core::twice>(in.call, this);
        kl::bindMemberBehaviour<&Core::negate>(irq[0].call, this);
        kl::bindMemberBehaviour<&Core::negate>(irq[1].call, this);
        publishPeerPort("in", &in);
        publishPeerPort("out", &out);
        publishPeerPort("irq", &irq[0], 0);
        publishPeerPort("irq", &irq[1], 1);
    }
    ~Core() override { *destroyed_ = true; }

    int twice(int value) { return 2 * value; }
    int negate(int value) { return -value; }

    Link in;
    Link out;
    Link irq[2];

private:
    bool* destroyed_;
};

class CoreFactory : public kl::BasicComponentFactory {
public:
    void release() override {}
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*, const kl::Params&) override
    {
        return new Core(kl::InstanceName(instanceName).name, &destroyed);
    }
    bool destroyed = false;
};

// A thread-domain wrapper built the way the board's wrappers are.
class MTCore : public kl::ComponentBaseForwarder {
public:
    MTCore(kl::ComponentFactory* factory, const kl::MTDomainConfig& config, const std::string& domain,
           const std::string& instanceName)
        : ComponentBaseForwarder(nullptr)
    {
        const kl::MTDomainCreation creation =
            createComponentForThreadDomain(factory, config, domain, instanceName, nullptr, kl::Params());
        core = static_cast<Core*>(creation.created);
        setComponent(creation.forwardTo);
        connectForwardedPort(1, "in", &in);
        connectForwardedPort(0, "out", &out);
        connectForwardedPortArray(2, "irq", irq, 2);
    }

    Core* core = nullptr;
    Link in;
    Link out;
    Link irq[2];
};

struct Sink {
    Sink() { kl::bindMemberBehaviour<&Sink::receive>(port.call, this); }
    int receive(int value)
    {
        received = value;
        return 7;
    }
    Link port;
    int received = 0;
};

TEST(ComponentBaseForwarder, ReexportedPortsWorkEndToEnd)
{
    CoreFactory factory;
    {
        MTCore wrapper(&factory, kl::MTDomainConfig(), "", "top:core");
        ASSERT_NE(wrapper.core, nullptr);

        Link driver;
        driver.connect(&wrapper.in);
        EXPECT_EQ(driver.call(21), 42);

        Sink sink;
        wrapper.out.connect(&sink.port);
        EXPECT_EQ(wrapper.core->out.call(5), 7);
        EXPECT_EQ(sink.received, 5);

        Link irqDriver;
        irqDriver.connect(&wrapper.irq[1]);
        EXPECT_EQ(irqDriver.call(3), -3);
        EXPECT_FALSE(factory.destroyed);
    }
    EXPECT_TRUE(factory.destroyed);
}

TEST(ComponentBaseForwarder, IdentityAndLookupAreTheWrappedComponents)
{
    CoreFactory factory;
    MTCore wrapper(&factory, kl::MTDomainConfig(), "", "top:core");
    kl::ComponentWithPorts top("top");
    wrapper.setParent(&top);

    EXPECT_EQ(wrapper.getName(), "core");
    EXPECT_EQ(wrapper.getTypeName(), wrapper.core->getTypeName());
    EXPECT_EQ(wrapper.getParent(), &top);
    EXPECT_EQ(wrapper.core->getParent(), &top);
    EXPECT_EQ(wrapper.getHierarchicalName(), "top.core");
    EXPECT_EQ(wrapper.findPort("in"), &wrapper.core->in);
    EXPECT_EQ(wrapper.findPort("irq", 1), &wrapper.core->irq[1]);
    EXPECT_EQ(wrapper.lookupPort("out"), &wrapper.core->out);
    EXPECT_EQ(wrapper.lookupPort("irq", 0), &wrapper.core->irq[0]);
    EXPECT_EQ(wrapper.lookupPort("none"), nullptr);
}

TEST(ComponentBaseForwarder, OtherModesAndEmptyArraysConnectNothing)
{
    CoreFactory factory;
    MTCore wrapper(&factory, kl::MTDomainConfig(), "", "top:core");
    Link unconnected;
    wrapper.connectForwardedPort(3, "in", &unconnected);
    wrapper.connectForwardedPortArray(1, "irq", &unconnected, 0);
    EXPECT_TRUE(unconnected.call.isUnbound());
}

TEST(MTDomain, PrintsItsNumber)
{
    std::ostringstream streamed;
    streamed << kl::MTDomain{3} << ' ' << kl::MTDomain{255};
    EXPECT_EQ(streamed.str(), "MTDomain:3 MTDomain:255");
    std::ostringstream printed;
    kl::MTDomain{0}.print(printed);
    EXPECT_EQ(printed.str(), "MTDomain:0");
}

} // namespace

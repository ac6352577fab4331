#include "runtime/core/KLControlProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(KLControlProtocol, BehavioursInProtocolOrderWithTheirDirections)
{
    kl::KLControlProtocol port;
    EXPECT_EQ(port.getProtocolID(), "TAV::Builtin.ControlProtocol");

    const std::vector<std::string> expected = {
        "configure", "init",        "interconnect", "reset", "loadApplicationFile", "serializeState",
        "interrupt", "disconnect",  "terminate",    "populateVEXIMap", "step",      "getProperty",
        "bypass",    "callSimEngine", "run",        "stop",  "idle",               "quit",
        "setSimulationEngine", "message", "setParameterAttribute"};
    std::vector<std::string> names;
    for (const auto& b : port.behaviours())
        names.push_back(b.name);
    EXPECT_EQ(names, expected);

    auto direction = [&](const std::string& name) {
        const kl::Connectable* c = port.findBehaviour(name)->connector;
        if (c->asPeerConnector() != nullptr)
            return std::string("peer");
        return std::string(c->asDirectedConnector()->direction() == 0 ? "master" : "slave");
    };
    for (const std::string& name : names) {
        const std::string want = name == "idle"                                                      ? "peer"
                                 : (name == "callSimEngine" || name == "quit" || name == "message") ? "master"
                                                                                                     : "slave";
        EXPECT_EQ(direction(name), want) << name;
    }
}

struct Child {
    std::vector<std::string> calls;
    void init() { calls.push_back("init"); }
    void reset(int level) { calls.push_back("reset " + std::to_string(level)); }
};

struct Top {
    std::vector<std::string> messages;
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }
};

TEST(KLControlProtocol, ParentDrivesChildAndChildMessagesReachTheParent)
{
    kl::KLControlProtocol parentPeer;
    kl::KLControlProtocol childControl;
    Child child;
    Top top;
    kl::bindMemberBehaviour<&Child::init>(childControl.init, &child);
    kl::bindMemberBehaviour<&Child::reset>(childControl.reset, &child);
    kl::bindMemberBehaviour<&Top::message>(parentPeer.message, &top);
    ASSERT_TRUE(parentPeer.connect(&childControl));
    EXPECT_TRUE(parentPeer.isCompatible(&childControl));

    parentPeer.init();
    parentPeer.reset(3);
    childControl.message("hello", 1);

    EXPECT_EQ(child.calls, (std::vector<std::string>{"init", "reset 3"}));
    EXPECT_EQ(top.messages, (std::vector<std::string>{"1:hello"}));
    EXPECT_TRUE(parentPeer.configure.isUnbound());
}

} // namespace

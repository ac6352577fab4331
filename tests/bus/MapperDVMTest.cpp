/*
 * Checks what a mapper does with DVM messages and DVM node discovery under its forward, terminate
 * and handle policies, and what it prints about them. Discovery runs on a framework reset and
 * fills the upstream and downstream record lists, which the controller reads through the control
 * port to print them or to pass messages on. Depending on the policy, a message crosses to the
 * port object on the other side, stops, or goes to the controller, whose answer returns to the
 * sender. Connections and handler bindings must be in place before the reset, which also ends the
 * process if a handler that "handle" needs is unbound.
 */
#include "bus/DVMMessage.h"
#include "bus/DVMNode.h"
#include "bus/PVBusMapper.h"
#include "bus/PortDVMNode.h"
#include "bus/pvbusmaster_t.h"
#include "bus/pvbusslave_t.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/PortTestDoubles.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the component on a mapper's control port sees, and what it answers.
class Controller {
public:
    struct Message {
        std::string from;
        uint32_t port;
        void* arc;
        DVM::Message* message;
    };

    // Binds the DVM handlers asked for, and always the snoop handler.
    Controller(bool fromDownstream, bool fromUpstream)
    {
        // An operation left unbound is itself a test condition: the printed head names just the
        // bound handlers, and the reset under "handle" refuses a missing one.
        if (fromDownstream)
            kl::bindMemberBehaviour<&Controller::upstreamMessage>(port.handleUpstreamDVMMessageFromDownstream, this);
        if (fromUpstream)
            kl::bindMemberBehaviour<&Controller::downstreamMessage>(port.handleDownstreamDVMMessageFromUpstream, this);
        kl::bindMemberBehaviour<&Controller::snoop>(port.handleSnoopRequest, this);
    }

    DVM::error_response_t upstreamMessage(uint32_t from, void* arc, DVM::Message* message)
    {
        // The recorded word is the side the message came from, not its direction of travel: an
        // upstream message arrives from "downstream". The port number is the mapper's port on that
        // side.
        messages.push_back({"downstream", from, arc, message});
        return answer;
    }
    DVM::error_response_t downstreamMessage(uint32_t from, void* arc, DVM::Message* message)
    {
        messages.push_back({"upstream", from, arc, message});
        if (!forwardDownstream)
            return answer;
        // Passes the message on to every node the mapper found below it, as the mapper itself.
        std::vector<pv::DVMNodeRecord> up, down;
        // Fetches the records anew for each message. The call succeeds only once a reset has run
        // discovery, so a test that forwards must reset the mapper first.
        EXPECT_TRUE(port.getDVMNodesCanSendTo(up, down));
        // The identifier comes back as void*, and this cast is valid only because it holds the
        // mapper's DVMNode pointer exactly. Naming the mapper as sender, with the arc from the
        // record, makes the receiver see the message as coming from the mapper rather than from
        // the CPU.
        auto* self = static_cast<DVMNode*>(port.getMyArcIdentifier());
        DVM::error_response_t result = answer;
        // The fold starts from the controller's own answer, so that answer still counts when there
        // is nothing below to forward to.
        for (const pv::DVMNodeRecord& record : down)
            result = DVM::combine(result, record.node->handleMessageFromUpstream(self, record.arc, message));
        return result;
    }
    void snoop(HQX::SnoopRequest* request, bool debug) { snoops.emplace_back(request, debug); }

    pv::PVBusMapperControl port;
    DVM::error_response_t answer = DVM::response_ok;
    bool forwardDownstream = false;
    std::vector<Message> messages;
    std::vector<std::pair<HQX::SnoopRequest*, bool>> snoops;
};

class DVMOwner : public pv::dvm_if {
public:
    // Returning true accepts the message, which the sender then sees as a successful send.
    bool message(int portIndex, DVM::Message* message) override
    {
        seen.emplace_back(portIndex, message);
        return true;
    }
    std::vector<std::pair<int, DVM::Message*>> seen;
};

// The snoop policy is always written too, with "forward" unless a test asks otherwise, so the
// printed heads are predictable.
kl::Params policies(const char* fromUpstream, const char* fromDownstream, const char* snoops = "forward")
{
    kl::Params params;
    params.setText("handling_of_dvm_messages_from_upstream", fromUpstream);
    params.setText("handling_of_dvm_messages_from_downstream", fromDownstream);
    params.setText("handling_of_upstream_snoop_requests", snoops);
    return params;
}

// The framework's reset of a component, which runs the mapper's DVM discovery.
void frameworkReset(kl::Component& component)
{
    // Discovery sees what is connected at the time of the call, so a connection made later needs
    // another reset to appear in the lists.
    component.controlPort().reset(0);
}

// Reproduces the printed arc column: right-aligned in twelve characters. How a pointer looks as
// text depends on the library, so the expected value is made with a stream instead of being
// spelled out.
std::string pointerText(const void* pointer)
{
    std::ostringstream text;
    text << std::setw(12) << pointer;
    return text.str();
}

// Every character that a POSIX extended expression treats specially, escaped.
std::string literal(const std::string& text)
{
    // For example, "top.mapper: ***" becomes "top\.mapper: \*\*\*". Without this the dots would
    // match any character and the asterisks would be read as repetition.
    std::string pattern;
    for (char c : text) {
        if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// A CPU's master port object above a 1-to-64 mapper and an SMMU's slave port object on its downstream port 5.
class MapperDVM : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // Wires the whole chain but does not reset the mapper, so each test decides when discovery
    // runs. The two flags choose which DVM handlers the controller binds, and that happens before
    // the control port is connected.
    void build(const kl::Params& params, bool bindFromDownstream = true, bool bindFromUpstream = true)
    {
        controller = std::make_unique<Controller>(bindFromDownstream, bindFromUpstream);
        mapper = std::make_unique<pv::PVBusMapper<1, 64>>("top.mapper", nullptr, params);
        EXPECT_TRUE(mapper->control.connect(&controller->port));
        // The CPU port object has index 0 and the SMMU's has index 2. An owner records these
        // indices, which are separate from the mapper's ports 0 and 5.
        cpu.createSubComponentsWithDVM(0, "cpu", nullptr, nullptr, nullptr, false, &cpuOwner);
        smmu.createSubComponentsWithDVM(nullptr, 2, "smmu", 0x1000, &device, nullptr, false, nullptr, &smmuOwner);
        EXPECT_TRUE(cpu.connect(&mapper->pvbus_s[0]));
        EXPECT_TRUE(mapper->pvbus_m[5].connect(&smmu));
    }

    // These three accessors work only after build(): the nodes come from the subcomponents created
    // there, and the mapper pointer is null until then.
    DVMNode* cpuNode() { return cpu.dvmNode()->asDVMNode(); }
    DVMNode* smmuNode() { return smmu.dvmNode()->asDVMNode(); }
    DVMNode* mapperNode() { return mapper->asDVMNode(); }

    std::string printed(const std::string& indent = "  ")
    {
        std::ostringstream out;
        controller->port.printDVMNodes(out, indent);
        return out.str();
    }

    bustest::RecordingDevice device;
    DVMOwner cpuOwner, smmuOwner;
    pv::pvbusmaster_t cpu;
    pv::pvbusslave_t smmu;
    std::unique_ptr<Controller> controller;
    // Declared last, so the mapper is destroyed before the controller and the port objects
    // connected to it.
    std::unique_ptr<pv::PVBusMapper<1, 64>> mapper;
};

TEST_F(MapperDVM, DefaultPoliciesPrintForwardAndUninitialisedListsUntilTheFirstReset)
{
    build(kl::Params(), false, false);
    const std::string head = "top.mapper: dvm_from_upstream:forward dvm_from_downstream:forward "
                             "upstream_snoop_handling:forward upstream_busmapchanged_handling:forward\n";
    // The caller's indent goes before each heading and each entry, and entries get four more
    // spaces: with "  " the word "uninitialised" stands after six. The head line and the blank
    // line between the lists are not indented.
    EXPECT_EQ(printed(), head + "  Upstream nodes:-\n"
                                "      uninitialised\n"
                                "\n"
                                "  Downstream nodes:-\n"
                                "      uninitialised\n");

    // One element is put in beforehand to show that a failed call does not clear the caller's
    // list. A caller must therefore test the result and not the list sizes.
    std::vector<pv::DVMNodeRecord> up{pv::DVMNodeRecord{}}, down;
    EXPECT_FALSE(controller->port.getDVMNodesCanSendTo(up, down));
    EXPECT_EQ(up.size(), 1u); // left untouched
    EXPECT_TRUE(down.empty());
}

TEST_F(MapperDVM, PrintListsTheNodesFoundThroughEachPortAndTheBoundHandlers)
{
    build(policies("handle", "handle"));
    frameworkReset(*mapper);
    // The id 4294967295 is 2^32 - 1, which is how -1 reads as an unsigned 32-bit number. Both
    // handlers are bound, so both "implemented" notes follow the policies, in this order.
    const std::string expected =
        "top.mapper: dvm_from_upstream:handle dvm_from_downstream:handle upstream_snoop_handling:forward "
        "upstream_busmapchanged_handling:forward handleUpstreamDVMMessage:implemented "
        "handleDownstreamDVMMessage:implemented\n"
        ">Upstream nodes:-\n"
        ">    port:  0 id:4294967295 arc:" +
        pointerText(cpuNode()) +
        " name:Unknown\n"
        "\n"
        ">Downstream nodes:-\n"
        ">    port:  5 id:4294967295 arc:" +
        pointerText(smmuNode()) + " name:Unknown\n";
    EXPECT_EQ(printed(">"), expected);

    std::vector<pv::DVMNodeRecord> up, down;
    ASSERT_TRUE(controller->port.getDVMNodesCanSendTo(up, down));
    ASSERT_EQ(up.size(), 1u);
    // The owner is the node that made the discovery, while node is the one that was found, so in
    // the mapper's own lists the owner is the mapper on either side.
    EXPECT_EQ(up[0].owner, mapperNode());
    EXPECT_EQ(up[0].node->asDVMNode(), cpuNode());
    EXPECT_EQ(up[0].arc, -1);
    EXPECT_EQ(up[0].port, 0u);
    EXPECT_TRUE(up[0].upstream);
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].node->asDVMNode(), smmuNode());
    EXPECT_EQ(down[0].port, 5u);
    EXPECT_FALSE(down[0].upstream);
    // The controller casts this void* back to a DVMNode*, so it has to be the node pointer itself
    // and not the address of the whole mapper object.
    EXPECT_EQ(controller->port.getMyArcIdentifier(), static_cast<void*>(mapperNode()));
}

TEST_F(MapperDVM, PrintKeepsTheStreamsBaseAndShowsOnlyTheBoundHandler)
{
    build(policies("terminate", "handle", "handle"), true, false);
    frameworkReset(*mapper);
    std::ostringstream out;
    // The numbers must still come out in decimal: in hexadecimal the id 4294967295 would read
    // ffffffff.
    out << std::hex;
    controller->port.printDVMNodes(out, "");
    const std::string text = out.str();
    EXPECT_NE(text.find("dvm_from_upstream:terminate dvm_from_downstream:handle upstream_snoop_handling:handle "
                        "upstream_busmapchanged_handling:forward handleUpstreamDVMMessage:implemented\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("handleDownstreamDVMMessage"), std::string::npos);
    EXPECT_NE(text.find("port:  5 id:4294967295 arc:"), std::string::npos) << text;
    // Clearing the text leaves the format flags alone, so the 255 that follows shows the base
    // after printing. "ff" means that hexadecimal was put back, "255" would mean that it was lost.
    out.str("");
    out << 255;
    EXPECT_EQ(out.str(), "ff");
}

// A message from a node that found the mapper through downstream port 5 reaches the controller with port 5 and the
// sender's identity, and the controller's answer comes back to the sender unchanged.
TEST_F(MapperDVM, MessageFromDownstreamPortFiveIsHandedToTheController)
{
    build(policies("forward", "handle"));
    frameworkReset(*mapper);
    // The SMMU has to find the mapper before it can send to it. Under "handle" its search ends
    // there, so it finds one node and that is the mapper, not the CPU.
    EXPECT_EQ(smmu.dvmNode()->discoverReachableUpstream(), 1u);
    // The record lists belong to PortDVMNode, so the test has to get from the general interface to
    // that type first.
    auto* smmuPort = dynamic_cast<pv::PortDVMNode*>(smmu.dvmNode());
    ASSERT_NE(smmuPort, nullptr);
    ASSERT_EQ(smmuPort->node().upstreamList().size(), 1u);
    EXPECT_EQ(smmuPort->node().upstreamList()[0].node, mapperNode());
    // The arc the SMMU stores is the mapper's downstream port number. It travels back with the
    // message, and this is how the controller learns that port 5 was the source.
    EXPECT_EQ(smmuPort->node().upstreamList()[0].arcPort, 5);
    EXPECT_EQ(smmuPort->node().upstreamList()[0].node->getName(), "top.mapper");

    DVM::Sync sync;
    EXPECT_TRUE(smmu.dvmNode()->sendUpstream(&sync));
    ASSERT_EQ(controller->messages.size(), 1u);
    EXPECT_EQ(controller->messages[0].from, "downstream");
    EXPECT_EQ(controller->messages[0].port, 5u);
    EXPECT_EQ(controller->messages[0].arc, static_cast<void*>(smmuNode()));
    EXPECT_EQ(controller->messages[0].message, &sync);
    EXPECT_TRUE(cpuOwner.seen.empty()); // forwarding is the controller's business

    controller->answer = DVM::response_error;
    // The port object reduces the response to a bool, where response_error becomes false. The
    // direct calls below check the exact value instead.
    EXPECT_FALSE(smmu.dvmNode()->sendUpstream(&sync));
    EXPECT_EQ(mapper->handleMessageFromDownstream(smmuNode(), 5, &sync), DVM::response_error);
    controller->answer = DVM::error_response_t(1);
    // Nothing is connected to port 9, yet the call is passed on: the mapper takes the arc as the
    // port number as it stands. The answer 1 also comes back uninterpreted.
    EXPECT_EQ(mapper->handleMessageFromDownstream(smmuNode(), 9, &sync), DVM::error_response_t(1));
    EXPECT_EQ(controller->messages.back().port, 9u);
}

// A TLB invalidation from the CPU reaches the controller from upstream port 0; the controller passes it on to the
// SMMU through the records the mapper found.
TEST_F(MapperDVM, ControllerForwardsATLBInvalidationDownstream)
{
    build(policies("handle", "handle"));
    controller->forwardDownstream = true;
    frameworkReset(*mapper);
    // Two discoveries are needed: the reset above gave the mapper its records below, and this one
    // lets the CPU find the mapper.
    EXPECT_EQ(cpu.dvmNode()->discoverReachableDownstream(), 1u);

    DVM::TLBInvalidate tlbi;
    tlbi.hasAsid = true;
    tlbi.asid = 0x1d;
    EXPECT_TRUE(cpu.dvmNode()->sendDownstream(&tlbi));
    ASSERT_EQ(controller->messages.size(), 1u);
    EXPECT_EQ(controller->messages[0].from, "upstream");
    EXPECT_EQ(controller->messages[0].port, 0u);
    EXPECT_EQ(controller->messages[0].arc, static_cast<void*>(cpuNode()));
    // The count is one, so the message was relayed once by the controller and not also forwarded
    // by the mapper itself.
    ASSERT_EQ(smmuOwner.seen.size(), 1u);
    // The cast gives the pair the element type that the owner stores. The index 2 is the one given
    // to the SMMU's port object in build().
    EXPECT_EQ(smmuOwner.seen[0], std::make_pair(2, static_cast<DVM::Message*>(&tlbi)));
}

// What each policy lets through, seen from the two port objects on either side of the mapper.
TEST_F(MapperDVM, ForwardTerminateAndHandleDecideWhoFindsWhom)
{
    struct Case {
        const char* policy;
        uint32_t cpuFindsBelow; // the SMMU through a forwarding mapper, the mapper under handle
        uint32_t smmuFindsAbove;
        bool smmuGetsTheCPUsMessage;
        size_t controllerMessages;
    };
    // Under "forward" the two ends find each other, both messages cross and the controller gets
    // none. Under "terminate" nobody is found and nothing arrives. Under "handle" each end finds
    // the mapper, and the two messages, one from each side, both stop at the controller, which
    // makes 2.
    const Case cases[] = {
        {"forward", 1, 1, true, 0},
        {"terminate", 0, 0, false, 0},
        {"handle", 1, 1, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.policy);
        bustest::RecordingDevice dev;
        DVMOwner cpuSide, smmuSide;
        // Both handlers are bound for each policy, so a controller count of 0 comes from the
        // policy and not from a missing binding.
        Controller ctl(true, true);
        pv::PVBusMapper<1, 64> m("top.mapper", nullptr, policies(c.policy, c.policy));
        ASSERT_TRUE(m.control.connect(&ctl.port));
        pv::pvbusmaster_t master;
        pv::pvbusslave_t slave;
        master.createSubComponentsWithDVM(0, "cpu", nullptr, nullptr, nullptr, false, &cpuSide);
        slave.createSubComponentsWithDVM(nullptr, 1, "smmu", 0x1000, &dev, nullptr, false, nullptr, &smmuSide);
        ASSERT_TRUE(master.connect(&m.pvbus_s[0]));
        ASSERT_TRUE(m.pvbus_m[5].connect(&slave));
        frameworkReset(m);

        EXPECT_EQ(master.dvmNode()->discoverReachableDownstream(), c.cpuFindsBelow);
        EXPECT_EQ(slave.dvmNode()->discoverReachableUpstream(), c.smmuFindsAbove);
        DVM::TLBInvalidate tlbi;
        DVM::Sync sync;
        // The sends succeed under "terminate" as well: having no node to send to does not count as
        // a failure.
        EXPECT_TRUE(master.dvmNode()->sendDownstream(&tlbi));
        EXPECT_TRUE(slave.dvmNode()->sendUpstream(&sync));
        EXPECT_EQ(smmuSide.seen.size(), c.smmuGetsTheCPUsMessage ? 1u : 0u);
        EXPECT_EQ(cpuSide.seen.size(), c.smmuGetsTheCPUsMessage ? 1u : 0u);
        EXPECT_EQ(ctl.messages.size(), c.controllerMessages);
    }
}

TEST_F(MapperDVM, ForwardingMapperListsWhatItsOwnDiscoveryFindsButIsNeverSentTo)
{
    build(kl::Params(), false, false);
    frameworkReset(*mapper);
    std::vector<pv::DVMNodeRecord> up, down;
    ASSERT_TRUE(controller->port.getDVMNodesCanSendTo(up, down));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].node->asDVMNode(), cpuNode());
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].node->asDVMNode(), smmuNode());
    // No handler is needed: discovery under "forward" does not check the control port.
    DVM::Hint hint;
    EXPECT_TRUE(cpu.dvmNode()->sendDownstream(&hint));
    // One copy and not two: the message reaches the SMMU by the forwarded path, and the mapper
    // does not send another from its own list.
    EXPECT_EQ(smmuOwner.seen.size(), 1u);
}

// Policy values as printed, the error value and values no parameter text gives included.
TEST(MapperDVMAlone, PolicyNamesInThePrintedHead)
{
    struct Case {
        int32_t dvm;
        int32_t snoop;
        int32_t busMapChanged;
        const char* head;
    };
    // Values outside the known range print differently. A DVM policy of -1 gives the same
    // lower-case "error" as 0, while snoop value 4 and bus-map value 3 give "ERROR" in capitals.
    const Case cases[] = {
        {2, 3, 2,
         "dvm_from_upstream:terminate dvm_from_downstream:terminate upstream_snoop_handling:handle "
         "upstream_busmapchanged_handling:use_remapdecisiongroup\n"},
        {0, 0, 0,
         "dvm_from_upstream:error dvm_from_downstream:error upstream_snoop_handling:error "
         "upstream_busmapchanged_handling:error\n"},
        {-1, 4, 3,
         "dvm_from_upstream:error dvm_from_downstream:error upstream_snoop_handling:ERROR "
         "upstream_busmapchanged_handling:ERROR\n"},
    };
    pv::PVBusMapper<1, 1> mapper("top.mod", nullptr, kl::Params());
    for (const Case& c : cases) {
        // The fields are set directly because parameter text cannot produce some of these values.
        // print() reads them at the time of the call, so one mapper serves for the whole table.
        mapper.dvmFromUpstreamPolicy = c.dvm;
        mapper.dvmFromDownstreamPolicy = c.dvm;
        mapper.snoopPolicy = c.snoop;
        mapper.busMapChangedPolicy = c.busMapChanged;
        std::ostringstream out;
        mapper.print(out, "");
        EXPECT_EQ(out.str(), std::string("top.mod: ") + c.head +
                                 "Upstream nodes:-\n    uninitialised\n\nDownstream nodes:-\n    uninitialised\n");
    }
}

TEST(MapperDVMAlone, NothingConnectedGivesDiscoveredEmptyLists)
{
    pv::PVBusMapper<1, 2> mapper("top.m2", nullptr, kl::Params());
    Controller controller(false, false);
    ASSERT_TRUE(mapper.control.connect(&controller.port));
    frameworkReset(mapper);
    // Both lists hold a stale element beforehand. After a reset the call succeeds and replaces the
    // contents, so an empty result differs from the failure before discovery, which leaves the
    // lists alone.
    std::vector<pv::DVMNodeRecord> up{pv::DVMNodeRecord{}}, down{pv::DVMNodeRecord{}};
    EXPECT_TRUE(controller.port.getDVMNodesCanSendTo(up, down));
    EXPECT_TRUE(up.empty());
    EXPECT_TRUE(down.empty());
    std::ostringstream out;
    controller.port.printDVMNodes(out, "");
    // A list that was discovered but is empty prints its heading alone, without the
    // "uninitialised" line.
    EXPECT_EQ(out.str(),
              "top.m2: dvm_from_upstream:forward dvm_from_downstream:forward upstream_snoop_handling:forward "
              "upstream_busmapchanged_handling:forward\nUpstream nodes:-\n\nDownstream nodes:-\n");
}

// What a bus port below the mapper does with a downstream discovery visitor.
struct VisitorRelay {
    std::function<void(DVM::DownstreamVisitor*)> call;
    void discover(DVM::DownstreamVisitor* v) { call(v); }
};

// A node behind two downstream ports is listed once per port; reported twice through one port with one arc, once.
TEST(MapperDVMAlone, RecordsAreKeptPerPortAndArc)
{
    bustest::BusMapFixture map;
    pv::PVBusMapper<1, 64> mapper("top.mapper", nullptr, kl::Params());
    DVMNodeSimpleImpl smmu("smmu");
    DVMNodeSimpleImpl gic("gic");
    pv::Bus below1, below3;
    // Reports the SMMU twice with the same arc 4 and then another node with that arc, so a
    // repeated record can be told from one that merely shares its arc number.
    auto twice = [&](DVM::DownstreamVisitor* v) {
        smmu.acceptDownstreamVisitor(v, 4);
        smmu.acceptDownstreamVisitor(v, 4);
        gic.acceptDownstreamVisitor(v, 4);
    };
    VisitorRelay one{[&](DVM::DownstreamVisitor*v) { smmu.acceptDownstreamVisitor(v, 4); }}, three{twice};
    // The relays are bound by address to the buses below, so they must live until the last reset.
    // The mapper's visitor arrives there through the connected port.
    kl::bindMemberBehaviour<&VisitorRelay::discover>(below1.discoverDownstreamChildDVMNodes, &one);
    kl::bindMemberBehaviour<&VisitorRelay::discover>(below3.discoverDownstreamChildDVMNodes, &three);
    ASSERT_TRUE(mapper.pvbus_m[1].connect(&below1));
    ASSERT_TRUE(mapper.pvbus_m[3].connect(&below3));

    for (int reset = 0; reset < 2; ++reset) {
        frameworkReset(mapper); // every reset rebuilds the lists
        std::vector<pv::DVMNodeRecord> up, down;
        ASSERT_TRUE(mapper.getDVMNodesCanSendTo(up, down));
        // Port 1 gives smmu. Port 3 gives smmu, the same again, which is dropped, and gic. That
        // makes three records, ordered by port and then by report. The port is part of what makes
        // a record unique, or the smmu seen through port 3 would be lost.
        ASSERT_EQ(down.size(), 3u);
        EXPECT_EQ(down[0].node, &smmu);
        EXPECT_EQ(down[0].port, 1u);
        EXPECT_EQ(down[1].node, &smmu);
        EXPECT_EQ(down[1].port, 3u);
        EXPECT_EQ(down[1].arc, 4);
        EXPECT_EQ(down[2].node, &gic);
        EXPECT_EQ(down[2].port, 3u);
    }
}

// In the crossbar only upstream port 0 answers discovery under "handle".
TEST(MapperDVMAlone, CrossbarAnswersUpstreamDiscoveryOnPortZeroOnly)
{
    bustest::BusMapFixture map;
    Controller controller(true, true);
    // Only the upstream side is set to "handle", as upstream ports are what this test examines.
    // There is no reset, so the answers to discovery do not depend on one.
    pv::PVBusMapper<256, 257> crossbar("top.xbar", nullptr, policies("handle", "forward"));
    ASSERT_TRUE(crossbar.control.connect(&controller.port));
    DVMOwner owner0, owner7;
    pv::pvbusmaster_t port0, port7;
    port0.createSubComponentsWithDVM(0, "cpu0", nullptr, nullptr, nullptr, false, &owner0);
    port7.createSubComponentsWithDVM(7, "cpu7", nullptr, nullptr, nullptr, false, &owner7);
    ASSERT_TRUE(port0.connect(&crossbar.pvbus_s[0]));
    ASSERT_TRUE(port7.connect(&crossbar.pvbus_s[7]));

    // Port 7 is connected just like port 0, so finding nothing comes from the port number and not
    // from a missing connection.
    EXPECT_EQ(port7.dvmNode()->discoverReachableDownstream(), 0u);
    EXPECT_EQ(port0.dvmNode()->discoverReachableDownstream(), 1u);
    auto* node0 = dynamic_cast<pv::PortDVMNode*>(port0.dvmNode());
    ASSERT_NE(node0, nullptr);
    ASSERT_EQ(node0->node().downstreamList().size(), 1u);
    EXPECT_EQ(node0->node().downstreamList()[0].node, crossbar.asDVMNode());
    EXPECT_EQ(node0->node().downstreamList()[0].arcPort, 0);
}

// Under "handle" a bound control handler is required, checked at the first framework reset and not before.
TEST(MapperDVMDeathTest, UnboundHandlerUnderHandleEndsTheProcessAtTheFirstReset)
{
    const std::string header = "top.mapper: *** ERROR detected on what is bound to the control port.\n";
    const std::string fromDownstream = "The parameter handling_of_dvm_messages_from_downstream is set to pass\n"
                                       "DVM messages from downstream to the control port's method named:-\n"
                                       "      handleUpstreamDVMMessageFromDownstream\n"
                                       "however, the method is not bound!\n";
    const std::string fromUpstream = "The parameter handling_of_dvm_messages_from_upstream is set to pass\n"
                                     "DVM messages from upstream to the control port's method named:-\n"
                                     "      handleDownstreamDVMMessageFromUpstream\n"
                                     "however, the method is not bound!\n";
    const std::string tail = "\nOnly option is to exit (ungracefully)!\n";
    struct Case {
        const char* fromUpstream;
        const char* fromDownstream;
        bool bindFromDownstream;
        bool bindFromUpstream;
        std::string text;
    };
    // In the last row both handlers are missing. The two complaints then share one header and one
    // closing line, with the downstream one first, so the check collects its findings before it
    // ends the process.
    const Case cases[] = {
        {"forward", "handle", false, true, header + fromDownstream + tail},
        {"handle", "terminate", true, false, header + fromUpstream + tail},
        {"handle", "handle", false, false, header + fromDownstream + fromUpstream + tail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Runs in the child process of the death test, where the exit codes tell the outcomes
        // apart: 1 is the mapper's own exit, 3 a failed connection and 0 a reset that let the
        // missing handler pass.
        auto run = [&] {
            Controller controller(c.bindFromDownstream, c.bindFromUpstream);
            pv::PVBusMapper<1, 2> mapper("top.mapper", nullptr, policies(c.fromUpstream, c.fromDownstream));
            if (!mapper.control.connect(&controller.port))
                std::exit(3);
            std::ostringstream out;
            controller.port.printDVMNodes(out, ""); // nothing is checked before the reset
            std::cerr << "before reset\n";
            frameworkReset(mapper);
            std::exit(0);
        };
        // The pattern is anchored at both ends, so the marker must be the first text on standard
        // error and the complaint the only text after it. Output before the reset would fail the
        // match.
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^before reset\n" + literal(c.text) + "$");
    }
}

TEST(MapperDVMDeathTest, BoundHandlersPassTheCheck)
{
    auto run = [] {
        Controller controller(true, true);
        pv::PVBusMapper<1, 2> mapper("top.mapper", nullptr, policies("handle", "handle"));
        if (!mapper.control.connect(&controller.port))
            std::exit(3);
        frameworkReset(mapper);
        // The statement has to end the process itself, because EXPECT_EXIT also fails when the
        // statement simply returns.
        std::exit(0);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

// The visitor operations are only bound under "handle": another known policy is a fault of the mapper and ends the
// process; an unknown value is ignored.
TEST(MapperDVMDeathTest, VisitorUnderAnotherPolicy)
{
    DVMNodeSimpleImpl sender("sender");
    // These values must be ignored: the visitor call returns, the process goes on and the sender
    // gains no record. This part runs in the test process itself, which is why the sender's lists
    // can be checked afterwards.
    for (int32_t policy : {-1, 4, 7}) {
        pv::PVBusMapper<1, 1> mapper("top.mod", nullptr, kl::Params());
        mapper.dvmFromUpstreamPolicy = policy;
        mapper.dvmFromDownstreamPolicy = policy;
        // The visitor is handed straight to the mapper. Going through a bus port would not reach
        // the operation under these policies, as it is not bound there.
        sender.runDownstreamDiscovery(1, 0, [&](DVM::DownstreamVisitor* v) { mapper.acceptDownstreamVisitor(v, 0); });
        sender.runUpstreamDiscovery(1, 0, [&](DVM::UpstreamVisitor* v) { mapper.acceptUpstreamVisitor(v, 0); });
    }
    EXPECT_TRUE(sender.downstreamList().empty());
    EXPECT_TRUE(sender.upstreamList().empty());

    for (int32_t policy : {0, 1, 2}) {
        SCOPED_TRACE(policy);
        // Only the policy under test is changed. A downstream visitor comes from upstream and is
        // judged by dvmFromUpstreamPolicy; the upstream visitor further down is judged by
        // dvmFromDownstreamPolicy.
        auto visitDown = [&] {
            pv::PVBusMapper<1, 1> mapper("top.mod", nullptr, kl::Params());
            mapper.dvmFromUpstreamPolicy = policy;
            sender.runDownstreamDiscovery(1, 0,
                                          [&](DVM::DownstreamVisitor* v) { mapper.acceptDownstreamVisitor(v, 0); });
        };
        // The lambda has no exit of its own, so the exit code 1 can only come from inside the
        // visitor call. If that call returned, the check would fail.
        EXPECT_EXIT(visitDown(), ::testing::ExitedWithCode(1), "top.mod: internal error");
        auto visitUp = [&] {
            pv::PVBusMapper<1, 1> mapper("top.mod", nullptr, kl::Params());
            mapper.dvmFromDownstreamPolicy = policy;
            sender.runUpstreamDiscovery(1, 0, [&](DVM::UpstreamVisitor* v) { mapper.acceptUpstreamVisitor(v, 0); });
        };
        EXPECT_EXIT(visitUp(), ::testing::ExitedWithCode(1), "top.mod: internal error");
    }
}

} // namespace

#include "runtime/core/Component.h"
#include "runtime/core/NullPort.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* destroyed = nullptr;

class Part : public kl::Component {
public:
    explicit Part(const std::string& instanceName) : kl::Component(instanceName, nullptr)
    {
        kl::bindMemberBehaviour<&Part::onInit>(controlPort().init, this);
        kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                                 static_cast<kl::Component*>(this));
    }
    ~Part() override
    {
        if (destroyed != nullptr)
            destroyed->push_back(getName());
    }
    void onInit() { ++inits; }
    int inits = 0;
};

// Stands where the engine's port sits above the top of the tree.
struct MessageSink {
    kl::KLControlProtocol port;
    std::vector<std::string> received;
    explicit MessageSink(kl::Component& top)
    {
        kl::bindMemberBehaviour<&MessageSink::message>(port.message, this);
        port.connect(top.findPort("$control"));
    }
    void message(const std::string& text, int level) { received.push_back(std::to_string(level) + ":" + text); }
};

struct FakeInterface : eslapi::CAInterface {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

TEST(Component, NamesComeFromTheInstanceName)
{
    Part uart("top.board:uart");
    EXPECT_EQ(uart.getName(), "uart");
    EXPECT_EQ(uart.getHierarchicalName(), "top.board.uart");
    Part alone("uart");
    EXPECT_EQ(alone.getName(), "uart");
    EXPECT_EQ(alone.getHierarchicalName(), "uart");
    EXPECT_NE(uart.getTypeName().find("Part"), std::string::npos);
}

TEST(Component, ChildMessageTravelsThroughTheParentsControlPeer)
{
    Part* top = new Part("top");
    Part* board = new Part("top:board");
    Part* uart = new Part("top.board:uart");
    top->addSubcomponent(board);
    board->addSubcomponent(uart);
    MessageSink sink(*top);

    uart->message("from the uart", 1);
    uart->levelStream(-1) << "via the error stream" << std::flush;
    board->messagef(0, "%s %d", "formatted", 7);
    EXPECT_EQ(sink.received,
              (std::vector<std::string>{"1:from the uart", "-1:via the error stream", "0:formatted 7"}));

    // Driving the top's control port fans out to the whole tree.
    sink.port.init();
    EXPECT_EQ(top->inits, 1);
    EXPECT_EQ(board->inits, 1);
    EXPECT_EQ(uart->inits, 1);
    delete top;
}

TEST(Component, UnboundMessagesPrintWithTheirPrefixes)
{
    Part part("p");
    testsupport::OutputCapture out(1);
    part.message("w", 0);
    part.message("i", 1);
    part.message("d", 2);
    part.message("e", -1);
    part.message("plain", 7);
    EXPECT_EQ(out.stop(), "WARNING: w\nINFO: i\nDEBUG: d\nERROR: e\nplain\n");
}

TEST(Component, StreamTextBecomesOneMessagePerFlush)
{
    Part part("p");
    MessageSink sink(part);
    part.levelStream(0) << "abc" << std::flush;
    part.levelStream(0) << std::flush;
    part.levelStream(2) << "line one\n"
                        << "line two\n"
                        << std::flush;
    EXPECT_EQ(sink.received, (std::vector<std::string>{"0:abc", "2:line one\nline two\n"}));
}

TEST(Component, UnboundFatalMessageAbortsAfterPrintingIt)
{
    const auto result = testsupport::runInChild([] {
        Part part("top:p");
        part.message("info first", 1);
        part.messagef(-2, "broken %s", "clock");
    });
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.out, "INFO: info first\nFATAL ERROR: broken clock\n");
}

TEST(Component, BoundFatalMessageIsTheBindersAffair)
{
    Part part("p");
    MessageSink sink(part);
    part.message("stop", -2);
    EXPECT_EQ(sink.received, (std::vector<std::string>{"-2:stop"}));
}

TEST(Component, IndexedLookupFormatsTheIndexUnsigned)
{
    Part part("p");
    kl::Port irq;
    part.publishPeerPort("irq", &irq, 4294967295u);
    EXPECT_EQ(part.lookupPort("irq", -1), &irq);
    EXPECT_EQ(irq.getName(), "irq[4294967295]");
    EXPECT_EQ(irq.getParent(), &part);
}

TEST(Component, FindPortMissReportsAndGivesTheNullPort)
{
    Part part("top:p");
    testsupport::OutputCapture out(1);
    kl::Port* found = part.findPort("nope");
    const std::string text = out.stop();
    EXPECT_EQ(found, kl::NullPort::instance());
    const std::string type = part.getTypeName();
    EXPECT_EQ(text, "findPort() failed for 'nope' in top.p (" + type +
                        ")\nPublished ports are:\n\t$control\tkl::KLControlProtocol\n"
                        "\t$extra_control_port\tkl::Component::internal_t::slave_port_t\n");
}

TEST(Component, PopulateVEXIMapEntersOwnInterfacesAndWalksTheChildren)
{
    Part* board = new Part("top:board");
    Part* core = new Part("top.board:core");
    board->addSubcomponent(core);
    FakeInterface boardCore, coreOwn;
    board->addVEXIInterface("core", &boardCore);
    core->addVEXIInterface("cpu", &coreOwn);

    // The child is handed the prefix top.board. and enters core.cpu under it.
    kl::VEXIMap map;
    board->populateVEXIMap(map, "top.");
    EXPECT_EQ(map, (kl::VEXIMap{{"top.board.core", &boardCore}, {"top.board.core.cpu", &coreOwn}}));

    // A key already in the caller's map keeps its first interface.
    FakeInterface earlier;
    kl::VEXIMap taken{{"top.board.core", &earlier}};
    board->populateVEXIMap(taken, "top.");
    EXPECT_EQ(taken["top.board.core"], &earlier);
    delete board;
}

TEST(Component, ChildrenGoFirstAddedFirstAndRemovedChildrenStay)
{
    std::vector<std::string> order;
    destroyed = &order;
    Part* parent = new Part("parent");
    Part* kept = new Part("parent:kept");
    parent->addSubcomponent(new Part("parent:a"));
    parent->addSubcomponent(kept);
    parent->addSubcomponent(new Part("parent:b"));
    parent->removeSubcomponent(kept);
    parent->controlPort().init();
    EXPECT_EQ(kept->inits, 0);
    delete parent;
    // The derived part goes first; the base then deletes the children in the order they were added.
    EXPECT_EQ(order, (std::vector<std::string>{"parent", "a", "b"}));
    delete kept;
    destroyed = nullptr;
}

TEST(Component, PrintPortsOfAHandWrittenComponent)
{
    Part part("p");
    std::ostringstream out;
    part.printPorts(out);
    EXPECT_EQ(out.str(), "Ports:-\n    <no enumerable ports>\n");

    part.unpublishPort("$extra_control_port");
    std::ostringstream unreachable;
    testsupport::OutputCapture report(1);
    part.printPorts(unreachable);
    EXPECT_NE(report.stop().find("findPort() failed for '$extra_control_port'"), std::string::npos);
    EXPECT_EQ(unreachable.str(), "Ports:-\n    <unable to fetch ports>\n");
}

// A component whose extra port answers a real table, to show the folding of arrays.
class Enumerable : public Part {
public:
    Enumerable() : Part("e")
    {
        unpublishPort("$extra_control_port");
        kl::bindMemberBehaviour<&Enumerable::table>(extra.getPublishedPorts, this);
        publishPeerPort("$extra_control_port", &extra);
        for (int i = 0; i < 4; ++i) {
            ports[i].setProtocol(i < 3 ? "TAV::kl.Signal" : "TAV::pv.PVBus");
            entries["a[" + std::to_string(i) + "]"] = &ports[i];
        }
        ports[4].setProtocol("TAV::pv.PVBus");
        entries["b"] = &ports[4];
        ports[5].setProtocol("TAV::kl.Signal");
        entries["irq[5]"] = &ports[5];
        ports[6].setProtocol("TAV::kl.Signal");
        entries["irq[0]"] = &ports[6];
    }
    const kl::Component::internal_t::PortMap* table() { return &entries; }

    kl::Component::internal_t::slave_port_t extra;
    kl::Port ports[7];
    kl::Component::internal_t::PortMap entries;
};

TEST(Component, PrintPortsFoldsArrayMembersOfOneProtocol)
{
    Enumerable e;
    std::ostringstream out;
    e.printPorts(out);
    auto line = [](const std::string& name, const std::string& protocol) {
        return "    " + std::string(40 - name.size(), ' ') + name + " : " + protocol + "\n";
    };
    const std::string expected = "Ports:-\n" + line("a[2-0]", "TAV::kl.Signal") + line("a[3]", "TAV::pv.PVBus") +
                                 line("b", "TAV::pv.PVBus") + line("irq[5, 0]", "TAV::kl.Signal");
    EXPECT_EQ(out.str(), expected);
}

} // namespace

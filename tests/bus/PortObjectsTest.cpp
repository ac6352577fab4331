/*
 * Checks the slave and master port objects by creating their sub-components with test doubles in
 * place and then driving bus calls through them. Slave-side tests send transactions into the port
 * and look at what the recording device, the mapper double or the DVM node double received.
 * Master-side tests connect the port to a target and follow accesses down, or snoops and
 * discoveries back up. The fixture installs the factories for the doubles before the test body
 * runs, so a test that wants a part to be missing clears its factory before creating the
 * sub-components.
 */
#include "bus/BusMaster.h"
#include "bus/pvbusmaster_t.h"
#include "bus/pvbusslave_t.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/Params.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/PortTestDoubles.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using bustest::DeviceCall;
using bustest::RecordingDevice;
using bustest::TransactionCall;

// Looks the child up by address among the parent's subcomponents, so a component with the right
// name that was attached elsewhere does not count.
bool isChild(const kl::Component& parent, const kl::ComponentBase* child)
{
    const auto& children = parent.subcomponents();
    return std::find(children.begin(), children.end(), child) != children.end();
}

// Google Test builds a fresh fixture object per test, so the DoubleFactories base installs the
// doubles before the body and restores the saved factories after it. That is why a test may set a
// factory to nullptr without affecting the next one.
class PortObjects : public ::testing::Test, public bustest::BusMapFixture, public bustest::DoubleFactories {};

TEST_F(PortObjects, SlavePortObjectNamesItsSlaveAndRouter)
{
    struct Case {
        int portIndex;
        const char* name;
        bool withParent;
        bool router;
        const char* slaveName;
        const char* routerName;
    };
    // A full name is the parent's name, a dot, the port name and the index in brackets:
    // "board.periph", "gic" and 7 give "board.periph.gic[7]", and the router adds "_router" to
    // that. Without a parent the name starts at the port name.
    const Case cases[] = {
        {2, "N", false, false, "N[2]", nullptr},
        {2, "N", false, true, "N[2]", "N[2]_router"},
        {0, "uart", true, false, "board.periph.uart[0]", nullptr},
        {7, "gic", true, true, "board.periph.gic[7]", "board.periph.gic[7]_router"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slaveName);
        kl::Component parent("board.periph", nullptr);
        RecordingDevice device;
        // Declared last and so destroyed first, while the device and the parent whose pointers it
        // was given still exist.
        pv::pvbusslave_t port;
        port.createSubComponents(nullptr, c.portIndex, c.name, 0x1000, &device, c.withParent ? &parent : nullptr,
                                 c.router, nullptr);
        ASSERT_NE(port.busSlave(), nullptr);
        EXPECT_EQ(port.busSlave()->getHierarchicalName(), c.slaveName);
        EXPECT_EQ(port.busSlave()->size(), 0x1000u);
        // The comparison works both ways: with no parent passed, the slave must not turn up under
        // the unrelated component either.
        EXPECT_EQ(isChild(parent, port.busSlave()), c.withParent);
        if (c.routerName == nullptr) {
            EXPECT_EQ(port.router(), nullptr);
            continue;
        }
        ASSERT_NE(port.router(), nullptr);
        // The factory set last() during this round's createSubComponents, so equality shows that
        // the router came from the installed mapper factory.
        EXPECT_EQ(port.router(), bustest::MapperDouble::last());
        EXPECT_EQ(static_cast<kl::Component*>(port.router())->getHierarchicalName(), c.routerName);
        EXPECT_EQ(isChild(parent, port.router()), c.withParent);
    }
}

// The debug flag the device sees depends on the method called, not on the caller's attributes: a
// read sent with kDebug arrives without it, and a debugRead sent without it arrives with it.
// kBit19 is removed as well, while kNonSecure, kPrivileged and the master id pass through.
TEST_F(PortObjects, DeviceCallbacksCarryThePortIndexAndTheDebugFlagOfTheCall)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    port.createSubComponents(nullptr, 3, "timer", 0x1000, &device, nullptr, false, nullptr);

    pv::TransactionAttributes callerDebug;
    callerDebug.flags = pv::attr::kDebug | pv::attr::kNonSecure | pv::attr::kBit19;
    callerDebug.masterId = 0x42;
    pv::TransactionAttributes callerPlain;
    callerPlain.flags = pv::attr::kPrivileged;
    callerPlain.masterId = 0x43;

    struct Case {
        const char* call;
        const pv::TransactionAttributes* attributes;
        uint64_t address;
        DeviceCall expected;
        // Data expected in the caller's buffer after a read; 0 marks a write, for which the check
        // is skipped.
        uint64_t readBack;
    };
    // Port index 3 makes the device answer reads with 0xA0 + 3 = 0xA3 in each byte and debug reads
    // with 0xD0 + 3 = 0xD3.
    const Case cases[] = {
        {"read", &callerDebug, 0x10, {"read", 3, 0x10, pv::attr::kNonSecure, 0x42, 0}, 0xA3A3A3A3A3A3A3A3},
        {"write", &callerDebug, 0x18, {"write", 3, 0x18, pv::attr::kNonSecure, 0x42, 0x1122334455667788}, 0},
        {"debugRead",
         &callerPlain,
         0x20,
         {"debugRead", 3, 0x20, pv::attr::kPrivileged | pv::attr::kDebug, 0x43, 0},
         0xD3D3D3D3D3D3D3D3},
        {"debugWrite",
         &callerPlain,
         0x28,
         {"debugWrite", 3, 0x28, pv::attr::kPrivileged | pv::attr::kDebug, 0x43, 0x1122334455667788},
         0},
        // Without an attribute record: flags 0 and master id all ones.
        {"read", nullptr, 0x30, {"read", 3, 0x30, 0, 0xFFFFFFFF, 0}, 0xA3A3A3A3A3A3A3A3},
        {"debugWrite", nullptr, 0x38, {"debugWrite", 3, 0x38, pv::attr::kDebug, 0xFFFFFFFF, 0x1122334455667788}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " at " + std::to_string(c.address));
        // One device serves all the cases, so the list is emptied to make the size check and
        // calls[0] refer to the current case.
        device.calls.clear();
        TransactionCall call(c.address, 3);
        // Filled in for reads too: a write must deliver this value to the device, and a read must
        // replace it or the read-back check fails.
        call.setValue64(0x1122334455667788);
        // c.call is a char pointer; the std::string makes the comparisons below compare text and
        // not addresses.
        const std::string what = c.call;
        pv::Tx_Result result;
        if (what == "read")
            result = port.read(call.read(c.attributes));
        else if (what == "write")
            result = port.write(call.write(c.attributes));
        else if (what == "debugRead")
            result = port.debugRead(call.read(c.attributes));
        else
            result = port.debugWrite(call.write(c.attributes));
        EXPECT_EQ(result.status(), pv::Tx_Result::OK);
        ASSERT_EQ(device.calls.size(), 1u);
        const DeviceCall& got = device.calls[0];
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.portIndex, c.expected.portIndex);
        EXPECT_EQ(got.address, c.expected.address);
        EXPECT_EQ(got.flags, c.expected.flags);
        EXPECT_EQ(got.masterId, c.expected.masterId);
        EXPECT_EQ(got.value, c.expected.value);
        if (c.readBack != 0) {
            EXPECT_EQ(call.value64(), c.readBack);
        }
        EXPECT_EQ(call.record.beatsDone, 1u);
    }
}

// A read enters the port and reaches the mapper double, which calls control.remap. That ends in
// the device's remapPage, and the number returned there picks the mapper output by which the read
// leaves.
TEST_F(PortObjects, RouterAsksTheOwnersRemapWithThePortIndexAndSendsTheRouteOn)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    port.createSubComponents(nullptr, 5, "dev", 0x10000, &device, nullptr, true, nullptr);
    ASSERT_NE(bustest::MapperDouble::last(), nullptr);

    // Answer 0: the slave behind mapper port 0 serves it through the device.
    TransactionCall first(0x2468, 2);
    EXPECT_TRUE(port.read(first.read(nullptr)).isOK());
    ASSERT_EQ(device.remaps.size(), 1u);
    EXPECT_EQ(device.remaps[0].portIndex, 5);
    // 0x5EED is the context word that MapperDouble puts into its remap request, so it must arrive
    // here unchanged.
    EXPECT_EQ(device.remaps[0].context, 0x5EEDu);
    // The owner is asked about the page, so 0x2468 becomes 0x2000, while the read that follows
    // keeps the full address.
    EXPECT_EQ(device.remaps[0].pageBase, 0x2000u);
    EXPECT_EQ(device.remaps[0].flag, 0);
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].address, 0x2468u);

    // Answer 2: mapper port 2, which is the owner's extra port 1.
    bustest::TestNode elsewhere(5, "elsewhere", 0);
    // Extra port n is mapper output n + 1, because output 0 belongs to the port's own slave;
    // answer 2 therefore leads here. It has to be connected before the second read is routed to
    // it.
    pv::Bus* extra = port.downstreamPort(1);
    ASSERT_TRUE(extra->connect(&elsewhere.in));
    device.remapAnswer = 2;
    TransactionCall second(0x8010, 2);
    EXPECT_TRUE(port.read(second.read(nullptr)).isOK());
    // Still the one call from the first read: the second went past the device to the other node,
    // with its address unchanged.
    EXPECT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(elsewhere.readEnd.addresses, std::vector<uint64_t>{0x8010});
}

TEST_F(PortObjects, DownstreamPortIsMadeAndConnectedOnce)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    port.createSubComponents(nullptr, 0, "dev", 0x1000, &device, nullptr, true, nullptr);
    bustest::MapperDouble* mapper = bustest::MapperDouble::last();
    ASSERT_NE(mapper, nullptr);

    pv::Bus* first = port.downstreamPort(4);
    EXPECT_EQ(port.downstreamPort(4), first);
    EXPECT_NE(port.downstreamPort(5), first);
    // Extra port 4 sits on mapper output 5. One connection after two requests shows that the
    // second request reused the bus and did not connect it again.
    EXPECT_EQ(mapper->pvbus_m[5]->doReadAccess.connectedTo().size(), 1u);
    EXPECT_EQ(mapper->pvbus_m[5]->doReadAccess.connectedTo()[0], &first->doReadAccess);
    EXPECT_EQ(mapper->pvbus_m[6]->doReadAccess.connectedTo().size(), 1u);
    // Output 4 belongs to extra port 3, which was not asked for, so it must stay unconnected.
    EXPECT_TRUE(mapper->pvbus_m[4]->doReadAccess.connectedTo().empty());
}

TEST_F(PortObjects, WithoutAMapperTheRouterIsMissingAndThePortServesDirectly)
{
    // Has to happen before createSubComponents, which is when the port looks for a mapper.
    pv::portObjectFactories().mapper = nullptr;
    RecordingDevice device;
    pv::pvbusslave_t port;
    // Captures standard error from here on, since the message is written while the sub-components
    // are being created.
    testsupport::OutputCapture err(2);
    port.createSubComponents(nullptr, 1, "dev", 0x1000, &device, nullptr, true, nullptr);
    EXPECT_EQ(err.stop(), "pvbusslave_t: no bus mapper is available for 'dev[1]_router'; the port has no router\n");
    EXPECT_EQ(port.router(), nullptr);
    TransactionCall call(0x40, 2);
    // Although a router was requested, the read must still reach the device, under port index 1.
    EXPECT_TRUE(port.read(call.read(nullptr)).isOK());
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].portIndex, 1);
}

TEST_F(PortObjects, SlaveConfigurationIsHandedToTheSlave)
{
    RecordingDevice device;
    pv::slave_config_t config;
    config.operationMask = 0x3;
    config.trackUnwrittenData = true;
    pv::pvbusslave_t configured;
    configured.createSubComponents(nullptr, 0, "a", 0x1000, &device, nullptr, false, &config);
    EXPECT_EQ(configured.busSlave()->configuration().operationMask, 0x3u);
    EXPECT_TRUE(configured.busSlave()->configuration().trackUnwrittenData);

    // With a null configuration the slave must show the mask it has by itself, untouched by the
    // settings given to the other port.
    pv::pvbusslave_t plain;
    plain.createSubComponents(nullptr, 0, "b", 0x1000, &device, nullptr, false, nullptr);
    EXPECT_EQ(plain.busSlave()->configuration().operationMask, 0xC5F83Fu);
}

TEST_F(PortObjects, AbortedTransactionStillCountsEveryBeatDone)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    port.createSubComponents(nullptr, 0, "dev", 0x1000, &device, nullptr, false, nullptr);
    // The range 0 to 0xFFF covers the whole 0x1000-byte slave, so the access at 0x100 is refused
    // before the device can see it.
    port.control.setAccess(0, 0xFFF, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_ABORT);
    for (bool debug : {false, true}) {
        // Four beats of 1 << 2 = 4 bytes, 16 bytes in all. The record must count all 4 although
        // the result is ABORT, on the plain and the debug path alike, so that a caller waiting for
        // its beats sees them finished.
        TransactionCall call(0x100, 2, 4);
        const pv::Tx_Result result = debug ? port.debugRead(call.read(nullptr)) : port.read(call.read(nullptr));
        EXPECT_EQ(result.status(), pv::Tx_Result::ABORT);
        EXPECT_EQ(call.record.beatsDone, 4u);
    }
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(PortObjects, MasterPortObjectNamesItsMasterAndMakesAGenerator)
{
    struct Case {
        int portIndex;
        const char* name;
        bool withParent;
        const char* masterName;
    };
    // The master's name is the port's name with ".pvbusmaster" added: "dma" with index 3 under
    // "board.periph" gives "board.periph.dma[3].pvbusmaster".
    const Case cases[] = {
        {0, "N", false, "N[0].pvbusmaster"},
        {3, "dma", true, "board.periph.dma[3].pvbusmaster"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.masterName);
        kl::Component parent("board.periph", nullptr);
        pv::pvbusmaster_t port;
        port.createSubComponents(c.portIndex, c.name, c.withParent ? &parent : nullptr, nullptr);
        ASSERT_NE(port.busMaster(), nullptr);
        EXPECT_EQ(static_cast<kl::Component*>(port.busMaster())->getHierarchicalName(), c.masterName);
        EXPECT_EQ(isChild(parent, port.busMaster()), c.withParent);
        EXPECT_EQ(port.portIndex(), c.portIndex);
        ASSERT_NE(port.generator(), nullptr);
        EXPECT_TRUE(port.generator()->isAvailable());
        // No logger was requested, so there is none even though the fixture's logger factory is in
        // place.
        EXPECT_EQ(port.logger(), nullptr);
    }
}

TEST_F(PortObjects, MasterPortObjectReadsAndWritesMemoryAndKeepsTheCallersWriteRequest)
{
    RecordingDevice device;
    pv::pvbusslave_t memory;
    memory.createSubComponents(nullptr, 0, "ram", 0x10000, &device, nullptr, false, nullptr);
    // As memory the region answers accesses by itself; left as a device region it would call the
    // device, and the final check on device.calls would fail.
    bustest::makeMemory(memory.control);
    pv::pvbusmaster_t master;
    master.createSubComponents(0, "cpu", nullptr, nullptr);
    ASSERT_TRUE(master.connect(&memory));

    pv::TransactionAttributes attributes;
    uint8_t head[16] = {};
    uint64_t value = 0x0123456789ABCDEF;
    pv::RandomContextAccessRequest write;
    // Width 3 means 1 << 3 = 8 bytes, which matches the uint64_t that data points at.
    write.width = 3;
    write.data = reinterpret_cast<uint8_t*>(&value);
    // 5 and 77 are marker values that reveal whether the write stores anything into the caller's
    // request.
    write.servedDirectly = 5;
    write.timeDownstream = 77;
    pv::Tx_Result status;
    master.write(&status, attributes, head, 0x3008, &write);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(write.servedDirectly, 5);
    EXPECT_EQ(write.timeDownstream, 77u);

    uint64_t readBack = 0;
    pv::RandomContextAccessRequest read;
    read.width = 3;
    read.data = reinterpret_cast<uint8_t*>(&readBack);
    read.servedDirectly = 5;
    master.read(&status, attributes, head, 0x3008, &read);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(readBack, value);
    // A read reports how it was served; only a write leaves the caller's request alone.
    EXPECT_NE(read.servedDirectly, 5);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(PortObjects, LoggerSitsBetweenTheMasterAndThePort)
{
    bustest::TestNode target(5, "target", 0);
    kl::Params params;
    // A setting that must travel through the port object and the factory to the logger, where it
    // is looked up in the copy the double keeps.
    params.setText("trace_enabled", "true");
    pv::pvbusmaster_t port;
    port.createSubComponents(1, "cpu", nullptr, &params, nullptr, true);
    ASSERT_TRUE(port.connect(&target.in));
    bustest::LoggerDouble* logger = bustest::LoggerDouble::last();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(port.logger(), logger);
    // The logger carries the name that a port without a logger gives to its master.
    EXPECT_EQ(logger->getHierarchicalName(), "cpu[1].pvbusmaster");
    EXPECT_EQ(logger->params.value("trace_enabled"), "true");
    ASSERT_NE(port.loggerPort(), nullptr);
    // Compares connector addresses to show that loggerPort leads into the logger's input and
    // nowhere else.
    const auto& into = port.loggerPort()->doReadAccess.connectedTo();
    ASSERT_EQ(into.size(), 1u);
    EXPECT_EQ(into[0], &logger->pvbus_s.doReadAccess);

    uint32_t value = 0;
    pv::RandomContextAccessRequest read;
    read.width = 2;
    read.data = reinterpret_cast<uint8_t*>(&value);
    uint8_t head[16] = {};
    pv::Tx_Result status;
    // Goes from the master through loggerPort into the logger, then from the logger's output to
    // the target. The logger's count and the address seen at the target check the two halves of
    // that path.
    port.read(&status, pv::TransactionAttributes(), head, 0x44, &read);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(logger->reads, 1);
    EXPECT_EQ(target.readEnd.addresses, std::vector<uint64_t>{0x44});
}

TEST_F(PortObjects, WithoutALoggerTheMasterConnectsStraightToThePort)
{
    // With no factory, asking for a logger yields a message and a null logger(), and connect()
    // must then join the master to the target without the extra hop.
    pv::portObjectFactories().logger = nullptr;
    bustest::TestNode target(5, "target", 0);
    pv::pvbusmaster_t port;
    testsupport::OutputCapture err(2);
    port.createSubComponents(0, "cpu", nullptr, nullptr, nullptr, true);
    EXPECT_EQ(err.stop(),
              "pvbusmaster_t: no bus logger is available for 'cpu[0].pvbusmaster'; the port logs nothing\n");
    EXPECT_EQ(port.logger(), nullptr);
    ASSERT_TRUE(port.connect(&target.in));
    uint32_t value = 0;
    pv::RandomContextAccessRequest read;
    read.width = 2;
    read.data = reinterpret_cast<uint8_t*>(&value);
    uint8_t head[16] = {};
    pv::Tx_Result status;
    port.read(&status, pv::TransactionAttributes(), head, 0x48, &read);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(target.readEnd.addresses, std::vector<uint64_t>{0x48});
}

// Keeps plain and debug snoops in one list, so that the order between the two kinds can be checked
// as well.
class SnoopRecorder : public pv::pvbusmaster_t::snoop_if {
public:
    void snoop(int portIndex, HQX::SnoopRequest* request) override { seen.push_back({"snoop", portIndex, request}); }
    void debugSnoop(int portIndex, HQX::SnoopRequest* request) override
    {
        seen.push_back({"debugSnoop", portIndex, request});
    }
    struct Seen {
        std::string kind;
        int portIndex;
        HQX::SnoopRequest* request;
    };
    std::vector<Seen> seen;
};

TEST_F(PortObjects, SnoopsFromDownstreamReachTheHandlerWithThePortIndex)
{
    // Declared ahead of the port so that it outlives the pointer the port is given.
    SnoopRecorder handler;
    pv::pvbusmaster_t port;
    port.createSubComponents(6, "cpu", nullptr, &handler);
    // A slave behind the port sends snoops up through its own port.
    pv::Bus downstream;
    ASSERT_TRUE(port.connect(&downstream));
    // An invented address that serves as an identity mark: the pointer is passed along and
    // compared, and nothing on the way may dereference it.
    auto* request = reinterpret_cast<HQX::SnoopRequest*>(uintptr_t(0x1000));
    downstream.hqxSnoopRequest(request);
    downstream.debugHQXSnoopRequest(request);
    ASSERT_EQ(handler.seen.size(), 2u);
    EXPECT_EQ(handler.seen[0].kind, "snoop");
    EXPECT_EQ(handler.seen[0].portIndex, 6);
    EXPECT_EQ(handler.seen[0].request, request);
    EXPECT_EQ(handler.seen[1].kind, "debugSnoop");
    EXPECT_EQ(handler.seen[1].portIndex, 6);
}

// Accepts whatever message arrives; the tests use its address to see which handler a node was
// given.
class DVMOwner : public pv::dvm_if {
public:
    bool message(int, DVM::Message*) override { return true; }
};

TEST_F(PortObjects, SlaveDVMNodeAnswersThePortsDiscoveryAndPrintsItsRoutes)
{
    RecordingDevice device;
    DVMOwner owner;
    pv::pvbusslave_t port;
    port.createSubComponentsWithDVM(nullptr, 4, "smmu", 0x1000, &device, nullptr, false, nullptr, &owner);
    // The node double registers itself when the port makes it, which lets the test see the handler
    // and port index it was made with.
    bustest::DVMNodeDouble* node = bustest::DVMNodeDouble::last();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(port.dvmNode(), node);
    EXPECT_EQ(node->handler, &owner);
    EXPECT_EQ(node->portIndex, 4);
    ASSERT_NE(port.busSlave(), nullptr);

    // An upstream master's downstream discovery reaches the node through the port.
    pv::Bus upstream;
    ASSERT_TRUE(upstream.connect(&port));
    auto* visitor = reinterpret_cast<DVM::DownstreamVisitor*>(uintptr_t(0x2000));
    upstream.discoverDownstreamChildDVMNodes(visitor);
    EXPECT_EQ(node->downstreamVisitors, std::vector<DVM::DownstreamVisitor*>{visitor});

    // Both reachability queries of the double return this number; 2 gives two printed routes,
    // items 0 and 1, with the port index 4 in both lines.
    node->reachable = 2;
    testsupport::OutputCapture out(1);
    port.printDVMRoutes();
    EXPECT_EQ(out.stop(), "pvbusslave_t: ===================  port_index 4 : item 0 -> 1\n"
                          "pvbusslave_t: ===================  port_index 4 : item 1 -> 1\n");
}

TEST_F(PortObjects, WithoutADVMHandlerThereIsNoNodeAndNoRoutesArePrinted)
{
    RecordingDevice device;
    pv::pvbusslave_t port;
    port.createSubComponentsWithDVM(nullptr, 0, "uart", 0x1000, &device, nullptr, false, nullptr, nullptr);
    EXPECT_EQ(port.dvmNode(), nullptr);
    // A node double clears last() when it is destroyed, so no node from an earlier test can show
    // up here.
    EXPECT_EQ(bustest::DVMNodeDouble::last(), nullptr);
    // Without a node there is nothing to answer discovery, so the connector is left unbound.
    EXPECT_TRUE(port.discoverDownstreamChildDVMNodes.isUnbound());
    testsupport::OutputCapture out(1);
    port.printDVMRoutes();
    EXPECT_EQ(out.stop(), "");
}

TEST_F(PortObjects, MasterDVMNodeAnswersUpstreamDiscoveryFromBelow)
{
    DVMOwner owner;
    pv::pvbusmaster_t port;
    port.createSubComponentsWithDVM(2, "cpu", nullptr, nullptr, nullptr, false, &owner);
    bustest::DVMNodeDouble* node = bustest::DVMNodeDouble::last();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(port.dvmNode(), node);
    EXPECT_EQ(node->portIndex, 2);
    ASSERT_NE(port.generator(), nullptr);

    pv::Bus downstream;
    ASSERT_TRUE(port.connect(&downstream));
    auto* visitor = reinterpret_cast<DVM::UpstreamVisitor*>(uintptr_t(0x3000));
    // Called on the lower bus, the discovery travels up through the connection to the port, which
    // hands the visitor to its node as an upstream visitor.
    downstream.discoverUpstreamParentDVMNodes(visitor);
    EXPECT_EQ(node->upstreamVisitors, std::vector<DVM::UpstreamVisitor*>{visitor});
}

TEST_F(PortObjects, WithoutADVMModuleTheHandlerIsReportedAndThePortStillWorks)
{
    // A handler is passed below but no node can be made for it; unlike a null handler, this case
    // is reported.
    pv::portObjectFactories().dvmNode = nullptr;
    RecordingDevice device;
    DVMOwner owner;
    pv::pvbusslave_t port;
    testsupport::OutputCapture err(2);
    port.createSubComponentsWithDVM(nullptr, 1, "smmu", 0x1000, &device, nullptr, false, nullptr, &owner);
    EXPECT_EQ(err.stop(),
              "pvbusslave_t: no DVM node is available for port 1 of 'smmu'; the port takes no DVM messages\n");
    EXPECT_EQ(port.dvmNode(), nullptr);
    // Ordinary reads do not depend on the DVM node and must still reach the device.
    TransactionCall call(0x40, 2);
    EXPECT_TRUE(port.read(call.read(nullptr)).isOK());
    EXPECT_EQ(device.calls.size(), 1u);
}

} // namespace

/*
 * Checks how a mask connects two bus ports behaviour by behaviour, and how transaction calls made
 * on a port reach their destination. On a decoder, the first such call creates an internal master,
 * whose doReadAccess and doWriteAccess lead back into the decoder's routing, then through a mapped
 * window to a slave and its recording device. Later calls reuse that master but must follow
 * changes to the map. On a plain slave, the same calls end in its own memory, so the data read
 * back is the evidence.
 */
#include "bus/BusMaster.h"
#include "bus/BusProtocol.h"
#include "bus/LegacyAccessAdapter.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/pvbusmaster_t.h"
#include "bus/slave/BusSlave.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/PortTestDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The behaviours of `from` whose connector is connected to the same behaviour of `to`.
std::vector<std::string> connectedBehaviours(const pv::Bus& from, const pv::Bus& to)
{
    std::vector<std::string> names;
    for (const auto& b : from.behaviours()) {
        const kl::DirectedConnectorBase* mine = b.connector->asDirectedConnector();
        // The lookup result is used without a null check, so `to` must have a behaviour for every
        // name in `from`.
        const kl::Connectable* theirs = to.findBehaviour(b.name)->connector;
        const auto& targets = mine->connectedTo();
        // Names are collected in the order `from` lists its behaviours, and callers compare whole
        // vectors, so expected lists must use that order.
        if (std::find(targets.begin(), targets.end(), theirs->asDirectedConnector()) != targets.end())
            names.push_back(b.name);
    }
    return names;
}

struct MaskCase {
    uint32_t mask;
    std::vector<std::string> behaviours;
};

TEST(BindBehaviours, EachMaskBitConnectsItsBehaviourOnly)
{
    const std::vector<std::string> all = {"read",
                                          "write",
                                          "debugRead",
                                          "debugWrite",
                                          "busMapChanged",
                                          "discoverDownstreamChildDVMNodes",
                                          "discoverUpstreamParentDVMNodes",
                                          "hqxSnoopRequest",
                                          "debugHQXSnoopRequest",
                                          "doReadAccess",
                                          "doWriteAccess"};
    // Bits 0x10, 0x20, 0x40 and those from 0x4000 up connect nothing, so 0x3060 acts as 0x1000 |
    // 0x2000. The eleven effective bits add up to 0x3F8F, which therefore gives the same result as
    // a mask of all ones.
    const MaskCase cases[] = {
        {0x1, {"read"}},
        {0x2, {"write"}},
        {0x4, {"debugRead"}},
        {0x8, {"debugWrite"}},
        {0x80, {"busMapChanged"}},
        {0x100, {"discoverDownstreamChildDVMNodes"}},
        {0x200, {"discoverUpstreamParentDVMNodes"}},
        {0x400, {"hqxSnoopRequest"}},
        {0x800, {"debugHQXSnoopRequest"}},
        {0x1000, {"doReadAccess"}},
        {0x2000, {"doWriteAccess"}},
        {0x3060, {"doReadAccess", "doWriteAccess"}},
        {0x10 | 0x20 | 0x40, {}},
        {0xFFFFC000u, {}},
        {0x0, {}},
        {0x3F8F, all},
        {0xFFFFFFFFu, all},
    };
    for (const MaskCase& c : cases) {
        // New ports for each mask keep connections made by an earlier case out of the comparison.
        pv::Bus from;
        pv::Bus to;
        from.bindBehaviours(to, c.mask);
        EXPECT_EQ(connectedBehaviours(from, to), c.behaviours) << std::hex << "mask 0x" << c.mask;
        // Nothing is connected the other way round.
        EXPECT_TRUE(connectedBehaviours(to, from).empty()) << std::hex << "mask 0x" << c.mask;
    }
}

// Counts the calls that arrive. Reads and writes return different results, so a crossed connection
// would show in the caller's result as well as in the counters. The request pointers are ignored,
// which is what lets a test pass nullptr.
struct Target {
    pv::Tx_Result doRead(pv::DownstreamRequest<pv::AccessRead>*)
    {
        ++reads;
        return pv::Tx_Result(pv::Tx_Result::OK);
    }
    pv::Tx_Result doWrite(pv::DownstreamRequest<pv::AccessWrite>*)
    {
        ++writes;
        return pv::Tx_Result(pv::Tx_Result::DECODEABORT);
    }
    void mapChanged(uint64_t, uint64_t) { ++changes; }
    int reads = 0;
    int writes = 0;
    int changes = 0;
};

TEST(BindBehaviours, RouteBehavioursReachTheOtherPortsBindings)
{
    pv::Bus from;
    pv::Bus to;
    Target target;
    kl::bindMemberBehaviour<&Target::doRead>(to.doReadAccess, &target);
    kl::bindMemberBehaviour<&Target::doWrite>(to.doWriteAccess, &target);
    from.bindBehaviours(to, 0x3060);

    EXPECT_EQ(from.doReadAccess(nullptr), pv::Tx_Result(pv::Tx_Result::OK));
    EXPECT_EQ(from.doWriteAccess(nullptr), pv::Tx_Result(pv::Tx_Result::DECODEABORT));
    EXPECT_EQ(target.reads, 1);
    EXPECT_EQ(target.writes, 1);
    // These behaviours have no bit in 0x3060, so they must stay unbound after the connection.
    EXPECT_TRUE(from.read.isUnbound());
    EXPECT_TRUE(from.debugWrite.isUnbound());
}

TEST(BindBehaviours, AnUpstreamBehaviourIsReachedFromTheOtherPort)
{
    // busMapChanged is implemented on the connecting side: the bound port hears what the other port sends.
    pv::Bus from;
    pv::Bus to;
    Target target;
    kl::bindMemberBehaviour<&Target::mapChanged>(from.busMapChanged, &target);
    from.bindBehaviours(to, 0x80);
    // The call enters at `to` and runs the handler bound on `from`, the reverse of doReadAccess
    // and doWriteAccess, although bindBehaviours is called on `from` in both cases.
    to.busMapChanged(0x1000, 0x1000);
    EXPECT_EQ(target.changes, 1);
}

// One transaction call of the kind named ("read", "write", "debugRead" or "debugWrite") on `port`.
pv::Tx_Result callOfKind(pv::Bus& port, const std::string& kind, bustest::TransactionCall& call)
{
    // Names are tested in turn and anything unmatched falls through to debugWrite, so a misspelt
    // kind is not reported.
    if (kind == "read")
        return port.read(call.read(nullptr));
    if (kind == "write")
        return port.write(call.write(nullptr));
    if (kind == "debugRead")
        return port.debugRead(call.read(nullptr));
    return port.debugWrite(call.write(nullptr));
}

// The order is relied on: the map test compares the i-th call recorded by the device with the i-th
// name here.
const char* const kCallKinds[] = {"read", "write", "debugRead", "debugWrite"};

// A decoder with one window [0x10000, 0x1FFFF] onto a slave port object whose device records what arrives.
class DecoderAdapter : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // The window maps 0x10000-0x1FFFF onto 0-0xFFFF of the slave, so a call at 0x10010 arrives at
    // 0x10. The control port is connected before mapRange is used. EXPECT is used because gtest's
    // ASSERT macros cannot return from a constructor; a failure here does not stop the test body.
    DecoderAdapter()
    {
        ram.createSubComponents(nullptr, 0, "ram", 0x10000, &device, nullptr, false, nullptr);
        EXPECT_TRUE(control.connect(&decoder.controlPortRange()));
        firstWindow = static_cast<pv::Bus*>(control.mapRange(0x10000, 0x1FFFF, 0, 0xFFFF));
        EXPECT_TRUE(firstWindow->connect(&ram));
    }

    pv::Bus* firstWindow = nullptr;

    // Members are destroyed in reverse order, so ram goes before the device it was given, and both
    // go before control and decoder. The map fixture is a base class and outlives them all.
    pv::BusDecoder decoder{"bus", nullptr};
    pv::AddressMapControl control;
    bustest::RecordingDevice device;
    pv::pvbusslave_t ram;
};

TEST_F(DecoderAdapter, FirstTransactionCallMakesTheInternalMasterAndLaterCallsReuseIt)
{
    const pv::LegacyAccessAdapter& adapter = decoder.legacyAccessAdapter();
    // Asking for the adapter creates nothing; the master and its subcomponent entry appear only
    // with the first transaction call, and a debug read is enough.
    EXPECT_EQ(adapter.master(), nullptr);
    EXPECT_TRUE(decoder.subcomponents().empty());

    bustest::TransactionCall first(0x10010, 2);
    EXPECT_TRUE(decoder.slavePort().debugRead(first.read(nullptr)).isOK());
    pv::pvbusmaster_t* master = adapter.master();
    // A fatal check, because the pointer is dereferenced below.
    ASSERT_NE(master, nullptr);
    ASSERT_EQ(decoder.subcomponents().size(), 1u);
    EXPECT_EQ(decoder.subcomponents()[0], master->busMaster());
    EXPECT_EQ(static_cast<kl::Component*>(master->busMaster())->getHierarchicalName(), "bus.bus[0].pvbusmaster");
    // The internal master's port leads back to the decoder's own routing and nothing else.
    EXPECT_EQ(connectedBehaviours(*master, decoder.slavePort()),
              (std::vector<std::string>{"doReadAccess", "doWriteAccess"}));

    bustest::TransactionCall second(0x10020, 2);
    EXPECT_TRUE(decoder.slavePort().read(second.read(nullptr)).isOK());
    bustest::TransactionCall third(0x10024, 2);
    EXPECT_TRUE(decoder.slavePort().write(third.write(nullptr)).isOK());
    // The same pointer and an unchanged subcomponent count show that no second master was made for
    // a different kind of call.
    EXPECT_EQ(adapter.master(), master);
    EXPECT_EQ(decoder.subcomponents().size(), 1u);

    // Each call took the decoder's route, translated into the window's target.
    ASSERT_EQ(device.calls.size(), 3u);
    EXPECT_EQ(device.calls[0].kind, "debugRead");
    EXPECT_EQ(device.calls[0].address, 0x10u);
    EXPECT_EQ(device.calls[1].kind, "read");
    EXPECT_EQ(device.calls[1].address, 0x20u);
    EXPECT_EQ(device.calls[2].kind, "write");
    EXPECT_EQ(device.calls[2].address, 0x24u);
    // The second constructor argument is the log2 of the beat size, so 2 means four bytes and only
    // the low 32 bits are compared.
    EXPECT_EQ(first.value64() & 0xFFFFFFFF, 0xD0D0D0D0u);
}

TEST_F(DecoderAdapter, UnmappedAddressAbortsAndEveryBeatCountsDone)
{
    struct Case {
        const char* call;
        uint32_t beats;
    };
    // 0x40000 lies outside the only window. The beat counts differ so that beatsDone must match
    // the whole request, even though it aborts and the device sees nothing.
    for (const Case& c : {Case{"read", 4}, Case{"write", 2}, Case{"debugRead", 1}, Case{"debugWrite", 3}}) {
        SCOPED_TRACE(c.call);
        bustest::TransactionCall call(0x40000, 2, c.beats);
        EXPECT_EQ(callOfKind(decoder.slavePort(), c.call, call).status(), pv::Tx_Result::ABORT);
        EXPECT_EQ(call.record.beatsDone, c.beats);
    }
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(DecoderAdapter, TransactionCallsFollowTheCurrentMap)
{
    // A second slave, for the window once it has moved.
    bustest::RecordingDevice otherDevice;
    pv::pvbusslave_t other;
    other.createSubComponents(nullptr, 0, "other", 0x10000, &otherDevice, nullptr, false, nullptr);
    pv::Bus& port = decoder.slavePort();

    // Each kind of call at the window, with the statuses they got.
    const auto everyKind = [&port] {
        std::vector<uint32_t> statuses;
        for (const char* kind : kCallKinds) {
            bustest::TransactionCall call(0x10010, 2);
            statuses.push_back(callOfKind(port, kind, call).status());
        }
        return statuses;
    };
    const std::vector<uint32_t> allOK(4, pv::Tx_Result::OK);

    // Every call kind makes the adapter's master cache a channel to the first slave.
    EXPECT_EQ(everyKind(), allOK);
    ASSERT_EQ(device.calls.size(), 4u);

    // With the window gone, each call aborts (the decoder's answer for an unmapped page).
    control.unmapRange(firstWindow);
    EXPECT_EQ(everyKind(), std::vector<uint32_t>(4, pv::Tx_Result::ABORT));
    // The count is still 4, so no aborted call reached the first slave through a channel cached
    // before the unmap.
    EXPECT_EQ(device.calls.size(), 4u);

    // A new window onto the other slave takes every kind of call.
    EXPECT_TRUE(static_cast<pv::Bus*>(control.mapRange(0x10000, 0x1FFFF, 0, 0xFFFF))->connect(&other));
    // The addresses are the same as before, so neither the old channel nor the abort answer may
    // persist; the first device stays at 4 calls while the second receives all four.
    EXPECT_EQ(everyKind(), allOK);
    EXPECT_EQ(device.calls.size(), 4u);
    ASSERT_EQ(otherDevice.calls.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(otherDevice.calls[i].kind, kCallKinds[i]);
}

TEST(SlaveAdapter, TransactionCallsReachTheSlavesMemory)
{
    bustest::BusMapFixture map;
    std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave("mem", nullptr, 0x10000, 3));
    slave->setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(slave->legacyAccessAdapter().name(), "mem");

    // Two beats of 1 << 3 bytes cover 0x2000-0x200F, which puts values[1] at 0x2008, where the
    // next read looks for it.
    bustest::TransactionCall write(0x2000, 3, 2);
    const uint64_t values[2] = {0x1111222233334444, 0x5555666677778888};
    std::memcpy(write.data, values, sizeof values);
    EXPECT_TRUE(slave->pvbus_s.write(write.write(nullptr)).isOK());
    EXPECT_EQ(write.record.beatsDone, 2u);

    bustest::TransactionCall read(0x2008, 3);
    EXPECT_TRUE(slave->pvbus_s.read(read.read(nullptr)).isOK());
    EXPECT_EQ(read.value64(), values[1]);

    bustest::TransactionCall debugWrite(0x2000, 2);
    debugWrite.setValue64(0xCAFEF00D);
    EXPECT_TRUE(slave->pvbus_s.debugWrite(debugWrite.write(nullptr)).isOK());
    bustest::TransactionCall debugRead(0x2000, 3);
    EXPECT_TRUE(slave->pvbus_s.debugRead(debugRead.read(nullptr)).isOK());
    // The four-byte debug write replaced only the low half of 0x1111222233334444. The high half,
    // 0x11112222, survives, which shows that debug and normal calls share one memory and that the
    // lower address holds the low-order bytes.
    EXPECT_EQ(debugRead.value64(), 0x11112222CAFEF00Du);
}

} // namespace

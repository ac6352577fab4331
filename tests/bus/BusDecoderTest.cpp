/*
 * Checks an address-decoding bus through its upstream port, its control port and the window ports
 * it hands out. The fixture wires up and control to one decoder; a test maps windows, hangs
 * TestNode slaves behind the returned ports, sends accesses through a TestRoute and looks at which
 * slave was reached with which address. Change reports travel the other way, from slave or control
 * port up to the reports list. Mapping a window reports too, so tests clear that list before they
 * provoke a change from below. The discovery tests run the bus map over the same wiring and
 * compare the captured warnings.
 */
#include "bus/decoder/BusDecoder.h"
#include "runtime/core/Params.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

using bustest::TestNode;
using bustest::TestRoute;
using Report = std::pair<uint64_t, uint64_t>;
using Reports = std::vector<Report>;
// The highest 64-bit address. As 2^64 does not fit into the type, it also stands for the exclusive
// end of a window that reaches the top, and for the size of the whole space.
constexpr uint64_t kLast = ~uint64_t(0);

// An upstream master: drives the control port, sends accesses and records the change reports.
class DecoderTest : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // The checks are EXPECT and not ASSERT, because a fatal assertion returns from its function
    // and cannot be used in a constructor.
    DecoderTest()
    {
        EXPECT_TRUE(control.connect(&decoder.controlPortRange()));
        kl::bindMemberBehaviour<&DecoderTest::changed>(up.busMapChanged, this);
        EXPECT_TRUE(up.connect(&decoder.slavePort()));
    }

    void changed(uint64_t base, uint64_t size) { reports.emplace_back(base, size); }

    // Both tops are inclusive, as mapRange takes them. The port comes back as a general port and
    // is in fact a Bus. With no slave given it stays unconnected, for tests that wire it
    // themselves or look only at the window.
    pv::Bus* addWindow(uint64_t base, uint64_t top, uint64_t targetBase, uint64_t targetTop, TestNode* slave = nullptr)
    {
        auto* port = static_cast<pv::Bus*>(control.mapRange(base, top, targetBase, targetTop));
        if (slave != nullptr) {
            EXPECT_TRUE(port->connect(&slave->in));
        }
        return port;
    }

    // The address a fresh read of `address` reaches `slave` with; none when it went elsewhere.
    std::vector<uint64_t> readArrivals(uint64_t address, TestNode& slave)
    {
        // Clears what earlier reads left, so the result holds only this read. The new route has no
        // completed channel, so the decoder must decode the address again. The read is expected to
        // succeed, so addresses that abort need another way of checking.
        slave.readEnd.addresses.clear();
        TestRoute<pv::AccessRead> route(up);
        EXPECT_TRUE(route.access(address).isOK());
        return slave.readEnd.addresses;
    }

    pv::BusDecoder decoder{"board.bus", nullptr};
    pv::AddressMapControl control;
    pv::Bus up;
    // Pairs of base and size, not base and top.
    Reports reports;
};

// The address keeps its offset in the window, taken modulo the target size: 0x3ff8 in a window at
// 0 over 0x8000..0x8fff gives 0xff8 and arrives at 0x8ff8. The channel covers just the 4 KiB page
// of the access, even if the window is larger, since aliases of one target need separate
// translations.
TEST_F(DecoderTest, WindowsTranslateAndNarrowTheChannelToOnePage)
{
    struct Case {
        uint64_t base, top, targetBase, targetTop;
        uint64_t address;
        uint64_t arrives;
        // The page as the master addresses it, with both ends inclusive; downstream is the same
        // page as the slave sees it.
        pv::range upstream;
        pv::range downstream;
    };
    const Case cases[] = {
        {0x1000, 0x1fff, 0x1000, 0x1fff, 0x1234, 0x1234, {0x1000, 0x1fff}, {0x1000, 0x1fff}},
        {0x1a000000, 0x1a00ffff, 0x0, 0xffff, 0x1a001010, 0x1010, {0x1a001000, 0x1a001fff}, {0x1000, 0x1fff}},
        // A 16 KiB window over a 4 KiB target window: four aliases.
        {0x0, 0x3fff, 0x8000, 0x8fff, 0x0, 0x8000, {0x0, 0xfff}, {0x8000, 0x8fff}},
        {0x0, 0x3fff, 0x8000, 0x8fff, 0x1000, 0x8000, {0x1000, 0x1fff}, {0x8000, 0x8fff}},
        {0x0, 0x3fff, 0x8000, 0x8fff, 0x2000, 0x8000, {0x2000, 0x2fff}, {0x8000, 0x8fff}},
        {0x0, 0x3fff, 0x8000, 0x8fff, 0x3ff8, 0x8ff8, {0x3000, 0x3fff}, {0x8000, 0x8fff}},
        // A target top of 0: as large as the upstream window.
        {0x0, 0x1fff, 0x5000, 0x0, 0x1abc, 0x6abc, {0x1000, 0x1fff}, {0x6000, 0x6fff}},
        {0x0,
         kLast,
         0x0,
         kLast,
         0xFFFFFFFFFFFFF010,
         0xFFFFFFFFFFFFF010,
         {0xFFFFFFFFFFFFF000, kLast},
         {0xFFFFFFFFFFFFF000, kLast}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << "window " << c.base << " address " << c.address);
        // Each case gets its own decoder, as the windows of the table overlap and a later one
        // would hide an earlier one.
        pv::BusDecoder d("d", nullptr);
        pv::AddressMapControl ctl;
        ASSERT_TRUE(ctl.connect(&d.controlPortRange()));
        pv::Bus master;
        ASSERT_TRUE(master.connect(&d.slavePort()));
        TestNode slave(5, "s", 0);
        ASSERT_TRUE(static_cast<pv::Bus*>(ctl.mapRange(c.base, c.top, c.targetBase, c.targetTop))->connect(&slave.in));

        TestRoute<pv::AccessRead> route(master);
        EXPECT_TRUE(route.access(c.address).isOK());
        EXPECT_EQ(slave.readEnd.addresses, std::vector<uint64_t>{c.arrives});
        EXPECT_EQ(route.channel().upstream, c.upstream);
        EXPECT_EQ(route.channel().downstream, c.downstream);
        EXPECT_EQ(route.channel().routeState(), pv::Channel<pv::AccessRead>::kComplete);
    }
}

TEST_F(DecoderTest, WritesRouteLikeReads)
{
    TestNode slave(5, "s", 0);
    addWindow(0x1a000000, 0x1a00ffff, 0x0, 0xffff, &slave);
    TestRoute<pv::AccessWrite> route(up);
    EXPECT_TRUE(route.access(0x1a002004).isOK());
    EXPECT_EQ(slave.writeEnd.addresses, std::vector<uint64_t>{0x2004});
    EXPECT_EQ(route.channel().upstream, (pv::range{0x1a002000, 0x1a002fff}));
}

// The names show base and inclusive top in hexadecimal without a prefix.
TEST_F(DecoderTest, PortNamesAndWindowEnds)
{
    EXPECT_EQ(addWindow(0x1a000000, 0x1a00ffff, 0, 0xffff)->getName(), "pvbus_m_range[1a000000..1a00ffff]");
    EXPECT_EQ(addWindow(0, 0, 0, 0)->getName(), "pvbus_m_range[0..0]");
    // The end is stored exclusively, and top + 1 would wrap to 0 here, so it is held at kLast. The
    // name prints end - 1 and therefore reads fffffffffffffffe instead of the top that was passed.
    pv::Bus* last = addWindow(0xFFFF000000000000, kLast, 0xFFFF000000000000, kLast);
    EXPECT_EQ(last->getName(), "pvbus_m_range[ffff000000000000..fffffffffffffffe]");
    EXPECT_EQ(static_cast<pv::Bus*>(control.mapDefault())->getName(), "pvbus_m_range[default]");
    EXPECT_EQ(last->getParent(), &decoder);

    // The port returned for a window is the mapping entry itself, so the cast gives access to its
    // bounds.
    const auto* window = static_cast<pv::BusDecoder::BusMapping*>(last);
    EXPECT_EQ(window->end, kLast);
    EXPECT_FALSE(window->holds(kLast));
    EXPECT_TRUE(window->holds(kLast - 1));
    // A top of 0 makes a window that takes no address.
    EXPECT_FALSE(decoder.mapping(1)->holds(0));
}

// Follows from the exclusive end: the window with top 0 holds nothing, and the one up to kLast
// holds kLast - 1 but not kLast. Both share one slave, so an access that got through either would
// be noticed.
TEST_F(DecoderTest, EmptyTopAndUncoveredLastAddressAbort)
{
    TestNode slave(5, "s", 0);
    addWindow(0, 0, 0, 0, &slave);
    addWindow(0xFFFFFFFFFFFFF000, kLast, 0, 0, &slave);
    struct Case {
        uint64_t address;
        bool reaches;
    };
    for (const Case& c : {Case{0x0, false}, Case{0x10, false}, Case{kLast - 1, true}, Case{kLast, false}}) {
        slave.readEnd.addresses.clear();
        TestRoute<pv::AccessRead> route(up);
        const pv::Tx_Result result = route.access(c.address);
        EXPECT_EQ(result.isOK(), c.reaches) << std::hex << c.address;
        EXPECT_EQ(slave.readEnd.addresses.size(), c.reaches ? 1u : 0u) << std::hex << c.address;
    }
}

// Two windows overlap at 0x1000..0x1fff, and the one further back in the list gets the access.
// Priority depends on the position in the list and not on the age of a window, so removing an
// unrelated window can change it.
TEST_F(DecoderTest, LaterWindowWinsAndRemovalReordersTheList)
{
    TestNode other(5, "other", 0);
    TestNode wide(5, "wide", 0);
    TestNode narrow(5, "narrow", 0);
    // Takes the first slot, so that its removal makes room in front of the two overlapping
    // windows.
    pv::Bus* unrelated = addWindow(0x8000, 0x8fff, 0x8000, 0x8fff, &other);
    addWindow(0x0, 0x1fff, 0x0, 0x1fff, &wide);
    addWindow(0x1000, 0x1fff, 0x1000, 0x1fff, &narrow);

    EXPECT_EQ(readArrivals(0x1000, narrow).size(), 1u);
    EXPECT_EQ(readArrivals(0x0, wide).size(), 1u);

    // The last entry takes the freed first slot, so the wide window is now the later one.
    control.unmapRange(unrelated);
    // The list goes from unrelated, wide, narrow to narrow, wide: the gap is closed at once, and
    // slot 0 now has the narrow window with its exclusive end 0x2000.
    ASSERT_EQ(decoder.mappingSlots(), 2u);
    EXPECT_EQ(decoder.mapping(0)->end, 0x2000u);
    EXPECT_EQ(decoder.mapping(0)->base, 0x1000u);
    EXPECT_EQ(readArrivals(0x1000, wide).size(), 1u);
    EXPECT_EQ(readArrivals(0x1000, narrow).size(), 0u);
}

// The channel is completed at the aborter for the page of the address, without translation, and
// each beat gets its own 2.
TEST_F(DecoderTest, UnmappedPageAbortsEveryBeatAndTheCompletedChannelKeepsAborting)
{
    TestNode slave(5, "s", 0);
    addWindow(0x0, 0xfff, 0x0, 0xfff, &slave);
    TestRoute<pv::AccessRead> route(up);
    EXPECT_EQ(route.access(0x5008, 4).status(), uint32_t(pv::Tx_Result::ABORT));
    EXPECT_EQ(route.responses, (std::vector<uint8_t>{2, 2, 2, 2}));
    EXPECT_EQ(route.record.beatsDone, 4u);
    EXPECT_EQ(route.channel().upstream, (pv::range{0x5000, 0x5fff}));
    EXPECT_EQ(route.channel().downstream, (pv::range{0x5000, 0x5fff}));
    // One handler on the channel shows that the abort is a finished route and not a one-time
    // answer.
    ASSERT_EQ(route.channel().handlerCount(), 1u);

    // The second access runs through the cached channel; even a window added since does not change it.
    addWindow(0x5000, 0x5fff, 0x0, 0xfff, &slave);
    EXPECT_EQ(route.access(0x5010, 2).status(), uint32_t(pv::Tx_Result::ABORT));
    EXPECT_EQ(route.responses, (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(route.record.beatsDone, 2u);
    EXPECT_TRUE(slave.readEnd.addresses.empty());

    // Writes use a channel type of their own, so the abort is checked for them separately, on
    // another page that no window covers.
    TestRoute<pv::AccessWrite> write(up);
    EXPECT_EQ(write.access(0x7000, 3).status(), uint32_t(pv::Tx_Result::ABORT));
    EXPECT_EQ(write.responses, (std::vector<uint8_t>{2, 2, 2}));
}

// The default port passes addresses on as they are, while the window turns 0x1234 into 0x234.
TEST_F(DecoderTest, DefaultPortTakesWhatNoWindowTakesUntranslated)
{
    TestNode window(5, "w", 0);
    TestNode fallback(5, "f", 0);
    addWindow(0x1000, 0x1fff, 0x0, 0xfff, &window);
    auto* first = static_cast<pv::Bus*>(control.mapDefault());
    // A second default takes the place of the first, so only the later port receives accesses and
    // needs a slave.
    auto* second = static_cast<pv::Bus*>(control.mapDefault());
    EXPECT_EQ(decoder.defaultMapping(), second);
    EXPECT_NE(first, second);
    ASSERT_TRUE(second->connect(&fallback.in));

    EXPECT_EQ(readArrivals(0x1234, window), std::vector<uint64_t>{0x234});
    EXPECT_EQ(readArrivals(0x9abc, fallback), std::vector<uint64_t>{0x9abc});
    // One report for the window and one for each default. The two reads in between add none.
    EXPECT_EQ(reports, (Reports{{0x1000, 0x1000}, {0, kLast}, {0, kLast}}));

    // Removing the current default does not bring back the former one: there is none afterwards,
    // and an address without a window aborts again.
    control.unmapRange(second);
    EXPECT_EQ(decoder.defaultMapping(), nullptr);
    EXPECT_EQ(reports.back(), (Report{0, kLast}));
    TestRoute<pv::AccessRead> route(up);
    EXPECT_EQ(route.access(0x9abc).status(), uint32_t(pv::Tx_Result::ABORT));
}

// Mapping and unmapping report the same range, with the size computed as end - base: 0x3000 -
// 0x1000 = 0x2000. For the window up to the top, the end is kLast, which makes the size one less
// than the full distance.
TEST_F(DecoderTest, MapAndUnmapReportTheWindowAndForeignPortsAreIgnored)
{
    pv::Bus* a = addWindow(0x1000, 0x2fff, 0x0, 0x1fff);
    pv::Bus* b = addWindow(0x8000, kLast, 0x0, 0);
    control.unmapRange(a);
    pv::Bus foreign;
    pv::BusDecoder otherDecoder("other", nullptr);
    pv::AddressMapControl otherControl;
    ASSERT_TRUE(otherControl.connect(&otherDecoder.controlPortRange()));
    kl::Port* theirs = otherControl.mapRange(0, 0xfff, 0, 0xfff);
    // Neither a free bus nor a window port of another decoder is in this decoder's list, so both
    // calls must leave the lists and the reports alone.
    control.unmapRange(&foreign);
    control.unmapRange(theirs);
    EXPECT_EQ(reports, (Reports{{0x1000, 0x2000}, {0x8000, kLast - 0x8000}, {0x1000, 0x2000}}));
    EXPECT_EQ(decoder.mappingSlots(), 1u);
    // Window b moved into the slot that a left free.
    EXPECT_EQ(decoder.mapping(0), b);
    EXPECT_EQ(otherDecoder.mappingSlots(), 1u);
}

// The 0x1000-byte target appears four times in the window, so a change at 0x100 is seen upstream
// at 0x1100, 0x2100, 0x3100 and 0x4100.
TEST_F(DecoderTest, DownstreamChangeIsReportedForEveryRepetitionAndSkipsLaterWindows)
{
    TestNode slave(5, "s", 0);
    addWindow(0x1000, 0x4fff, 0x0, 0xfff, &slave);
    reports.clear();
    slave.in.busMapChanged(0x100, 0x100);
    EXPECT_EQ(reports, (Reports{{0x1100, 0x100}, {0x2100, 0x100}, {0x3100, 0x100}, {0x4100, 0x100}}));

    TestNode later(5, "later", 0);
    // Covers the second and third repetition. Accesses there no longer reach the changed slave, so
    // 0x2100 and 0x3100 drop out of the reports.
    addWindow(0x2000, 0x3fff, 0x0, 0x1fff, &later);
    reports.clear();
    slave.in.busMapChanged(0x100, 0x100);
    EXPECT_EQ(reports, (Reports{{0x1100, 0x100}, {0x2100, 0x100}, {0x4100, 0x100}}));
}

TEST_F(DecoderTest, DownstreamChangeCases)
{
    struct Case {
        const char* what;
        uint64_t base, top, targetBase, targetTop;
        // Given in the addresses of the slave, that is, on the target side of the window; the
        // expected reports are upstream addresses.
        uint64_t changedBase, changedSize;
        Reports expected;
    };
    // A change that covers the whole target becomes one report for the window instead of one per
    // repetition. A larger change is cut to the target first, and one outside it reports nothing.
    // In 0x0..0x17ff the second repetition is only 0x800 long, so 0x900 has no second image at
    // 0x1900.
    const Case cases[] = {
        {"translated window", 0x1a000000, 0x1a00ffff, 0x0, 0xffff, 0x1010, 0x20, {{0x1a001010, 0x20}}},
        {"the whole target window", 0x1000, 0x4fff, 0x0, 0xfff, 0x0, 0x1000, {{0x1000, 0x4000}}},
        {"a change that covers more than the target", 0x1000, 0x1fff, 0x8000, 0x8fff, 0x0, 0x10000, {{0x1000, 0x1000}}},
        {"outside the target window", 0x1000, 0x1fff, 0x8000, 0x8fff, 0x9000, 0x100, {}},
        {"the last repetition is partial", 0x0, 0x17ff, 0x0, 0xfff, 0x100, 0x100, {{0x100, 0x100}, {0x1100, 0x100}}},
        {"the changed part lies past the partial repetition", 0x0, 0x17ff, 0x0, 0xfff, 0x900, 0x100, {{0x900, 0x100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::BusDecoder d("d", nullptr);
        pv::AddressMapControl ctl;
        ASSERT_TRUE(ctl.connect(&d.controlPortRange()));
        pv::Bus master;
        Reports got;
        // A behaviour needs an object with a member function, so this small type hands the reports
        // on to the case's own list.
        struct Recorder {
            Reports* out;
            void changed(uint64_t b, uint64_t s) { out->emplace_back(b, s); }
        } recorder{&got};
        kl::bindMemberBehaviour<&Recorder::changed>(master.busMapChanged, &recorder);
        ASSERT_TRUE(master.connect(&d.slavePort()));
        TestNode slave(5, "s", 0);
        ASSERT_TRUE(static_cast<pv::Bus*>(ctl.mapRange(c.base, c.top, c.targetBase, c.targetTop))->connect(&slave.in));
        // Mapping the window has already reported once; only what the slave's change causes may
        // count.
        got.clear();
        slave.in.busMapChanged(c.changedBase, c.changedSize);
        EXPECT_EQ(got, c.expected);
    }
}

// The windows take their addresses away from the default port, so a change there does not concern
// them: 0x0..0x4fff without the two windows leaves three pieces. They come in rising order,
// although the windows were mapped in falling order.
TEST_F(DecoderTest, ChangeAtTheDefaultPortLeavesOutTheWindows)
{
    TestNode fallback(5, "f", 0);
    addWindow(0x3000, 0x3fff, 0x0, 0xfff);
    addWindow(0x1000, 0x1fff, 0x0, 0xfff);
    addWindow(0x0, 0, 0x0, 0); // takes no address
    ASSERT_TRUE(static_cast<pv::Bus*>(control.mapDefault())->connect(&fallback.in));
    reports.clear();
    fallback.in.busMapChanged(0x0, 0x5000);
    // Lies entirely inside the window at 0x1000 and reports nothing.
    fallback.in.busMapChanged(0x1800, 0x100);
    // A change of the whole space is passed on in one piece and not cut at the windows.
    fallback.in.busMapChanged(0, kLast);
    // Base plus size runs past 2^64. The report is cut at kLast, which leaves 0xFFF bytes instead
    // of a wrapped range at low addresses.
    fallback.in.busMapChanged(0xFFFFFFFFFFFFF000, 0x2000);
    EXPECT_EQ(reports,
              (Reports{{0x0, 0x1000}, {0x2000, 0x1000}, {0x4000, 0x1000}, {0, kLast}, {0xFFFFFFFFFFFFF000, 0xFFF}}));
}

// Uses a decoder with nothing upstream, unlike the fixture's. A change from the slave and the
// removal of a window both want to report; they must check the binding first, and the window must
// still be removed.
TEST_F(DecoderTest, NothingIsReportedWithoutAnUpstreamListener)
{
    pv::BusDecoder d("d", nullptr);
    pv::AddressMapControl ctl;
    ASSERT_TRUE(ctl.connect(&d.controlPortRange()));
    TestNode slave(5, "s", 0);
    ASSERT_TRUE(static_cast<pv::Bus*>(ctl.mapRange(0, 0xfff, 0, 0xfff))->connect(&slave.in));
    EXPECT_FALSE(d.slavePort().busMapChanged.isBound());
    slave.in.busMapChanged(0, 0x10);
    ctl.unmapRange(d.mapping(0));
    EXPECT_EQ(d.mappingSlots(), 0u);
}

// A target top one below its base makes an empty window: it is named and listed, and a warning is
// printed, but it holds no address. Top equal to base is a target of one byte and is accepted
// without a warning.
TEST_F(DecoderTest, EmptyOrWrappedTargetWindowIsNamedButTakesNoAddress)
{
    TestNode slave(5, "s", 0);
    testsupport::OutputCapture out(1);
    pv::Bus* empty = addWindow(0x1000, 0x1fff, 0x8000, 0x7fff, &slave);
    pv::Bus* single = addWindow(0x2000, 0x2fff, 0x8000, 0x8000, &slave);
    // The capture ends before the accesses that follow, so the text holds only what mapping the
    // two windows printed.
    const std::string text = out.stop();
    EXPECT_EQ(empty->getName(), "pvbus_m_range[1000..1fff]");
    EXPECT_NE(text.find("WARNING: board.bus: pvbus_m_range[1000..1fff]: the target window [8000..7fff] is empty"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("2000..2fff"), std::string::npos) << text;
    EXPECT_FALSE(static_cast<pv::BusDecoder::BusMapping*>(empty)->holds(0x1000));
    EXPECT_TRUE(static_cast<pv::BusDecoder::BusMapping*>(single)->holds(0x2000));

    TestRoute<pv::AccessRead> route(up);
    EXPECT_EQ(route.access(0x1000).status(), uint32_t(pv::Tx_Result::ABORT));
    reports.clear();
    // The one-byte target repeats throughout the window 0x2000..0x2fff. The change covers that
    // target completely, so it arrives as one report of 0x1000 bytes and not as one per byte.
    slave.in.busMapChanged(0x8000, 0x1000);
    // Only the usable window reports; the other has no target to change.
    EXPECT_EQ(reports, (Reports{{0x2000, 0x1000}}));
}

// The window covers the address, yet the request does not reach the slave. The special kind set in
// extra is what makes the difference: with the flag alone, the decoder ends the program.
TEST_F(DecoderTest, SpecialRequestNotRoutedByAddressAbortsQuietly)
{
    TestNode slave(5, "s", 0);
    addWindow(0x0, kLast, 0x0, kLast, &slave);
    pv::TransactionAttributes attributes;
    attributes.flags = pv::attr::kNotRoutedByAddress;
    attributes.extra = pv::attr::kSpecialAtomic;
    testsupport::OutputCapture out(1);
    TestRoute<pv::AccessRead> route(up, attributes);
    EXPECT_EQ(route.access(0x1000).status(), uint32_t(pv::Tx_Result::ABORT));
    EXPECT_EQ(out.stop(), "");
    EXPECT_TRUE(slave.readEnd.addresses.empty());
    // The channel is not narrowed: it is completed at the aborter as it came.
    EXPECT_EQ(route.channel().upstream, pv::wholeAddressSpace());
}

TEST_F(DecoderTest, RequestNotRoutedByAddressIsFatal)
{
    // In this style the child process runs the test again from its start instead of going on from
    // a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestNode slave(5, "s", 0);
    addWindow(0x0, kLast, 0x0, kLast, &slave);
    pv::TransactionAttributes attributes;
    attributes.flags = pv::attr::kNotRoutedByAddress;
    EXPECT_DEATH(
        {
            dup2(2, 1);
            TestRoute<pv::AccessWrite> route(up, attributes);
            route.access(0x1000);
        },
        "FATAL ERROR: board\\.bus: received a request that is marked as not being routed based on the address\n"
        "field of the transaction\\.  However, this component routes based on address\\.\n"
        "Typically this indicates a topological error where the bus has been connect to somewhere\n"
        "it shouldn't have\\.\n");
}

// Discovery walks the windows in list order and makes each slave a child of the decoder's node.
// The default port has no range to give to a link, and its slave is neither probed nor listed.
TEST_F(DecoderTest, DiscoveryProbesEveryWindowPortButNotTheDefault)
{
    TestNode master(1, "board.cpu", 1);
    TestNode ram(5, "board.ram", 0, 0x2000);
    TestNode rom(5, "board.rom", 0);
    TestNode fallback(5, "board.fallback", 0);
    ASSERT_TRUE(master.out[0]->connect(&decoder.slavePort()));
    addWindow(0x1000, 0x2fff, 0x0, 0x1fff, &ram);
    addWindow(0x8000, 0x8fff, 0x4000, 0x4fff, &rom);
    ASSERT_TRUE(static_cast<pv::Bus*>(control.mapDefault())->connect(&fallback.in));

    testsupport::OutputCapture err(2);
    map().report(pv::BusMapSingleton::kBuildOnce, "");
    EXPECT_EQ(err.stop(), "");

    EXPECT_EQ(decoder.node().name(), "board.bus");
    EXPECT_EQ(master.downstreamSlave(0), &decoder.node());
    ASSERT_EQ(decoder.node().downstreamCount(), 2u);
    EXPECT_EQ(decoder.node().downstreamSlave(0), &ram);
    EXPECT_EQ(decoder.node().downstreamSlave(1), &rom);
    const pv::BusLink* romLink = decoder.node().downstreamLink(1);
    EXPECT_EQ(romLink->base, 0x8000u);
    // The link stores an exclusive top, so the window up to 0x8fff shows 0x9000. The range printed
    // for the RAM further down follows the same rule.
    EXPECT_EQ(romLink->top, 0x9000u);
    EXPECT_EQ(romLink->targetBase, 0x4000u);
    EXPECT_EQ(fallback.probes, 0);
    EXPECT_FALSE(listed(&fallback));

    std::ostringstream details;
    decoder.node().dumpDetails(details);
    // Only the windows count as ports; the mapped default port is not included.
    EXPECT_EQ(details.str(), "ports = 2");
    std::ostringstream ramDetails;
    ram.dumpDetails(ramDetails);
    EXPECT_EQ(ramDetails.str(), "size = 0x0000000000002000\nRange = [0x0000000000001000, 0x0000000000003000]");
}

TEST_F(DecoderTest, WindowRemovedDuringDiscoveryIsSkippedAndTheListCompacted)
{
    TestNode master(1, "board.cpu", 1);
    TestNode a(5, "a", 0), b(5, "b", 0), c(5, "c", 0);
    ASSERT_TRUE(master.out[0]->connect(&decoder.slavePort()));
    addWindow(0x0, 0xfff, 0x0, 0xfff, &a);
    pv::Bus* second = addWindow(0x1000, 0x1fff, 0x0, 0xfff, &b);
    addWindow(0x2000, 0x2fff, 0x0, 0xfff, &c);
    // Runs while the decoder is in the middle of walking its windows. The entry removed must not
    // be probed any more, and the walk must neither skip nor repeat the window behind it.
    a.onProbe = [&] { control.unmapRange(second); };
    map().report(pv::BusMapSingleton::kBuildOnce, "");

    EXPECT_EQ(b.probes, 0);
    EXPECT_EQ(c.probes, 1);
    EXPECT_EQ(decoder.node().portCount(), 2u);
    // After the walk no empty slot is left, and the third window is found in slot 1 and still
    // decodes: 0x2010 arrives as 0x10.
    ASSERT_EQ(decoder.mappingSlots(), 2u);
    EXPECT_EQ(decoder.mapping(1)->base, 0x2000u);
    EXPECT_EQ(readArrivals(0x2010, c), std::vector<uint64_t>{0x10});
}

// Both window ports lead back to the decoder's own slave port, so discovery meets the same
// component twice while it is still being visited. One warning is enough for the component, and
// the depth is back at 0 at the end.
TEST_F(DecoderTest, LoopThroughTwoWindowsWarnsOnce)
{
    TestNode master(1, "board.cpu", 1);
    ASSERT_TRUE(master.out[0]->connect(&decoder.slavePort()));
    addWindow(0x0, 0xfff, 0x0, 0xfff)->connect(&decoder.slavePort());
    addWindow(0x1000, 0x1fff, 0x0, 0xfff)->connect(&decoder.slavePort());
    testsupport::OutputCapture err(2);
    map().report(pv::BusMapSingleton::kBuildOnce, "");
    EXPECT_EQ(err.stop(), "WARNING: Bus loop detected near component 'board.bus'\n");
    EXPECT_EQ(decoder.node().info()->depth, 0);
}

// A window port should lead to a single slave. Connecting a second one succeeds; the problem is
// reported only when the map is built, with both names in the order of connection.
TEST_F(DecoderTest, WindowPortReachingTwoSlavesIsAFanOut)
{
    TestNode master(1, "board.cpu", 1);
    TestNode a(5, "", 0);
    TestNode b(5, "", 0);
    a.setName("board.a", false);
    b.setName("board.b", false);
    ASSERT_TRUE(master.out[0]->connect(&decoder.slavePort()));
    pv::Bus* port = addWindow(0x0, 0xfff, 0x0, 0xfff, &a);
    ASSERT_TRUE(port->connect(&b.in));
    testsupport::OutputCapture err(2);
    map().report(pv::BusMapSingleton::kBuildOnce, "");
    EXPECT_EQ(err.stop(), "WARNING: BusDiscovery: Illegal bus fan out detected slave=board.a slave=board.b\n");
}

// The second window is connected to a port without a visitor and is passed over, which is why no
// child has the number 2. The default port comes last, whatever the windows are.
TEST_F(DecoderTest, DVMDiscoveryVisitsBoundWindowsInOrderThenTheDefault)
{
    std::vector<int> visits;
    struct Child {
        std::vector<int>* visits;
        int id;
        void visit(DVM::DownstreamVisitor*) { visits->push_back(id); }
    };
    Child first{&visits, 1}, last{&visits, 3}, fallback{&visits, 4};
    pv::Bus ports[4];
    kl::bindMemberBehaviour<&Child::visit>(ports[0].discoverDownstreamChildDVMNodes, &first);
    kl::bindMemberBehaviour<&Child::visit>(ports[2].discoverDownstreamChildDVMNodes, &last);
    kl::bindMemberBehaviour<&Child::visit>(ports[3].discoverDownstreamChildDVMNodes, &fallback);
    ASSERT_TRUE(addWindow(0x0, 0xfff, 0x0, 0xfff)->connect(&ports[0]));
    ASSERT_TRUE(addWindow(0x1000, 0x1fff, 0x0, 0xfff)->connect(&ports[1]));
    ASSERT_TRUE(addWindow(0x2000, 0x2fff, 0x0, 0xfff)->connect(&ports[2]));
    ASSERT_TRUE(static_cast<pv::Bus*>(control.mapDefault())->connect(&ports[3]));
    // A null visitor is enough here because the children only note their number and do not use it.
    up.discoverDownstreamChildDVMNodes(nullptr);
    EXPECT_EQ(visits, (std::vector<int>{1, 3, 4}));
}

// Calls from a slave behind a window pass the decoder and come out at the master's port. The first
// is made before the master binds anything, to show that it ends without output.
TEST_F(DecoderTest, UpstreamCallsOfSlavesBehindWindowsReachTheUpstreamMaster)
{
    int snoops = 0;
    struct Master {
        int* count;
        void snoop(HQX::SnoopRequest*) { ++*count; }
    } upstreamMaster{&snoops};
    TestNode slave(5, "s", 0);
    addWindow(0x0, 0xfff, 0x0, 0xfff, &slave);
    // Nothing upstream yet: the call ends quietly at the decoder.
    testsupport::OutputCapture out(1);
    slave.in.hqxSnoopRequest(nullptr);
    EXPECT_EQ(out.stop(), "");
    kl::bindMemberBehaviour<&Master::snoop>(up.hqxSnoopRequest, &upstreamMaster);
    slave.in.hqxSnoopRequest(nullptr);
    // The master has not bound the debug variant, so this call ends quietly and the count stays at
    // 1.
    slave.in.debugHQXSnoopRequest(nullptr);
    EXPECT_EQ(snoops, 1);
}

TEST_F(DecoderTest, UpstreamCallsInABusLoopGoUpOnce)
{
    int snoops = 0;
    struct Master {
        int* count;
        void snoop(HQX::SnoopRequest*) { ++*count; }
    } upstreamMaster{&snoops};
    kl::bindMemberBehaviour<&Master::snoop>(up.hqxSnoopRequest, &upstreamMaster);
    TestNode slave(5, "s", 0);
    addWindow(0x0, 0xfff, 0x0, 0xfff, &slave);
    // The second window leads back into the decoder, so its port is also one of the upstream
    // neighbours of the slave port. A call going up would come round again through it unless the
    // decoder stops the repeated pass.
    ASSERT_TRUE(addWindow(0x1000, 0x1fff, 0x0, 0xfff)->connect(&decoder.slavePort()));
    slave.in.hqxSnoopRequest(nullptr);
    EXPECT_EQ(snoops, 1);

    // Change reports through the loop end too: the new window's own report, then the looped window's translation.
    reports.clear();
    addWindow(0x4000, 0x4fff, 0x0, 0xfff);
    // The report also reaches the looped window as a change at 0x4000, which lies outside its
    // target 0x0..0xfff, so it adds nothing.
    EXPECT_EQ(reports, (Reports{{0x4000, 0x1000}}));
    reports.clear();
    // This change does lie inside the looped window's target and would translate to 0x1010 there.
    // Only the first window's report is expected, as the pass through the loop is stopped.
    slave.in.busMapChanged(0x10, 0x10);
    EXPECT_EQ(reports, (Reports{{0x10, 0x10}}));
}

// The instance gets the part of the path after the colon as its name. The factory is released
// before the component is used, and the component goes on without it. Its control port is found
// under the name of the window range.
TEST(BusDecoderFactory, InstantiatesADecoderWithItsPorts)
{
    kl::ComponentFactory* factory = pv::BusDecoder_GetFactory();
    EXPECT_EQ(factory->getTargetInfoCount(), 0u);
    kl::Params params;
    std::unique_ptr<kl::ComponentBase> component(factory->instantiate("top:bus", nullptr, params));
    factory->release();
    auto* decoder = dynamic_cast<pv::BusDecoder*>(component.get());
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->findPort("pvbus_s"), &decoder->slavePort());
    EXPECT_EQ(decoder->findPort("pvbus_m_range"), &decoder->controlPortRange());
    EXPECT_EQ(decoder->getName(), "bus");
}

} // namespace

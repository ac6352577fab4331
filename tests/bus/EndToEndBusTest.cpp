/*
 * Wires a bus master, a decoder and two memory slaves through their real ports and checks both
 * what discovery records and where accesses end up. The fixture makes the connections in its
 * constructor, but the bus map is built only when a test calls resetMaster(), so extra components,
 * windows and masks have to be set up before that call. After it, the tests read the links back
 * from the components' nodes and from map(), and compare the text captured from standard error.
 * Tests that only move data skip the reset and go straight through the ports.
 */
#include "bus/BusMaster.h"
#include "bus/decoder/BusDecoder.h"
#include "bus/slave/BusSlave.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

using Map = pv::BusMapSingleton;

std::string details(const pv::BusNode& node)
{
    std::ostringstream out;
    node.dumpDetails(out);
    return out.str();
}

std::unique_ptr<pv::BusSlave> memorySlave(const std::string& name, uint64_t size)
{
    std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave(name, nullptr, size, 3));
    slave->setAccess(0, size, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    return slave;
}

// The real thing: a bus master, a decoder with a RAM window at 0 and a ROM window at 0x10000, two memory slaves.
class EndToEnd : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // mapRange takes inclusive ends: 0x0 to 0x7FFF spans the 0x8000 bytes of ram, and 0x10000 to
    // 0x10FFF lands on 0x0 to 0xFFF of rom. The control is connected first because the ranges are
    // mapped through it.
    EndToEnd()
    {
        EXPECT_TRUE(control.connect(&decoder.controlPortRange()));
        EXPECT_TRUE(master.pvbus_m.connect(&decoder.slavePort()));
        ramWindow = static_cast<pv::Bus*>(control.mapRange(0x0, 0x7FFF, 0x0, 0x7FFF));
        romWindow = static_cast<pv::Bus*>(control.mapRange(0x10000, 0x10FFF, 0x0, 0xFFF));
        EXPECT_TRUE(ramWindow->connect(&ram->pvbus_s));
        EXPECT_TRUE(romWindow->connect(&rom->pvbus_s));
    }

    // The master's reset asks the map to be built (once); answers what reached the standard error stream.
    std::string resetMaster()
    {
        // Capture starts right before the reset, so the returned text holds only what was written
        // to descriptor 2 during it; an empty string means no warning was printed.
        testsupport::OutputCapture err(2);
        master.controlPort().reset(0);
        return err.stop();
    }

    bool listed(const pv::BusNode& node) { return BusMapFixture::listed(&node); }

    // Members are destroyed in reverse order: the slaves go first, then the control, the decoder
    // and the master. The window pointers are plain pointers that the fixture does not delete.
    pv::BusMasterImpl master{"cpu", nullptr};
    pv::BusDecoder decoder{"bus", nullptr};
    pv::AddressMapControl control;
    std::unique_ptr<pv::BusSlave> ram = memorySlave("ram", 0x8000);
    std::unique_ptr<pv::BusSlave> rom = memorySlave("rom", 0x1000);
    pv::Bus* ramWindow = nullptr;
    pv::Bus* romWindow = nullptr;
};

TEST_F(EndToEnd, DiscoveryLinksTheMasterDecoderAndBothSlavesWithTheirRanges)
{
    EXPECT_EQ(resetMaster(), "");
    EXPECT_TRUE(map().builtOnce());

    pv::MasterBusNode& m = master.node();
    pv::DecoderBusNode& d = decoder.node();
    EXPECT_EQ(m.name(), "cpu");
    EXPECT_EQ(d.name(), "bus");
    EXPECT_EQ(ram->node().name(), "ram");
    EXPECT_EQ(rom->node().name(), "rom");

    ASSERT_EQ(m.downstreamCount(), 1u);
    EXPECT_EQ(m.downstreamSlave(0), &d);
    ASSERT_EQ(d.upstreamCount(), 1u);
    EXPECT_EQ(d.upstreamMaster(0), &m);
    ASSERT_EQ(d.downstreamCount(), 2u);
    EXPECT_EQ(d.downstreamSlave(0), &ram->node());
    EXPECT_EQ(d.downstreamSlave(1), &rom->node());
    struct Range {
        uint64_t base, top, targetBase;
    };
    // Links hold an exclusive top, one above the inclusive end given to mapRange: 0x7FFF becomes
    // 0x8000 and 0x10FFF becomes 0x11000. Both target bases are 0 since each window starts at the
    // first byte of its slave.
    const Range expected[] = {{0x0, 0x8000, 0x0}, {0x10000, 0x11000, 0x0}};
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(d.downstreamLink(i)->base, expected[i].base);
        EXPECT_EQ(d.downstreamLink(i)->top, expected[i].top);
        EXPECT_EQ(d.downstreamLink(i)->targetBase, expected[i].targetBase);
    }
    EXPECT_EQ(ram->node().upstreamMaster(0), &d);
    EXPECT_EQ(ram->node().size(), 0x8000u);
    EXPECT_EQ(rom->node().size(), 0x1000u);
    // A probe is answered without serving anything: no page was made.
    EXPECT_EQ(ram->pageCount(), 0u);
    EXPECT_EQ(rom->pageCount(), 0u);

    EXPECT_EQ(details(d), "ports = 2");
    EXPECT_EQ(details(ram->node()), "size = 0x0000000000008000\nRange = [0x0000000000000000, 0x0000000000008000]");
    // A slave prints its range as seen upstream of the decoder, so rom shows 0x10000 although its
    // own addresses start at 0.
    EXPECT_EQ(details(rom->node()), "size = 0x0000000000001000\nRange = [0x0000000000010000, 0x0000000000011000]");
    EXPECT_EQ(details(m), "");
    EXPECT_EQ(map().nodeCount(), 4u);
}

TEST_F(EndToEnd, AccessesReachTheSlaveTheirWindowSelectsAndUnmappedOnesFail)
{
    pv::TransactionGenerator* generator = master.control.createTransactionGenerator();
    ASSERT_NE(generator, nullptr);
    const uint32_t toRam = 0x11223344;
    const uint32_t toRom = 0x55667788;
    // 0x7FFC is the last word of the RAM window (0x7FFC + 4 = 0x8000), and 0x10010 reaches rom as
    // 0x10010 - 0x10000 = 0x10.
    EXPECT_TRUE(generator->write32(0x7FFC, &toRam, false));
    EXPECT_TRUE(generator->write32(0x10010, &toRom, false));

    uint64_t limit = 0;
    const uint8_t* ramBytes = ram->getReadStorage(0x7FFC, &limit);
    ASSERT_NE(ramBytes, nullptr);
    uint32_t stored = 0;
    std::memcpy(&stored, ramBytes, 4);
    EXPECT_EQ(stored, toRam);
    const uint8_t* romBytes = rom->getReadStorage(0x10, &limit);
    ASSERT_NE(romBytes, nullptr);
    std::memcpy(&stored, romBytes, 4);
    EXPECT_EQ(stored, toRom);

    uint32_t value = 0;
    EXPECT_TRUE(generator->read32(0x10010, &value, false));
    EXPECT_EQ(value, toRom);
    EXPECT_TRUE(generator->read32(0x7FFC, &value, true));
    EXPECT_EQ(value, toRam);
    // 0x9000 lies in the gap between the two windows, and 0x11000 is the first address past the
    // ROM window.
    EXPECT_FALSE(generator->read32(0x9000, &value, false));
    EXPECT_FALSE(generator->write32(0x11000, &toRam, false));
    delete generator;
}

TEST_F(EndToEnd, TransactionCallsOnTheDecoderTakeTheSameRoute)
{
    // The write enters at the decoder's slave port and the read comes from the master, so equal
    // values show that both paths end at the same word of rom, 0x20. A width of 2 means 1 << 2 = 4
    // bytes.
    pv::TransactionRecord record;
    uint32_t value = 0xA5A5A5A5;
    uint8_t responses[1] = {};
    record.width = 2;
    record.data = reinterpret_cast<uint8_t*>(&value);
    record.responses = responses;
    EXPECT_TRUE(decoder.slavePort().debugWrite(pv::WriteTransaction(0x10020, &record, nullptr)).isOK());

    pv::TransactionGenerator* generator = master.control.createTransactionGenerator();
    uint32_t readBack = 0;
    EXPECT_TRUE(generator->read32(0x10020, &readBack, false));
    EXPECT_EQ(readBack, 0xA5A5A5A5u);
    delete generator;
}

TEST_F(EndToEnd, BuildOnceRunsDiscoveryOnlyForTheFirstReset)
{
    EXPECT_EQ(resetMaster(), "");
    const size_t links = map().linkCount();
    // Without at least one link the comparison after the second reset would hold trivially as 0 ==
    // 0.
    ASSERT_GT(links, 0u);
    EXPECT_EQ(resetMaster(), "");
    EXPECT_EQ(map().linkCount(), links);
    EXPECT_EQ(decoder.node().upstreamCount(), 1u);
    EXPECT_EQ(ram->node().upstreamCount(), 1u);
}

TEST_F(EndToEnd, UnconnectedComponentsArePrunedFromTheMap)
{
    pv::BusMasterImpl idle("idle", nullptr);
    std::unique_ptr<pv::BusSlave> orphan = memorySlave("orphan", 0x1000);
    EXPECT_EQ(resetMaster(), "");
    EXPECT_FALSE(listed(idle.node()));
    EXPECT_FALSE(listed(orphan->node()));
    EXPECT_TRUE(listed(master.node()));
    EXPECT_TRUE(listed(decoder.node()));
    EXPECT_TRUE(listed(ram->node()));
    EXPECT_TRUE(listed(rom->node()));
    // The idle master still discovered: its only link has no slave.
    ASSERT_EQ(idle.node().downstreamCount(), 1u);
    EXPECT_EQ(idle.node().downstreamSlave(0), nullptr);
}

TEST_F(EndToEnd, FanOutFromOneMasterPortWarnsWithTheNamesKnownAtTheProbe)
{
    pv::BusMasterImpl dma("dma", nullptr);
    std::unique_ptr<pv::BusSlave> a = memorySlave("sram", 0x1000);
    std::unique_ptr<pv::BusSlave> b = memorySlave("flash", 0x1000);
    ASSERT_TRUE(dma.pvbus_m.connect(&a->pvbus_s));
    ASSERT_TRUE(dma.pvbus_m.connect(&b->pvbus_s));
    // The master is named after its probe and the second slave after the warning: only the first is known.
    EXPECT_EQ(resetMaster(), "WARNING: BusDiscovery: Illegal bus fan out detected slave=sram\n");
    EXPECT_EQ(dma.node().downstreamSlave(0), &a->node());
    EXPECT_EQ(b->node().name(), "flash");
    EXPECT_EQ(b->node().upstreamCount(), 0u);
}

TEST_F(EndToEnd, LoopThroughTheDecoderWarnsOnceNamingTheDecoder)
{
    // Two windows lead back to the decoder's own slave port, yet one warning is expected, and the
    // count of downstream links stays at the two slaves.
    pv::Bus* back = static_cast<pv::Bus*>(control.mapRange(0x20000, 0x20FFF, 0x0, 0xFFF));
    pv::Bus* again = static_cast<pv::Bus*>(control.mapRange(0x30000, 0x30FFF, 0x0, 0xFFF));
    ASSERT_TRUE(back->connect(&decoder.slavePort()));
    ASSERT_TRUE(again->connect(&decoder.slavePort()));
    EXPECT_EQ(resetMaster(), "WARNING: Bus loop detected near component 'bus'\n");
    EXPECT_EQ(decoder.node().downstreamCount(), 2u);
    EXPECT_EQ(ram->node().upstreamCount(), 1u);
}

TEST_F(EndToEnd, MaskedWarningsAreSilent)
{
    std::unique_ptr<pv::BusSlave> extra = memorySlave("extra", 0x1000);
    // Two causes of warnings at once: a loop through the decoder and a second slave on the ROM
    // window. Masking has to come before the reset, which is when they would be printed; the map
    // is still built.
    pv::Bus* back = static_cast<pv::Bus*>(control.mapRange(0x20000, 0x20FFF, 0x0, 0xFFF));
    ASSERT_TRUE(back->connect(&decoder.slavePort()));
    ASSERT_TRUE(romWindow->connect(&extra->pvbus_s));
    map().maskKind(Map::kWarning);
    EXPECT_EQ(resetMaster(), "");
    EXPECT_TRUE(map().builtOnce());
}

TEST_F(EndToEnd, KindSixAndSevenNodesTakeOverTheLinksOfTheirNamesakes)
{
    // Nodes another module registered under the slaves' names, each reached by a master of its own.
    bustest::TestNode debugger(1, "dbg", 1);
    bustest::TestNode sameAsRam(6, "ram", 0);
    bustest::TestNode tracer(1, "trc", 1);
    bustest::TestNode sameAsRom(7, "rom", 0);
    ASSERT_TRUE(debugger.out[0]->connect(&sameAsRam.in));
    ASSERT_TRUE(tracer.out[0]->connect(&sameAsRom.in));
    EXPECT_EQ(resetMaster(), "");

    EXPECT_FALSE(listed(ram->node()));
    EXPECT_FALSE(listed(rom->node()));
    EXPECT_TRUE(listed(sameAsRam));
    EXPECT_TRUE(listed(sameAsRom));
    ASSERT_EQ(decoder.node().downstreamCount(), 2u);
    EXPECT_EQ(decoder.node().downstreamSlave(0), &sameAsRam);
    EXPECT_EQ(decoder.node().downstreamSlave(1), &sameAsRom);
    // The node's own master comes first; the decoder's link, taken over from ram, follows it.
    ASSERT_EQ(sameAsRam.upstreamCount(), 2u);
    EXPECT_EQ(sameAsRam.upstreamMaster(0), &debugger);
    EXPECT_EQ(sameAsRam.upstreamMaster(1), &decoder.node());
    EXPECT_EQ(sameAsRom.upstreamMaster(1), &decoder.node());
    EXPECT_EQ(ram->node().upstreamCount(), 0u);
    // These are cpu, bus, dbg, trc and the two nodes that took over: eight components less the
    // dropped ram and rom.
    EXPECT_EQ(map().nodeCount(), 6u);
}

} // namespace

/*
 * Runs a logger on a real route between a bus master and a slave, and checks when it puts its
 * hooks on the route and what its events contain. While no trace source is in use, accesses pass
 * on an ordinary route. Switching the first source on or the last one off revokes the existing
 * channels, and the next access builds them again with or without hooks. The order of creating
 * sources and making accesses is therefore part of what is tested, and the channel counts of the
 * master show when routes were dropped.
 */
#include "bus/PVBusLogger.h"

#include "bus/PVBusMapper.h"
#include "bus/RandomContextTransactionGenerator.h"
#include "bus/SnoopRequest.h"
#include "bus/pvbusmaster_t.h"
#include "bus/slave/BusSlave.h"
#include "runtime/core/Params.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/bus/MasterTestBench.h"
#include "tests/bus/PVBusLoggerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A bus master, a logger and a recording slave: the logger on a real route.

namespace {

using loggertest::BypassRecorder;
using loggertest::Events;
using pv::PVBusLogger;
using pv::Tx_Result;

kl::Params loggerParams(bool traceSnoops, bool traceDebug)
{
    kl::Params params;
    // A parameter is set only when wanted, so false leaves the logger with its default instead of
    // an explicit "false".
    if (traceSnoops)
        params.setText("trace_snoops", "true");
    if (traceDebug)
        params.setText("trace_debug", "true");
    return params;
}

// master -> logger -> slave.
struct Path {
    // Member order matters here: the master is built on the logger's upstream port, so the logger
    // has to be declared before it. Destruction runs the other way, from the master through the
    // logger to the slave.
    explicit Path(const kl::Params& params = kl::Params())
        : logger("board:logger", nullptr, params), master(logger.upstream)
    {
        logger.downstream.connect(&end.in);
        generator = master.plain();
    }

    // Builds the pattern that the recording slave produces, with values wrapping at 256.
    std::vector<uint8_t> bytesFrom(uint8_t first, size_t count)
    {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(uint8_t(first + i));
        return bytes;
    }

    mastertest::EndSlave end;
    PVBusLogger logger;
    mastertest::WiredMaster master;
    pv::TransactionGenerator* generator = nullptr;
};

TEST(LoggerPath, NoHookUntilASourceIsActiveThenEnablingRevokesAndTraces)
{
    Path p;
    uint32_t value = 0;
    ASSERT_TRUE(p.generator->read32(0x1000, &value));
    ASSERT_TRUE(p.generator->read32(0x1004, &value));
    // The logger never narrows a route to a page: one route serves pages far apart.
    ASSERT_TRUE(p.generator->read32(0x9'0000, &value));
    EXPECT_FALSE(p.logger.accessTracing());
    // Three reads but a single route, although 0x90000 lies far from 0x1000.
    EXPECT_EQ(p.end.routes, 1);
    EXPECT_EQ(p.end.readEnd.seen.size(), 3u);
    EXPECT_EQ(p.master.readChannels(), 1u);

    // The first enabled source makes every route go again, this time through the hooks.
    auto reads = std::make_unique<Events>(p.logger.READ_ACCESS);
    EXPECT_TRUE(p.logger.accessTracing());
    // The channel is gone as soon as the source is enabled, before another access is made. If it
    // stayed, the master would go on using the route without hooks and the next read would not be
    // traced.
    EXPECT_EQ(p.master.readChannels(), 0u);
    ASSERT_TRUE(p.generator->read32(0x1008, &value));
    // The slave answers with the low address byte plus the offset, so 0x1008 yields 08 09 0A 0B,
    // which reads as 0x0B0A0908 in little-endian order.
    EXPECT_EQ(value, 0x0B0A0908u);
    ASSERT_EQ(reads->size(), 1u);
    EXPECT_EQ(reads->value(0, "PADDR"), 0x1008u);
    EXPECT_EQ(reads->value(0, "ACCESS_SIZE"), 2u);
    EXPECT_EQ(reads->at(0).data, (std::vector<uint8_t>{0x08, 0x09, 0x0A, 0x0B}));
    EXPECT_EQ(p.end.readEnd.seen.size(), 4u);

    // A second source changes nothing about the routes; its events start with the next access.
    auto starts = std::make_unique<Events>(p.logger.READ_ACCESS_START);
    // Still one channel: tracing was already on, so the second source does not revoke anything.
    EXPECT_EQ(p.master.readChannels(), 1u);
    ASSERT_TRUE(p.generator->read32(0x100C, &value));
    EXPECT_EQ(reads->size(), 2u);
    ASSERT_EQ(starts->size(), 1u);
    EXPECT_EQ(starts->value(0, "PADDR"), 0x100Cu);
    EXPECT_EQ(starts->at(0).data, std::vector<uint8_t>{0});

    // Writes go through the hook too: the routes of both directions were rebuilt.
    auto writes = std::make_unique<Events>(p.logger.WRITE_ACCESS);
    const uint32_t stored = 0xCAFEF00D;
    ASSERT_TRUE(p.generator->write32(0x1010, &stored));
    ASSERT_EQ(writes->size(), 1u);
    EXPECT_EQ(writes->value(0, "PADDR"), 0x1010u);
    EXPECT_EQ(writes->value(0, "DATA"), 4u);
    ASSERT_EQ(p.end.writeEnd.seen.size(), 1u);

    // The last source going away drops the routes once more, and the hooks with them.
    starts.reset();
    reads.reset();
    // Both read sources are unused now, but the write source alone keeps tracing on for the logger
    // as a whole.
    EXPECT_TRUE(p.logger.accessTracing());
    // Detaching stops the recording but keeps the events gathered so far, so the final check can
    // show that the last write added none.
    writes->detach();
    EXPECT_FALSE(p.logger.accessTracing());
    EXPECT_EQ(p.master.readChannels(), 0u);
    EXPECT_EQ(p.master.writeChannels(), 0u);
    ASSERT_TRUE(p.generator->write32(0x1010, &stored));
    EXPECT_EQ(writes->size(), 1u);
}

TEST(LoggerPath, DataOfOneThirtyTwoAnd2048Bytes)
{
    Path p;
    Events writeStarts(p.logger.WRITE_ACCESS_START);
    Events writes(p.logger.WRITE_ACCESS);
    Events reads(p.logger.READ_ACCESS);

    // The start event shows the data going out; the completion event what the transaction holds afterwards,
    // here the recording slave's bytes (the low address byte plus the offset).
    uint8_t one = 0x5C;
    // The slave fills the record of a write too, so the completion event shows 0x01, the low byte
    // of 0x2001, in place of the 0x5C that was sent.
    ASSERT_TRUE(p.generator->write8(0x2001, &one));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writeStarts.at(0).data, std::vector<uint8_t>{0x5C});
    EXPECT_EQ(writes.at(0).data, std::vector<uint8_t>{0x01});

    std::vector<uint8_t> burst = p.bytesFrom(0x40, 32);
    // The copy is needed because the slave overwrites the burst buffer during the write, and the
    // start event has to be compared with the bytes as sent.
    const std::vector<uint8_t> sent = burst;
    ASSERT_TRUE(p.generator->writeBurst(0x2100, burst.data(), 3, 4, false, nullptr));
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes.value(1, "NUMBER_OF_BEATS"), 4u);
    EXPECT_EQ(writes.value(1, "ACCESS_SIZE"), 3u);
    EXPECT_EQ(writeStarts.at(1).data, sent);
    EXPECT_EQ(writes.at(1).data, p.bytesFrom(0x00, 32));

    std::vector<uint8_t> big(4096, 0xEE);
    // 256 beats of 16 bytes are 4096 bytes, so the event must hold exactly the first half of the
    // buffer.
    ASSERT_TRUE(p.generator->readBurst(0x3000, big.data(), 4, 256, false, nullptr));
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads.value(0, "NUMBER_OF_BEATS"), 256u);
    // The slave writes the low address byte plus the offset into each byte.
    EXPECT_EQ(reads.at(0).data, std::vector<uint8_t>(big.begin(), big.begin() + 2048));
    EXPECT_EQ(reads.at(0).data[1], 0x01);
}

TEST(LoggerPath, ResponseAndLatencyOfRealAccesses)
{
    Path p;
    Events reads(p.logger.READ_ACCESS);
    Events writes(p.logger.WRITE_ACCESS);
    // Adds time on the read side only, which is why the write at the end is expected to report a
    // latency of 0. Failed reads pass here too and report 25 like the others.
    p.end.readEnd.onRecord = [](pv::TransactionRecord& record) { record.timeDownstream += 25; };
    uint32_t value = 0;

    ASSERT_TRUE(p.generator->read32(0x40, &value));
    p.end.readEnd.status = Tx_Result::ABORT;
    EXPECT_FALSE(p.generator->read32(0x40, &value));
    p.end.readEnd.status = Tx_Result::DECODEABORT;
    EXPECT_FALSE(p.generator->read32(0x40, &value));
    p.end.readEnd.status = Tx_Result::OK;
    // Stays set on the generator, so the write that follows is made with it as well.
    p.generator->setExclusive(true);
    ASSERT_TRUE(p.generator->read32(0x40, &value));
    p.end.writeEnd.status = Tx_Result::EXCLUSIVEABORT;
    // The master sees a failure, yet the traced response is kOkay: an exclusive access that did
    // not succeed is told by the lack of kExOkay.
    EXPECT_FALSE(p.generator->write32(0x40, &value));

    ASSERT_EQ(reads.size(), 4u);
    const uint64_t expected[] = {PVBusLogger::kOkay, PVBusLogger::kSlvErr, PVBusLogger::kDecErr, PVBusLogger::kExOkay};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(reads.value(i, "RESPONSE"), expected[i]) << i;
        EXPECT_EQ(reads.value(i, "LATENCY"), 25u) << i;
    }
    EXPECT_NE(reads.value(3, "ATTR") & pv::attr::kExclusive, 0u);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes.value(0, "RESPONSE"), PVBusLogger::kOkay);
    EXPECT_EQ(writes.value(0, "LATENCY"), 0u);
}

TEST(LoggerPath, DebugAccessesAreTracedOnlyWithTraceDebug)
{
    for (bool traceDebug : {false, true}) {
        SCOPED_TRACE(traceDebug);
        // Built anew for each setting, as the parameters are given to the logger when it is
        // constructed.
        Path p(loggerParams(false, traceDebug));
        Events reads(p.logger.READ_ACCESS);
        uint32_t value = 0;
        ASSERT_TRUE(p.generator->read32(0x80, &value, true));
        // The debug read reaches the slave with either setting; the parameter decides only about
        // the trace.
        EXPECT_EQ(p.end.readEnd.seen.size(), 1u);
        ASSERT_EQ(reads.size(), traceDebug ? 1u : 0u);
        if (traceDebug) {
            EXPECT_NE(reads.value(0, "ATTR") & pv::attr::kDebug, 0u);
        }
        // Ordinary accesses are traced either way.
        ASSERT_TRUE(p.generator->read32(0x80, &value, false));
        EXPECT_EQ(reads.size(), traceDebug ? 2u : 1u);
    }
}

TEST(LoggerPath, TraceBypassAloneKeepsTheHooksOnAndPrints)
{
    Path p;
    BypassRecorder printer;
    // Only the start source prints. The completion source has the Events object as its listener,
    // so its fields must not show up among the printed lines.
    printer.bind(p.logger.READ_ACCESS_START);
    auto reads = std::make_unique<Events>(p.logger.READ_ACCESS);
    uint32_t value = 0;
    ASSERT_TRUE(p.generator->read32(0x10, &value));
    EXPECT_EQ(printer.lines, (std::vector<std::string>{"0=0x10", "1=0x2", "2=0x1", "3=0xffffffff", "4=0x0", "5=0x12",
                                                       "6=0x0", "7[1]=00", "end"}));
    // With the last consumer gone the start source still prints through the bypass: tracing stays on and the
    // routes are kept.
    reads.reset();
    EXPECT_TRUE(p.logger.accessTracing());
    // The channel survives the loss of the listener because tracing never went off; a revoked
    // route would show 0 here.
    EXPECT_EQ(p.master.readChannels(), 1u);
    printer.lines.clear();
    ASSERT_TRUE(p.generator->read32(0x14, &value));
    // Eight fields and the closing "end" make up one start event, so nothing else was printed for
    // this read.
    ASSERT_EQ(printer.lines.size(), 9u);
    EXPECT_EQ(printer.lines[0], "0=0x14");
}

TEST(LoggerPath, PortObjectsPutALoggerBetweenTheirMasterAndPort)
{
    bustest::TestNode target(5, "target", 0);
    pv::pvbusmaster_t port;
    port.createSubComponents(0, "cpu", nullptr, nullptr, nullptr, true);
    ASSERT_TRUE(port.connect(&target.in));
    ASSERT_NE(port.logger(), nullptr);
    // The casts are unchecked. The comparison of port addresses that follows confirms that the
    // object really is a logger before its trace source is used.
    auto* logger = static_cast<PVBusLogger*>(static_cast<kl::Component*>(port.logger()));
    ASSERT_EQ(logger->findPort("pvbus_s"), &logger->upstream);
    Events reads(logger->READ_ACCESS);

    uint32_t value = 0;
    pv::RandomContextAccessRequest read;
    // A width of 2 is 4 bytes, which is exactly the size of the variable the data pointer refers
    // to.
    read.width = 2;
    read.data = reinterpret_cast<uint8_t*>(&value);
    uint8_t head[16] = {};
    Tx_Result status;
    pv::TransactionAttributes attributes;
    attributes.masterId = 7;
    port.read(&status, attributes, head, 0x44, &read);
    EXPECT_TRUE(status.isOK());
    EXPECT_EQ(target.readEnd.addresses, std::vector<uint64_t>{0x44});
    ASSERT_EQ(reads.size(), 1u);
    // The master number set in the attributes arrives in the event, so the logger sees what the
    // caller of the port passed in.
    EXPECT_EQ(reads.value(0, "MASTER_ID"), 7u);
}

TEST(LoggerPath, EveryAccessToAMemoryIsTracedWhileTracing)
{
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("ram", nullptr, 0x10000, 3));
    // The whole 64 KiB range is made plain memory, so the burst at 0x4000 is stored and can be
    // read back.
    ram->setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    PVBusLogger logger("board:logger", nullptr, kl::Params());
    mastertest::WiredMaster master(logger.upstream);
    ASSERT_TRUE(logger.downstream.connect(&ram->pvbus_s));
    pv::TransactionGenerator* generator = master.plain();
    Events reads(logger.READ_ACCESS);
    Events writes(logger.WRITE_ACCESS);

    std::vector<uint8_t> line(64);
    for (size_t i = 0; i < line.size(); ++i)
        line[i] = uint8_t(0x30 + i);
    ASSERT_TRUE(generator->writeBurst(0x4000, line.data(), 3, 8, false, nullptr));
    // The memory would hand out its host pointer; with the logger on the route it never reaches the master.
    for (int i = 0; i < 3; ++i) {
        // Cleared for every pass, so a read that delivered nothing cannot match the line by
        // leftover data.
        std::vector<uint8_t> back(64, 0);
        ASSERT_TRUE(generator->readBurst(0x4000, back.data(), 3, 8, false, nullptr));
        EXPECT_EQ(back, line);
    }
    ASSERT_EQ(writes.size(), 1u);
    // Unlike the recording slave, the memory leaves the written buffer alone, so the completion
    // event still equals the data sent.
    EXPECT_EQ(writes.at(0).data, line);
    // Three equal reads must give three events; a read served directly from a host pointer would
    // be missing here.
    ASSERT_EQ(reads.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reads.at(i).data, line) << i;
        EXPECT_EQ(reads.value(i, "RESPONSE"), PVBusLogger::kOkay) << i;
    }
}

TEST(LoggerPath, DestroyingTheLoggerWhileRoutesRunThroughItLeavesTheMasterSound)
{
    mastertest::EndSlave end;
    // Held by pointer so that it can be destroyed while the master and the slave live on.
    auto logger = std::make_unique<PVBusLogger>("board:logger", nullptr, kl::Params());
    mastertest::WiredMaster master(logger->upstream);
    logger->downstream.connect(&end.in);
    pv::TransactionGenerator* generator = master.plain();
    auto reads = std::make_unique<Events>(logger->READ_ACCESS);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x100, &value));
    ASSERT_TRUE(generator->write32(0x100, &value));
    EXPECT_EQ(reads->size(), 1u);
    EXPECT_EQ(master.readChannels(), 1u);
    EXPECT_EQ(master.writeChannels(), 1u);
    // The recorder outlives the logger, and the source it listens to is a member of the logger. It
    // has to let go first, or it would be left holding a source that no longer exists.
    reads->abandon();
    logger.reset();
    // Both channels ran through the destroyed logger, so the master must have dropped them by now
    // or its next access would follow a dead route.
    EXPECT_EQ(master.readChannels(), 0u);
    EXPECT_EQ(master.writeChannels(), 0u);
}

} // namespace

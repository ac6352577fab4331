/*
 * Sends snoops from a cache-side port up through a bus logger to a fake CPU and checks what the
 * two snoop trace sources report around the CPU's answer. Each test builds the path with chosen
 * parameters, attaches listeners to the logger's sources, sets the CPU's flags and then sends
 * requests through the cache port. One request object is shared along the whole path: the CPU
 * writes its flags and data into it, and the response event shows those values. Listeners have to
 * be attached before the snoop is sent, because they see only events raised from then on.
 */
#include "bus/PVBusLogger.h"

#include "bus/PVBusMapper.h"
#include "bus/SnoopRequest.h"
#include "bus/pvbusmaster_t.h"
#include "runtime/core/Params.h"
#include "tests/bus/PVBusLoggerTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Snoops that a slave sends up through the logger to a CPU's master port.

namespace {

using loggertest::BypassRecorder;
using loggertest::Events;
using pv::PVBusLogger;

// The CPU: answers every snoop with its flags and, when it transfers a line, 0xC0 + i into the data.
class Cpu : public pv::pvbusmaster_t::snoop_if {
public:
    void snoop(int, HQX::SnoopRequest* request) override { answer("snoop", request); }
    void debugSnoop(int, HQX::SnoopRequest* request) override { answer("debugSnoop", request); }

    // Overwrites the response flags as a whole, so a request sent again keeps nothing from an
    // earlier answer. A transfer flag with a null data pointer is a legal setup here: the flag is
    // reported but no byte is written.
    void answer(const char* kind, HQX::SnoopRequest* request)
    {
        seen.push_back(kind);
        request->responseFlags = flags;
        if ((flags & HQX::SnoopRequest::kDataTransfer) != 0 && request->data != nullptr) {
            // The non-secure marker is in both addresses and cancels out: 0x807F - 0x8040 = 63, so
            // 64 bytes are written. A backwards range wraps to a huge difference and stops at the
            // cap, so its buffer must hold 256 bytes.
            for (uint64_t i = 0; i <= request->lastAddress - request->firstAddress && i < 256; ++i)
                request->data[i] = uint8_t(0xC0 + i);
        }
    }

    uint8_t flags = 0;
    std::vector<std::string> seen;
};

// Writes both switches even when they are off, so that the tests do not depend on the parameters'
// defaults.
kl::Params params(bool traceSnoops, bool traceDebug)
{
    kl::Params p;
    p.setText("trace_snoops", traceSnoops ? "1" : "0");
    p.setText("trace_debug", traceDebug ? "1" : "0");
    return p;
}

// cpu port -> logger -> the port a cache slave sends its snoops through.
struct SnoopPath {
    explicit SnoopPath(const kl::Params& p) : logger("board:logger", nullptr, p)
    {
        port.createSubComponents(0, "cpu", nullptr, &cpu);
        EXPECT_TRUE(port.connect(&logger.upstream));
        EXPECT_TRUE(logger.downstream.connect(&cache));
    }

    // Members go away in reverse order: the ports first, then the logger, and the CPU last,
    // because the master port was given its address.
    Cpu cpu;
    PVBusLogger logger;
    pv::pvbusmaster_t port;
    pv::Bus cache;
};

// A 64-byte non-secure line, 0x8040 to 0x807F. The buffer stays the caller's and must cover the
// range when the CPU is set to transfer data.
HQX::SnoopRequest lineSnoop(uint8_t* data)
{
    HQX::SnoopRequest request;
    request.operation = uint32_t(pv::HQXOperation::ReadShared);
    request.firstAddress = HQX::SnoopRequest::kNonSecure | 0x8040;
    request.lastAddress = HQX::SnoopRequest::kNonSecure | 0x807F;
    request.domain = 2;
    request.downstreamOperation = uint32_t(pv::HQXOperation::ReadUnique);
    request.data = data;
    return request;
}

TEST(LoggerSnoops, RequestAndResponseAreTracedAroundTheAnswer)
{
    SnoopPath p(params(true, false));
    // Declared after the path, so the listeners unregister before the logger that owns the sources
    // is destroyed.
    Events requests(p.logger.SNOOP_REQUEST);
    Events responses(p.logger.SNOOP_RESPONSE);
    p.cpu.flags = HQX::SnoopRequest::kDataTransfer | HQX::SnoopRequest::kPassDirty | HQX::SnoopRequest::kWasUnique;
    uint8_t line[64] = {};
    HQX::SnoopRequest request = lineSnoop(line);
    p.cache.hqxSnoopRequest(&request);

    EXPECT_EQ(p.cpu.seen, std::vector<std::string>{"snoop"});
    // The logger hands the CPU's flags back to the cache unchanged.
    EXPECT_EQ(request.responseFlags, p.cpu.flags);
    ASSERT_EQ(requests.size(), 1u);
    // PADDR, SIZE, NS, DOMAIN, HQX_OPERATION, FOR_HQX_OPERATION
    EXPECT_EQ(requests.at(0).values, (std::vector<uint64_t>{0x8040, 64, 1, 2, 3, 5}));
    ASSERT_EQ(responses.size(), 1u);
    // ... then DATA_TRANSFER, ERROR, PASS_DIRTY, SHARED, WAS_UNIQUE and the line's length.
    EXPECT_EQ(responses.at(0).values, (std::vector<uint64_t>{0x8040, 64, 1, 2, 3, 5, 1, 0, 1, 0, 1, 64}));
    std::vector<uint8_t> expected;
    for (int i = 0; i < 64; ++i)
        expected.push_back(uint8_t(0xC0 + i));
    EXPECT_EQ(responses.at(0).data, expected);
}

TEST(LoggerSnoops, ResponseDataIsOneZeroByteWithoutATransferAndAtMost128Bytes)
{
    SnoopPath p(params(true, false));
    Events responses(p.logger.SNOOP_RESPONSE);
    uint8_t big[256] = {};
    struct Case {
        uint8_t flags;
        bool withData;
        uint64_t first, last;
        uint64_t size;
        uint32_t dataLength;
    };
    // SIZE follows from the addresses alone: 0x10FF - 0x1000 + 1 = 256 although only 128 bytes are
    // traced, and 0x1FFF - 0x2000 + 1 = 0.
    const Case cases[] = {
        {HQX::SnoopRequest::kShared, true, 0x1000, 0x103F, 64, 1},
        {HQX::SnoopRequest::kDataTransfer, false, 0x1000, 0x103F, 64, 1},
        {HQX::SnoopRequest::kDataTransfer, true, 0x1000, 0x10FF, 256, 128},
        // A range that runs backwards has size 0 and carries nothing.
        {HQX::SnoopRequest::kDataTransfer, true, 0x2000, 0x1FFF, 0, 0},
    };
    for (const Case& c : cases) {
        HQX::SnoopRequest request = lineSnoop(c.withData ? big : nullptr);
        // Replaces both addresses without the non-secure marker, which is why NS is expected to be
        // 0 below.
        request.firstAddress = c.first;
        request.lastAddress = c.last;
        p.cpu.flags = c.flags;
        p.cache.hqxSnoopRequest(&request);
    }
    ASSERT_EQ(responses.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(responses.value(i, "SIZE"), cases[i].size);
        EXPECT_EQ(responses.value(i, "NS"), 0u);
        // For a byte block, the recorded value is its length; the bytes themselves are in the
        // event's data.
        EXPECT_EQ(responses.value(i, "DATA"), cases[i].dataLength);
        if (cases[i].dataLength == 1) {
            EXPECT_EQ(responses.at(i).data, std::vector<uint8_t>{0});
        }
    }
    // 0xC0 + 127 is 0x13F, cut to the byte 0x3F: the block keeps the first 128 bytes of the line,
    // not the last.
    EXPECT_EQ(responses.at(2).data.back(), uint8_t(0xC0 + 127));
}

TEST(LoggerSnoops, DebugSnoopsAreForwardedAndTracedOnlyWithTraceDebug)
{
    // The CPU must see the debug snoop in both rounds; trace_debug changes only whether events are
    // raised.
    for (bool traceDebug : {false, true}) {
        SCOPED_TRACE(traceDebug);
        SnoopPath p(params(true, traceDebug));
        Events requests(p.logger.SNOOP_REQUEST);
        Events responses(p.logger.SNOOP_RESPONSE);
        HQX::SnoopRequest request = lineSnoop(nullptr);
        p.cache.debugHQXSnoopRequest(&request);
        EXPECT_EQ(p.cpu.seen, std::vector<std::string>{"debugSnoop"});
        EXPECT_EQ(requests.size(), traceDebug ? 1u : 0u);
        EXPECT_EQ(responses.size(), traceDebug ? 1u : 0u);
    }
}

TEST(LoggerSnoops, WithoutTraceSnoopsTheMapperForwardsThemUntraced)
{
    // trace_debug alone is not enough. Both sources have a listener here, so the silence comes
    // from trace_snoops being off and not from a lack of consumers.
    SnoopPath p(params(false, true));
    Events requests(p.logger.SNOOP_REQUEST);
    BypassRecorder printer;
    printer.bind(p.logger.SNOOP_RESPONSE);
    HQX::SnoopRequest request = lineSnoop(nullptr);
    p.cache.hqxSnoopRequest(&request);
    EXPECT_EQ(p.cpu.seen, std::vector<std::string>{"snoop"});
    EXPECT_EQ(requests.size(), 0u);
    EXPECT_TRUE(printer.lines.empty());
}

TEST(LoggerSnoops, TraceBypassPrintsTheBooleansAndTheLine)
{
    SnoopPath p(params(true, false));
    BypassRecorder printer;
    printer.bind(p.logger.SNOOP_RESPONSE);
    p.cpu.flags = HQX::SnoopRequest::kDataTransfer | HQX::SnoopRequest::kShared;
    uint8_t line[4] = {};
    HQX::SnoopRequest request = lineSnoop(line);
    // The range 0x10 to 0x13 matches the 4-byte buffer, and the missing non-secure marker gives
    // "2=N".
    request.firstAddress = 0x10;
    request.lastAddress = 0x13;
    p.cache.hqxSnoopRequest(&request);
    // Positions follow the field order of the source: 0 to 5 repeat the request's fields, 6 to 10
    // are the response flags and 11 is the data.
    EXPECT_EQ(printer.lines, (std::vector<std::string>{"0=0x10", "1=0x4", "2=N", "3=0x2", "4=0x3", "5=0x5", "6=Y",
                                                       "7=N", "8=N", "9=Y", "10=N", "11[4]=c0c1c2c3", "end"}));
}

} // namespace

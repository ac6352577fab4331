/*
 * Drives a SingleValueSlave, a bus end point that answers reads from one repeating page and
 * discards writes, and compares data, response codes and direct-access grants with fixed
 * expectations. makeSlave builds the slave from a few plain values, and Access bundles the record,
 * attributes and buffers of one transaction. Tests call the slave's behaviours directly or reach
 * it through a Channel or a connected Bus. Buffers start as 0xEE, which separates bytes the slave
 * wrote from bytes it left alone. The last test stores to the granted page in a child process,
 * because that store is expected to kill it.
 */
#include "bus/SingleValueSlave.h"

#include "bus/AtomicRequest.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace {

using pv::Tx_Result;
using Bytes = std::vector<uint8_t>;

// An empty pattern gives a page of zeros, and response code 0 means OK. The tests that expect a
// host pointer pass direct as true.
std::unique_ptr<SingleValueSlave> makeSlave(Bytes pattern, uint32_t readCode = 0, uint32_t writeCode = 0,
                                            bool direct = false)
{
    pv::SingleValueSlaveConfig config(readCode);
    config.writeResponse = writeCode;
    config.pattern = std::move(pattern);
    config.grantsDirectAccess = direct ? 1 : 0;
    return pv::createSingleValueSlave(config);
}

// One access as a master sends it through the port's read or write behaviour.
struct Access {
    // The buffer holds beats << width bytes, so 3 beats of width 2 need 12; a negative width
    // shifts by 0. The record keeps raw pointers into both vectors, so a copied Access would still
    // point at the buffers of the first one.
    explicit Access(uint32_t beats = 1, int32_t width = 0)
    {
        record.beats = beats;
        record.width = width;
        data.assign(size_t(beats) << (width < 0 ? 0 : width), 0xEE);
        responses.assign(beats, 0xEE);
        record.data = data.data();
        record.responses = responses.data();
    }
    Tx_Result read(SingleValueSlave& slave, uint64_t address)
    {
        return slave.read(pv::ReadTransaction(address, &record, &attributes));
    }
    Tx_Result write(SingleValueSlave& slave, uint64_t address)
    {
        return slave.write(pv::WriteTransaction(address, &record, &attributes));
    }
    // The payload and the request are linked by pointer, so the request must live until the access
    // has returned. The status and the prior value come back in that same request.
    void makeAtomic(far_atomic::AtomicRequest& request)
    {
        attributes.extra = pv::attr::kSpecialAtomic;
        payload.kind = pv::UserPayloadBase::kAtomic;
        payload.data = &request;
        payload.size = sizeof request;
        record.payload = &payload;
    }

    pv::TransactionRecord record;
    pv::TransactionAttributes attributes;
    pv::UserPayloadBase payload;
    Bytes data;
    Bytes responses;
};

struct ReadCase {
    const char* name;
    Bytes pattern;
    uint64_t address;
    uint32_t beats;
    int32_t width;
    Bytes expected;
};

TEST(SingleValueSlave, ReadsRepeatThePatternAcrossThePage)
{
    // The first byte is pattern[(address & 0xFFF) % size]. With three bytes, 4095 % 3 is 0 and
    // gives 1, while 4094 % 3 is 2 and gives 3. For 0x7007 the offset 7 % 5 is 2 and the read
    // yields 3, 4; the full address would leave 4 and yield 5, 1. The 8192 bytes of the last case
    // are two beats of 1 << 12 bytes.
    const ReadCase cases[] = {
        {"empty pattern", {}, 0x123, 1, 3, Bytes(8, 0)},
        {"three bytes at 4095", {1, 2, 3}, 4095, 1, 0, {1}},
        {"three bytes at 4094", {1, 2, 3}, 4094, 1, 0, {3}},
        {"32 bits at 0xFFC", {0x11, 0x22, 0x33, 0x44}, 0xFFC, 1, 2, {0x11, 0x22, 0x33, 0x44}},
        {"only the page offset counts", {1, 2, 3, 4, 5}, 0x7000 + 7, 1, 1, {3, 4}},
        // A burst past the page end wraps to the page start.
        {"burst past the page end",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         0xFFA,
         3,
         2,
         {10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5}},
        {"longer than a page", {7}, 0x800, 2, 12, Bytes(8192, 7)},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto slave = makeSlave(c.pattern);
        Access access(c.beats, c.width);
        EXPECT_EQ(access.read(*slave, c.address).status(), Tx_Result::OK);
        EXPECT_EQ(access.data, c.expected);
        EXPECT_EQ(access.responses, Bytes(c.beats, Tx_Result::OK));
        EXPECT_EQ(access.record.beatsDone, c.beats);
    }
}

TEST(SingleValueSlave, WritesAreDiscarded)
{
    auto slave = makeSlave({0xA5});
    Access write(2, 2);
    // The assignment can give the vector another buffer, so the pointer in the record is set again
    // before the write uses it.
    write.data = Bytes(8, 0x5A);
    write.record.data = write.data.data();
    EXPECT_EQ(write.write(*slave, 0x40).status(), Tx_Result::OK);
    EXPECT_EQ(write.responses, Bytes(2, Tx_Result::OK));
    // The written 0x5A is the bitwise complement of the pattern 0xA5, so even a single stored bit
    // would show in this read.
    Access read(2, 2);
    EXPECT_EQ(read.read(*slave, 0x40).status(), Tx_Result::OK);
    EXPECT_EQ(read.data, Bytes(8, 0xA5));
    EXPECT_EQ(write.data, Bytes(8, 0x5A));
}

// Codes 0, 1 and 2 come back as OK, ABORT and DECODEABORT, with reads and writes set
// independently: the last case reads OK from a slave whose writes abort. Debug accesses must give
// the same answers as plain ones.
TEST(SingleValueSlave, ResponseCodesAndDebugAccesses)
{
    struct Case {
        uint32_t readCode, writeCode;
        uint32_t read, write;
    };
    const Case cases[] = {
        {0, 0, Tx_Result::OK, Tx_Result::OK},
        {1, 1, Tx_Result::ABORT, Tx_Result::ABORT},
        {2, 2, Tx_Result::DECODEABORT, Tx_Result::DECODEABORT},
        {0, 1, Tx_Result::OK, Tx_Result::ABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readCode * 10 + c.writeCode);
        auto slave = makeSlave({9}, c.readCode, c.writeCode, true);
        for (bool debug : {false, true}) {
            // Built anew for each pass, so a pointer granted to the plain read can't be mistaken
            // for one granted to the debug read.
            Access read(4, 0);
            Access write(4, 0);
            read.record.wantDirectAccess = 1;
            const pv::ReadTransaction r(0x10, &read.record, &read.attributes);
            const pv::WriteTransaction w(0x10, &write.record, &write.attributes);
            EXPECT_EQ((debug ? slave->debugRead(r) : slave->read(r)).status(), c.read);
            EXPECT_EQ((debug ? slave->debugWrite(w) : slave->write(w)).status(), c.write);
            EXPECT_EQ(read.responses, Bytes(4, uint8_t(c.read)));
            EXPECT_EQ(write.responses, Bytes(4, uint8_t(c.write)));
            // Only an OK reader offers its page.
            EXPECT_EQ(read.record.directReadPointer != nullptr, c.readCode == 0);
            EXPECT_EQ(read.record.directWritePointer, nullptr);
        }
    }
}

// The slave is set up to grant direct access and the access asks for it, but read code 1 wins. A
// master holding a pointer would read the page and not see the abort.
TEST(SingleValueSlave, AnAbortSlaveNeverGrantsAPointer)
{
    auto slave = makeSlave({}, 1, 1, true);
    Access access(3, 3);
    access.record.wantDirectAccess = 1;
    EXPECT_EQ(access.read(*slave, 0x2000).status(), Tx_Result::ABORT);
    EXPECT_EQ(access.responses, Bytes(3, Tx_Result::ABORT));
    EXPECT_EQ(access.record.directReadPointer, nullptr);
    EXPECT_EQ(access.record.directWritePointer, nullptr);
    EXPECT_EQ(access.record.readServedDirectly, 0);
}

// The window is the 4 KiB page around the address with an inclusive end, so 0x12345 gives 0x12000
// to 0x12FFF. The pointer is the slave's one page, whichever address page was asked for.
TEST(SingleValueSlave, DirectAccessGrant)
{
    auto slave = makeSlave({1, 2}, 0, 0, true);
    Access read;
    read.record.wantDirectAccess = 1;
    read.read(*slave, 0x12345);
    EXPECT_EQ(read.record.directWindow, (pv::range{0x12000, 0x12FFF}));
    EXPECT_EQ(read.record.directReadPointer, slave->page());
    EXPECT_EQ(read.record.readServedDirectly, 1);
    EXPECT_EQ(read.record.uniformAnswer, 1);

    // A write offers the read pointer too and is then not a uniform answer.
    Access write;
    write.record.wantDirectAccess = 1;
    write.write(*slave, 0x12345);
    EXPECT_EQ(write.record.directReadPointer, slave->page());
    EXPECT_EQ(write.record.directWritePointer, nullptr);
    EXPECT_EQ(write.record.uniformAnswer, 0);

    // Exclusive accesses get the window but no pointer.
    Access exclusive;
    exclusive.record.wantDirectAccess = 1;
    exclusive.attributes.flags = pv::attr::kExclusive;
    exclusive.read(*slave, 0x12345);
    EXPECT_EQ(exclusive.record.directWindow, (pv::range{0x12000, 0x12FFF}));
    EXPECT_EQ(exclusive.record.directReadPointer, nullptr);
    EXPECT_EQ(exclusive.record.readServedDirectly, 0);

    // Without the wish only the served flag is set.
    Access plain;
    plain.read(*slave, 0x10);
    EXPECT_EQ(plain.record.directReadPointer, nullptr);
    EXPECT_EQ(plain.record.readServedDirectly, 1);
}

// With no beats there is nothing to transfer, so the answer depends on the grant. Without one the
// slave says WONTPREFETCH; with the wish and a granting slave the same empty access returns OK and
// a pointer.
TEST(SingleValueSlave, AccessesWithoutBeatsOrData)
{
    auto plain = makeSlave({3});
    Access none(0, 2);
    EXPECT_EQ(none.read(*plain, 0).status(), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(none.write(*plain, 0).status(), Tx_Result::WONTPREFETCH);

    auto direct = makeSlave({3}, 0, 0, true);
    Access probe(0, 2);
    probe.record.wantDirectAccess = 1;
    EXPECT_EQ(probe.read(*direct, 0x1000).status(), Tx_Result::OK);
    EXPECT_EQ(probe.record.directReadPointer, direct->page());

    // A cache maintenance operation carries no data.
    Access clean(1, 2);
    clean.record.operation = uint32_t(pv::HQXOperation::CleanInvalid);
    EXPECT_EQ(clean.read(*plain, 0).status(), Tx_Result::OK);
    EXPECT_EQ(clean.data, Bytes(4, 0xEE));
}

// The status is what the slave leaves in the request: 1 for success with a prior value, 0 for
// success without one, 2 for an abort and 6 for a decode abort. An empty prior means that the 16
// prior-value bytes must stay zero.
struct AtomicCase {
    const char* name;
    uint32_t readCode, writeCode;
    bool returnsPrior;
    uint8_t size;
    uint64_t address;
    int32_t status;
    Bytes prior;
};

TEST(SingleValueSlave, AtomicsAreAnsweredFromThePattern)
{
    const Bytes pattern = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    // Prior values follow the page offset like plain reads: 0x104 % 8 is 4, so four bytes from
    // there are 0x14 to 0x17. A failing code for reads or for writes fails the atomic, whichever
    // of the two behaviours carries it.
    const AtomicCase cases[] = {
        {"add with prior value", 0, 0, true, 4, 0x104, 1, {0x14, 0x15, 0x16, 0x17}},
        {"add without prior value", 0, 0, false, 4, 0x104, 0, {}},
        {"abort reader", 1, 0, true, 4, 0, 2, {}},
        {"decode-abort writer", 0, 2, true, 4, 0, 6, {}},
        // Offsets past the page wrap to its start.
        {"16 bytes at 0xFF8",
         0,
         0,
         true,
         16,
         0xFF8,
         1,
         {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}},
        // Sizes other than 1, 2, 4, 8 and 16 copy nothing.
        {"255 bytes", 0, 0, true, 255, 0xFFF, 1, {}},
    };
    for (const AtomicCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto slave = makeSlave(pattern, c.readCode, c.writeCode);
        for (bool isRead : {true, false}) {
            far_atomic::AtomicRequest request;
            // Setting just the first byte gives the value one in little-endian order for operands
            // of up to 16 bytes.
            const uint8_t one[16] = {1};
            far_atomic::setAtomicOperands(request, far_atomic::atomic_add, false, c.returnsPrior, one, c.size);
            request.size = c.size;
            Access access(1, 2);
            access.makeAtomic(request);
            const Tx_Result result = isRead ? access.read(*slave, c.address) : access.write(*slave, c.address);
            // The bus status is WONTPREFETCH for success and failure alike. The outcome is in the
            // request, where serviced says that the slave handled it.
            EXPECT_EQ(result.status(), Tx_Result::WONTPREFETCH);
            EXPECT_TRUE(request.serviced);
            EXPECT_EQ(request.status, c.status);
            EXPECT_EQ(request.priorValueValid, c.status == 1 && c.returnsPrior);
            EXPECT_EQ(Bytes(request.priorValue, request.priorValue + c.prior.size()), c.prior);
            if (c.prior.empty()) {
                EXPECT_EQ(Bytes(request.priorValue, request.priorValue + 16), Bytes(16, 0));
            }
            // The prior value goes to the request, not to the record's data buffer.
            EXPECT_EQ(access.data, Bytes(4, 0xEE));
        }
        // The add must not reach the page. A stored result would change what later reads return,
        // such as 0x15 instead of 0x14 at offset 4.
        EXPECT_EQ(Bytes(slave->page(), slave->page() + 8), pattern);
    }
}

// The access is marked special but carries no atomic payload, so there is no request to fill in
// and the buffer must keep its fill.
TEST(SingleValueSlave, OtherSpecialAccessesAnswerFiveAndTouchNothing)
{
    auto slave = makeSlave({4});
    Access access(1, 2);
    access.attributes.extra = 1;
    EXPECT_EQ(access.read(*slave, 0).status(), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(access.data, Bytes(4, 0xEE));
}

// One doReadAccess call both completes the channel and performs the first access. The two ranges
// are equal because the slave passes the address on untranslated. The test gives up its channel
// with release, not delete.
TEST(SingleValueSlave, EndsAChannelNarrowedToOnePage)
{
    auto slave = makeSlave({0x77}, 0, 0, true);
    auto* channel = new pv::Channel<pv::AccessRead>();
    Access access(1, 2);
    access.record.wantDirectAccess = 1;
    pv::DownstreamRequest<pv::AccessRead> request;
    request.address = 0x5123;
    request.transaction = &access.record;
    request.channel = channel;
    EXPECT_EQ(slave->doReadAccess(&request).status(), Tx_Result::OK);
    EXPECT_EQ(channel->upstream, (pv::range{0x5000, 0x5FFF}));
    EXPECT_EQ(channel->downstream, (pv::range{0x5000, 0x5FFF}));
    EXPECT_EQ(channel->routeState(), pv::Channel<pv::AccessRead>::kComplete);
    EXPECT_EQ(access.data, Bytes(4, 0x77));
    EXPECT_EQ(access.record.directReadPointer, slave->page());

    // Later accesses run over the channel to the same page.
    Access again(1, 0);
    // One byte at 0x5FFF is the last address of the narrowed range; a second byte would lie
    // outside it.
    pv::DownstreamRequest<pv::AccessRead> next{0x5FFF, &again.record, channel, 0};
    pv::Tx_Result result;
    EXPECT_EQ(channel->access(result, &next, false).status(), Tx_Result::OK);
    EXPECT_EQ(again.data, Bytes(1, 0x77));
    channel->release();

    // This write does not ask for direct access, yet its channel is narrowed to the page all the
    // same.
    auto* writeChannel = new pv::Channel<pv::AccessWrite>();
    Access write(1, 2);
    pv::DownstreamRequest<pv::AccessWrite> writeRequest{0x9008, &write.record, writeChannel, 0};
    EXPECT_EQ(slave->doWriteAccess(&writeRequest).status(), Tx_Result::OK);
    EXPECT_EQ(writeChannel->upstream, (pv::range{0x9000, 0x9FFF}));
    writeChannel->release();
}

TEST(SingleValueSlave, AnswersThroughAConnectedPort)
{
    // As a mapper's internal port reaches its abort and accept slaves.
    auto abortSlave = makeSlave({}, 1, 1);
    auto acceptSlave = makeSlave({});
    // Declared after the slaves, the ports are destroyed first and don't outlive the end points
    // they are connected to.
    pv::Bus abortPort;
    pv::Bus acceptPort;
    ASSERT_TRUE(abortPort.connect(abortSlave.get()));
    ASSERT_TRUE(acceptPort.connect(acceptSlave.get()));
    for (pv::Bus* port : {&abortPort, &acceptPort}) {
        const uint32_t expected = port == &abortPort ? Tx_Result::ABORT : Tx_Result::OK;
        auto* channel = new pv::Channel<pv::AccessWrite>();
        Access access(2, 3);
        pv::DownstreamRequest<pv::AccessWrite> request{0x1234, &access.record, channel, 0};
        EXPECT_EQ(port->doWriteAccess(&request).status(), expected);
        EXPECT_EQ(access.responses, Bytes(2, uint8_t(expected)));
        Access read(1, 2);
        EXPECT_EQ(port->read(pv::ReadTransaction(0x10, &read.record, &read.attributes)).status(), expected);
        channel->release();
    }
}

// One page answers for all addresses, so a single store through the granted pointer would change
// what reads return everywhere. The const_cast is there to attempt such a store, which the host
// must refuse.
TEST(SingleValueSlave, ThePageIsReadOnly)
{
    auto slave = makeSlave({1, 2, 3}, 0, 0, true);
    Access access;
    access.record.wantDirectAccess = 1;
    access.read(*slave, 0);
    auto* page = const_cast<uint8_t*>(access.record.directReadPointer);
    ASSERT_NE(page, nullptr);
    // The fault ends the process, so the store runs in a child. volatile keeps the compiler from
    // dropping a store whose value is not used. The text is printed after the store, so empty
    // output together with SIGSEGV shows that the child stopped at it.
    const testsupport::ChildResult child = testsupport::runInChild([page] {
        // The default action, also where a sanitizer would report the fault itself.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &action, nullptr);
        *static_cast<volatile uint8_t*>(page) = 0;
        std::printf("written\n");
    });
    EXPECT_FALSE(child.exited);
    EXPECT_EQ(child.signal, SIGSEGV);
    EXPECT_EQ(child.out, "");
    // The child tried to store 0 over the first pattern byte, 1, so a change would show here.
    EXPECT_EQ(page[0], 1);
}

} // namespace

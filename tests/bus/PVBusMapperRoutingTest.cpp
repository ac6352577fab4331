/*
 * Drives reads and writes through a PVBusMapper and checks which downstream port answers, what
 * status, value, operation and response bits come back, and how often the remap control was asked.
 * A test sets up the scripted control first, because the mapper consults it while an access is
 * being routed; the access then runs and the control's list of questions is compared. Repeating an
 * access in the same page and direction shows whether its route was kept (no new question) or
 * rebuilt (one more). Tests that must destroy the mapper early, or run it without a remap control,
 * build mapper, master and memory by hand instead of using the rig.
 */
#include "bus/ChannelHandler.h"
#include "bus/EndPointObserver.h"
#include "tests/bus/PVBusMapperTestRig.h"

#include <gtest/gtest.h>

namespace {

using mappertest::Outcome;
using mappertest::Rig;
using pv::Tx_Result;

// With this answer an access succeeds without reaching a memory: a read returns 0 and a write
// changes nothing. The value below it ends the access with ABORT instead.
constexpr uint32_t kAccept = 0xFFFFFFFE;
constexpr uint32_t kAbort = 0xFFFFFFFF;

TEST(PVBusMapperRouting, RemapAnswersPickTheMemoryTheAcceptingOrTheAbortingSlave)
{
    // One row gives the control's answer and what both a read and a write at 0x1234 must then do.
    struct Case {
        uint32_t answer;
        bool port1Connected;
        uint32_t status;
        uint32_t readValue;
        // Which memory the write reached: 0, 1, or -1 for neither.
        int written;
    };
    // With two downstream ports, 0 and 1 are valid. 2 and 0x7FFFFFFF are out of range and abort
    // just as kAbort does. In the last row 1 is in range, but nothing is connected there, so it
    // aborts as well.
    const Case cases[] = {
        {0, true, Tx_Result::OK, 0xA0A0A0A0, 0},      {1, true, Tx_Result::OK, 0xB1B1B1B1, 1},
        {kAccept, true, Tx_Result::OK, 0, -1},        {kAbort, true, Tx_Result::ABORT, 0xDEADBEEF, -1},
        {2, true, Tx_Result::ABORT, 0xDEADBEEF, -1},  {0x7FFFFFFF, true, Tx_Result::ABORT, 0xDEADBEEF, -1},
        {1, false, Tx_Result::ABORT, 0xDEADBEEF, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // A fresh rig for each case, because a route kept from the previous answer would be used
        // again without asking.
        Rig<1, 2> rig;
        pv::BusSlave& ram0 = rig.attachMemory(0);
        mappertest::poke32(ram0, 0x1234, 0xA0A0A0A0);
        pv::BusSlave* ram1 = nullptr;
        if (c.port1Connected) {
            ram1 = &rig.attachMemory(1);
            mappertest::poke32(*ram1, 0x1234, 0xB1B1B1B1);
        }
        rig.control.answer = c.answer;

        const Outcome read = rig.master.read32(0x1234);
        EXPECT_EQ(read.status, c.status);
        if (c.status == Tx_Result::OK) {
            EXPECT_EQ(read.value, c.readValue);
        }

        // The write does not reuse the read's route. It causes a question of its own, which is
        // asked[1] below.
        EXPECT_EQ(rig.master.write32(0x1234, 0x5EED5EED).status, c.status);
        // For answer 1, ram0 keeps 0xA0A0A0A0 while ram1 takes 0x5EED5EED. For the accepting and
        // aborting answers both memories keep the values poked at the start.
        EXPECT_EQ(mappertest::peek32(ram0, 0x1234), c.written == 0 ? 0x5EED5EEDu : 0xA0A0A0A0u);
        if (ram1 != nullptr) {
            EXPECT_EQ(mappertest::peek32(*ram1, 0x1234), c.written == 1 ? 0x5EED5EEDu : 0xB1B1B1B1u);
        }

        // One question per route: a second access in the page asks nothing.
        rig.master.read32(0x1238);
        // Three accesses, two questions: read 0x1234, write 0x1234, and the read at 0x1238 that
        // reuses the first route. This holds for the aborting rows too, so a route to the aborting
        // slave is also kept. It is an ASSERT because the lines below index the list.
        ASSERT_EQ(rig.control.asked.size(), 2u);
        EXPECT_EQ(rig.control.asked[0].address, 0x1234u);
        // The request arrives with pageBase already set to the 4 KiB page of the address, 0x1234
        // giving 0x1000, so a control that leaves it alone moves nothing.
        EXPECT_EQ(rig.control.asked[0].pageBase, 0x1000u);
        EXPECT_EQ(rig.control.asked[0].isRead, 1);
        EXPECT_EQ(rig.control.asked[0].noDataBeats, 0);
        EXPECT_EQ(rig.control.asked[1].isRead, 0);
        EXPECT_TRUE(rig.mapper.busActivitySeen);
    }
}

TEST(PVBusMapperRouting, ModifierAndCrossbarAbortAtTheirPortCount)
{
    {
        Rig<1, 1> rig;
        rig.attachMemory(0);
        // With one downstream port the valid answer is 0, so 1 is already out of range.
        rig.control.answer = 1;
        EXPECT_EQ(rig.master.read32(0x10).status, Tx_Result::ABORT);
        rig.control.answer = 0;
        // The second read uses another page on purpose: page 0 already has its kept aborting
        // route, and the new answer would not be asked for there.
        EXPECT_EQ(rig.master.read32(0x2010).status, Tx_Result::OK);
    }
    // 257 downstream ports make 256 the highest valid answer. It does not fit in eight bits: cut
    // to a byte it would become 0, a port with nothing connected here, and the read would abort.
    // The 7 given to the rig is the number expected as upstreamPort in the request.
    Rig<256, 257> rig(kl::Params(), nullptr, 7);
    pv::BusSlave& last = rig.attachMemory(256);
    mappertest::poke32(last, 0x3000, 0x257257);
    rig.control.answer = 256;
    const Outcome routed = rig.master.read32(0x3000);
    EXPECT_EQ(routed.status, Tx_Result::OK);
    EXPECT_EQ(routed.value, 0x257257u);
    EXPECT_EQ(rig.control.asked.back().upstreamPort, 7u);
    // 257 equals the port count and is the first answer out of range. Page 0x4000 is new, so the
    // control is asked again.
    rig.control.answer = 257;
    EXPECT_EQ(rig.master.read32(0x4000).status, Tx_Result::ABORT);
}

TEST(PVBusMapperRouting, WithoutARemapBehaviourEverythingGoesToPortZeroWithinOnePage)
{
    // No scripted control is attached to this mapper, so there is nobody to choose a port or move
    // a page.
    pv::PVBusMapper<1, 2> mapper("board:mapper", nullptr, kl::Params());
    mappertest::PortMaster master;
    master.port.connect(&mapper.pvbus_s[0]);
    auto ram = mappertest::memory("board:ram");
    mapper.pvbus_m[0].connect(&ram->pvbus_s);
    // Neighbouring words on either side of a page boundary: 0x1FFC ends page 0x1000 and 0x2000
    // starts the next one.
    mappertest::poke32(*ram, 0x1FFC, 0x11111111);
    mappertest::poke32(*ram, 0x2000, 0x22222222);
    EXPECT_EQ(master.read32(0x1FFC).value, 0x11111111u);
    EXPECT_EQ(master.read32(0x2000).value, 0x22222222u);
    // Two entries in the read map mean each page got its own route, although nothing was asked.
    EXPECT_EQ(master.cache.readCache().existingAddressMap(master.attributes)->size(), 2u);
    // Narrowed in place, nothing moved.
    EXPECT_FALSE(mapper.addressesTranslated);
}

TEST(PVBusMapperRouting, APageBaseMoveTranslatesOnePageAndAsksOncePerPage)
{
    Rig<1, 2> rig;
    pv::BusSlave& ram = rig.attachMemory(0);
    mappertest::poke32(ram, 0x5234, 0x52345234);
    mappertest::poke32(ram, 0x5238, 0x52385238);
    mappertest::poke32(ram, 0x2000, 0x20002000);
    // Moves page 0x1000 to 0x5000 and leaves other pages alone. The stray low bits 0xABC must be
    // ignored: 0x1234 has to arrive as 0x5000 + 0x234 = 0x5234, not at an address shifted by
    // 0xABC.
    rig.control.decide = [](pv::RemapRequest& request) {
        if ((request.address & ~uint64_t(0xFFF)) == 0x1000)
            request.pageBase = 0x5000 | 0xABC;
        return 0u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x52345234u);
    EXPECT_TRUE(rig.mapper.addressesTranslated);
    // Served by the kept route without a question. The offset is taken from each access, so 0x1238
    // becomes 0x5238.
    EXPECT_EQ(rig.master.read32(0x1238).value, 0x52385238u);
    EXPECT_EQ(rig.control.asked.size(), 1u);
    // The next page is a route of its own, untranslated.
    EXPECT_EQ(rig.master.read32(0x2000).value, 0x20002000u);
    EXPECT_EQ(rig.control.asked.size(), 2u);
}

TEST(PVBusMapperRouting, NoNarrowingKeepsTheAddressAndTheWholeRoute)
{
    Rig<1, 2> rig;
    pv::BusSlave& ram = rig.attachMemory(0);
    mappertest::poke32(ram, 0x1234, 0x12341234);
    mappertest::poke32(ram, 0x3234, 0x32343234);
    // A page base is set together with noNarrowing, and noNarrowing wins: 0x1234 still reaches the
    // memory at 0x1234, not at 0x5234.
    rig.control.decide = [](pv::RemapRequest& request) {
        request.pageBase = 0x5000;
        request.noNarrowing = 1;
        return 0u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x12341234u);
    EXPECT_FALSE(rig.mapper.addressesTranslated);
    // The memory narrows the route to its own page; the mapper did not.
    EXPECT_EQ(rig.master.read32(0x3234).value, 0x32343234u);
}

// Records the operation and response bits each access arrives with, and sets response bits 2 and 3.
struct OperationEnd {
    // The hook captures this, so the object must stay where it was built; a copy's hooks would
    // still write into the first one. Both directions share the hook, so operations lists reads
    // and writes together in order of arrival.
    OperationEnd()
    {
        slave.readEnd.onRecord = [this](pv::TransactionRecord& record) {
            operations.push_back(record.operation);
            record.responseFlags |= 0xC;
        };
        slave.writeEnd.onRecord = slave.readEnd.onRecord;
    }
    mastertest::EndSlave slave;
    std::vector<uint32_t> operations;
};

TEST(PVBusMapperRouting, CoherencyChangesPickTheOperationTable)
{
    constexpr uint32_t kCoherent = 0x100 | 0x4; // inner shareable, cacheable
    // masterFlags are the attributes the master sends and liveFlags what the control turns them
    // into. operation is what the master issues, arrives is what the end point must see, and
    // responseBitsBack is what remains of bits 2 and 3 at the master.
    struct Case {
        const char* name;
        uint32_t masterFlags;
        uint32_t liveFlags;
        uint8_t useOnce;
        uint8_t preserve;
        uint32_t operation;
        uint32_t arrives;
        uint8_t responseBitsBack;
    };
    // Where coherency is added or removed, the operation is exchanged and the response bits are
    // dropped. The last row sets useOnce on attributes that were never coherent, and there it
    // changes nothing: 3 arrives as 3. With preserve set, 8 still becomes 7 but the response bits
    // come back.
    const Case cases[] = {
        {"made non-coherent", kCoherent, 0x4, 0, 0, 3 /* ReadShared */, 0 /* ReadNoSnoop */, 0},
        {"made coherent", 0x4, kCoherent, 0, 0, 15 /* WriteBack */, 12 /* PseudoWriteOnce */, 0},
        {"coherent kept", kCoherent, kCoherent, 0, 0, 3, 3, 0xC},
        {"coherent kept, once", kCoherent, kCoherent, 1, 0, 3, 1 /* ReadOnce */, 0},
        {"preserved", kCoherent, 0x4, 0, 1, 8 /* MakeInvalid */, 7 /* CleanInvalid */, 0xC},
        {"neither", 0x4, 0x4, 1, 0, 3, 3, 0xC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig<1, 2> rig;
        OperationEnd end;
        rig.mapper.pvbus_m[1].connect(&end.slave.in);
        rig.master.attributes.flags = c.masterFlags;
        rig.control.decide = [&](pv::RemapRequest& request) {
            // The attributes are changed in place through the request. The mapper compares nothing
            // the test passes separately; masterFlags against these flags is the whole difference
            // between the rows.
            request.liveAttributes->flags = c.liveFlags;
            request.useOnceOperations = c.useOnce;
            request.preserveOperations = c.preserve;
            return 1u;
        };
        // Picks the direction for the row: 15 goes out as a write, while 3 and 8 go out as reads.
        const bool isWrite = c.operation >= 11 && c.operation <= 17;
        // The first pass builds the route and the second uses the kept one; both must exchange the
        // operation on the way down and give the master its own operation back.
        for (int access = 0; access < 2; ++access) {
            const Outcome out =
                isWrite ? rig.master.write32(0x40, 1, c.operation) : rig.master.read32(0x40, c.operation);
            EXPECT_EQ(out.status, Tx_Result::OK);
            EXPECT_EQ(out.operation, c.operation);
            EXPECT_EQ(out.responseFlags & 0xC, c.responseBitsBack);
        }
        EXPECT_EQ(end.operations, (std::vector<uint32_t>{c.arrives, c.arrives}));
        EXPECT_EQ(rig.control.asked.size(), 1u);
    }
}

TEST(PVBusMapperRouting, DeliverShowsTheTransactionThenTheRouteGoesOn)
{
    Rig<1, 2> rig;
    pv::BusSlave& ram = rig.attachMemory(1);
    mappertest::poke32(ram, 0x1234, 0x600D600D);
    rig.master.attributes.flags = 0x100 | 0x4;
    pv::DeliveredTransaction seen;
    uint32_t operationSeen = 0;
    // The view is examined inside the callback. Its operation is saved in operationSeen because
    // the master has its own operation, 3, back once the read returns.
    rig.control.decide = [&](pv::RemapRequest& request) {
        // Set before the delivery, so that the view already shows the new flags 0x4 and the
        // operation that follows from them, 0 in place of 3.
        request.liveAttributes->flags = 0x4;
        const pv::DeliveredTransaction* view = request.deliverTransaction();
        seen = *view;
        EXPECT_EQ(view->attributes, &view->attributeCopy);
        operationSeen = view->transaction->operation;
        return 1u;
    };
    const Outcome out = rig.master.read32(0x1234, 3 /* ReadShared */);
    EXPECT_EQ(out.status, Tx_Result::OK);
    EXPECT_EQ(out.value, 0x600D600Du);
    EXPECT_EQ(out.operation, 3u);
    EXPECT_EQ(seen.address, 0x1234u);
    EXPECT_EQ(seen.attributeCopy.flags, 0x4u);
    // The delivered transaction shows the operation used below the mapper.
    EXPECT_EQ(operationSeen, 0u);
    // The route is kept: a second read asks nothing and reaches the memory.
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(rig.control.asked.size(), 1u);
}

TEST(PVBusMapperRouting, TerminateAnswersWithoutForwardingAndRevokesTheRoute)
{
    struct Case {
        bool deliverFirst;
        uint8_t responseBitsBack;
    };
    // Without a delivery the response bits 2 and 3 are cleared (class 0 of the untouched NoOperation).
    const Case cases[] = {{false, 0}, {true, 0xC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deliverFirst);
        Rig<1, 2> rig;
        pv::BusSlave& ram = rig.attachMemory(0);
        mappertest::poke32(ram, 0x1234, 0x12341234);
        rig.control.decide = [&](pv::RemapRequest& request) {
            if (c.deliverFirst)
                request.deliverTransaction();
            // The status given here becomes the master's result. The returned port 0 has a memory
            // connected, yet nothing is forwarded to it: the read gets no data and the later write
            // leaves 0x12341234 in place.
            request.terminateTransaction(Tx_Result(Tx_Result::EXCLUSIVEABORT));
            return 0u;
        };
        // The access starts with response bits 2 and 3 set, so that clearing them can be told from
        // never having had them.
        const Outcome out = rig.master.read32(0x1234, 3, 0xC);
        EXPECT_EQ(out.status, Tx_Result::EXCLUSIVEABORT);
        EXPECT_EQ(out.operation, 3u);
        EXPECT_EQ(out.responseFlags & 0xC, c.responseBitsBack);
        EXPECT_EQ(out.value, 0xDEADBEEFu);
        EXPECT_EQ(rig.master.write32(0x1234, 0x77).status, Tx_Result::EXCLUSIVEABORT);
        EXPECT_EQ(mappertest::peek32(ram, 0x1234), 0x12341234u);
        rig.master.read32(0x1234);
        // Read, write and read again give three questions. Had the first read's route survived the
        // termination, there would be two.
        EXPECT_EQ(rig.control.asked.size(), 3u);
    }
}

// The routing itself, without a master's channel access around it: what the transaction holds when it returns.
TEST(PVBusMapperRouting, TerminateWithoutDeliveryLeavesNoOperationInTheTransaction)
{
    for (bool deliverFirst : {false, true}) {
        SCOPED_TRACE(deliverFirst);
        Rig<1, 2> rig;
        rig.attachMemory(0);
        rig.master.attributes.flags = 0x100 | 0x4;
        rig.control.decide = [&](pv::RemapRequest& request) {
            request.liveAttributes->flags = 0x4;
            if (deliverFirst)
                request.deliverTransaction();
            request.terminateTransaction(Tx_Result(Tx_Result::EXCLUSIVEABORT));
            return 0u;
        };
        // The test takes the master's part here: it makes the channel, fills in the record and the
        // request, and gives the channel up with release() rather than delete.
        auto* channel = new pv::Channel<pv::AccessRead>(rig.master.attributes);
        pv::TransactionRecord record;
        uint32_t value = 0;
        record.data = reinterpret_cast<uint8_t*>(&value);
        record.width = 2;
        record.operation = 3;
        record.responseFlags = 0xC;
        pv::DownstreamRequest<pv::AccessRead> request;
        request.address = 0x1234;
        request.transaction = &record;
        request.channel = channel;
        // Calls the routing directly for upstream port 0, so the record can be examined before a
        // master's access code restores anything in it.
        EXPECT_EQ(rig.mapper.routeRead(0, request).status(), Tx_Result::EXCLUSIVEABORT);
        // Delivered: the incoming operation is back, masked by the non-coherent table's class 0.
        EXPECT_EQ(record.operation, deliverFirst ? 3u : 21u);
        // Cleared in both cases, unlike in the previous test after a delivery: there the
        // attributes were left alone, here they go from coherent to non-coherent.
        EXPECT_EQ(record.responseFlags & 0xC, 0);
        channel->release();
    }
}

template <class A>
class CountingObserver : public pv::EndPointObserver<A> {
public:
    // Notes the access before passing it on. forwardToNext is what sends it further down the route
    // and fills in result, so an observer that omits it stops the access here.
    void handleAccess(Tx_Result& result, pv::DownstreamRequest<A>* request) override
    {
        ++accesses;
        addresses.push_back(request->address);
        request->forwardToNext(result);
    }
    bool needsPageBase() const override { return wantPageBase; }
    int accesses = 0;
    bool wantPageBase = true;
    std::vector<uint64_t> addresses;
};

TEST(PVBusMapperRouting, AnObserverSeesEveryAccessOfItsDirection)
{
    Rig<1, 2> rig;
    pv::BusSlave& ram = rig.attachMemory(0);
    mappertest::poke32(ram, 0x7234, 0x72347234);
    CountingObserver<pv::AccessRead> reads;
    CountingObserver<pv::AccessRead> misplaced;
    // Every route, read or write, is moved to page 0x7000. The write route is offered an observer
    // of the read type.
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.pageBase = 0x7000;
        request.setObserver(request.isRead ? &reads : &misplaced);
        return 0u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x72347234u);
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(reads.accesses, 2);
    // The observer sits behind the translation: the master's 0x1234 and 0x1238 are seen as 0x7234
    // and 0x7238. Both are seen although only the first caused a question.
    EXPECT_EQ(reads.addresses, (std::vector<uint64_t>{0x7234, 0x7238}));
    // The route is looked up by the master's address, 0x1234, while its pageBase holds the
    // translated page.
    pv::Channel<pv::AccessRead>* channel =
        rig.master.cache.readCache().existingAddressMap(rig.master.attributes)->find(0x1234);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->pageBase, 0x7000u);
    // A read observer named for a write route is not put on it.
    EXPECT_EQ(rig.master.write32(0x1234, 5).status, Tx_Result::OK);
    EXPECT_EQ(misplaced.accesses, 0);
    // Leaving the observer off does not disturb the route itself: the write is still translated
    // and lands at 0x7234.
    EXPECT_EQ(mappertest::peek32(ram, 0x7234), 5u);
}

TEST(PVBusMapperRouting, RevokeChannelRebuildsTheRouteNextTime)
{
    Rig<1, 2> rig;
    rig.attachMemory(0);
    // The access that asked still completes with OK, but its route is not kept, so the same read
    // at the same address asks a second time.
    rig.control.decide = [](pv::RemapRequest& request) {
        request.revokeChannel = 1;
        return 0u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_EQ(rig.control.asked.size(), 2u);
}

// Performs every access itself, counting the hooks.
class CountingIntermediary : public pv::RemapTransactionIntermediary {
public:
    // Called in place of the plain access. The generator carries it out with the original record
    // and writes the status into result, which is also the pointer returned. writeHook works the
    // same way.
    Tx_Result* readHook(Tx_Result* result, uint64_t address, pv::ReadTransaction* transaction,
                        pv::RemapContextTransactionGenerator* generator) override
    {
        ++reads;
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }
    Tx_Result* writeHook(Tx_Result* result, uint64_t address, pv::WriteTransaction* transaction,
                         pv::RemapContextTransactionGenerator* generator) override
    {
        ++writes;
        generator->access(*result, address, transaction->getRecord(), false);
        return result;
    }
    int reads = 0;
    int writes = 0;
};

TEST(PVBusMapperRouting, AnIntermediarySeesEveryAccessUntilItDies)
{
    Rig<1, 2> rig;
    pv::BusSlave& ram = rig.attachMemory(1);
    mappertest::poke32(ram, 0x1234, 0x12345678);
    mappertest::poke32(ram, 0x2234, 0x22345678);
    auto intermediary = std::make_unique<CountingIntermediary>();
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = intermediary.get();
        return 1u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x12345678u);
    EXPECT_EQ(rig.master.read32(0x1238).status, Tx_Result::OK);
    EXPECT_EQ(rig.master.read32(0x2234).value, 0x22345678u);
    EXPECT_EQ(rig.master.write32(0x1234, 9).status, Tx_Result::OK);
    // Hooks count accesses, while questions and handlers count routes. Reads at 0x1234 and 0x1238
    // share one route, 0x2234 has a second and the write a third: three reads and one write over
    // three routes.
    EXPECT_EQ(intermediary->reads, 3);
    EXPECT_EQ(intermediary->writes, 1);
    EXPECT_EQ(rig.control.asked.size(), 3u);
    EXPECT_EQ(rig.mapper.handlerCount(), 3u);
    EXPECT_EQ(intermediary->state()->handlerCount(), 3u);

    // Its death revokes both read routes: each is asked for again, now without it.
    rig.control.decide = nullptr;
    // With decide cleared, the fixed answer 1 is used, which leads to the same memory but names no
    // intermediary.
    rig.control.answer = 1;
    intermediary.reset();
    EXPECT_EQ(rig.master.read32(0x1234).value, 9u);
    EXPECT_EQ(rig.master.read32(0x2234).value, 0x22345678u);
    // The three earlier questions plus one for each of the two read pages.
    EXPECT_EQ(rig.control.asked.size(), 5u);
}

TEST(PVBusMapperRouting, AnIntermediaryRouteToAnUnconnectedPortAborts)
{
    Rig<1, 2> rig;
    rig.attachMemory(0);
    CountingIntermediary intermediary;
    rig.control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 1u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).status, Tx_Result::ABORT);
    // The hook runs even though port 1 has nothing connected; the ABORT comes from the access it
    // performs through the generator.
    EXPECT_EQ(intermediary.reads, 1);
}

TEST(PVBusMapperRouting, DirectionIndependenceKeepsTheOtherDirectionsPointer)
{
    for (uint8_t independent : {0, 1}) {
        // Converted to int because a uint8_t would be printed as a character.
        SCOPED_TRACE(int(independent));
        Rig<1, 2> rig;
        // An end point that grants both host pointers for its page.
        static uint8_t page[0x1000];
        mastertest::EndSlave end;
        end.pageSized = true;
        // Needs no capture because page is static. The window 0x1000 to 0x1FFF covers the page of
        // the address read below, and both pointers are granted whatever the direction.
        end.readEnd.onRecord = [](pv::TransactionRecord& record) {
            record.directWindow = pv::range{0x1000, 0x1FFF};
            record.directReadPointer = page;
            record.directWritePointer = page;
        };
        rig.mapper.pvbus_m[0].connect(&end.in);
        rig.master.wantDirectAccess = 1;
        rig.control.decide = [&](pv::RemapRequest& request) {
            request.directionIndependent = independent;
            return 0u;
        };
        // The read pointer comes back in either case. The write pointer, granted by the same end
        // point, reaches the master only when the control declared the directions independent, and
        // the kept route must treat the second read alike.
        for (int access = 0; access < 2; ++access) {
            const Outcome out = rig.master.read32(0x1234);
            EXPECT_EQ(out.status, Tx_Result::OK);
            EXPECT_NE(out.readPointer, nullptr);
            EXPECT_EQ(out.writePointer != nullptr, independent == 1);
        }
        EXPECT_EQ(rig.control.asked.size(), 1u);
    }
}

TEST(PVBusMapperRouting, ADeliveredRouteGoesOnThroughItsObserverToTheRealEndPoint)
{
    Rig<1, 2> rig;
    pv::BusSlave& ram = rig.attachMemory(1);
    mappertest::poke32(ram, 0x1234, 0x0B5E0B5E);
    CountingObserver<pv::AccessRead> observer;
    observer.wantPageBase = false;
    rig.control.decide = [&](pv::RemapRequest& request) {
        // The delivery happens while the route is still being decided and before the observer is
        // named, yet that first access must pass the observer exactly once and return the memory's
        // data.
        request.deliverTransaction();
        request.setObserver(&observer);
        return 1u;
    };
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x0B5E0B5Eu);
    EXPECT_EQ(rig.master.read32(0x1234).value, 0x0B5E0B5Eu);
    EXPECT_EQ(observer.accesses, 2);
    EXPECT_EQ(rig.control.asked.size(), 1u);
}

} // namespace

namespace {

// Run under the sanitizers: the mapper goes first, its masters and their routes after it. The routes
// the mapper kept through channel handlers end with it; what is behind them (the memory) may then go
// too without anything reaching the mapper's freed ports.
TEST(PVBusMapperRouting, AMapperDestroyedBeforeItsMastersLeavesNothingDangling)
{
    // Declared first, so it outlives the mapper and its handler count can still be read after the
    // mapper has gone.
    CountingIntermediary intermediary;
    mappertest::PortMaster master;
    auto ram = mappertest::memory("board:ram");
    auto mapper = std::make_unique<pv::PVBusMapper<1, 2>>("board:mapper", nullptr, kl::Params());
    master.port.connect(&mapper->pvbus_s[0]);
    mapper->pvbus_m[1].connect(&ram->pvbus_s);
    mappertest::ScriptedControl control(*mapper);
    control.decide = [&](pv::RemapRequest& request) {
        request.intermediary = &intermediary;
        return 1u;
    };
    EXPECT_EQ(master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_EQ(master.write32(0x2234, 3).status, Tx_Result::OK);
    // One handler for the read route in page 0x1000 and one for the write route in page 0x2000.
    EXPECT_EQ(intermediary.state()->handlerCount(), 2u);
    // The order matters: the master lets go of the mapper's port while that port still exists,
    // then the mapper goes, and the memory behind its routes goes last.
    master.port.disconnectAll();
    mapper.reset();
    EXPECT_EQ(intermediary.state()->handlerCount(), 0u);
    ram.reset();
    // The master has no route left: its port is unconnected, and nothing reaches the intermediary.
    EXPECT_NE(master.read32(0x1234).status, Tx_Result::OK);
    EXPECT_NE(master.write32(0x2234, 4).status, Tx_Result::OK);
    // Still one each, from the accesses made before the teardown; neither late access came
    // through.
    EXPECT_EQ(intermediary.reads, 1);
    EXPECT_EQ(intermediary.writes, 1);
    EXPECT_EQ(intermediary.state()->handlerCount(), 0u);
}

// What a mapper's teardown does, in the order it happens: its routes end (the trace stub already
// gone) while its ports are still connected; then the control, downstream and upstream ports go.
class TeardownLog : public pv::Channel<pv::AccessRead>::Observer {
public:
    // Listens to three connections here; the route is watched separately, through addObserver on
    // its channel. The test builds it after everything is connected, so the log starts with the
    // teardown.
    TeardownLog(pv::PVBusMapperCore& mapper, pv::Bus& upstream, pv::PVBusMapperControl& control, pv::Bus& downstream)
        : mapper_(mapper)
    {
        kl::bindMemberBehaviour<&TeardownLog::upstreamGoes>(upstream.connectionChanging(), this);
        kl::bindMemberBehaviour<&TeardownLog::controlGoes>(control.connectionChanging(), this);
        kl::bindMemberBehaviour<&TeardownLog::downstreamGoes>(downstream.connectionChanging(), this);
    }
    void channelRevoked(pv::Channel<pv::AccessRead>*) override
    {
        // A null trace stub at this moment shows it was removed before the route ended; the other
        // text would make the comparison fail and name the wrong order.
        seen.push_back(mapper_.traceStub() == nullptr ? "route ends" : "route ends before the trace stub");
    }
    std::vector<std::string> seen;

private:
    void upstreamGoes() { seen.push_back("upstream"); }
    void controlGoes() { seen.push_back("control"); }
    void downstreamGoes() { seen.push_back("downstream"); }
    pv::PVBusMapperCore& mapper_;
};

TEST(PVBusMapperRouting, TeardownEndsItsRoutesBeforeItsPortsGo)
{
    struct Case {
        const char* name;
        bool reset;
        bool intermediary;
    };
    // The two ways a mapper can be holding a route when it is destroyed. Both must give the same
    // teardown order.
    for (const Case& c :
         {Case{"remembered by the group", true, false}, Case{"kept by a channel handler", false, true}}) {
        SCOPED_TRACE(c.name);
        mappertest::TestContext context;
        CountingIntermediary intermediary;
        mappertest::PortMaster master;
        auto ram = mappertest::memory("board:ram");
        // The context is what gives this mapper a trace stub, which the log needs to tell the two
        // orders apart.
        auto mapper = std::make_unique<pv::PVBusMapper<1, 2>>("board:mapper", &context, kl::Params());
        ASSERT_NE(mapper->traceStub(), nullptr);
        master.port.connect(&mapper->pvbus_s[0]);
        mapper->pvbus_m[1].connect(&ram->pvbus_s);
        mappertest::ControlParent above(*mapper);
        if (c.reset)
            mapper->controlReset();
        mappertest::ScriptedControl control(*mapper);
        control.decide = [&](pv::RemapRequest& request) {
            if (c.intermediary)
                request.intermediary = &intermediary;
            return 1u;
        };
        // This read creates the route; before it there is no channel to find and observe.
        ASSERT_EQ(master.read32(0x1234).status, Tx_Result::OK);
        pv::Channel<pv::AccessRead>* channel =
            master.cache.readCache().existingAddressMap(master.attributes)->find(0x1234);
        ASSERT_NE(channel, nullptr);
        // Watches the far ends of the connections, the master's port, the control's port and the
        // memory, because these are still there while the mapper is being destroyed.
        TeardownLog log(*mapper, master.port, control.port, ram->pvbus_s);
        channel->addObserver(&log);
        mapper.reset();
        EXPECT_EQ(log.seen, (std::vector<std::string>{"route ends", "control", "downstream", "upstream"}));
    }
}

} // namespace

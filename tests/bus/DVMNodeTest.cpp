/*
 * Builds small graphs of DVM nodes and checks how discovery fills their neighbour lists, how
 * messages travel over those lists and how loops are cut short. Links are made by running a real
 * discovery pass whose callback hands the visitor straight to the chosen neighbour. Recording
 * nodes then show who was reached, by whom and on which port. The re-entering and eager nodes nest
 * forwarding or discovery on purpose, to pin the depth limits of 127 and 10 and the exact report
 * on stderr.
 */
#include "bus/DVMNode.h"
#include "bus/DVMMessage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A node that records what its local handler saw and answers a chosen value.
class RecordingNode : public DVMNodeSimpleImpl {
public:
    using DVMNodeSimpleImpl::DVMNodeSimpleImpl;
    // Overrides only the local step, so the base class's forwarding still runs around it. The port
    // recorded is the one the message arrived on, not the sender's.
    DVM::error_response_t handleMessage(DVMNode* sender, int32_t port, DVM::Message*) override
    {
        calls.emplace_back(sender, port);
        return answer;
    }
    void setMask(uint32_t mask) { mask_ = mask; }

    DVM::error_response_t answer = DVM::response_ok;
    std::vector<std::pair<DVMNode*, int32_t>> calls;
};

// Makes `to` (reached on its own port `arcPort`) a downstream neighbour found by `from`'s pass of `port`.
void linkDown(DVMNodeSimpleImpl& from, DVMNode& to, uint32_t port = 0, int32_t arcPort = 0, uint32_t mask = 1)
{
    // Registration happens inside the callback, while the pass is still active on the visitor.
    // Here port becomes the record's discovering port and arcPort the port on which the neighbour
    // will receive messages.
    from.runDownstreamDiscovery(mask, port, [&](DVM::DownstreamVisitor* v) { to.acceptDownstreamVisitor(v, arcPort); });
}

void linkUp(DVMNodeSimpleImpl& from, DVMNode& to, uint32_t port = 0, int32_t arcPort = 0, uint32_t mask = 1)
{
    from.runUpstreamDiscovery(mask, port, [&](DVM::UpstreamVisitor* v) { to.acceptUpstreamVisitor(v, arcPort); });
}

// Nodes are listed from the innermost nested call outwards, and the same node may appear many
// times.
std::string loopReport(const std::vector<const DVMNode*>& nodes)
{
    std::ostringstream out;
    out << "Potential infinite loop involving nodes:-\n";
    for (const DVMNode* n : nodes) {
        out << "    " << static_cast<const void*>(n) << " : " << n->getName() << "\n";
    }
    return out.str();
}

TEST(DVMNode, NodeWithoutNeighboursAnswersLocally)
{
    DVM::Sync msg;
    DVMNodeSimpleImpl plain("plain");
    EXPECT_EQ(plain.handleMessageFromDownstream(nullptr, 0, &msg), DVM::response_ok);
    EXPECT_EQ(plain.handleMessageFromUpstream(nullptr, 0, &msg), DVM::response_ok);
    RecordingNode refusing("refusing");
    refusing.answer = DVM::response_error;
    EXPECT_EQ(refusing.handleMessageFromDownstream(nullptr, 3, &msg), DVM::response_error);
    EXPECT_EQ(refusing.handleMessageFromUpstream(nullptr, 4, &msg), DVM::response_error);
    EXPECT_EQ(plain.mask(), 0xffffffffu);
    EXPECT_EQ(plain.getName(), "plain");
    plain.setName("renamed");
    EXPECT_EQ(plain.getName(), "renamed");
    // The new name comes from the node itself, and must come through unchanged.
    plain.setName(plain.getName());
    EXPECT_EQ(plain.getName(), "renamed");
}

TEST(DVMNode, RegistrationMergesOnTheSameArcPortOnly)
{
    DVMNodeSimpleImpl a("a");
    RecordingNode b("b");
    linkDown(a, b, 0, 0, 0x1);
    // Same neighbour and same arc port, so no second record: the masks join as 0x1 | 0x4 = 0x5 and
    // the discovering port stays that of the first pass.
    linkDown(a, b, 2, 0, 0x4);
    ASSERT_EQ(a.downstreamList().size(), 1u);
    EXPECT_EQ(a.downstreamList()[0].mask, 0x5u);
    EXPECT_EQ(a.downstreamList()[0].discoveringPort, 0u);
    // A different arc port makes a separate record, so one message reaches b twice, once on each
    // port.
    linkDown(a, b, 0, 1, 0x1);
    ASSERT_EQ(a.downstreamList().size(), 2u);

    DVM::Hint msg;
    EXPECT_EQ(a.sendMessageDownstreamTo(&msg, {true}, nullptr), DVM::response_ok);
    const std::vector<std::pair<DVMNode*, int32_t>> expected = {{&a, 0}, {&a, 1}};
    EXPECT_EQ(b.calls, expected);
    EXPECT_TRUE(a.downstreamList().stack.empty());
}

TEST(DVMNode, ForwardsInTheDirectionOfTravel)
{
    RecordingNode a("a"), up("up"), down1("down1"), down2("down2");
    // Every link gets its own arc port, so the ports recorded later tell which record was
    // followed.
    linkUp(a, up, 0, 7);
    linkDown(a, down1, 0, 1);
    linkDown(a, down2, 1, 2);
    DVM::Sync msg;

    // From upstream: local, upstream list, downstream list, never back to the sender.
    EXPECT_EQ(a.handleMessageFromUpstream(&down1, 5, &msg), DVM::response_ok);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_EQ(a.calls[0], std::make_pair(static_cast<DVMNode*>(&down1), 5));
    EXPECT_EQ(up.calls.size(), 1u);
    // The neighbour sees a as the sender and its own arc port 7, not the port 5 on which a
    // received the message.
    EXPECT_EQ(up.calls[0], std::make_pair(static_cast<DVMNode*>(&a), 7));
    EXPECT_TRUE(down1.calls.empty());
    EXPECT_EQ(down2.calls.size(), 1u);

    // From downstream: upstream list only, the sender included.
    EXPECT_EQ(a.handleMessageFromDownstream(&up, 0, &msg), DVM::response_ok);
    EXPECT_EQ(up.calls.size(), 2u);
    EXPECT_EQ(down2.calls.size(), 1u);

    // Broadcast: both lists, no local handling, excluded node skipped.
    EXPECT_EQ(a.broadcastMessage(&msg, &down2), DVM::response_ok);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(up.calls.size(), 3u);
    EXPECT_EQ(down1.calls.size(), 1u);
    EXPECT_EQ(down2.calls.size(), 1u);

    // One error among the answers makes the whole answer an error.
    down1.answer = DVM::response_error;
    EXPECT_EQ(a.broadcastMessage(&msg, nullptr), DVM::response_error);
    // Entry i of the set selects records discovered on port i. Port 1 leads only to down2, which
    // answers ok; port 0 leads to down1 and its error.
    EXPECT_EQ(a.sendMessageDownstreamTo(&msg, {false, true}, nullptr), DVM::response_ok);
    EXPECT_EQ(a.sendMessageDownstreamTo(&msg, {true}, nullptr), DVM::response_error);

    // A node mask of 0 reaches no record.
    a.setMask(0);
    const size_t before = up.calls.size() + down1.calls.size() + down2.calls.size();
    EXPECT_EQ(a.handleMessageFromUpstream(nullptr, 0, &msg), DVM::response_ok);
    EXPECT_EQ(up.calls.size() + down1.calls.size() + down2.calls.size(), before);
}

TEST(DVMNode, PortSetsSelectByDiscoveringPort)
{
    DVMNodeSimpleImpl a("a");
    RecordingNode p0("p0"), p3("p3");
    EXPECT_TRUE(a.getReachablePorts(true).empty());
    linkUp(a, p0, 0);
    linkUp(a, p3, 3);
    // The set is just long enough for the highest discovering port: ports 0 and 3 give four
    // entries. With no records it is empty.
    EXPECT_EQ(a.getReachablePorts(true), std::vector<bool>({true, false, false, true}));
    EXPECT_TRUE(a.getReachablePorts(false).empty());

    DVM::Sync msg;
    a.sendMessageUpstreamTo(&msg, {false, false, false}, nullptr); // port 3 lies beyond the set
    EXPECT_TRUE(p0.calls.empty());
    EXPECT_TRUE(p3.calls.empty());
    a.sendMessageUpstreamTo(&msg, {false, false, false, true}, nullptr);
    EXPECT_TRUE(p0.calls.empty());
    EXPECT_EQ(p3.calls.size(), 1u);
    // Port 3 is selected, but the excluded node is still skipped.
    a.sendMessageUpstreamTo(&msg, {true, false, false, true}, &p3);
    EXPECT_EQ(p0.calls.size(), 1u);
    EXPECT_EQ(p3.calls.size(), 1u);
}

TEST(DVMNode, ArcsAreOnePerPort)
{
    DVMNodeSimpleImpl a("a");
    // Port -1 is a valid key with an arc of its own. Asking again for a port returns the same
    // pointer, so callers can compare arcs by address.
    pv::MapperPortRef* minusOne = a.getArc(-1);
    pv::MapperPortRef* zero = a.getArc(0);
    EXPECT_NE(minusOne, zero);
    EXPECT_EQ(a.getArc(-1), minusOne);
    EXPECT_EQ(a.getArc(0), zero);
    EXPECT_EQ(minusOne->node, &a);
    EXPECT_EQ(minusOne->port, -1);
    EXPECT_EQ(zero->port, 0);
}

TEST(DVMNode, PrintsItsNeighbours)
{
    DVMNodeSimpleImpl a("core");
    DVMNodeSimpleImpl parent("parent"), child("child");
    linkUp(a, parent, 0, -1, 0x30);
    linkDown(a, child, 0, 2, 0x1);
    std::ostringstream out;
    // These flags must not disturb the layout: names stay right-aligned and masks stay lower-case
    // hex with 0x. Port -1 prints as an unsigned 32-bit number.
    out << std::hex << std::showbase << std::left << std::uppercase;
    a.print(out, "  ");
    out << std::noshowbase;
    // With hex still in force this would be A; the expected 10 shows that a node's print, unlike a
    // message's, leaves the stream in decimal.
    out << 10;
    EXPECT_EQ(out.str(), "  DVMNode : core\n"
                         "      Upstream-nodes:-\n"
                         "                                  parent : 0x30 : id:4294967295\n"
                         "      Downstream-nodes:-\n"
                         "                                   child : 0x1 : id:2\n"
                         "10");
}

TEST(DVMNode, DiscoveryPassesAnOtherErrorOnAfterPopping)
{
    DVMNodeSimpleImpl a("a");
    // Only a loop is turned into a report. Another exception reaches the caller, but the visitor
    // must leave the stack first, or later passes would start with a stale entry.
    EXPECT_THROW(a.runUpstreamDiscovery(1, 0, [](DVM::UpstreamVisitor*) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(a.upstreamList().stack.empty());
}

// Re-enters its neighbour's forwarding from inside each delivery until `limit` nested forwardings.
class ReenteringNode : public DVMNodeSimpleImpl {
public:
    ReenteringNode(DVMNodeSimpleImpl& target, int limit) : DVMNodeSimpleImpl("reenter"), target(target), limit(limit) {}
    DVM::error_response_t handleMessageFromUpstream(DVMNode*, int32_t, DVM::Message* msg) override
    {
        if (++count < limit) {
            target.sendMessageDownstreamTo(msg, {true}, nullptr);
        }
        return DVM::response_ok;
    }
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* v, int32_t port) override
    {
        // Registering first means the neighbour is on the list even if the nested pass is refused.
        DVMNodeSimpleImpl::acceptDownstreamVisitor(v, port);
        if (++count < limit) {
            linkDown(target, *this);
        }
    }
    DVMNodeSimpleImpl& target;
    int limit;
    int count = 0;
};

TEST(DVMNode, ForwardingNestsUpTo127)
{
    for (int nesting : {127, 128}) {
        SCOPED_TRACE(nesting);
        DVMNodeSimpleImpl a("a");
        // A limit of 0 keeps the linking pass from re-entering; the real limit is set, and the
        // count cleared, once the link exists.
        ReenteringNode t(a, 0);
        linkDown(a, t);
        t.limit = nesting;
        t.count = 0;
        DVM::Sync msg;
        CaptureStderr();
        EXPECT_EQ(a.sendMessageDownstreamTo(&msg, {true}, nullptr), DVM::response_ok);
        const std::string err = GetCapturedStderr();
        // With 127, the last delivery stops by itself. With 128, it tries one more forwarding,
        // which is refused before delivery, so the count is 127 both times.
        EXPECT_EQ(t.count, 127);
        EXPECT_EQ(a.downstreamList().depth, 0);
        if (nesting == 127) {
            EXPECT_EQ(err, "");
        } else {
            // 127 active forwardings plus the refused one give 128 entries. The answer stays ok: a
            // loop is reported on stderr, not returned as an error.
            EXPECT_EQ(err, loopReport(std::vector<const DVMNode*>(128, &a)));
        }
    }
}

TEST(DVMNode, DiscoveryNestsUpTo10)
{
    for (int nesting : {10, 11}) {
        SCOPED_TRACE(nesting);
        DVMNodeSimpleImpl a("a");
        ReenteringNode t(a, nesting);
        CaptureStderr();
        // The limit applies from the start here, so this first pass is already level 1 of the
        // nesting.
        linkDown(a, t);
        const std::string err = GetCapturedStderr();
        EXPECT_EQ(t.count, 10);
        EXPECT_TRUE(a.downstreamList().stack.empty());
        // Ten nested passes registered the same node on the same arc port, and they merged into
        // one record.
        ASSERT_EQ(a.downstreamList().size(), 1u);
        if (nesting == 10) {
            EXPECT_EQ(err, "");
        } else {
            EXPECT_EQ(err, loopReport(std::vector<const DVMNode*>(11, &a)));
        }
    }
}

TEST(DVMNode, ForwardingLoopOfThreeNodesIsReportedAndCutShort)
{
    RecordingNode a("a"), b("b"), c("c");
    linkDown(a, b);
    linkDown(b, c);
    // Closes the ring. Linking alone does not loop, because these nodes accept a visitor without
    // starting a pass of their own.
    linkDown(c, a);
    b.answer = DVM::response_error;
    DVM::TLBInvalidate msg;
    CaptureStderr();
    EXPECT_EQ(a.sendMessageDownstreamTo(&msg, {true}, nullptr), DVM::response_error);
    const std::string err = GetCapturedStderr();

    // a's list overflows first; c's outermost forwarding writes the report.
    std::vector<const DVMNode*> expected = {&a};
    // The refused 128th entry into a comes first, then levels 127 down to 2 in full. Of level 1
    // only c appears, since the report is written there and never reaches b or a: 1 + 126 * 3 + 1
    // = 380 entries.
    for (int level = 127; level >= 2; --level) {
        expected.insert(expected.end(), {&c, &b, &a});
    }
    expected.push_back(&c);
    EXPECT_EQ(err, loopReport(expected));
    EXPECT_EQ(a.calls.size(), 127u);
    EXPECT_EQ(b.calls.size(), 127u);
    EXPECT_EQ(c.calls.size(), 127u);
    EXPECT_EQ(b.calls[0].first, &a);
    for (const RecordingNode* n : {&a, &b, &c}) {
        EXPECT_EQ(n->downstreamList().depth, 0);
    }
}

// Runs its own downstream discovery whenever a downstream visitor reaches it.
class EagerNode : public DVMNodeSimpleImpl {
public:
    using DVMNodeSimpleImpl::DVMNodeSimpleImpl;
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* v, int32_t port) override
    {
        DVMNodeSimpleImpl::acceptDownstreamVisitor(v, port);
        discover();
    }
    // next is dereferenced unchecked, so every node in the ring needs it set before the first
    // discovery.
    void discover() { linkDown(*this, *next); }
    DVMNode* next = nullptr;
};

TEST(DVMNode, DiscoveryLoopOfThreeNodesIsReported)
{
    EagerNode a("a"), b("b"), c("c");
    a.next = &b;
    b.next = &c;
    c.next = &a;
    CaptureStderr();
    a.discover();
    const std::string err = GetCapturedStderr();

    std::vector<const DVMNode*> expected = {&a};
    // The same shape as the forwarding loop with a limit of 10: a's refused 11th pass, nine full
    // levels and c's outermost pass make 29 entries.
    for (int level = 10; level >= 2; --level) {
        expected.insert(expected.end(), {&c, &b, &a});
    }
    expected.push_back(&c);
    EXPECT_EQ(err, loopReport(expected));
    for (const EagerNode* n : {&a, &b, &c}) {
        EXPECT_TRUE(n->downstreamList().stack.empty());
        // Repeated trips round the ring merge into one record, so the lists stay correct although
        // the pass was cut short.
        ASSERT_EQ(n->downstreamList().size(), 1u);
        EXPECT_EQ(n->downstreamList()[0].node, n->next);
    }
}

} // namespace

#include "debug/VEXICallRouting.h"
#include "runtime/core/ServingWait.h"
#include "debug/VEXICommLog.h"
#include "tests/debug/VEXITransportFixtures.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <utility>

namespace {

using eslapi::ChannelPacket;
using eslapi::Packet;
using transporttest::Bytes;
using transporttest::words;

// A channel that records what is sent on it.
struct RecordingChannel : eslapi::IChannel {
    explicit RecordingChannel(uint32_t version) : version(version) {}
    uint32_t getPeerVersion() override { return version; }
    void setPeerVersion(uint32_t value) override { version = value; }
    eslapi::IRequestServer* getBoundReceiver() override { return bound; }
    bool send(Packet packet) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.emplace_back(packet.data, packet.data + packet.length);
        changed.notify_all();
        return true;
    }
    bool sendResponse(Packet packet) override { return send(packet); }
    bool isValid() override { return true; }
    void disconnect() override {}
    int32_t getChannelId() override { return 1; }
    void closeForBadInput(const std::string& reason) override { closedFor = reason; }

    Bytes waitForSent(size_t index)
    {
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(20), [&] { return sent.size() > index; }));
        return sent.size() > index ? sent[index] : Bytes();
    }

    uint32_t version;
    eslapi::IRequestServer* bound = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Bytes> sent;
    std::string closedFor;
};

struct RecordingServer : eslapi::IRequestServer {
    int handleRequest(ChannelPacket request) override
    {
        calls.emplace_back(request.data, request.data + request.length);
        return 0;
    }
    void onDisconnect(eslapi::IChannel*) override { ++disconnects; }
    std::vector<Bytes> calls;
    int disconnects = 0;
};

// A callback packet with room for the sequence prefix in front.
struct CallbackPacket {
    explicit CallbackPacket(const Bytes& body) : bytes(8 + body.size())
    {
        std::copy(body.begin(), body.end(), bytes.begin() + 8);
    }
    Packet packet() { return Packet{static_cast<int32_t>(bytes.size() - 8), bytes.data() + 8}; }
    Bytes bytes;
};

ChannelPacket reply(const Bytes& bytes, eslapi::IChannel* channel)
{
    return ChannelPacket{static_cast<uint32_t>(bytes.size()), bytes.data(), channel};
}

TEST(VEXICallSender, SequencedPeersGetPrefixesAndOutOfSequenceRepliesAreDiscarded)
{
    eslapi::QPDICallNames names;
    eslapi::VEXICallSender sender(20000, &names);
    RecordingChannel channel(eslapi::kSequencedPeerVersion);

    CallbackPacket first(words({1, 7}));
    auto call = std::async(std::launch::async, [&] { return sender.sendCallAndWait(first.packet(), &channel); });
    EXPECT_EQ(channel.waitForSent(0), words({3, 0, 1, 7}));
    const Bytes firstReply = words({3, 0, 2, 7, 11});
    sender.onResponse(reply(firstReply, &channel));
    Packet answer = call.get();
    EXPECT_EQ(Bytes(answer.data, answer.data + answer.length), firstReply);

    CallbackPacket second(words({1, 9}));
    call = std::async(std::launch::async, [&] { return sender.sendCallAndWait(second.packet(), &channel); });
    EXPECT_EQ(channel.waitForSent(1), words({3, 1, 1, 9}));
    eslapi::commlog::setLevel(1);
    testsupport::OutputCapture err(2);
    sender.onResponse(reply(words({3, 0, 2, 9, 1}), &channel));
    const std::string text = err.stop();
    eslapi::commlog::setLevel(0);
    EXPECT_NE(text.find("VEXIServer error:  Discard out-of-sequence response message 0 1"), std::string::npos) << text;
    const Bytes secondReply = words({3, 1, 2, 9, 2});
    sender.onResponse(reply(secondReply, &channel));
    answer = call.get();
    EXPECT_EQ(Bytes(answer.data, answer.data + answer.length), secondReply);
    EXPECT_EQ(sender.getSequenceNumber(), 2u);
}

TEST(VEXICallSender, AWaitForAChannelThatGoesEndsAtOnce)
{
    // Far beyond the test's own time-out: only the channel's loss ends the wait.
    eslapi::VEXICallSender sender(600000, nullptr);
    RecordingChannel channel(0);
    RecordingChannel other(0);
    CallbackPacket packet(words({1, 7}));
    auto call = std::async(std::launch::async, [&] { return sender.sendCallAndWait(packet.packet(), &channel); });
    EXPECT_EQ(channel.waitForSent(0), words({1, 7}));
    sender.abandonChannel(&other);
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    testsupport::OutputCapture err(2);
    sender.abandonChannel(&channel);
    const Packet answer = call.get();
    const std::string text = err.stop();
    EXPECT_EQ(answer.length, 0);
    EXPECT_EQ(sender.getSequenceNumber(), 1u);
    // Not a time-out: nothing is said.
    EXPECT_EQ(text.find("cond timeout"), std::string::npos) << text;
}

// A channel whose first send runs work on the sending thread, as the work a serving wait runs does.
struct NestingChannel : RecordingChannel {
    using RecordingChannel::RecordingChannel;
    bool send(Packet packet) override
    {
        RecordingChannel::send(packet);
        if (auto run = std::exchange(inside, nullptr))
            run();
        return true;
    }
    std::function<void()> inside;
};

TEST(VEXICallSender, ACallbackSentInsideAnothersWaitTakesItsOwnReply)
{
    struct Case {
        const char* what;
        uint32_t version;
        bool oneChannel;
        Bytes outerSent, innerSent, outerReply, innerReply;
    };
    const Case cases[] = {
        {"sequenced peers on two channels", eslapi::kSequencedPeerVersion, false, words({3, 0, 1, 2}),
         words({3, 1, 1, 0}), words({3, 0, 2, 2, 5}), words({3, 1, 2, 0, 7})},
        // Without numbers a channel's replies come in the order of its callbacks.
        {"an older peer on one channel", 0x70000, true, words({1, 2}), words({1, 0}), words({2, 2, 5}),
         words({2, 0, 7})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Far beyond the test's own bounds: only the replies end the waits.
        eslapi::VEXICallSender sender(600000, nullptr);
        NestingChannel outerChannel(c.version);
        NestingChannel separate(c.version);
        NestingChannel& innerChannel = c.oneChannel ? outerChannel : separate;
        CallbackPacket outer(words({1, 2}));
        CallbackPacket inner(words({1, 0}));
        Bytes innerGot;
        outerChannel.inside = [&] {
            const Packet got = sender.sendCallAndWait(inner.packet(), &innerChannel);
            innerGot.assign(got.data, got.data + got.length);
        };
        auto call = std::async(std::launch::async, [&] {
            const Packet got = sender.sendCallAndWait(outer.packet(), &outerChannel);
            return Bytes(got.data, got.data + got.length);
        });
        EXPECT_EQ(outerChannel.waitForSent(0), c.outerSent);
        EXPECT_EQ(innerChannel.waitForSent(c.oneChannel ? 1 : 0), c.innerSent);
        // The outer callback's debugger answers first, while the inner wait goes on.
        sender.onResponse(reply(c.outerReply, &outerChannel));
        EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        sender.onResponse(reply(c.innerReply, &innerChannel));
        const bool ended = call.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(ended);
        if (!ended)
            kl::endPeerWaits();
        EXPECT_EQ(call.get(), c.outerReply);
        kl::resumePeerWaits();
        EXPECT_EQ(innerGot, c.innerReply);
        EXPECT_EQ(sender.getSequenceNumber(), 2u);
    }
}

TEST(VEXICallSender, AWaitEndsWhenTheRunIsBeingEndedAndNoneBegins)
{
    // Far beyond the test's own time-out: only the end of the run ends the wait.
    eslapi::VEXICallSender sender(600000, nullptr);
    RecordingChannel channel(0);
    CallbackPacket packet(words({1, 7}));
    auto call = std::async(std::launch::async, [&] { return sender.sendCallAndWait(packet.packet(), &channel); });
    EXPECT_EQ(channel.waitForSent(0), words({1, 7}));
    EXPECT_EQ(call.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    testsupport::OutputCapture err(2);
    kl::endPeerWaits();
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(call.get().length, 0);
    // The callback still goes out; its answer is not waited for.
    EXPECT_EQ(sender.sendCallAndWait(packet.packet(), &channel).length, 0);
    err.stop();
    EXPECT_EQ(channel.waitForSent(1), words({1, 7}));
    kl::resumePeerWaits();
}

TEST(VEXICallSender, OlderPeersGetPacketsUnchanged)
{
    eslapi::VEXICallSender sender(20000, nullptr);
    RecordingChannel channel(0x70000);
    CallbackPacket packet(words({1, 7}));
    auto call = std::async(std::launch::async, [&] { return sender.sendCallAndWait(packet.packet(), &channel); });
    EXPECT_EQ(channel.waitForSent(0), words({1, 7}));
    sender.onResponse(reply(words({2, 7, 5}), &channel));
    EXPECT_EQ(call.get().length, 12);

    CallbackPacket plain(words({1, 3}));
    sender.sendPacket(plain.packet(), &channel);
    EXPECT_EQ(channel.waitForSent(1), words({1, 3}));
}

TEST(VEXICallSender, PacketsWithoutReplyKeepTheSequenceNumber)
{
    eslapi::VEXICallSender sender(20000, nullptr);
    RecordingChannel channel(0x70002);
    CallbackPacket packet(words({1, 3}));
    sender.sendPacket(packet.packet(), &channel);
    sender.sendPacket(packet.packet(), &channel);
    EXPECT_EQ(channel.waitForSent(1), words({3, 0, 1, 3}));
    EXPECT_EQ(sender.getSequenceNumber(), 0u);
}

TEST(VEXICallSender, ZeroTimeOutEndsAtOnce)
{
    eslapi::VEXICallSender sender(0, nullptr);
    RecordingChannel channel(0);
    CallbackPacket packet(words({1, 1}));
    testsupport::OutputCapture err(2);
    const Packet answer = sender.sendCallAndWait(packet.packet(), &channel);
    const std::string text = err.stop();
    EXPECT_EQ(answer.length, 0);
    EXPECT_EQ(answer.data, nullptr);
    EXPECT_NE(text.find("server:VEXIComm: cond timeout"), std::string::npos) << text;
    EXPECT_EQ(sender.getSequenceNumber(), 1u);
}

TEST(VEXICallSender, ReplyWithNobodyWaitingIsDiscarded)
{
    eslapi::VEXICallSender sender(1000, nullptr);
    RecordingChannel channel(0);
    testsupport::OutputCapture out(1);
    sender.onResponse(reply(words({2, 1}), &channel));
    EXPECT_EQ(out.stop(), "VEXICallSender: Received unexpected response; discarding\n");
}

TEST(VEXIConnectionCB, RoutesByKind)
{
    struct Case {
        const char* what;
        uint32_t version;
        Bytes packet;
        size_t calls;
        bool toSender;
        const char* closedFor;
    };
    const Case cases[] = {
        {"call", 0, words({0, 25}), 1, false, ""},
        {"prefixed call", 0x70001, words({3, 4, 0, 25}), 1, false, ""},
        {"unprefixed call of a sequenced peer", 0x70001, words({0, 25}), 1, false, ""},
        // At 0x70000 the first word is the kind, and 3 is no kind.
        {"word 3 at 0x70000", 0x70000, words({3, 4, 0, 25}), 0, false, ""},
        {"callback reply", 0, words({2, 1}), 0, true, ""},
        {"callback from a debugger", 0, words({1, 1}), 0, false, ""},
        {"unknown kind", 0, words({9, 1}), 0, false, ""},
        {"no kind", 0, Bytes{0, 0}, 0, false, "packet of 2 bytes ends before its kind"},
        {"prefix without kind", 0x70001, words({3, 4}), 0, false, "packet of 8 bytes ends before its kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct CountingSender : eslapi::ICallSender {
            void abortWait() override {}
            Packet sendCallAndWait(Packet, eslapi::IChannel*) override { return {}; }
            void sendPacket(Packet, eslapi::IChannel*) override {}
            void onResponse(ChannelPacket) override { ++responses; }
            int responses = 0;
        } sender;
        RecordingServer frontEnd;
        RecordingChannel channel(c.version);
        eslapi::VEXIConnectionCB router(nullptr, &sender, &frontEnd, eslapi::VEXIConnectionCB::kServerRole);
        testsupport::OutputCapture out(1);
        router.onPacket(reply(c.packet, &channel));
        out.stop();
        EXPECT_EQ(frontEnd.calls.size(), c.calls);
        EXPECT_EQ(sender.responses, c.toSender ? 1 : 0);
        EXPECT_EQ(channel.closedFor, c.closedFor);
        EXPECT_EQ(eslapi::VEXIConnectionCB::isCallbackReply(reply(c.packet, &channel)), c.toSender);
    }
}

TEST(VEXIConnectionCB, CallDebugNamesPackets)
{
    setenv("VEXI_CALL_DEBUG", "", 1);
    eslapi::QPDICallNames names;
    eslapi::VEXICallSender sender(0, &names);
    RecordingServer frontEnd;
    eslapi::VEXIConnectionCB router(&names, &sender, &frontEnd, eslapi::VEXIConnectionCB::kServerRole);
    unsetenv("VEXI_CALL_DEBUG");
    RecordingChannel channel(0x70001);
    CallbackPacket packet(words({1, 4}));
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);
    sender.sendCallAndWait(packet.packet(), &channel);
    router.onPacket(reply(words({7, 0}), &channel));
    err.stop();
    const std::string text = out.stop();
    EXPECT_NE(text.find("sending 3 0 1 4 VEXI_CB_String\n"), std::string::npos) << text;
    EXPECT_NE(text.find("VEXIServer warning: Dropping malformed packet\n"), std::string::npos) << text;
}

TEST(VEXICallReceiver, PassesCallsToTheBoundServerAndRepliesOnTheChannel)
{
    RecordingServer server;
    RecordingChannel channel(0);
    eslapi::VEXICallReceiver receiver;
    const Bytes call = words({0, 2});
    EXPECT_EQ(receiver.handleRequest(reply(call, &channel)), 0);
    EXPECT_TRUE(server.calls.empty());
    channel.bound = &server;
    receiver.handleRequest(reply(call, &channel));
    receiver.onDisconnect(&channel);
    EXPECT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.disconnects, 1);
    receiver.handleResponse(reply(words({0, 2, 0}), &channel));
    EXPECT_EQ(channel.waitForSent(0), words({0, 2, 0}));
}

} // namespace

#pragma once

#include "debug/QPDICallNames.h"
#include "debug/VEXIServerInterfaces.h"
#include "runtime/core/ServingWait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace eslapi {

// Peers from this version on put a sequence prefix (u32 3, u32 number) in front of packets.
constexpr uint32_t kSequencedPeerVersion = 0x70001;

// The kind word of a bound channel's packet, after a sequence prefix where the peer uses one. False
// when the packet ends before its kind.
bool readPacketKind(const uint8_t* bytes, uint32_t length, uint32_t peerVersion, uint32_t& kind);

// Sends the server's callbacks, one at a time across all channels, and waits for each reply with a
// time-out; replies of sequenced peers are matched by number. On the simulation thread the wait
// serves the calls other channels queue for that thread meanwhile (the registry's host interface).
// Every wait has its own slot: a callback sent inside another's wait (by work that wait runs on its
// thread) takes its own reply, and the outer one keeps its own.
class VEXICallSender : public ICallSender {
public:
    // timeoutMs of 0 or less: every wait ends at once. callNames may be null.
    VEXICallSender(int32_t timeoutMs, const QPDICallNames* callNames);

    void abortWait() override;
    Packet sendCallAndWait(Packet packet, IChannel* channel) override;
    void sendCallAndCopyReply(Packet packet, IChannel* channel, std::vector<uint8_t>& reply,
                              const std::atomic<bool>* gone) override;
    void sendPacket(Packet packet, IChannel* channel) override;
    void onResponse(ChannelPacket response) override;
    void abandonChannel(IChannel* channel) override;

    // The number the next waiting callback takes.
    uint32_t getSequenceNumber();

private:
    struct Wait {
        IChannel* channel;
        uint32_t number;
        const std::atomic<bool>* gone;
        bool answered = false;
        bool abandoned = false;
        std::vector<uint8_t> reply;
    };
    // Sends the packet and waits for its reply; false when none came.
    bool waitForReply(Packet packet, IChannel* channel, const std::atomic<bool>* gone, std::vector<uint8_t>& reply);
    Packet addSequencePrefix(Packet packet, IChannel* channel, uint32_t number);

    std::recursive_mutex callLock_;
    std::mutex waitLock_;
    std::condition_variable condition_;
    // The waits under way, oldest first (nested ones after those they run in).
    std::vector<Wait*> waits_;
    uint32_t sequence_ = 0;
    std::mutex responseLock_;
    std::vector<uint8_t> response_;
    int32_t timeoutMs_;
    const QPDICallNames* callNames_;
    // A wait without serving ends when the run is being ended; gone first, before what it wakes.
    kl::PeerWaitWake endWake_;
};

// Passes incoming calls to the channel's bound server and sends its replies back.
class VEXICallReceiver : public ICallReceiver {
public:
    // 0 when the channel is not bound.
    int handleRequest(ChannelPacket request) override;
    void onDisconnect(IChannel* channel) override;
    bool answersItself(ChannelPacket request) override;
    int refuseRequest(ChannelPacket request) override;
    void handleResponse(ChannelPacket response) override;
};

// The packet router of bound channels: calls to the front-end receiver, callback replies to the
// sender; callbacks from a debugger and unknown kinds are dropped.
class VEXIConnectionCB : public IConnectionCB {
public:
    static constexpr int kServerRole = 1;

    // Nothing is owned. Reads VEXI_CALL_DEBUG.
    VEXIConnectionCB(const QPDICallNames* callNames, ICallSender* sender, IRequestServer* frontEndReceiver, int role);

    void onPacket(ChannelPacket packet) override;
    void onDisconnect(IChannel* channel) override;

    // True when the packet is a callback reply, which the receive thread routes itself.
    static bool isCallbackReply(const ChannelPacket& packet);

private:
    const QPDICallNames* callNames_;
    ICallSender* sender_;
    IRequestServer* frontEndReceiver_;
    int role_;
};

// Set by the first router built while VEXI_CALL_DEBUG exists; never cleared.
bool callDebugEnabled();

} // namespace eslapi

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace selk::r0master {

// The endpoint of every message: a request, a notification or a response, as U64-JSON words.
class SelkInterface {
public:
    virtual void selkHandleMessage(const uint64_t* message) = 0;
    virtual ~SelkInterface() {}
};

// Decides on which thread a routed message reaches its endpoint.
class SelkProxyInterface {
public:
    // Delivers, or queues for delivery, one message to the endpoint of the target instance.
    virtual void forwardMessage(SelkInterface* channelEndpoint, uint64_t targetInstId, const uint64_t* message) = 0;
    // Delivers the messages queued for the calling thread; E_current_thread_does_not_have_a_message_queue
    // when it has no queue.
    virtual int32_t processProxiedMessages(bool waitForAMessage) = 0;
    virtual ~SelkProxyInterface() {}
    // For a thread that waits for a slow peer: delivers the messages queued for it that `heldBack`
    // does not keep back (those of the peers it waits for), until done() holds or the deadline
    // passes. False, without waiting, where the calling thread has no queue.
    virtual bool deliverWhileWaiting(const std::function<bool()>&, std::chrono::steady_clock::time_point,
                                     const std::function<bool(SelkInterface*, const uint64_t*)>&)
    {
        return false;
    }
};

// What an instance joins the system through.
class SelkConnectionInterface {
public:
    virtual uint64_t registerChannel(SelkInterface* endpoint) = 0;
    virtual void unregisterChannel(uint64_t channelId) = 0;
    virtual int32_t processAsyncMessages(bool waitForAMessage) = 0;
    virtual SelkInterface* getRemoteInterface() = 0;
    // Null restores direct delivery on the receiving thread.
    virtual void setProxyInterface(SelkProxyInterface* proxy) = 0;
    virtual ~SelkConnectionInterface() {}
};

} // namespace selk::r0master

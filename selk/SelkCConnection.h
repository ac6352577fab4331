#pragma once

#include "selk/SelkInterfaces.h"

#include <cstdint>

// The plain-C boundary between a host and a plug-in library: only words, function pointers and
// opaque contexts cross it, never an exception.
extern "C" {

typedef int32_t (*SelkCMessageFunction)(void* channelContext, const uint64_t* message);

// A channel of the plug-in: the host calls the function with the context for every message to it.
struct SelkCChannelRecord {
    uint64_t reserved;
    SelkCMessageFunction handleMessage;
    void* context;
};

// What the host hands the plug-in's entry point; every function takes the table's context first.
struct SelkCConnectionTable {
    uint64_t reserved;
    void* context;
    int32_t (*registerChannel)(void* context, const SelkCChannelRecord* channel, uint64_t* channelIdOut);
    int32_t (*unregisterChannel)(void* context, uint64_t channelId);
    int32_t (*handleMessage)(void* context, const uint64_t* message);
    int32_t (*processAsyncMessages)(void* context, bool waitForAMessage);
};

// The entry point a plug-in library exports as "selkInitPlugin"; its result is not used.
typedef int32_t (*SelkInitPluginFunction)(const SelkCConnectionTable* connection);
}

static_assert(sizeof(SelkCChannelRecord) == 3 * sizeof(uint64_t), "three words");
static_assert(sizeof(SelkCConnectionTable) == 6 * sizeof(uint64_t), "six words");

namespace selk::r0master {

// The plug-in side of the table: a connection interface for the plug-in's own instances.
class SelkCConnection : public SelkConnectionInterface {
public:
    explicit SelkCConnection(const SelkCConnectionTable& table);

    // Raises SelkErrorException with the host's code when the host refuses.
    uint64_t registerChannel(SelkInterface* endpoint) override;
    void unregisterChannel(uint64_t channelId) override;
    int32_t processAsyncMessages(bool waitForAMessage) override;
    SelkInterface* getRemoteInterface() override { return &remote_; }
    // The proxy belongs to the host.
    void setProxyInterface(SelkProxyInterface*) override {}

    // Delivers a host message to the endpoint that is the context; E_invalid_context for none.
    static int32_t channelTrampoline(void* channelContext, const uint64_t* message);

private:
    class RemoteInterface : public SelkInterface {
    public:
        explicit RemoteInterface(SelkCConnection& connection) : connection_(connection) {}
        void selkHandleMessage(const uint64_t* message) override;

    private:
        SelkCConnection& connection_;
    };

    SelkCConnectionTable table_;
    RemoteInterface remote_{*this};
};

} // namespace selk::r0master

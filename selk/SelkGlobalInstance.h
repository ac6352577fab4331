#pragma once

#include "selk/SelkCConnection.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace selk::impl {
class SelkTcpServer;
class SelkServiceClient;
} // namespace selk::impl

namespace selk::r0master {

class SelkRequest;

// The root of the JSON-RPC system in one process: instance 0 "framework.GlobalInstance", the
// connection every local instance joins through, the instance and channel registries and the
// routing of every message to the channel of its target instance.
struct SelkDeliveryMark;

class SelkGlobalInstance : public SelkInterface, public SelkConnectionInterface {
public:
    static constexpr uint64_t kFreeChannel = ~uint64_t(0);

    SelkGlobalInstance();
    // The registry's answer to an id that is not registered.
    static const char kUnknownIdText[];

    // Shuts down (below) if that has not happened yet, then releases everything.
    ~SelkGlobalInstance() override;
    // The end of the run: SELK_SHUTDOWN_ENTER on all its streams, their answers waited for together, then
    // SELK_SHUTDOWN_LEAVE on its streams, then the TCP server and the service client go. Once only; the
    // process's global instance is never destroyed, so the simulator calls this when its run ends.
    void shutdown();
    SelkGlobalInstance(const SelkGlobalInstance&) = delete;
    SelkGlobalInstance& operator=(const SelkGlobalInstance&) = delete;

    // Routes the message to its target instance's channel through the active proxy. A request for an
    // unknown id is answered E_unknown_instance_id; for an instance whose channel went away,
    // E_not_connected. A word that is no message header raises E_u64json_encoding_error.
    void selkHandleMessage(const uint64_t* message) override;

    uint64_t registerChannel(SelkInterface* endpoint) override;
    // Detaches the channel at once, then removes its instances and releases its id on the message
    // path without waiting for them. A free or unknown id raises E_index_out_of_range.
    void unregisterChannel(uint64_t channelId) override;
    int32_t processAsyncMessages(bool waitForAMessage) override;
    SelkInterface* getRemoteInterface() override { return this; }
    void setProxyInterface(SelkProxyInterface* proxy) override;

    // Enters the name (made unique with "_1", "_2", ... when asked; the chosen name is written back)
    // and returns its id; a taken name without uniquify raises E_instance_already_registered.
    uint64_t addInstanceToRegistry(std::string& name, uint64_t channelId, bool uniquify, SelkInterface* iface);
    // Adds a plug-in's C channel; its first registered instance records the library's path.
    uint64_t addCChannel(const SelkCChannelRecord& channel, const std::string& pluginPath);
    // The C connection table with the given context, as a plug-in's entry point receives it.
    static SelkCConnectionTable cConnectionTable(void* context);
    // Loads the library once per path text and runs its "selkInitPlugin" with the C connection.
    void loadPlugin(const std::string& path);

    // The registered name, or "(unknown instId <id>)".
    std::string instanceLabel(uint64_t instId) const;
    bool isRegistered(uint64_t instId) const;
    // Channel ids held: live channels and detached ones whose release is still on its way.
    size_t channelsInUse() const;
    // Logging of routed messages: 0 off, 1 one line each, 2 annotated text, 3 and 4 dumps (4 with words).
    void setLogMessages(uint64_t level) { logLevel_.store(level); }
    uint64_t getLogMessages() const { return logLevel_.load(); }
    // One line for the message as level 1 logs it.
    void logMessage(std::ostream& out, const uint64_t* message) const;

    SelkInstance& getInstance() { return instance_; }
    SelkInstanceEvent& getEvents() { return events_; }
    // The ticks of instance 1's simulation time; 0 without it or when its call fails.
    uint64_t currentSimulationTime();
    const SelkLogChannel& getLogChannel() const { return log_; }

private:
    struct InstanceEntry {
        std::string instName;
        std::atomic<uint64_t> channelId{kFreeChannel};
        SelkInterface* iface = nullptr;
        std::string pluginPath;
    };
    struct Channel {
        std::unique_ptr<SelkInterface> owned;
        SelkInterface* endpoint = nullptr;
        bool detached = false;
        uint64_t deliveries = 0;
    };
    // Entries live in chunks that never move, so routing reads them without the registry lock.
    static constexpr size_t kChunkBits = 8;
    static constexpr size_t kChunkSize = size_t(1) << kChunkBits;
    static constexpr size_t kChunks = 4096;

    // Delivers a message on the message path without an id of the registry.
    class ChannelReleaser : public SelkInterface {
    public:
        explicit ChannelReleaser(SelkGlobalInstance& owner) : owner_(owner) {}
        void selkHandleMessage(const uint64_t* message) override;

    private:
        SelkGlobalInstance& owner_;
    };
    class DirectProxy : public SelkProxyInterface {
    public:
        void forwardMessage(SelkInterface* endpoint, uint64_t, const uint64_t* message) override
        {
            endpoint->selkHandleMessage(message);
        }
        int32_t processProxiedMessages(bool) override;
    };

    InstanceEntry* entry(uint64_t instId) const;
    struct LoadedPlugin {
        std::string path;
        void* library = nullptr;
        SelkGlobalInstance* owner = nullptr;
    };
    static int32_t cRegisterChannel(void* context, const SelkCChannelRecord* channel, uint64_t* channelIdOut);
    static int32_t cUnregisterChannel(void* context, uint64_t channelId);
    static int32_t cHandleMessage(void* context, const uint64_t* message);
    static int32_t cProcessAsyncMessages(void* context, bool waitForAMessage);
    uint64_t addChannel(std::unique_ptr<Channel> channel);

    uint64_t tableSize() const { return tableSize_.load(std::memory_order_acquire); }
    void growTable();
    uint64_t enterInstance(const std::string& name, uint64_t channelId, SelkInterface* iface);
    typedef std::vector<std::unique_ptr<SelkRequest>> PreparedEvents;
    // Clears the entry; the "removed" events for every stream except the removed instance's own
    // are prepared into `events`, to be sent once the registry lock is released.
    void removeInstance(uint64_t instId, uint64_t time, PreparedEvents& events);
    // One registry-changed event per enabled stream, built from copies under the set's lock.
    void prepareRegistryEvents(const char* what, uint64_t instId, const std::string& name, uint64_t time,
                               uint64_t excludedInstId, PreparedEvents& events);
    void prepareShutdownEvents(EventStreamSet& set, uint64_t time, PreparedEvents& events);
    // Sends the events in order without any lock held, then waits for the answers of all the synchronous
    // ones together; failures are logged, never raised.
    void sendEvents(PreparedEvents& events);
    int32_t createEventStream(EventStream*& stream, const EventSourceInfo& source,
                              const std::vector<std::string>& fields);
    void declareEventSources();
    // The endpoint of a live channel with its delivery counted and `mark` (on the delivering frame's
    // stack) noted as this thread's, or null when detached or free (then nothing is noted).
    SelkInterface* beginDelivery(uint64_t channelId, bool& known, SelkDeliveryMark& mark);
    void endDelivery(SelkDeliveryMark& mark);
    void releaseChannel(uint64_t channelId);
    void logRoutedMessage(const uint64_t* message) const;
    void answerError(const uint64_t* message, int32_t code, const char* text);

    void instanceRegistry_registerInstance(SelkIncomingRequest& request);
    void instanceRegistry_unregisterInstance(SelkIncomingRequest& request);
    void instanceRegistry_getList(SelkIncomingRequest& request);
    void instanceRegistry_getInstanceInfoByInstId(SelkIncomingRequest& request);
    void instanceRegistry_getInstanceInfoByName(SelkIncomingRequest& request);
    void perInstanceExecution_setStateAll(SelkIncomingRequest& request);
    void perInstanceExecution_getStateAll(SelkIncomingRequest& request);
    void plugin_load(SelkIncomingRequest& request);
    void tcpServer_start(SelkIncomingRequest& request);
    void tcpServer_stop(SelkIncomingRequest& request);
    void tcpServer_getPort(SelkIncomingRequest& request);
    void service_connect(SelkIncomingRequest& request);
    void service_disconnect(SelkIncomingRequest& request);
    void sendError(SelkIncomingRequest& request, int32_t code, const std::string& message);
    // What a TCP sender does while its peer does not read: the proxy's deliverWhileWaiting.
    std::function<bool(const std::function<bool()>&, std::chrono::steady_clock::time_point,
                       const std::function<bool(SelkInterface*, const uint64_t*)>&)>
    waitingDelivery();
    // Stops the TCP server and the service client, before the registry goes.
    void endTransport();
    // The ids of the entries in use, ascending, copied under the registry lock.
    std::vector<uint64_t> idsInUse() const;

    SelkLogChannel log_;
    SelkInstance instance_;
    // The enabled streams of the three event sources; the event add-on, destroyed first, deletes them.
    EventStreamSet registryChangedStreams_;
    std::atomic<bool> shutDown_{false};
    EventStreamSet shutdownEnterStreams_;
    EventStreamSet shutdownLeaveStreams_;
    SelkInstanceEvent events_;
    std::array<std::atomic<InstanceEntry*>, kChunks> chunks_{};
    std::atomic<uint64_t> tableSize_{0};
    mutable std::recursive_mutex registryMutex_;
    std::vector<uint64_t> freeInstIds_;
    std::map<std::string, uint64_t> nameToInstId_;
    std::atomic<uint64_t> logLevel_{0};

    mutable std::mutex channelMutex_;
    std::condition_variable deliveriesDone_;
    std::vector<std::unique_ptr<Channel>> channels_;
    std::vector<uint64_t> freeChannelIds_;

    std::mutex pathMutex_;
    std::map<uint64_t, std::string> channelPluginPaths_;
    std::mutex pluginMutex_;
    std::map<std::string, std::unique_ptr<LoadedPlugin>> plugins_;

    // The TCP server (null when none runs) and the service client (made by the first connect).
    std::mutex transportMutex_;
    impl::SelkTcpServer* tcpServer_ = nullptr;
    impl::SelkServiceClient* serviceClient_ = nullptr;

    ChannelReleaser releaser_{*this};
    DirectProxy defaultProxy_;
    std::atomic<SelkProxyInterface*> proxy_{&defaultProxy_};
};

} // namespace selk::r0master

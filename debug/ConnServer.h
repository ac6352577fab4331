#pragma once

#include "debug/IPCReceiver.h"
#include "debug/VEXIServerInterfaces.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace eslapi {

class ChannelCalls;

// The process-wide front of the debug-interface server: listener over a port range, the receiver,
// and the table of channel names a debugger may bind to. An unbound channel may ask
// connection-level requests (kind 0) or bind (kind 7 and a name), a bind to a registered name
// answered [7][0] and one to any other name not at all; a bound channel's frames go to the packet
// router. Every frame of a channel but a callback reply is handled on that channel's call
// thread, in arrival order; callback replies go to the router on the receive thread. A channel's
// waiting frames are bounded (kQueuedBytesBound): past it, that channel alone is not read. Its
// unsent replies are bounded too (TCPIPConnection::kSendBacklogBound): past that, its call thread
// takes no further call and its socket is not read until the peer reads.
class ConnServer : public IUpdateConnectionCB, public IReceiveMessageCB, public IConnServer {
public:
    static constexpr uint32_t kRequestKind = 0;
    static constexpr uint32_t kBindKind = 7;
    // Bytes of frames a channel may have waiting for its call thread; at the bound its socket is not
    // read until the calls catch up (a single frame of any allowed size still passes).
    static constexpr size_t kQueuedBytesBound = 16u << 20;

    static ConnServer* getInstance();
    static void destroyInstance();

    ConnServer();
    ~ConnServer() override;

    bool init(const std::string& listenAddress, int32_t startPort, int32_t endPort,
              IConnectionCB* connectionCallback) override;
    bool start() override;
    bool stop() override;
    void enableAccepting() override;
    void disableAccepting() override;
    void registerChannel(const std::string& name, IRequestServer* requestServer) override;
    int32_t getListenPort() override;

    void onMessage(IChannel* channel, MessageBuffer& message) override;
    void onConnect(IChannel* channel) override;
    void onDisconnect(IChannel* channel) override;

    // The connection-level requests; the registry's handler when null.
    void setConnectionRequestHandler(IVEXIConnServer* handler) { requestHandler_ = handler; }
    IPCReceiver* receiver() { return receiver_.get(); }

    // One frame of a channel, on its call thread: to the router when bound, else a connection-level
    // request or a bind.
    void handleMessage(ChannelInfo* channel, const uint8_t* bytes, uint32_t length);
    // After the channel's last frame: the router hears of a bound channel's loss.
    void channelLost(ChannelInfo* channel);
    // On a channel's call thread, after its loss was told: the calls leave the table and the
    // channel goes; the thread is joined by the next one to end, or by stop.
    void callsEnded(ChannelCalls* calls, ChannelInfo* channel);

private:
    IVEXIConnServer* connectionRequests() const;
    // A bind frame's name, or null when it has no NUL.
    static const char* boundName(const uint8_t* bytes, uint32_t length);
    // Whether an unbound channel's frame is one the server answers: a connection-level request, or a
    // bind naming a registered name.
    bool servedUnbound(const uint8_t* bytes, uint32_t length) const;

    std::map<std::string, IRequestServer*> names_;
    std::unique_ptr<IPCReceiver> receiver_;
    const std::string* listenAddress_ = nullptr;
    int32_t startPort_ = 0;
    int32_t endPort_ = 0;
    IConnectionCB* connectionCallback_ = nullptr;
    IVEXIConnServer* requestHandler_ = nullptr;
    std::mutex callsLock_;
    std::map<IChannel*, std::unique_ptr<ChannelCalls>> calls_;
    // The calls whose thread ended last, not yet joined.
    std::unique_ptr<ChannelCalls> ended_;
};

// Settings named after a section and a key ("SERVER", "VEXI_TIMEOUT" -> SERVER_VEXI_TIMEOUT).
bool getSectionEnv(const std::string& section, const std::string& key, std::string& text);
bool getSectionEnvDefault(const std::string& section, const std::string& key, std::string& text,
                          const std::string& defaultText);
bool getSectionEnvInt(const std::string& section, const std::string& key, int32_t& value, int32_t defaultValue);

} // namespace eslapi

#pragma once

#include "debug/VEXI.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIRecords.h"
#include "debug/QPDICallNames.h"
#include "debug/VEXISimulationCallback.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The parts of the debug-interface server that the registry drives. The transport (connection
// server, channels, call routing, port map) and the server's dispatcher implement them and hand the
// registry a VXIServerFactory; unit tests supply doubles.
namespace eslapi {

class IChannel;
class IRequestServer;
class VEXIBroker;
class VEXIServer;
class VEXIWrapperHostInterface;

// Kept for code written against the first name of the channel interface.
using IPCChannel = IChannel;

// Bytes handed between transport, router, call sender and server.
struct Packet {
    int32_t length = 0;
    uint8_t* data = nullptr;
};

// A received frame of one channel; the bytes belong to the receiver and live for the call.
struct ChannelPacket {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    IChannel* channel = nullptr;
};

// One debugger connection. Threads: calls of a channel reach its bound server one at a time, in
// arrival order, on that channel's own call thread (never on the receive thread); callback replies
// are routed on the receive thread straight to the call sender. After the server's onDisconnect for
// a channel returns, the channel may be destroyed at once.
class IChannel {
public:
    virtual ~IChannel() {}
    // major << 16 | minor; 0 until the version handshake.
    virtual uint32_t getPeerVersion() = 0;
    virtual void setPeerVersion(uint32_t version) = 0;
    // None while the channel is unbound.
    virtual IRequestServer* getBoundReceiver() = 0;
    // One frame; false when the channel is disconnected or the send failed.
    virtual bool send(Packet packet) = 0;
    virtual bool sendResponse(Packet packet) = 0;
    virtual bool isValid() = 0;
    // Closes the connection; the channel stays (skipped) until the receiver stops and is never
    // reported lost.
    virtual void disconnect() = 0;
    // The number of the greeting (1, 2, ...).
    virtual int32_t getChannelId() = 0;
    // For input that breaks the protocol: writes the channel and the reason on stderr and closes the
    // connection; the channel is then reported lost (onDisconnect) like a peer that went away.
    virtual void closeForBadInput(const std::string& reason) = 0;
};

// Servers take this around every call into a target, the broker or the simulation, so that those
// run one at a time whichever channel's call thread makes them. Calls the server answers itself do
// not take it.
std::recursive_mutex& targetCallMutex();

// Handles the calls of the channels bound to it.
class IRequestServer {
public:
    virtual ~IRequestServer() {}
    virtual int handleRequest(ChannelPacket request) = 0;
    // The channel is destroyed right after: drop everything held for it.
    virtual void onDisconnect(IChannel* channel) = 0;
    // True for a call answered from the server's own state, never reaching a target, the broker or
    // the simulation: it needs no simulation thread.
    virtual bool answersItself(ChannelPacket request)
    {
        (void)request;
        return false;
    }
    // Answers the call with status 8 (target busy), its out-fields empty, without reaching the target.
    virtual int refuseRequest(ChannelPacket request)
    {
        (void)request;
        return 0;
    }
};

// Sends a server's replies back on the channel of the request.
class IResponseReceiver {
public:
    virtual ~IResponseReceiver() {}
    virtual void handleResponse(ChannelPacket response) = 0;
};

// Passes incoming calls to the channel's bound server and sends its replies back.
class ICallReceiver : public IRequestServer, public IResponseReceiver {};

// Routes the frames of bound channels: calls towards the request servers, replies to the sender.
class IConnectionCB {
public:
    virtual ~IConnectionCB() {}
    virtual void onPacket(ChannelPacket packet) = 0;
    virtual void onDisconnect(IChannel* channel) = 0;
};

// Sends the server's callbacks to a debugger and waits for each reply.
class ICallSender {
public:
    virtual ~ICallSender() {}
    // Wakes a caller waiting for a reply; it goes on waiting until the reply or its deadline.
    virtual void abortWait() = 0;
    // The packet has 8 writable bytes in front of data (the sequence prefix). The reply, or an empty
    // packet on time-out; its bytes belong to the sender and stay valid until the next call.
    virtual Packet sendCallAndWait(Packet packet, IChannel* channel) = 0;
    // The same, with the reply copied into the caller's bytes (empty on time-out) before another
    // call can replace it: callers on several threads decode each their own reply. Once `gone` holds
    // (null: never) the callback's debugger has left: nothing is sent, and a wait for it ends at once.
    virtual void sendCallAndCopyReply(Packet packet, IChannel* channel, std::vector<uint8_t>& reply,
                                      const std::atomic<bool>* gone)
    {
        reply.clear();
        if (gone != nullptr && gone->load())
            return;
        const Packet got = sendCallAndWait(packet, channel);
        reply.assign(got.data, got.data + (got.data == nullptr || got.length < 0 ? 0 : got.length));
    }
    // The same framing, without waiting for a reply.
    virtual void sendPacket(Packet packet, IChannel* channel) = 0;
    // A callback reply, routed here on the receive thread.
    virtual void onResponse(ChannelPacket response) = 0;
    // The channel is going: the waits for its replies end at once, as on time-out.
    virtual void abandonChannel(IChannel* channel) { (void)channel; }
};

// The process-wide listener: a table of channel names to request servers over a port range.
class IConnServer {
public:
    virtual ~IConnServer() {}
    // The listen address is kept by reference: the caller keeps the text alive while serving.
    virtual bool init(const std::string& listenAddress, int32_t startPort, int32_t endPort,
                      IConnectionCB* connectionCallback) = 0;
    virtual bool start() = 0;
    virtual bool stop() = 0;
    // Lets accepted channels in (and their calls through), or holds them back.
    virtual void enableAccepting() = 0;
    virtual void disableAccepting() = 0;
    virtual void registerChannel(const std::string& name, IRequestServer* requestServer) = 0;
    // Only while running.
    virtual int32_t getListenPort() = 0;
};

// One debug target as a debugger sees it in the port map.
struct PortMapEntry {
    std::string type;
    std::string id;
    std::string port;
};

// Describes this process and its targets to debuggers that ask the connection-level requests.
class IPortMapRecord {
public:
    virtual ~IPortMapRecord() {}
    // Replaces an entry with the same id; the new one goes to the end.
    virtual void addEntry(const PortMapEntry& entry) = 0;
    virtual void removeEntry(const std::string& id) = 0;
    virtual const std::vector<PortMapEntry>& getEntries() const = 0;
    // Deletes the port-map file only when this record created it; a file of that name that this
    // process did not write is never touched.
    virtual void removeFile() = 0;
};

// Answers the connection-level requests from a port-map record, which it keeps.
class IVEXIConnServer {
public:
    virtual ~IVEXIConnServer() {}
    virtual IPortMapRecord* getPortMapRecord() = 0;
    // One request (the whole frame of an unbound channel whose first word is 0) into its reply.
    // False, with the reason, when the request ends inside a field it needs: the channel closes.
    virtual bool handleRequest(const uint8_t* request, uint32_t length, std::vector<uint8_t>& reply,
                               std::string& reason) = 0;
};

// The far end of one remoted debug target, or of the broker channel. It is the callback object it
// registers with its target and simulation, and the request server of its channel.
class VEXIServer : public VEXICallbackObj, public VEXISimulationCallback, public IRequestServer {
public:
    // Makes this the broker channel's server.
    virtual void setBroker(VEXIBroker* broker) = 0;
    // Registers the server as callback object (target and profiling callbacks) of the target.
    virtual void bindTarget(VEXI* target, VEXIWrapperHostInterface* wrapper) = 0;
    // Undoes the registrations of bindTarget.
    virtual void unbindTarget() = 0;
};

// Decides how the call receiver handles a request (for instance on which thread), and answers the
// server's questions about the simulation's targets.
class VEXIHostInterface {
public:
    virtual void onSimulationSelected() = 0;
    virtual void onShutdown(bool flag) = 0;
    virtual int runRequest(ChannelPacket request, IRequestServer* requestServer) = 0;
    // Where the requests run on a simulation thread and the caller is that thread, waiting for a
    // debugger: serves the requests of other channels until done() holds or the deadline passes,
    // and true. False at once elsewhere: the caller waits itself. A non-null gate is the lock the
    // requests take, entered around each without blocking on it.
    virtual bool serveWhileWaiting(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline,
                                   std::recursive_mutex* gate)
    {
        (void)done;
        (void)deadline;
        (void)gate;
        return false;
    }
    // Has a serving wait ask its done() again.
    virtual void wakeWaiting() {}
    // The stored description of the instance, or just the two names when it is unknown.
    virtual void getTargetInfo(const char* targetName, const char* instanceName, VEXITargetInfo_t& out) = 0;
    virtual ~VEXIHostInterface() {}
};

// What the server holds of one target: its debug interface and the host's view of it.
class VEXIWrapperHostInterface {
public:
    virtual ~VEXIWrapperHostInterface() {}
    virtual void setServer(VEXIServer* server) = 0;
    virtual VEXI* getWrappedInterface() = 0;
    virtual uint32_t addReference(uint32_t* flag) = 0;
    virtual uint32_t release(uint32_t* flag) = 0;
    virtual void releaseLegacy() = 0;
    virtual void setPeerVersion(uint32_t version) = 0;
    virtual uint32_t setApplication(const char* name) = 0;
    // A free-text message for the host.
    virtual void sendMessage(const std::string& text) = 0;
    // One line of console input with its line feed, or nothing when noRead is set.
    virtual void readConsoleLine(uint32_t noRead, uint32_t maximum, uint32_t* count, char* buffer) = 0;
};

// Makes the server's objects for the registry; everything it returns is owned by the caller, except
// the process-wide connection server, which destroyConnServer deletes.
class VXIServerFactory {
public:
    virtual ~VXIServerFactory() {}
    virtual IPortMapRecord* createPortMapRecord(const std::string& fileName) = 0;
    virtual IVEXIConnServer* createVEXIConnServer(IPortMapRecord* record) = 0;
    // The call-name tables that the call sender and the router name packets with.
    virtual QPDICallNames* createCallNames() = 0;
    virtual ICallSender* createCallSender(int32_t timeoutMs, QPDICallNames* callNames, uint32_t bufferBytes) = 0;
    virtual ICallReceiver* createCallReceiver() = 0;
    virtual IConnectionCB* createConnectionCallback(QPDICallNames* callNames, ICallSender* sender,
                                                    IRequestServer* frontEndReceiver, int role) = 0;
    virtual VEXIServer* createServer(ICallReceiver* receiver, ICallSender* sender) = 0;
    // The process-wide connection server, created on first use.
    virtual IConnServer* getConnServer() = 0;
    virtual void destroyConnServer() = 0;
};

} // namespace eslapi

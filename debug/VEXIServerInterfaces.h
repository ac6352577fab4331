#pragma once

#include "debug/VEXI.h"
#include "debug/VEXICallbackObj.h"
#include "debug/VEXIRecords.h"
#include "debug/VEXISimulationCallback.h"

#include <cstdint>
#include <string>
#include <vector>

// The parts of the debug-interface server that the registry drives. The server itself (connection
// server, call routing, request dispatch, port map) implements them and hands the registry a
// VXIServerFactory; until then tests supply doubles.
namespace eslapi {

class IPCChannel;
class VEXIBroker;
class VEXIServer;
class VEXIWrapperHostInterface;

// A received frame of one channel; the bytes belong to the receiver and live for the call.
struct ChannelPacket {
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    IPCChannel* channel = nullptr;
};

// Handles the calls of the channels bound to it.
class IRequestServer {
public:
    virtual ~IRequestServer() {}
    virtual int handleRequest(ChannelPacket request) = 0;
    // The channel is destroyed right after: drop everything held for it.
    virtual void onDisconnect(IPCChannel* channel) = 0;
};

// Sends a server's replies back on the channel of the request.
class IResponseReceiver {
public:
    virtual ~IResponseReceiver() {}
    virtual void handleResponse(ChannelPacket response) = 0;
};

// Routes the frames of bound channels: calls towards the request servers, replies to the sender.
class IConnectionCB {
public:
    virtual ~IConnectionCB() {}
    virtual void onPacket(ChannelPacket packet) = 0;
    virtual void onDisconnect(IPCChannel* channel) = 0;
};

// The process-wide listener: a table of channel names to request servers over a port range.
class ConnServer {
public:
    virtual ~ConnServer() {}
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
class PortMapRecord {
public:
    virtual ~PortMapRecord() {}
    // Replaces an entry with the same id; the new one goes to the end.
    virtual void addEntry(const PortMapEntry& entry) = 0;
    virtual void removeEntry(const std::string& id) = 0;
    virtual const std::vector<PortMapEntry>& getEntries() const = 0;
    // Deletes the port-map file only when this record created it; a file of that name that this
    // process did not write is never touched.
    virtual void removeFile() = 0;
};

// Answers the connection-level requests from a port-map record, which it keeps.
class VEXIConnServer {
public:
    virtual ~VEXIConnServer() {}
    virtual PortMapRecord* getPortMapRecord() = 0;
};

// The wire protocol's call-name tables, shared by the call sender and the packet router.
class QPDICallNames {
public:
    virtual ~QPDICallNames() {}
    // Empties the tables; done before deletion.
    virtual void clear() = 0;
};

// Sends the server's callbacks to a debugger and waits for each reply.
class VEXICallSender {
public:
    virtual ~VEXICallSender() {}
    // Wakes a caller waiting for a reply.
    virtual void abortWait() = 0;
};

// Passes incoming calls to the channel's bound server and sends its replies back.
class VEXICallReceiver : public IRequestServer, public IResponseReceiver {};

// The per-connection packet router.
class VEXIConnectionCB : public IConnectionCB {};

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
    virtual PortMapRecord* createPortMapRecord(const std::string& fileName) = 0;
    virtual VEXIConnServer* createVEXIConnServer(PortMapRecord* record) = 0;
    virtual QPDICallNames* createCallNames() = 0;
    virtual VEXICallSender* createCallSender(int32_t timeoutMs, QPDICallNames* callNames, uint32_t bufferBytes) = 0;
    virtual VEXICallReceiver* createCallReceiver() = 0;
    virtual VEXIConnectionCB* createConnectionCallback(QPDICallNames* callNames, VEXICallSender* sender,
                                                       IRequestServer* frontEndReceiver, int role) = 0;
    virtual VEXIServer* createServer(VEXICallReceiver* receiver, VEXICallSender* sender) = 0;
    // The process-wide connection server, created on first use.
    virtual ConnServer* getConnServer() = 0;
    virtual void destroyConnServer() = 0;
};

} // namespace eslapi

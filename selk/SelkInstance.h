#pragma once

#include "selk/SelkCallContext.h"
#include "selk/SelkDelegate.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkFunctionDecoder.h"
#include "selk/SelkLog.h"
#include "selk/SelkRecords.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace selk::r0master {

class EventStream;
class EventStreamSet;
class SelkConnectionInterface;
class SelkInstanceComposer;
class SelkInstanceEvent;
struct EventSourceInfo;

// An "ec_" function's handler: (esId, fields, time, sInstId, syncEc, error text out) -> error code.
typedef SelkDelegate<int32_t(uint64_t esId, const std::map<std::string, SelkValue>& fields, uint64_t time,
                             uint64_t sInstId, bool syncEc, std::string& errorText)>
    EventCallbackDelegate;

// One JSON-RPC endpoint: a named instance registered with the global instance through its connection,
// its function decoder, the properties it reports, its interface pointers and the callers through
// which it calls other instances.
class SelkInstance {
public:
    enum Flags : uint32_t {
        UNIQUIFY = 1,
        THROW_ON_ERROR = 2,
    };

    // Told once, before the instance unregisters and drops its add-ons, that it is being destroyed.
    class DestroyListener {
    public:
        virtual void selkInstanceDestroyed(SelkInstance& instance) = 0;

    protected:
        ~DestroyListener() = default;
    };

    // The connection may be null and the name empty; with both, the instance registers at once and a
    // refused registration with THROW_ON_ERROR raises SelkErrorExceptionCString.
    SelkInstance(SelkConnectionInterface* connection, const std::string& instanceName, uint32_t flags);
    // Unregisters a registered instance; failures are ignored.
    virtual ~SelkInstance();
    SelkInstance(const SelkInstance&) = delete;
    SelkInstance& operator=(const SelkInstance&) = delete;

    // Registers a channel and the name; on failure the channel is released and the code returned.
    int32_t init(const std::string& instanceName, uint32_t flags);
    // E_internal_error when not registered; else unregisters and releases the channel.
    int32_t unregisterInstance();
    void setConnectionInterface(SelkConnectionInterface* connection);

    // The caller chosen by THROW_ON_ERROR.
    virtual SelkFunctionCaller& getFunctionCaller();
    SelkFunctionCaller& getThrowingCaller() { return throwingCaller_; }
    SelkFunctionCaller& getReturningCaller() { return returningCaller_; }
    // Whether the chosen caller throws an error answer or returns its code.
    void setThrowOnError(bool on)
    {
        chosen_ = on ? &throwingCaller_ : &returningCaller_;
        getFunctionCaller().setThrowOnError(on);
    }

    SelkFunctionDecoder& getDecoder() { return decoder_; }
    // The add-on composer, created on first use and destroyed with the instance.
    SelkInstanceComposer& getComposer();
    bool hasComposer() const { return composer_ != nullptr; }
    void addDestroyListener(DestroyListener* listener) { destroyListeners_.push_back(listener); }
    void removeDestroyListener(DestroyListener* listener);
    SelkCallContext& getCallContext() { return context_; }
    SelkLogChannel& getLogChannel() { return log_; }
    int32_t processAsyncMessages();

    // Serves an "ec_" function through the delegate; a name already registered raises the decoder's error.
    void registerEventCallback(const EventCallbackDelegate& delegate, const std::string& name,
                               const std::string& description, const std::string& instanceType);
    void unregisterEventCallback(const std::string& name);

    // Declares SELK_STATE_CHANGED on the event add-on and the run-state callback; once only.
    void setEventHandler(SelkInstanceEvent& eventAddOn);
    // SELK_STATE_CHANGED on every stream, only while the simulation is known to be stopped.
    void notifyStateChanged();

    enum RunState { RunStateUntracked = 0, RunStateUnknown = 1, RunStateRunning = 2, RunStateStopped = 3 };
    RunState getRunState() const;

    void setProperty(const std::string& name, const SelkValue& value);
    const std::map<std::string, SelkValue>& getProperties() const { return properties_; }

    // Offers the pointer as "instance_getCppInterface" + suffix; a null pointer offers nothing.
    template <typename T>
    void setCppInterface(const std::string& suffix, T* pointer, const std::string& descriptionText)
    {
        if (pointer != nullptr)
            addCppInterface(suffix, makeCppInterfacePointer(pointer, typeid(*pointer), sizeof(T)), descriptionText);
    }

    SelkConnectionInterface* getConnection() const { return connection_; }
    const std::string& getRequestedName() const { return requestedName_; }
    uint32_t getFlags() const { return flags_; }
    const InstanceInfo& getInstanceInfo() const { return info_; }
    uint64_t getInstanceId() const { return info_.instId; }
    const std::string& getInstanceName() const { return info_.instName; }
    bool isRegistered() const { return registered_; }
    int64_t getChannelId() const { return channelId_; }
    // For an instance that its owner enters in the registry itself (the global instance's own).
    void setRegisteredIdentity(uint64_t instId, const std::string& instName);

private:
    void addCppInterface(const std::string& suffix, const CppInterfacePointer& record, const std::string& text);
    void instance_getProperties(SelkIncomingRequest& request);
    void instance_ping(SelkIncomingRequest& request);
    void instance_getCppInterface(SelkIncomingRequest& request);
    void dispatchEventCallback(SelkIncomingRequest& request);
    int32_t onShutdownLeave(uint64_t esId, const std::map<std::string, SelkValue>& fields, uint64_t time,
                            uint64_t sInstId, bool syncEc, std::string& errorText);
    int32_t onSimulationTimeEvent(uint64_t esId, const std::map<std::string, SelkValue>& fields, uint64_t time,
                                  uint64_t sInstId, bool syncEc, std::string& errorText);
    int32_t createStateChangedStream(EventStream*& stream, const EventSourceInfo& source,
                                     const std::vector<std::string>& fields);
    // Subscribes to the simulation-time event and reads the run state, once; E_ok when tracked.
    int32_t trackRunState();
    void subscribeToShutdown();

    SelkLogChannel log_;
    SelkFunctionDecoder decoder_;
    SelkCallContext context_;
    SelkFunctionCaller throwingCaller_;
    SelkFunctionCaller returningCaller_;
    SelkFunctionCaller* chosen_;
    SelkConnectionInterface* connection_ = nullptr;
    SelkInterface* remote_ = nullptr;
    std::string requestedName_;
    uint32_t flags_;
    InstanceInfo info_;
    bool registered_ = false;
    int64_t channelId_ = -1;
    std::map<std::string, SelkValue> properties_;
    std::map<std::string, CppInterfacePointer> cppInterfaces_;
    std::vector<DestroyListener*> destroyListeners_;
    std::map<std::string, EventCallbackDelegate> eventCallbacks_;
    // Guards the run state and the state-changed streams; never held across a call that waits.
    mutable std::recursive_mutex stateMutex_;
    RunState runState_ = RunStateUntracked;
    bool subscribing_ = false;
    // Outlives the composer, whose event add-on deletes the streams in it.
    std::unique_ptr<EventStreamSet> stateChangedStreams_;
    // Last: the add-ons go before the decoder that holds their functions.
    std::unique_ptr<SelkInstanceComposer> composer_;
};

} // namespace selk::r0master

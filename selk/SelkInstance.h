#pragma once

#include "selk/SelkCallContext.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkFunctionDecoder.h"
#include "selk/SelkLog.h"
#include "selk/SelkRecords.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace selk::r0master {

class SelkConnectionInterface;
class SelkInstanceComposer;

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
    // Last: the add-ons go before the decoder that holds their functions.
    std::unique_ptr<SelkInstanceComposer> composer_;
};

} // namespace selk::r0master

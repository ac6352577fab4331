#pragma once

#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkLog.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace selk::r0master {

class SelkInstance;

// The message sink of one endpoint: its table of functions with their descriptions. Requests become
// handler calls, handler failures error responses; responses go on to the local response handler.
class SelkFunctionDecoder : public SelkInterface {
public:
    class FunctionMapEntry {
    public:
        virtual ~FunctionMapEntry() = default;
        virtual void call(SelkIncomingRequest& request) = 0;
        // The parsed description; Null when it did not parse.
        SelkValue functionInfo;
    };

    template <typename T>
    class FunctionMapEntryFunctionoid : public FunctionMapEntry {
    public:
        FunctionMapEntryFunctionoid(T* object, void (T::*function)(SelkIncomingRequest&))
            : object_(object), function_(function)
        {
        }
        void call(SelkIncomingRequest& request) override { (object_->*function_)(request); }

    private:
        T* object_;
        void (T::*function_)(SelkIncomingRequest&);
    };

    // Reads SELK_CHECK_UNSUPPORTED_ARGUMENTS once.
    SelkFunctionDecoder(SelkLogChannel* log, SelkInstance* owner);
    ~SelkFunctionDecoder() override;
    SelkFunctionDecoder(const SelkFunctionDecoder&) = delete;
    SelkFunctionDecoder& operator=(const SelkFunctionDecoder&) = delete;

    // A duplicate name raises SelkInternalError. A description that does not parse is logged; it is kept
    // when only text after a complete value failed, else the function has a Null description.
    template <typename T>
    void registerFunction(T* object, const std::string& name, void (T::*function)(SelkIncomingRequest&),
                          const std::string& functionInfoJson, const std::string& instanceType)
    {
        addEntry(name, std::make_unique<FunctionMapEntryFunctionoid<T>>(object, function), functionInfoJson,
                 instanceType);
    }
    void unregisterFunction(const std::string& name);
    bool hasFunction(const std::string& name) const { return functions_.count(name) != 0; }
    const FunctionMapEntry* findFunction(const std::string& name) const;

    void forwardResponsesTo(SelkInterface* handler) { localResponseHandler_ = handler; }
    void setRemoteSelkInterface(SelkInterface* remote) { remoteSelkInterface_ = remote; }
    SelkInterface* getRemoteSelkInterface() const { return remoteSelkInterface_; }
    // Proxied functions by name, with the instance that implements each.
    std::map<std::string, uint64_t>& proxyFunctions() { return proxies_; }
    SelkInstance* getOwner() const { return owner_; }
    bool checksUnsupportedArguments() const { return checkUnsupportedArguments_; }

    // Requests and notifications are dispatched; anything else is a response. A malformed request
    // raises E_malformatted_request to the caller, unanswered.
    void selkHandleMessage(const uint64_t* message) override;
    void selkHandleRequest(const uint64_t* message);
    void selkHandleResponse(const uint64_t* message);

    // Hands a finished response to the remote interface; a notification's is dropped.
    void sendResponse(SelkIncomingRequest& request, const std::vector<uint64_t>& words);

private:
    void addEntry(const std::string& name, std::unique_ptr<FunctionMapEntry> entry, const std::string& json,
                  const std::string& instanceType);
    void checkUnsupportedArguments(const FunctionMapEntry& entry, SelkIncomingRequest& request);

    void instance_checkFunctionSupport(SelkIncomingRequest& request);
    void instance_registerProxyFunction(SelkIncomingRequest& request);
    // Forwards the request to the proxy's target with the target's id in it; the target answers.
    void callProxiedFunction(SelkIncomingRequest& request);
    void instance_getFunctionInfo(SelkIncomingRequest& request);
    void instance_unregisterProxyFunction(SelkIncomingRequest& request);

    std::map<std::string, std::unique_ptr<FunctionMapEntry>> functions_;
    std::map<std::string, uint64_t> proxies_;
    SelkInterface* localResponseHandler_ = nullptr;
    SelkInterface* remoteSelkInterface_ = nullptr;
    SelkLogChannel* log_;
    bool checkUnsupportedArguments_;
    SelkInstance* owner_;
};

} // namespace selk::r0master

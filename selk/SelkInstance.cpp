#include "selk/SelkInstance.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkRequest.h"
#include "selk/SelkStrings.h"

namespace selk::r0master {

namespace {

const char kInstanceType[] = "SelkInstance";
const char kGetCppInterface[] = "instance_getCppInterface";

const char kGetPropertiesInfo[] =
    "{description:'Get the properties of an instance. This information is inherent to the instance and does not "
    "change. Numeric values may be stored as numbers or as Strings.',"
    "args:{instId:{type:'NumberU64', description:'Target instance id.'},},"
    "errors:['E_unknown_instance_id'],"
    "retval:{type:'Map[String]Value', description:'Every property of the instance, by name.'}}";

const char kPingInfo[] = "{description:'Check that an instance answers. Has no effect on the instance.',"
                         "args:{instId:{type:'NumberU64', description:'Target instance id.'},"
                         "payload:{type:'Value', optional:true, description:'Returned unchanged.'},},"
                         "errors:['E_unknown_instance_id'],"
                         "retval:{type:'Value', description:'The payload when one was given, else null.'}}";

const char kSelfPointerText[] =
    "Get a host pointer to the SelkInstance object of this instance. This function is exotic: it must only be used "
    "between tightly coupled instances in one process. Normal function calls are to be preferred.";

// The fixed end of every pointer function's description, after the caller's text.
const char kCppInterfaceTail[] =
    "\\nIf this function is present it always returns a non-null pointer."
    "\\nThe caller of this function must make sure that the caller and callee use the same C++ interface class "
    "layout and run in the same process. This effectively means that they both must be compiled using the same "
    "compiler using the same header files. The returned pointer is only meaningful if caller and callee run in the "
    "same process."
    "\\nThe meta-information provided alongside the returned pointer in CppInterfacePointer can (and should) be used "
    "to do minimal compatibility checking between caller and callee, see 'CppInterfacePointer::isCompatibleWith()' "
    "in 'SelkObjects.h'.\",    \"args\":    {    \"instId\":    {    \"description\":    \"Opaque number uniquely "
    "identifying the target instance.\",    \"type\":    \"NumberU64\"    }    },    \"errors\":    [    "
    "\"E_unknown_instance_id\"    ],    \"retval\":    {    \"description\":    \"Pointer to the requested C++ "
    "interface (and associated meta-information) of this instance. Use 'CppInterfacePointer::isCompatibleWith()' "
    "to do a minimal compatibility check before using the pointer.\",    \"type\":    \"CppInterfacePointer\"    }"
    "}";

constexpr SelkU64JsonEncodedName kPayload("payload");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kFields("fields");
constexpr SelkU64JsonEncodedName kTime("time");
constexpr SelkU64JsonEncodedName kSInstId("sInstId");
constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
constexpr SelkU64JsonEncodedName kEvSrcId("evSrcId");
constexpr SelkU64JsonEncodedName kEcInstId("ecInstId");
constexpr SelkU64JsonEncodedName kEcFunc("ecFunc");

const char kShutdownLeave[] = "SELK_SHUTDOWN_LEAVE";
const char kShutdownCallback[] = "ec_SelkInstance_SELK_SHUTDOWN_LEAVE";
const char kTimeEvent[] = "SELK_SIMULATION_TIME_EVENT";
const char kTimeCallback[] = "ec_SelkInstance_SIMULATION_TIME_EVENT";
const char kStateChanged[] = "SELK_STATE_CHANGED";
// The engine's instance registers first after the global instance.
constexpr uint64_t kTimeSourceInstId = 1;

const char kEventCallbackArgs[] =
    "',args:{instId:{type:'NumberU64', description:'Target instance id.'},"
    "esId:{type:'NumberU64', description:'Event stream id.'},"
    "fields:{type:'Object', description:'Object which contains the names and values of event source fields.'},"
    "time:{type:'NumberU64', description:'Simulation time timestamp of the event.'},"
    "sInstId:{type:'NumberU64', description:'Source instId: Instance which generated and sent this event.'},"
    "syncEc:{type:'Boolean', description:'Synchronous callback behaviour.', optional:true},"
    "},retval:{type:'Null'}}";

// eventStream_create on another instance for one of this instance's callbacks; esId on success.
int32_t createRemoteStream(SelkFunctionCaller& caller, uint64_t instId, uint64_t evSrcId, uint64_t ecInstId,
                           const std::vector<std::string>* fields, const std::string& ecFunc, bool syncEc,
                           uint64_t& esId)
{
    SelkRequest request;
    request.setMethod("eventStream_create", instId);
    request.addParam(kEvSrcId, evSrcId);
    request.addParam(kEcInstId, ecInstId);
    if (fields != nullptr)
        request.addParam(kFields, *fields);
    if (!ecFunc.empty())
        request.addParam(kEcFunc, ecFunc);
    if (syncEc)
        request.addParam(kSyncEc, true);
    return caller.call(request, esId);
}

} // namespace

SelkInstance::SelkInstance(SelkConnectionInterface* connection, const std::string& instanceName, uint32_t flags)
    : log_(instanceName), decoder_(&log_, this), context_(&log_), throwingCaller_(context_, true),
      returningCaller_(context_, false), chosen_(&throwingCaller_), requestedName_(instanceName), flags_(flags)
{
    decoder_.forwardResponsesTo(&context_.pending);
    if (connection != nullptr)
        setConnectionInterface(connection);
    decoder_.registerFunction(this, "instance_getProperties", &SelkInstance::instance_getProperties, kGetPropertiesInfo,
                              kInstanceType);
    decoder_.registerFunction(this, "instance_ping", &SelkInstance::instance_ping, kPingInfo, kInstanceType);
    setCppInterface(kInstanceType, this, kSelfPointerText);
    // Before registering: the shutdown subscription made there names this callback.
    registerEventCallback(EventCallbackDelegate::fromMember<SelkInstance, &SelkInstance::onShutdownLeave>(this),
                          kShutdownCallback,
                          "Internal function to mark instance as unregistered when the system shuts down.",
                          kInstanceType);
    if (remote_ != nullptr && !instanceName.empty()) {
        const int32_t code = init(instanceName, flags);
        if (code != E_ok && (flags & THROW_ON_ERROR) != 0)
            throw SelkErrorExceptionCString(code, "Failed to register instance.");
    }
}

SelkInstance::~SelkInstance()
{
    // A listener may remove itself while told.
    const std::vector<DestroyListener*> listeners = destroyListeners_;
    destroyListeners_.clear();
    for (DestroyListener* listener : listeners)
        listener->selkInstanceDestroyed(*this);
    if (!registered_)
        return;
    registered_ = false;
    try {
        returningCaller_.instanceRegistry_unregisterInstance(info_.instId);
        if (connection_ != nullptr && channelId_ >= 0)
            connection_->unregisterChannel(static_cast<uint64_t>(channelId_));
    } catch (...) {
    }
}

SelkInstanceComposer& SelkInstance::getComposer()
{
    if (composer_ == nullptr)
        composer_ = std::make_unique<SelkInstanceComposer>(*this);
    return *composer_;
}

void SelkInstance::removeDestroyListener(DestroyListener* listener)
{
    for (auto it = destroyListeners_.begin(); it != destroyListeners_.end(); ++it) {
        if (*it == listener) {
            destroyListeners_.erase(it);
            return;
        }
    }
}

void SelkInstance::setConnectionInterface(SelkConnectionInterface* connection)
{
    connection_ = connection;
    remote_ = connection != nullptr ? connection->getRemoteInterface() : nullptr;
    context_.connection = connection;
    context_.remote = remote_;
    decoder_.setRemoteSelkInterface(remote_);
}

int32_t SelkInstance::init(const std::string& instanceName, uint32_t flags)
{
    chosen_ = (flags & THROW_ON_ERROR) != 0 ? &throwingCaller_ : &returningCaller_;
    log_.setPrefix(instanceName);
    requestedName_ = instanceName;
    flags_ = flags;
    if (connection_ == nullptr || remote_ == nullptr)
        return E_not_connected;
    const uint64_t channel = connection_->registerChannel(&decoder_);
    channelId_ = static_cast<int64_t>(channel);

    InstanceInfo answer;
    context_.idBase = 0;
    int32_t code;
    try {
        code =
            returningCaller_.instanceRegistry_registerInstance(instanceName, channel, (flags & UNIQUIFY) != 0, answer);
    } catch (const SelkErrorException& e) {
        code = e.getErrorCode();
    }
    if (code != E_ok) {
        context_.idBase = SelkCallContext::kUnregisteredIdBase;
        registered_ = false;
        channelId_ = -1;
        try {
            connection_->unregisterChannel(channel);
        } catch (const SelkErrorException&) {
        }
        return code;
    }
    info_ = answer;
    context_.idBase = answer.instId << 32;
    registered_ = true;
    setProperty("instName", SelkValue(answer.instName));
    setProperty("instId", SelkValue(answer.instId));
    subscribeToShutdown();
    return E_ok;
}

void SelkInstance::subscribeToShutdown()
{
    int32_t code;
    try {
        EventSourceInfo source;
        code = returningCaller_.event_getEventSource(0, source, kShutdownLeave);
        uint64_t esId = 0;
        if (code == E_ok)
            code = createRemoteStream(returningCaller_, 0, source.evSrcId, info_.instId, nullptr, kShutdownCallback,
                                      false, esId);
    } catch (const SelkErrorException& e) {
        code = e.getErrorCode();
    }
    if (code != E_ok)
        selkLogWarning(log_, "Failed to create event stream for global event SELK_SHUTDOWN_LEAVE. This may lead to "
                             "problems if this instance is still registered when the Selk system shuts down.\n");
}

int32_t SelkInstance::unregisterInstance()
{
    if (!registered_)
        return E_internal_error;
    registered_ = false;
    const int32_t code = chosen_->instanceRegistry_unregisterInstance(info_.instId);
    if (connection_ != nullptr && channelId_ >= 0)
        connection_->unregisterChannel(static_cast<uint64_t>(channelId_));
    channelId_ = -1;
    context_.idBase = SelkCallContext::kUnregisteredIdBase;
    return code;
}

void SelkInstance::setRegisteredIdentity(uint64_t instId, const std::string& instName)
{
    info_.instId = instId;
    info_.instName = instName;
    context_.idBase = instId << 32;
    setProperty("instName", SelkValue(instName));
    setProperty("instId", SelkValue(instId));
}

SelkFunctionCaller& SelkInstance::getFunctionCaller()
{
    return *chosen_;
}

int32_t SelkInstance::processAsyncMessages()
{
    return connection_ != nullptr ? connection_->processAsyncMessages(false) : E_not_connected;
}

void SelkInstance::registerEventCallback(const EventCallbackDelegate& delegate, const std::string& name,
                                         const std::string& description, const std::string& instanceType)
{
    decoder_.registerFunction(this, name, &SelkInstance::dispatchEventCallback,
                              "{description:'" + description + kEventCallbackArgs, instanceType);
    eventCallbacks_[name] = delegate;
}

void SelkInstance::unregisterEventCallback(const std::string& name)
{
    decoder_.unregisterFunction(name);
    eventCallbacks_.erase(name);
}

void SelkInstance::dispatchEventCallback(SelkIncomingRequest& request)
{
    const auto found = eventCallbacks_.find(request.getMethod());
    if (found == eventCallbacks_.end()) {
        decoder_.sendResponse(request, request.setError(E_function_not_supported_by_instance,
                                                        "instance does not support this function", std::string()));
        return;
    }
    const uint64_t esId = request.getArg<uint64_t>(kEsId);
    std::map<std::string, SelkValue> fields;
    request.getArg(kFields, fields);
    const uint64_t time = request.getArg<uint64_t>(kTime);
    const uint64_t sInstId = request.getArg<uint64_t>(kSInstId);
    bool syncEc = false;
    request.getOptionalArg(kSyncEc, syncEc);
    std::string errorText;
    // Copied: the callback may unregister itself.
    const EventCallbackDelegate delegate = found->second;
    const int32_t code = delegate(esId, fields, time, sInstId, syncEc, errorText);
    if (request.isNotification()) {
        if (code != E_ok)
            selkLogError(log_, "%s returned %s: %s\n", request.getMethod().c_str(),
                         selkErrorCodeToString(code).c_str(), errorText.c_str());
        return;
    }
    if (code != E_ok)
        decoder_.sendResponse(request, request.setError(code, errorText, std::string()));
    else
        decoder_.sendResponse(request, request.finishResponse());
}

int32_t SelkInstance::onShutdownLeave(uint64_t, const std::map<std::string, SelkValue>&, uint64_t, uint64_t, bool,
                                      std::string&)
{
    // The registry is gone: destruction must not unregister again.
    registered_ = false;
    return E_ok;
}

void SelkInstance::setEventHandler(SelkInstanceEvent& eventAddOn)
{
    std::lock_guard<std::recursive_mutex> hold(stateMutex_);
    if (stateChangedStreams_ != nullptr)
        throw SelkInternalError("SelkInstance event handler is already set");
    const CreateEventStreamDelegate saved = eventAddOn.getCreateEventStreamDelegate();
    eventAddOn.setCreateEventStreamDelegate(
        CreateEventStreamDelegate::fromMember<SelkInstance, &SelkInstance::createStateChangedStream>(this));
    eventAddOn.addEventSource(kStateChanged, false).description =
        "This event is generated whenever the state of this instance is modified while the simulation is not "
        "running";
    eventAddOn.setCreateEventStreamDelegate(saved);
    stateChangedStreams_ = std::make_unique<EventStreamSet>();
    registerEventCallback(EventCallbackDelegate::fromMember<SelkInstance, &SelkInstance::onSimulationTimeEvent>(this),
                          kTimeCallback, "Internal function to update cached simulation run state.", kInstanceType);
}

int32_t SelkInstance::trackRunState()
{
    {
        std::lock_guard<std::recursive_mutex> hold(stateMutex_);
        if (runState_ == RunStateRunning || runState_ == RunStateStopped || subscribing_)
            return E_ok;
        subscribing_ = true;
    }
    // No lock while waiting: the run-state update may be dispatched on this thread meanwhile.
    int32_t code = E_ok;
    bool subscribed = getRunState() != RunStateUntracked;
    try {
        if (!subscribed) {
            EventSourceInfo source;
            code = returningCaller_.event_getEventSource(kTimeSourceInstId, source, kTimeEvent);
            uint64_t esId = 0;
            const std::vector<std::string> fields{"RUNNING"};
            if (code == E_ok)
                code = createRemoteStream(returningCaller_, kTimeSourceInstId, source.evSrcId, info_.instId, &fields,
                                          kTimeCallback, true, esId);
            subscribed = code == E_ok;
        }
        if (subscribed) {
            std::lock_guard<std::recursive_mutex> hold(stateMutex_);
            if (runState_ == RunStateUntracked)
                runState_ = RunStateUnknown;
        }
        SimulationTimeAnswer answer;
        if (subscribed)
            code = returningCaller_.simulationTime_get(kTimeSourceInstId, answer);
        std::lock_guard<std::recursive_mutex> hold(stateMutex_);
        subscribing_ = false;
        if (code == E_ok)
            runState_ = answer.running ? RunStateRunning : RunStateStopped;
        return code == E_ok ? E_ok : E_error_creating_event_stream;
    } catch (const SelkErrorException&) {
        std::lock_guard<std::recursive_mutex> hold(stateMutex_);
        subscribing_ = false;
        if (subscribed && runState_ == RunStateUntracked)
            runState_ = RunStateUnknown;
        return E_error_creating_event_stream;
    }
}

int32_t SelkInstance::createStateChangedStream(EventStream*& stream, const EventSourceInfo&,
                                               const std::vector<std::string>&)
{
    const int32_t code = trackRunState();
    if (code != E_ok)
        return code;
    stream = new SelkEventStream(stateChangedStreams_.get());
    return E_ok;
}

int32_t SelkInstance::onSimulationTimeEvent(uint64_t, const std::map<std::string, SelkValue>& fields, uint64_t,
                                            uint64_t, bool, std::string&)
{
    const auto found = fields.find("RUNNING");
    if (found == fields.end())
        return E_ok;
    bool running;
    if (found->second.getType() == SelkValue::String) {
        bool error = false;
        running = parseBoolWord(found->second.text(), error) && !error;
    } else {
        running = !found->second.isEmpty();
    }
    std::lock_guard<std::recursive_mutex> hold(stateMutex_);
    runState_ = running ? RunStateRunning : RunStateStopped;
    return E_ok;
}

SelkInstance::RunState SelkInstance::getRunState() const
{
    std::lock_guard<std::recursive_mutex> hold(stateMutex_);
    return runState_;
}

void SelkInstance::notifyStateChanged()
{
    EventStreamSet* set;
    {
        std::lock_guard<std::recursive_mutex> hold(stateMutex_);
        set = stateChangedStreams_.get();
        if (runState_ != RunStateStopped || set == nullptr || set->empty())
            return;
        set->beginEvent(0, EventStream::kNoPc);
    }
    // Sent without the state lock: a synchronous stream's client may call back into this instance.
    set->endEvent();
}

void SelkInstance::setProperty(const std::string& name, const SelkValue& value)
{
    properties_[name] = value;
}

void SelkInstance::addCppInterface(const std::string& suffix, const CppInterfacePointer& record,
                                   const std::string& text)
{
    const std::string description = "{    \"description\":    \"" + text + kCppInterfaceTail;
    decoder_.registerFunction(this, kGetCppInterface + suffix, &SelkInstance::instance_getCppInterface, description,
                              kInstanceType);
    cppInterfaces_[suffix] = record;
}

void SelkInstance::instance_getProperties(SelkIncomingRequest& request)
{
    selkWriteValue(request.beginResult(), properties_);
    decoder_.sendResponse(request, request.closeResponse());
}

void SelkInstance::instance_ping(SelkIncomingRequest& request)
{
    SelkValue payload;
    request.getOptionalArg(kPayload, payload);
    request.beginResult().writeValue(payload);
    decoder_.sendResponse(request, request.closeResponse());
}

void SelkInstance::instance_getCppInterface(SelkIncomingRequest& request)
{
    const auto found = cppInterfaces_.find(request.getMethod().substr(sizeof(kGetCppInterface) - 1));
    if (found == cppInterfaces_.end()) {
        decoder_.sendResponse(request, request.setError(E_function_not_supported_by_instance,
                                                        "instance does not support this function", std::string()));
        return;
    }
    writeCppInterfacePointer(request.beginResult(), found->second);
    decoder_.sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master

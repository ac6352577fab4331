#include "selk/SelkInstance.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInterfaces.h"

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
    return E_ok;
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

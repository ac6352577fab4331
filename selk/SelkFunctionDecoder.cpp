#include "selk/SelkFunctionDecoder.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkStrings.h"

#include <set>
#include <sstream>

namespace selk::r0master {

namespace {

const char kDecoderType[] = "SelkFunctionDecoder";

const char kCheckFunctionSupportInfo[] =
    "{description:'Check whether an instance supports a set of functions and optionally their arguments. Unknown "
    "functions or arguments give false, not an error.',"
    "args:{instId:{type:'NumberU64', description:'Target instance id.'},"
    "functions:{type:'FunctionSupportRequest[]', description:'Functions, each with the names of the arguments to "
    "check (optional).'},},"
    "errors:['E_unknown_instance_id'],"
    "retval:{type:'Boolean', description:'True when every function and argument is supported.'}}";

const char kGetFunctionInfoInfo[] =
    "{description:'Get the functions of an instance and their meta information. An instId of 0 queries the global "
    "instance.',"
    "args:{instId:{type:'NumberU64', description:'Target instance id.'},"
    "prefix:{type:'String', optional:true, defval:'', description:'Only functions whose names start with this "
    "text; missing or empty: all functions.'},},"
    "errors:['E_unknown_instance_id'],"
    "retval:{type:'Map[String]FunctionInfo', description:'Function names and their descriptions.'}}";

const char kRegisterProxyFunctionInfo[] =
    "{description:'Registers a function on the proxy instance that transparently forwards all calls to a target "
    "instance: an internal infrastructure function that clients never need to call. A name that is already "
    "registered, as a proxy or as a normal function, gives E_function_already_registered. The target instance must "
    "already be registered in the global instance and the function must already be registered in the target; a "
    "name that the target does not support gives E_unknown_function_name.',"
    "args:{instId:{type:'NumberU64', description:'The proxy instance.'},"
    "name:{type:'String', description:'Name of the function to proxy.'},"
    "targetInstId:{type:'NumberU64', optional:true, description:'The instance that implements the function; "
    "missing: the instance id in the request id.'},},"
    "errors:['E_unknown_instance_id', 'E_unknown_function_name', 'E_function_already_registered'],"
    "retval:{type:'Null', description:''}}";

const char kUnregisterProxyFunctionInfo[] =
    "{description:'Counterpart of instance_registerProxyFunction: an internal infrastructure function that clients "
    "never need to call.',"
    "args:{instId:{type:'NumberU64', description:'The proxy instance.'},"
    "name:{type:'String', description:'Name of the proxied function.'},},"
    "errors:['E_unknown_instance_id','E_unknown_function_name'],"
    "retval:{type:'Null', description:''}}";

constexpr SelkU64JsonEncodedName kFunctions("functions");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kArgs("args");
constexpr SelkU64JsonEncodedName kPrefix("prefix");
constexpr SelkU64JsonEncodedName kTargetInstId("targetInstId");
constexpr SelkU64JsonEncodedName kInstId("instId");

// The argument names a description declares; a description without "args" declares none.
std::set<std::string> declaredArguments(const SelkValue& functionInfo, bool argsRequired)
{
    SelkU64JsonReader reader;
    reader.init(functionInfo);
    SelkU64JsonObjectReader description = reader.openObject();
    std::set<std::string> names;
    if (!description.findMember(kArgs)) {
        if (argsRequired)
            throw SelkErrorUnknownMember(kArgs.str());
        return names;
    }
    SelkU64JsonObjectReader args = reader.openObject();
    std::string name;
    while (args.nextMemberName(name)) {
        names.insert(name);
        reader.skipValue();
    }
    return names;
}

} // namespace

SelkFunctionDecoder::SelkFunctionDecoder(SelkLogChannel* log, SelkInstance* owner)
    : log_(log), checkUnsupportedArguments_(getEnvU64("SELK_CHECK_UNSUPPORTED_ARGUMENTS", 0) != 0), owner_(owner)
{
    registerFunction(this, "instance_checkFunctionSupport", &SelkFunctionDecoder::instance_checkFunctionSupport,
                     kCheckFunctionSupportInfo, kDecoderType);
    registerFunction(this, "instance_getFunctionInfo", &SelkFunctionDecoder::instance_getFunctionInfo,
                     kGetFunctionInfoInfo, kDecoderType);
    registerFunction(this, "instance_registerProxyFunction", &SelkFunctionDecoder::instance_registerProxyFunction,
                     kRegisterProxyFunctionInfo, kDecoderType);
    registerFunction(this, "instance_unregisterProxyFunction", &SelkFunctionDecoder::instance_unregisterProxyFunction,
                     kUnregisterProxyFunctionInfo, kDecoderType);
}

SelkFunctionDecoder::~SelkFunctionDecoder() = default;

void SelkFunctionDecoder::addEntry(const std::string& name, std::unique_ptr<FunctionMapEntry> entry,
                                   const std::string& json, const std::string& instanceType)
{
    if (functions_.count(name) != 0)
        throw SelkInternalError("SelkFunctionDecoder::registerFunction(" + name + "): function is already registered");
    SelkU64JsonEncoder words;
    try {
        parseJsonToU64Json(json, words);
        SelkU64JsonReader reader(words.words());
        entry->functionInfo = reader.read();
    } catch (const SelkErrorException& e) {
        const SelkLogChannel channel(instanceType);
        selkLogError(channel, "Error while parsing FunctionInfo JSON for function '%s':\n%s\n", name.c_str(), e.what());
        // Only a complete value followed by other text is kept.
        SelkU64JsonEncoder value;
        try {
            parseJsonValue(json.c_str(), value);
            SelkU64JsonReader reader(value.words());
            entry->functionInfo = reader.read();
        } catch (const SelkErrorException&) {
            entry->functionInfo = SelkValue();
        }
    }
    functions_[name] = std::move(entry);
}

void SelkFunctionDecoder::unregisterFunction(const std::string& name)
{
    const auto found = functions_.find(name);
    if (found == functions_.end())
        throw SelkInternalError("SelkFunctionDecoder::unregisterFunction(" + name +
                                "): No function by that name registered");
    functions_.erase(found);
}

const SelkFunctionDecoder::FunctionMapEntry* SelkFunctionDecoder::findFunction(const std::string& name) const
{
    const auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : found->second.get();
}

void SelkFunctionDecoder::selkHandleMessage(const uint64_t* message)
{
    const unsigned top = static_cast<unsigned>(message[0] >> 56);
    if (top == 0xE0 || top == 0xE1)
        selkHandleRequest(message);
    else
        selkHandleResponse(message);
}

void SelkFunctionDecoder::selkHandleResponse(const uint64_t* message)
{
    if (localResponseHandler_ == nullptr)
        throw SelkInternalError("SelkFunctionDecoder::selkHandleResponse() called but no local response handler was "
                                "set (forwardResponsesTo() was not called)");
    localResponseHandler_->selkHandleMessage(message);
}

void SelkFunctionDecoder::sendResponse(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    if (request.isNotification())
        return;
    if (remoteSelkInterface_ == nullptr)
        throw SelkInternalError("SelkFunctionDecoder: a response but no remoteSelkInterface set to send it to");
    remoteSelkInterface_->selkHandleMessage(words.data());
}

void SelkFunctionDecoder::selkHandleRequest(const uint64_t* message)
{
    SelkIncomingRequest request(message);
    const auto found = functions_.find(request.getMethod());
    if (found == functions_.end()) {
        if (request.isNotification()) {
            selkLogError(*log_,
                         "SelkFunctionDecoder::selkHandleRequest(): notification '%s' not supported by instance "
                         "instId=%lld",
                         request.getMethod().c_str(), static_cast<long long>(request.getTargetInstId()));
            return;
        }
        if (remoteSelkInterface_ == nullptr)
            throw SelkInternalError("SelkFunctionDecoder::selkHandleRequest(): function not supported by instance but "
                                    "no remoteSelkInterface set to report the E_function_not_supported_by_instance "
                                    "error to");
        sendResponse(request, request.setError(E_function_not_supported_by_instance,
                                               "instance does not support this function", std::string()));
        return;
    }
    try {
        if (checkUnsupportedArguments_)
            checkUnsupportedArguments(*found->second, request);
        found->second->call(request);
    } catch (const SelkErrorException& e) {
        if (remoteSelkInterface_ == nullptr)
            throw SelkInternalError("SelkFunctionDecoder::selkHandleRequest(): function caused an error but no "
                                    "remoteSelkInterface set to report the error to");
        if (request.isNotification()) {
            selkLogError(*log_, "%s returned %s: %s", request.getMethod().c_str(), selkErrorCodeName(e.getErrorCode()),
                         e.getMessage().c_str());
            return;
        }
        sendResponse(request, request.setError(e.getErrorCode(), e.getMessage(), e.getData()));
    }
}

void SelkFunctionDecoder::checkUnsupportedArguments(const FunctionMapEntry& entry, SelkIncomingRequest& request)
{
    const std::set<std::string> declared = declaredArguments(entry.functionInfo, false);
    SelkU64JsonReader reader(request.getMessage(), request.getView().messageEnd - request.getMessage());
    SelkRequestView view = reader.readRequest();
    std::string name;
    while (view.params.nextMemberName(name)) {
        reader.skipValue();
        if (name == "instId" || declared.count(name) != 0)
            continue;
        SelkErrorUnknownMember error(name);
        error.setErrorCode(E_unsupported_argument_name);
        error.setMessage("Unsupported argument");
        throw error;
    }
}

void SelkFunctionDecoder::instance_checkFunctionSupport(SelkIncomingRequest& request)
{
    SelkValue functions;
    request.getArg(kFunctions, functions);
    if (functions.getType() != SelkValue::Array)
        throw SelkErrorTypeMismatch("Expected array.", kFunctions.str(), E_argument_type_mismatch);
    SelkU64JsonReader reader;
    reader.init(functions);
    bool supported = true;
    {
        SelkU64JsonObjectReader list = reader.openArray();
        for (uint64_t i = 0; i < list.count() && supported; ++i) {
            SelkU64JsonObjectReader element = reader.openObject();
            std::string name;
            element.getMember(kName, name);
            const auto found = functions_.find(name);
            if (found == functions_.end()) {
                supported = false;
                break;
            }
            if (!element.findMember(kArgs))
                continue;
            const std::set<std::string> declared = declaredArguments(found->second->functionInfo, true);
            SelkU64JsonObjectReader args = reader.openArray();
            for (uint64_t k = 0; k < args.count(); ++k) {
                if (declared.count(reader.readString()) == 0) {
                    supported = false;
                    break;
                }
            }
        }
    }
    request.beginResult().writeBool(supported);
    sendResponse(request, request.closeResponse());
}

void SelkFunctionDecoder::instance_getFunctionInfo(SelkIncomingRequest& request)
{
    const std::string prefix = request.getOptionalArg(kPrefix, std::string());
    SelkU64JsonEncoder& result = request.beginResult();
    {
        SelkU64JsonObjectWriter object = result.beginObject();
        for (const auto& [name, entry] : functions_) {
            if (name.compare(0, prefix.size(), prefix) == 0 && name.size() >= prefix.size())
                object.addMember(name, entry->functionInfo);
        }
    }
    sendResponse(request, request.closeResponse());
}

void SelkFunctionDecoder::instance_registerProxyFunction(SelkIncomingRequest& request)
{
    const std::string name = request.getArg<std::string>(kName);
    uint64_t target = request.getRequesterInstId();
    request.getOptionalArg(kTargetInstId, target);
    if (functions_.count(name) != 0) {
        sendResponse(request, request.setError(E_function_already_registered,
                                               "function was already registered, either as a proxy or a non-proxy "
                                               "function",
                                               std::string()));
        return;
    }
    std::map<std::string, FunctionInfo> functions;
    int32_t code = E_not_connected;
    if (owner_ != nullptr) {
        try {
            code = owner_->getReturningCaller().instance_getFunctionInfo(target, functions, name);
        } catch (const SelkErrorException& e) {
            code = e.getErrorCode();
        }
    }
    if (code != E_ok) {
        sendResponse(request, request.setError(E_unknown_function_name,
                                               "error getting function info for proxy function", std::string()));
        return;
    }
    const auto found = functions.find(name);
    if (found == functions.end()) {
        sendResponse(request,
                     request.setError(E_unknown_function_name,
                                      "proxy function " + name + " not known in target instance", std::string()));
        return;
    }
    SelkU64JsonEncoder words;
    writeFunctionInfo(words, found->second);
    std::ostringstream text;
    printU64JsonWords(0, words.data(), words.size(), text);
    registerFunction(this, name, &SelkFunctionDecoder::callProxiedFunction, text.str(), kDecoderType);
    proxies_[name] = target;
    sendResponse(request, request.finishResponse());
}

void SelkFunctionDecoder::callProxiedFunction(SelkIncomingRequest& request)
{
    const auto found = proxies_.find(request.getMethod());
    if (found == proxies_.end())
        throw SelkInternalError("SelkFunctionDecoder::callProxiedFunction() called for unregistered function");
    const uint64_t target = found->second;
    const uint64_t* message = request.getMessage();
    std::vector<uint64_t> copy(message, request.getView().messageEnd);
    copy[2] = target;
    SelkU64JsonReader reader(copy.data(), copy.size());
    SelkRequestView view = reader.readRequest();
    std::string member;
    while (view.params.nextMemberName(member)) {
        if (member == kInstId.str()) {
            if (reader.peekValueLength() == 1)
                copy[static_cast<size_t>(reader.position() - copy.data())] = target;
            break;
        }
        reader.skipValue();
    }
    if (remoteSelkInterface_ == nullptr)
        throw SelkInternalError("SelkFunctionDecoder::callProxiedFunction(): no remoteSelkInterface set");
    remoteSelkInterface_->selkHandleMessage(copy.data());
}

void SelkFunctionDecoder::instance_unregisterProxyFunction(SelkIncomingRequest& request)
{
    const std::string name = request.getArg<std::string>(kName);
    const auto found = proxies_.find(name);
    if (found == proxies_.end()) {
        sendResponse(request,
                     request.setError(E_unknown_function_name,
                                      "function was not previously registered as proxy function", std::string()));
        return;
    }
    proxies_.erase(found);
    unregisterFunction(name);
    sendResponse(request, request.finishResponse());
}

} // namespace selk::r0master

#include "selk/SelkInstanceDebuggableState.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionInfoText.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

#include <string>

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceDebuggableState";
constexpr const char* kInstIdText = "Opaque number uniquely identifying the target instance.";
constexpr SelkU64JsonEncodedName kRequest("request");

} // namespace

SelkInstanceDebuggableState::SelkInstanceDebuggableState(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

void SelkInstanceDebuggableState::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    if (instance_ != nullptr)
        throw SelkInternalError("DebuggableState add-on already attached to an SelkInstance");
    instance_ = instance;
    static const std::string kSetRequestInfo = functionInfoText(
        "Sets or clears the debuggable-state-request flag in a specific instance. This flag is changed only by "
        "this function, and does not change spontaneously.",
        {{"instId", kInstIdText, false, "", "NumberU64"},
         {"request",
          "If missing or true, set the debuggable-state-request flag, that is, request to go into a debuggable "
          "state. If present and false, clear the debuggable-state-request flag, that is, resume normal execution. "
          "Default is true.",
          true, "true", "Boolean"}},
        {"E_unknown_instance_id"}, "Function has no return value.", "Null");
    static const std::string kGetAcknowledgeInfo = functionInfoText(
        "Queries the debuggable-state-acknowledge flag of an instance.", {{"instId", kInstIdText, false, "", "NumberU64"}},
        {"E_unknown_instance_id"}, "Returns true iff the instance is in a debuggable state, else false.", "Boolean");
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "debuggableState_setRequest", &SelkInstanceDebuggableState::debuggableState_setRequest,
                             kSetRequestInfo, kInstanceType);
    decoder.registerFunction(this, "debuggableState_getAcknowledge",
                             &SelkInstanceDebuggableState::debuggableState_getAcknowledge, kGetAcknowledgeInfo,
                             kInstanceType);
}

void SelkInstanceDebuggableState::dropDelegatesOf(const void* object)
{
    if (setRequestDelegate.getObject() == object)
        setRequestDelegate = DebuggableStateSetRequestDelegate();
    if (getAcknowledgeDelegate.getObject() == object)
        getAcknowledgeDelegate = DebuggableStateGetAcknowledgeDelegate();
}

void SelkInstanceDebuggableState::debuggableState_setRequest(SelkIncomingRequest& request)
{
    bool flag = true;
    request.getOptionalArg(kRequest, flag);
    const int32_t code = setRequestDelegate(flag);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        decoder.sendResponse(request,
                             request.setError(code, "Failed to set debuggable-state-request flag", std::string()));
    else
        decoder.sendResponse(request, request.finishResponse());
}

void SelkInstanceDebuggableState::debuggableState_getAcknowledge(SelkIncomingRequest& request)
{
    bool flag = false;
    const int32_t code = getAcknowledgeDelegate(flag);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        return decoder.sendResponse(
            request, request.setError(code, "Failed to get debuggable-state-acknowledged flag", std::string()));
    request.beginResult().writeBool(flag);
    decoder.sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master

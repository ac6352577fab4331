/*
 * Answers requests to set or get whether one instance executes, by passing them on to two
 * delegates. Attaching registers both handlers with the instance's decoder, and the handlers later
 * send their answers through that same decoder. A handler calls its delegate first and then picks
 * an error or a normal response from the returned code.
 */
#include "selk/SelkInstancePerInstanceExecution.h"

#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstancePerInstanceExecution";
constexpr SelkU64JsonEncodedName kEnable("enable");

// The argument names in these texts have to agree with the names the handlers read, such as
// kEnable; the handlers themselves never read instId.
constexpr const char* kSetInfo =
    "{\"description\": \"Sets the per-instance execution state of the specific instance.\", \"args\": {\"enable\": "
    "{\"description\": \"true enables execution of instructions or processing of work items.\", \"type\": "
    "\"Boolean\"}, \"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", "
    "\"type\": \"NumberU64\"}}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": "
    "\"Nothing.\", \"type\": \"Null\"}}";
constexpr const char* kGetInfo =
    "{\"description\": \"Gets the per-instance execution state of the specific instance.\", \"args\": {\"instId\": "
    "{\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": \"NumberU64\"}}, "
    "\"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"enable: true when execution is enabled "
    "in this instance.\", \"type\": \"Object\"}}";

} // namespace

SelkInstancePerInstanceExecution::SelkInstancePerInstanceExecution(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

void SelkInstancePerInstanceExecution::attachTo(SelkInstance* instance)
{
    // The constructor skips a null instance and leaves the object unattached, whereas an explicit
    // call with null throws.
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    // Stored before the functions are registered, since both handlers reach the decoder through
    // instance_ without testing it.
    instance_ = instance;
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "perInstanceExecution_setState",
                             &SelkInstancePerInstanceExecution::perInstanceExecution_setState, kSetInfo, kInstanceType);
    decoder.registerFunction(this, "perInstanceExecution_getState",
                             &SelkInstancePerInstanceExecution::perInstanceExecution_getState, kGetInfo, kInstanceType);
}

// Setter and getter are compared separately because they may be bound to different objects; a
// match is replaced by a default-constructed delegate.
void SelkInstancePerInstanceExecution::dropDelegatesOf(const void* object)
{
    if (set_.getObject() == object)
        set_ = ExecutionStateSetDelegate();
    if (get_.getObject() == object)
        get_ = ExecutionStateGetDelegate();
}

void SelkInstancePerInstanceExecution::perInstanceExecution_setState(SelkIncomingRequest& request)
{
    const bool enable = request.getArg<bool>(kEnable);
    const int32_t code = set_(enable);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    // The delegate's own code goes to the client unchanged, and success carries no result value.
    if (code != E_ok)
        decoder.sendResponse(request, request.setError(code, "Failed to set execution state", std::string()));
    else
        decoder.sendResponse(request, request.finishResponse());
}

void SelkInstancePerInstanceExecution::perInstanceExecution_getState(SelkIncomingRequest& request)
{
    bool enable = false;
    const int32_t code = get_(enable);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        return decoder.sendResponse(request, request.setError(code, "Failed to get execution state", std::string()));
    {
        // The block destroys the object writer before closeResponse() completes the response
        // around it.
        SelkU64JsonObjectWriter object = request.beginResult().beginObject();
        object.addMember(kEnable, enable);
    }
    decoder.sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master

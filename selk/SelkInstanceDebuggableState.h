#pragma once

#include "selk/SelkDelegate.h"

#include <cstdint>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

typedef SelkDelegate<int32_t(bool request)> DebuggableStateSetRequestDelegate;
typedef SelkDelegate<int32_t(bool& acknowledge)> DebuggableStateGetAcknowledgeDelegate;

// The debuggable-state add-on of an instance: a client asks it to reach a state in which it can be
// inspected and asks whether it has. Both flags live in the owner, behind its delegates.
class SelkInstanceDebuggableState {
public:
    // Attaches at once when the instance is not null.
    explicit SelkInstanceDebuggableState(SelkInstance* instance);
    SelkInstanceDebuggableState(const SelkInstanceDebuggableState&) = delete;
    SelkInstanceDebuggableState& operator=(const SelkInstanceDebuggableState&) = delete;

    // Registers debuggableState_setRequest and debuggableState_getAcknowledge; a second attach raises
    // SelkInternalError.
    void attachTo(SelkInstance* instance);
    void dropDelegatesOf(const void* object);

    // The owner changes its request flag only here, as the function's description promises clients.
    DebuggableStateSetRequestDelegate setRequestDelegate;
    DebuggableStateGetAcknowledgeDelegate getAcknowledgeDelegate;

private:
    void debuggableState_setRequest(SelkIncomingRequest& request);
    void debuggableState_getAcknowledge(SelkIncomingRequest& request);

    SelkInstance* instance_ = nullptr;
};

} // namespace selk::r0master

/*
 * Connects one setter and one getter delegate to two request functions of an instance; the
 * delegates can be set or replaced before or after attachTo().
 */
#pragma once

#include "selk/SelkDelegate.h"

#include <cstdint>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

typedef SelkDelegate<int32_t(bool enable)> ExecutionStateSetDelegate;
// The state travels through the reference because the return value carries the error code.
typedef SelkDelegate<int32_t(bool& enable)> ExecutionStateGetDelegate;

// The per-instance execution add-on: perInstanceExecution_setState and _getState through the owner's
// delegates, which enable or disable the execution of this one instance.
class SelkInstancePerInstanceExecution {
public:
    explicit SelkInstancePerInstanceExecution(SelkInstance* instance);
    // attachTo() registers handlers with this object's address, so the object must stay in place
    // while requests can arrive.
    SelkInstancePerInstanceExecution(const SelkInstancePerInstanceExecution&) = delete;
    SelkInstancePerInstanceExecution& operator=(const SelkInstancePerInstanceExecution&) = delete;

    void attachTo(SelkInstance* instance);
    void setStateSetDelegate(const ExecutionStateSetDelegate& delegate) { set_ = delegate; }
    void setStateGetDelegate(const ExecutionStateGetDelegate& delegate) { get_ = delegate; }
    void dropDelegatesOf(const void* object);

private:
    void perInstanceExecution_setState(SelkIncomingRequest& request);
    void perInstanceExecution_getState(SelkIncomingRequest& request);

    SelkInstance* instance_ = nullptr;
    ExecutionStateSetDelegate set_;
    ExecutionStateGetDelegate get_;
};

} // namespace selk::r0master

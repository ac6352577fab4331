/*
 * Connects the debuggable-state delegates of the core's instance to a stored request flag and the
 * target's execution mode. Setting a request only records it; whether the simulation has stopped
 * is worked out anew at each acknowledge query.
 */
#include "cores/CoreDebuggableState.h"

#include "cores/CoreTarget.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceComposer.h"

namespace tavcores {

using namespace selk::r0master;

CoreDebuggableState::CoreDebuggableState(CoreSelkOwner& owner) : owner_(owner)
{
    SelkInstanceDebuggableState& state = owner.composer().getDebuggableStateAddOn();
    state.setRequestDelegate =
        DebuggableStateSetRequestDelegate::fromMember<CoreDebuggableState, &CoreDebuggableState::setRequest>(this);
    state.getAcknowledgeDelegate =
        DebuggableStateGetAcknowledgeDelegate::fromMember<CoreDebuggableState, &CoreDebuggableState::getAcknowledge>(
            this);
}

int32_t CoreDebuggableState::setRequest(bool request)
{
    requested_.store(request);
    return E_ok;
}

int32_t CoreDebuggableState::getAcknowledge(bool& acknowledge)
{
    uint32_t mode = eslapi::VEXI_EXECMODE_Run;
    // A stop at a breakpoint is a stop too; without the engine's answer the core counts as running.
    const bool stopped = owner_.target().VEXIExecGetMode(&mode) == eslapi::VEXI_STATUS_OK &&
                         (mode == eslapi::VEXI_EXECMODE_Stop || mode == eslapi::VEXI_EXECMODE_Bpt);
    // Both conditions are needed: a stopped simulation without a request is not acknowledged, and
    // withdrawing the request ends the acknowledgement even while the simulation stays stopped.
    acknowledge = requested_.load() && stopped;
    return E_ok;
}

} // namespace tavcores

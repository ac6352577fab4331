#pragma once

#include "gen/GeneratedComponent.h"
#include "runtime/core/Delegate.h"
#include "runtime/core/TypedConnector.h"

#include <type_traits>

// Passing control calls on to a generated component's children, for the control handlers and for
// model steps that reset or initialize the children in the middle of their own work.
namespace gen {

using ChildControlPort = IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F;

// Calls the behaviour on every child whose control port has it bound, in declaration order, each
// call returning before the next; a child without it is skipped silently. Results are dropped.
template <class Connector, class... A>
void forwardToChildren(GeneratedComponentBase& component, Connector ChildControlPort::*behaviour, const A&... args)
{
    for (uint32_t i = 0; i < component.childCount(); ++i) {
        Connector& connector = component.childControl(i).*behaviour;
        if (connector.isBound())
            connector(args...);
    }
}

// configure with each child's own entries of params: those named "<child>.<rest>", under <rest>.
void forwardConfigure(GeneratedComponentBase& component, const kl::Params& params);

// Binds Entry(void* context, arguments...) on the connector, called with context.
template <auto Entry, class Connector>
void bindHandler(Connector& connector, void* context)
{
    static_assert(std::is_same_v<decltype(Entry), typename Connector::Invoker>,
                  "the handler's signature differs from the behaviour's");
    kl::bindMemberBehaviour(connector, kl::Delegate::make(context, Entry));
}

} // namespace gen

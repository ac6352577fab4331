#pragma once

#include "gen/ComponentTypes.h"
#include "runtime/core/ComponentBase.h"
#include "runtime/core/KilnMakeComponent.h"
#include "runtime/core/Params.h"
#include "runtime/core/Port.h"

#include <cstdint>

namespace dev {

// An own parameter of a type that reads its parameters itself, as its table row declares it.
inline int64_t ownInteger(const kl::Params& params, const gen::ParameterRow& row)
{
    return KilnMakeComponent::intParameter(params, row.id.name, row.defaultValue, row.minValue, row.maxValue);
}
inline bool ownBool(const kl::Params& params, const gen::ParameterRow& row)
{
    return KilnMakeComponent::boolParameter(params, row.id.name, row.defaultValue != 0);
}

// A child's port; null where the child is missing or does not publish it (a stand-in in a test).
inline kl::Port* childPort(kl::ComponentBase* child, const char* name)
{
    return child != nullptr ? child->lookupPort(name) : nullptr;
}

// Connects one of the component's own ports to a child's port, when there is one.
inline void joinChild(kl::Port& own, kl::ComponentBase* child, const char* name)
{
    if (kl::Port* inside = childPort(child, name))
        own.connect(inside);
}

} // namespace dev

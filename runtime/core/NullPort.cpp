#include "runtime/core/NullPort.h"

#include "runtime/services/ProcessSingletonRegistry.h"

namespace kl {

NullPort* NullPort::instance()
{
    return ProcessSingleton<NullPort>::get();
}

bool NullPort::connect(Connectable*)
{
    return false;
}

bool NullPort::connect(Connectable*, const EdgeLabelPtr&)
{
    return false;
}

bool NullPort::isCompatible(const Connectable*) const
{
    return false;
}

namespace {
// Set up with the program's static objects, before any component exists.
const NullPort* const startupNullPort = NullPort::instance();
} // namespace

} // namespace kl

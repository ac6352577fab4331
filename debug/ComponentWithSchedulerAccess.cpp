/*
 * Finds the simulation's scheduler for components, either through a free function or through a
 * base class that does the lookup in its constructor. The path runs from the context to its
 * interface registry, from there to the component registry, to the component named "scheduler" and
 * finally to the interface it offers. The first step that yields null prints a message with the
 * caller and instance and ends the lookup with null; the lookup itself throws nothing.
 */
#include "debug/ComponentWithSchedulerAccess.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"

#include <cstdio>

namespace kl {

namespace {

// Returns a null of the interface type, so each check can report and leave in one statement. The
// format must take exactly two strings, the caller and then the instance.
v1_scheduler::SchedulerInterfaceForComponents* fail(const char* format, const char* callerName,
                                                    const std::string& instanceName)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::printf(format, callerName, instanceName.c_str());
#pragma GCC diagnostic pop
    return nullptr;
}

} // namespace

v1_scheduler::SchedulerInterfaceForComponents*
lookupSchedulerInterface(SimulationContext* context, const char* callerName, const std::string& instanceName)
{
    // The name is printed with %s, which must not be given a null pointer.
    if (callerName == nullptr)
        callerName = "";
    if (context == nullptr)
        return fail("Fatal internal error: %s(instance=%s): simulation context may not be NULL!\n", callerName,
                    instanceName);
    eslapi::CAInterface* interfaces = context->getInterfaceRegistry();
    if (interfaces == nullptr)
        return fail("Fatal internal error: %s(instance=%s): global interface registry not available!\n", callerName,
                    instanceName);
    // The cast relies on the name and revision asked for being those of ComponentRegistry itself;
    // change them only together with the type.
    auto* components = static_cast<ComponentRegistry*>(
        interfaces->ObtainInterface(ComponentRegistry::IFNAME(), ComponentRegistry::IFREVISION(), nullptr));
    if (components == nullptr)
        return fail("Fatal internal error: %s(instance=%s): global component registry not available!\n", callerName,
                    instanceName);
    eslapi::CAInterface* scheduler = components->findComponent("scheduler");
    if (scheduler == nullptr)
        return fail("Fatal internal error: %s(instance=%s): global 'scheduler' component not available!\n", callerName,
                    instanceName);
    auto* result = static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(
        scheduler->ObtainInterface(v1_scheduler::SchedulerInterfaceForComponents::IFNAME(),
                                   v1_scheduler::SchedulerInterfaceForComponents::IFREVISION(), nullptr));
    if (result == nullptr)
        return fail("Fatal internal error: %s(instance=%s): SchedulerInterfaceForComponents not available!\n",
                    callerName, instanceName);
    return result;
}

ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(const std::string& name, SimulationContext* context)
    : Component(name, context)
{
    // A failed lookup does not stop construction: scheduler_ is then null, and derived classes
    // have to test it before use.
    scheduler_ = lookupSchedulerInterface(context, "ComponentWithSchedulerAccess::ComponentWithSchedulerAccess", name);
}

ComponentWithSchedulerAccess::~ComponentWithSchedulerAccess() = default;

} // namespace kl

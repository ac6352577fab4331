/*
 * Carries a fixed list of plug-in instances through a simulation. RegisterInstances builds a small
 * registry from the simulation's interfaces with AddInterface and hands it to the instances.
 * collectVEXIInterfaces then wraps the parameter interfaces it finds in adapters, and
 * getInterfaceAt indexes the list that call has built. ReleaseInstances ends the use of the
 * instances, whose pointers stay in the list afterwards, so the other calls belong before it.
 */
#include "trace/plugins/TracePluginInstancesManager.h"

#include "debug/ParameterIFtoVEXI2Adapter.h"
#include "debug/ParameterInterface.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstdio>

namespace {

const char* statusName(eslapi::VEXIReturn_t status)
{
    // The status value is the index, so the names must stay in the numeric order of the status
    // codes: 2 gives "UnknownCommand". A value of 12 or more is past the table and gives
    // "(unknown)".
    static const char* const names[] = {"OK",
                                        "GeneralError",
                                        "UnknownCommand",
                                        "IllegalArgument",
                                        "CmdNotSupported",
                                        "ArgNotSupported",
                                        "InsufficientResources",
                                        "TargetNotResponding",
                                        "TargetBusy",
                                        "BufferSize",
                                        "SecurityViolation",
                                        "PermissionDenied"};
    return status < sizeof(names) / sizeof(names[0]) ? names[status] : "(unknown)";
}

const char* const kInterfaceNotFound =
    "TracePluginInstancesManager::AddInterface(): interface '%s' not found (in component %s)\n";

} // namespace

TracePluginInstancesManager::TracePluginInstancesManager(const std::vector<QTV::v0::PluginInstance*>& instances)
    : instances_(instances), verbose_(QZEnvironmentVariables::is_env_present("QZ_TRACE_PLUGINS_VERBOSE") ||
                                      QZEnvironmentVariables::is_env_present("QZ_PLUGINS_VERBOSE"))
{
}

// Destroys the adapters but does not release the instances; that takes a call of ReleaseInstances.
TracePluginInstancesManager::~TracePluginInstancesManager() = default;

void TracePluginInstancesManager::AddInterface(eslapi::CAInterfaceRegistryIF* target, eslapi::CAInterface* source,
                                               const char* componentName, const char* ifName, eslapi::if_rev_t minRev)
{
    if (target == nullptr || source == nullptr || ifName == nullptr)
        return;
    eslapi::CAInterface* provider = source;
    // Without a component name the source itself is asked for the interface. With one, the source
    // must offer the component registry, which is used to find the component to ask instead.
    if (componentName != nullptr) {
        auto* components = eslapi::obtainInterface<kl::ComponentRegistry>(source);
        if (components == nullptr) {
            std::fprintf(stderr, "TracePluginInstancesManager::AddInterface(): component registry not found in global "
                                 "interface registry\n");
            return;
        }
        provider = components->findComponent(componentName);
        if (provider == nullptr) {
            std::fprintf(stderr, "TracePluginInstancesManager::AddInterface(): component '%s' not found\n",
                         componentName);
            return;
        }
    }
    eslapi::if_rev_t revision = 0;
    // The provider reports the revision it really has, and the interface is registered under that
    // one rather than under minRev. On failure the target is left unchanged.
    eslapi::CAInterface* iface = provider->ObtainInterface(ifName, minRev, &revision);
    if (iface == nullptr) {
        std::fprintf(stderr, kInterfaceNotFound, ifName,
                     componentName != nullptr ? componentName : "(global interface registry)");
        return;
    }
    target->RegisterInterface(ifName, revision, iface);
}

bool TracePluginInstancesManager::RegisterInstances(eslapi::CAInterface* simulationRegistry)
{
    // Plug-ins take what they need from it inside RegisterSimulation: it ends with this call.
    eslapi::CAInterfaceRegistry registry("TracePluginInstancesManager::RegisterInstances::pluginInterfaceRegistry",
                                         false);
    if (simulationRegistry != nullptr) {
        AddInterface(&registry, simulationRegistry, nullptr, kl::ComponentRegistry::IFNAME(), 0);
        AddInterface(&registry, simulationRegistry, "qtvRegistry", "SystemTraceInterface1", 0);
    }
    bool failed = false;
    // The loop goes on after a failure, so one run reports the errors of all failing instances
    // before the result turns false. With no instances the result is true.
    for (QTV::v0::PluginInstance* instance : instances_) {
        eslapi::VEXIReturn_t status = instance->RegisterSimulation(&registry);
        if (status != eslapi::VEXI_STATUS_OK) {
            std::fprintf(stderr, "RegisterSimulation() call of plugin instance \"%s\" returned error VEXI_STATUS_%s.\n",
                         instance->GetName(), statusName(status));
            failed = true;
        } else if (verbose_) {
            std::printf("Successfully registered plugin \"%s\" with simulation.\n", instance->GetName());
            std::fflush(stdout);
        }
    }
    if (failed) {
        std::fprintf(stderr, "Error in plugin detected, aborting.\n");
        return false;
    }
    return true;
}

TracePluginInstancesManager::VEXIList& TracePluginInstancesManager::collectVEXIInterfaces()
{
    // A filled list is returned as it stands, which keeps the adapter pointers already handed out
    // valid and prevents duplicates. An empty result is not remembered, so the instances are asked
    // again next time.
    if (!debugInterfaces_.empty())
        return debugInterfaces_;
    for (QTV::v0::PluginInstance* instance : instances_) {
        auto* parameters = static_cast<ParameterInterface*>(
            instance->ObtainInterface(ParameterInterface::IFNAME(), ParameterInterface::IFREVISION(), nullptr));
        if (parameters == nullptr)
            continue;
        // The list stores the bare pointer while adapters_ owns the object. The adapter sits on
        // the heap, so the pointer survives growth of the vector.
        adapters_.push_back(std::make_unique<ParameterIFtoVEXI2Adapter>(parameters));
        debugInterfaces_.emplace_back(instance->GetName(), adapters_.back().get());
        if (verbose_) {
            std::printf("Adding VEXI interface for plugin %s\n", instance->GetName());
            std::fflush(stdout);
        }
    }
    return debugInterfaces_;
}

eslapi::VEXI* TracePluginInstancesManager::getInterfaceAt(size_t index)
{
    // Gives null for an index past the end, and for every index before collectVEXIInterfaces has
    // filled the list.
    return index < debugInterfaces_.size() ? debugInterfaces_[index].second : nullptr;
}

void TracePluginInstancesManager::ReleaseInstances()
{
    if (released_)
        return;
    // Set before the loop, so that a call arriving from inside an instance's Release returns at
    // once instead of releasing again.
    released_ = true;
    for (QTV::v0::PluginInstance* instance : instances_)
        instance->Release();
}

#include "runtime/core/ComponentRegistry.h"

#include "runtime/core/CAInterfaceRegistry.h"

namespace kl {

namespace {

const char kNullRegistry[] = "componentRegistryInterface pointer may not be NULL";
const char kNullComponentName[] = "componentName pointer may not be NULL";
const char kNullInterfaceName[] = "ifName pointer may not be NULL";
const char kNoComponentRegistry[] = "ComponentRegistry interface not found";
const char kComponentNotFound[] = "component not found in component registry";
const char kInterfaceNotFound[] = "interface not found";

bool answersItself(eslapi::if_name_t ifName)
{
    const std::string name(ifName);
    return name == eslapi::CAInterface::IFNAME() || name == ComponentRegistry::IFNAME();
}

} // namespace

SimpleComponentRegistry::SimpleComponentRegistry(eslapi::CAInterface* delegate) : delegate_(delegate)
{
}

eslapi::CAInterface* SimpleComponentRegistry::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                              eslapi::if_rev_t* actualRev)
{
    if (delegate_ != nullptr)
        return delegate_->ObtainInterface(ifName, minRev, actualRev);
    if (ifName == nullptr || minRev != 0 || !answersItself(ifName))
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = 0;
    return this;
}

eslapi::CAInterface* SimpleComponentRegistry::findComponent(const char* name)
{
    if (name == nullptr)
        return nullptr;
    auto it = entries_.find(name);
    return it != entries_.end() ? it->second.iface : nullptr;
}

void SimpleComponentRegistry::registerComponent(const char* name, eslapi::CAInterface* iface)
{
    if (name == nullptr || iface == nullptr)
        return;
    entries_[name] = Entry{true, 0, iface};
}

void SimpleComponentRegistry::unregisterComponent(const char* name)
{
    if (name != nullptr)
        entries_.erase(name);
}

void SimpleComponentRegistry::forEachComponent(ComponentVisitor* visitor)
{
    if (visitor == nullptr)
        return;
    for (const auto& [name, entry] : entries_) {
        if (entry.visible)
            visitor->visit(name.c_str(), entry.iface);
    }
}

void SimpleComponentRegistry::hideComponent(const char* name)
{
    if (name == nullptr)
        return;
    auto it = entries_.find(name);
    if (it != entries_.end())
        it->second.visible = false;
}

int32_t SimpleComponentRegistry::addReference(const char* name, int32_t delta)
{
    if (name == nullptr)
        return 0;
    auto it = entries_.find(name);
    if (it == entries_.end())
        return 0;
    it->second.referenceCount += delta;
    return it->second.referenceCount;
}

eslapi::CAInterface* obtainComponentInterface(eslapi::CAInterface* registry, const char* componentName,
                                              eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                              eslapi::if_rev_t* actualRev, const char** errorText)
{
    auto fail = [errorText](const char* error) -> eslapi::CAInterface* {
        if (errorText != nullptr)
            *errorText = error;
        return nullptr;
    };
    if (registry == nullptr)
        return fail(kNullRegistry);
    if (componentName == nullptr)
        return fail(kNullComponentName);
    if (ifName == nullptr)
        return fail(kNullInterfaceName);
    auto* components = eslapi::obtainInterface<ComponentRegistry>(registry);
    if (components == nullptr)
        return fail(kNoComponentRegistry);
    eslapi::CAInterface* component = components->findComponent(componentName);
    if (component == nullptr)
        return fail(kComponentNotFound);
    if (eslapi::CAInterface* iface = component->ObtainInterface(ifName, minRev, actualRev))
        return iface;
    return fail(kInterfaceNotFound);
}

} // namespace kl

#include "runtime/services/SingletonRegistry.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"

namespace kl {

namespace {

const char kComponentName[] = "SingletonRegistry";

} // namespace

Registry::Registry(ComponentRegistry* components)
    : components_(components), interfaces_(kComponentName, true), map_(8), refCount_(1)
{
    map_.max_load_factor(1.0f);
    eslapi::registerInterface<Registry>(&interfaces_, this);
}

Registry::~Registry()
{
    lock_.lock();
    // A deleter may call back into this registry; its drops must not destroy it again.
    destroying_ = true;
    for (auto& [key, entry] : map_) {
        if (entry.refCount != 0 || entry.deleter == nullptr)
            continue;
        entry.deleter->destroy(entry.object);
        entry.object = nullptr;
        delete entry.deleter;
        entry.deleter = nullptr;
    }
    map_.clear();
    components_->unregisterComponent(kComponentName);
    lock_.unlock();
}

eslapi::CAInterface* Registry::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                               eslapi::if_rev_t* actualRev)
{
    return interfaces_.ObtainInterface(ifName, minRev, actualRev);
}

void Registry::hold()
{
    lock_.lock();
    ++refCount_;
}

void Registry::unlockAndDrop()
{
    int32_t remaining;
    if (refCount_.load() > 1) {
        remaining = --refCount_;
        lock_.unlock();
    } else {
        lock_.unlock();
        remaining = --refCount_;
    }
    if (remaining == 0 && !destroying_)
        delete this;
}

void* Registry::lookup(const std::string& key, bool addReference)
{
    hold();
    void* object = nullptr;
    auto it = map_.find(key);
    if (it != map_.end()) {
        if (addReference && it->second.refCount++ == 0)
            ++refCount_;
        object = it->second.object;
    }
    unlockAndDrop();
    return object;
}

void Registry::store(const std::string& key, void* object, SingletonDeleter* deleter)
{
    lock_.lock();
    refCount_ += 2;
    map_[key] = Entry{object, 1, deleter};
    unlockAndDrop();
}

void Registry::release(const std::string& key)
{
    hold();
    auto it = map_.find(key);
    if (it != map_.end() && --it->second.refCount == 0)
        --refCount_;
    unlockAndDrop();
}

void Registry::releaseRegistry()
{
    hold();
    --refCount_;
    unlockAndDrop();
}

Registry* obtainSingletonRegistry(SimulationContext* context)
{
    if (context == nullptr)
        return nullptr;
    eslapi::CAInterface* interfaces = context->getInterfaceRegistry();
    if (interfaces == nullptr)
        return nullptr;
    auto* components = eslapi::obtainInterface<ComponentRegistry>(interfaces);
    if (components == nullptr)
        return nullptr;
    if (eslapi::CAInterface* existing = components->findComponent(kComponentName))
        return eslapi::obtainInterface<Registry>(existing);
    auto* registry = new Registry(components);
    components->registerComponent(kComponentName, registry);
    return registry;
}

void releaseSingletonRegistry(SimulationContext* context)
{
    if (Registry* registry = obtainSingletonRegistry(context))
        registry->releaseRegistry();
}

void* lookupSimulationSingleton(SimulationContext* context, const std::string& key, bool addReference)
{
    Registry* registry = obtainSingletonRegistry(context);
    return registry != nullptr ? registry->lookup(key, addReference) : nullptr;
}

void storeSimulationSingleton(SimulationContext* context, const std::string& key, void* object,
                              SingletonDeleter* deleter)
{
    if (Registry* registry = obtainSingletonRegistry(context))
        registry->store(key, object, deleter);
}

void releaseSimulationSingleton(SimulationContext* context, const std::string& key)
{
    if (Registry* registry = obtainSingletonRegistry(context))
        registry->release(key);
}

} // namespace kl

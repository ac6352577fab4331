#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/platform/HostMutex.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kl {

class ComponentRegistry;
class SimulationContext;

// Destroys the object of one entry when the registry goes while nobody references it.
class SingletonDeleter {
public:
    virtual void destroy(void* object) = 0;
    virtual ~SingletonDeleter() {}
};

// Objects that exist once per simulation, kept in the simulation's component
// registry as "SingletonRegistry". Reference-counted: it is destroyed when its
// count reaches zero, destroying then the objects nobody references any more.
class Registry : public eslapi::CAInterface {
public:
    explicit Registry(ComponentRegistry* components);
    ~Registry() override;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // The object stored under the key, or null; with addReference the entry
    // (and, from count 0, the registry) gains a reference.
    void* lookup(const std::string& key, bool addReference);
    // Enters or replaces the entry with count 1; the registry gains a reference.
    void store(const std::string& key, void* object, SingletonDeleter* deleter);
    // Drops one reference of the entry; at 0 the registry loses one. The entry stays.
    void release(const std::string& key);
    // Drops one reference of the registry itself.
    void releaseRegistry();

    int32_t referenceCount() const { return refCount_.load(); }

    static eslapi::if_name_t IFNAME() { return "kl.SingletonRegistry"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

private:
    struct Entry {
        void* object;
        int32_t refCount;
        SingletonDeleter* deleter;
    };

    void hold();
    void unlockAndDrop();

    ComponentRegistry* components_;
    eslapi::CAInterfaceRegistry interfaces_;
    std::unordered_map<std::string, Entry> map_;
    HostMutex lock_;
    std::atomic<int32_t> refCount_;
    bool destroying_ = false;
};

// The simulation's registry, created and entered in its component registry on
// first use; null when the simulation has no component registry. Adds no reference.
Registry* obtainSingletonRegistry(SimulationContext* context);
// Drops one reference of the simulation's registry; the engine calls it once at the end of a simulation.
void releaseSingletonRegistry(SimulationContext* context);

// The registry's operations on the simulation's registry; nothing happens without one.
void* lookupSimulationSingleton(SimulationContext* context, const std::string& key, bool addReference);
void storeSimulationSingleton(SimulationContext* context, const std::string& key, void* object,
                              SingletonDeleter* deleter);
void releaseSimulationSingleton(SimulationContext* context, const std::string& key);

} // namespace kl

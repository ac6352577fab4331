#include "runtime/services/ProcessSingletonRegistry.h"

#include "runtime/platform/Process.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <vector>

namespace kl {

namespace {

// A byte private to this module: its address identifies the module as an entry's owner.
const char moduleTag = 0;

std::atomic<ProcessSingletonRegistry*> cachedTable{nullptr};
// Tables are never freed: the one this module made stays referenced here after
// the cached pointer is cleared at the last reference.
__attribute__((used)) ProcessSingletonRegistry* createdTable = nullptr;

std::recursive_mutex& attachMutex()
{
    static std::recursive_mutex m;
    return m;
}

// Keys this module took a reference on, released when the module terminates.
std::vector<std::string>& heldKeys()
{
    static std::vector<std::string> keys;
    return keys;
}

int64_t addCount(int64_t* count, int64_t delta)
{
    return __atomic_add_fetch(count, delta, __ATOMIC_ACQ_REL);
}

// The part of the header every layout of this code shares.
constexpr size_t kSharedHeaderSize = offsetof(ProcessSingletonRegistry, map);

enum class Found { None, Own, Foreign };

// The variable is inherited by child processes and can be set by anyone: use
// the address only when it names a live table of this very process.
Found examine(ProcessSingletonRegistry* t)
{
    if (reinterpret_cast<uintptr_t>(t) % alignof(ProcessSingletonRegistry) != 0)
        return Found::None;
    if (!platform::isMappedMemory(t, kSharedHeaderSize, true))
        return Found::None;
    if (t->version != ProcessSingletonRegistry::kVersion || t->tag != ProcessSingletonRegistry::kTag ||
        t->magic != ProcessSingletonRegistry::kMagic ||
        t->ownerPid != static_cast<int64_t>(platform::processId()))
        return Found::None;
    if (t->size != sizeof(ProcessSingletonRegistry))
        return Found::Foreign;
    if (!platform::isMappedMemory(t, sizeof(ProcessSingletonRegistry), true))
        return Found::None;
    return Found::Own;
}

// Drops the module's references and detaches when the module terminates.
struct ModuleTermination {
    ModuleTermination()
    {
        // Constructed first, so the list outlives this object whenever the
        // module takes its first singleton.
        heldKeys();
        ProcessSingletonRegistry::instance();
    }
    ~ModuleTermination()
    {
        if (ProcessSingletonRegistry* t = cachedTable.load()) {
            for (const std::string& key : heldKeys())
                t->release(key);
        }
        heldKeys().clear();
        ProcessSingletonRegistry::detach();
    }
};
ModuleTermination moduleTermination;

} // namespace

ProcessSingletonRegistry::ProcessSingletonRegistry()
    : size(sizeof(ProcessSingletonRegistry)), version(kVersion), tag(kTag), refCount(1), released(0),
      magic(kMagic), ownerPid(static_cast<int64_t>(platform::processId())), map(8), lock(new HostMutex())
{
    map.max_load_factor(1.0f);
}

std::string ProcessSingletonRegistry::variableName()
{
    return "QZ_SINGLETON_REGISTRY_" + std::to_string(platform::processId());
}

ProcessSingletonRegistry* ProcessSingletonRegistry::instance()
{
    if (ProcessSingletonRegistry* t = cachedTable.load(std::memory_order_acquire))
        return t;
    std::lock_guard<std::recursive_mutex> guard(attachMutex());
    if (ProcessSingletonRegistry* t = cachedTable.load())
        return t;

    const std::string name = variableName();
    std::string value;
    bool foreignPublished = false;
    if (QZEnvironmentVariables::try_get_env(name.c_str(), value, false)) {
        void* address = nullptr;
        int consumed = 0;
        if (std::sscanf(value.c_str(), "%p%n", &address, &consumed) != 1 ||
            static_cast<size_t>(consumed) != value.size() || address == nullptr) {
            std::fprintf(stderr, "ERROR: Invalid environment var %s value: %s", name.c_str(), value.c_str());
            std::fflush(stderr);
            std::exit(1);
        }
        auto* found = static_cast<ProcessSingletonRegistry*>(address);
        switch (examine(found)) {
        case Found::Own:
            addCount(&found->refCount, 1);
            cachedTable.store(found, std::memory_order_release);
            return found;
        case Found::Foreign:
            foreignPublished = true;
            break;
        case Found::None:
            break;
        }
    }

    auto* created = new ProcessSingletonRegistry();
    createdTable = created;
    // Cache first: publishing takes the environment lock, which lives in this table.
    cachedTable.store(created, std::memory_order_release);
    if (!foreignPublished) {
        std::ostringstream text;
        text << static_cast<const void*>(created);
        QZEnvironmentVariables::set_env_nonempty(name.c_str(), text.str());
    }
    return created;
}

void ProcessSingletonRegistry::detach()
{
    ProcessSingletonRegistry* t = cachedTable.load();
    if (t == nullptr)
        return;
    t->lock->lock();
    if (t->released == 0) {
        t->released = 1;
        if (addCount(&t->refCount, -1) == 0)
            cachedTable.store(nullptr);
    }
    t->lock->unlock();
}

void ProcessSingletonRegistry::hold()
{
    lock->lock();
    addCount(&refCount, 1);
}

void ProcessSingletonRegistry::unlockAndDrop()
{
    if (__atomic_load_n(&refCount, __ATOMIC_ACQUIRE) > 1) {
        addCount(&refCount, -1);
        lock->unlock();
        return;
    }
    lock->unlock();
    if (addCount(&refCount, -1) == 0 && cachedTable.load() == this)
        cachedTable.store(nullptr);
}

void* ProcessSingletonRegistry::lookup(const std::string& key, bool addReference)
{
    hold();
    void* object = nullptr;
    auto it = map.find(key);
    if (it != map.end()) {
        if (addReference)
            ++it->second.refCount;
        object = it->second.object;
    }
    unlockAndDrop();
    return object;
}

void ProcessSingletonRegistry::store(const std::string& key, void* object)
{
    lock->lock();
    addCount(&refCount, 2);
    map[key] = Entry{object, &moduleTag, 1};
    unlockAndDrop();
}

bool ProcessSingletonRegistry::release(const std::string& key)
{
    hold();
    bool ownLast = false;
    auto it = map.find(key);
    if (it != map.end() && --it->second.refCount == 0) {
        ownLast = it->second.owner == &moduleTag;
        map.erase(it);
        addCount(&refCount, -1);
    }
    unlockAndDrop();
    return ownLast;
}

namespace detail {

void* acquireProcessSingleton(const std::string& key, void* (*create)())
{
    ProcessSingletonRegistry* table = ProcessSingletonRegistry::instance();
    void* object;
    {
        // Lookup and store under one lock, so two modules never both create the object.
        std::lock_guard<HostMutex> guard(*table->lock);
        object = table->lookup(key, true);
        if (object == nullptr) {
            object = create();
            table->store(key, object);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> guard(attachMutex());
        heldKeys().push_back(key);
    }
    return object;
}

} // namespace detail

} // namespace kl

#pragma once

#include "runtime/platform/HostMutex.h"
#include "runtime/platform/TypeName.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace kl {

// The process-wide singleton table. Every module of the process carries its own
// copy of this code; they find one table through the environment variable
// QZ_SINGLETON_REGISTRY_<pid>, which holds its address.
class ProcessSingletonRegistry {
public:
    struct Entry {
        void* object;
        const void* owner; // tag of the module that stored the entry
        int64_t refCount;
    };

    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kTag = 1916;
    static constexpr uint64_t kMagic = 0x51'5a'53'49'4e'47'4c'31ULL; // "QZSINGL1"

    // Attaches the calling module (creating and publishing a table when needed).
    static ProcessSingletonRegistry* instance();
    // Run once at the module's termination.
    static void detach();
    // Name of the variable that publishes the table of this process.
    static std::string variableName();

    void* lookup(const std::string& key, bool addReference);
    void store(const std::string& key, void* object);
    // True when that was the last reference and the calling module stored the entry.
    bool release(const std::string& key);

    // Header, shared by every layout of this code up to the map.
    uint64_t size;
    uint32_t version;
    uint32_t tag;
    int64_t refCount;
    uint8_t released;
    uint64_t magic;
    int64_t ownerPid;
    std::unordered_map<std::string, Entry> map;
    HostMutex* lock;

private:
    ProcessSingletonRegistry();
    void hold();
    void unlockAndDrop();
};

// Lookup-or-create of one process-wide object of type T, keyed by T's type name.
// The object is never destroyed; the module drops its reference when it terminates.
// Its code and vtable stay in the module that made it, so every module carrying
// the runtime is linked nodelete (tolvex_module): dlclose never unmaps them.
template <class T>
class ProcessSingleton {
public:
    static T* get()
    {
        T* object = cached_.load(std::memory_order_acquire);
        if (object == nullptr) {
            object = static_cast<T*>(acquire(key(), [] { return static_cast<void*>(new T()); }));
            cached_.store(object, std::memory_order_release);
        }
        return object;
    }

    static std::string key() { return platform::typeName<T>(); }

private:
    static void* acquire(const std::string& key, void* (*create)());
    static inline std::atomic<T*> cached_{nullptr};
};

namespace detail {
// Looks the key up with a reference, or stores create(); remembers the key so
// the module releases it at termination.
void* acquireProcessSingleton(const std::string& key, void* (*create)());
} // namespace detail

template <class T>
void* ProcessSingleton<T>::acquire(const std::string& key, void* (*create)())
{
    return detail::acquireProcessSingleton(key, create);
}

} // namespace kl

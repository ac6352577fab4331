#pragma once

#include <cstdint>
#include <new>

// Handles on objects that exist once per process, shared by every module
// through the object registry and counted by reference. The module that made
// an object keeps its code and vtable; modules are linked nodelete
// (tolvex_module), so that stays valid after the module is closed.
namespace ProcessSingleton {

class PointerBase {
public:
    virtual ~PointerBase() = default;
    PointerBase(const PointerBase&) = delete;
    PointerBase& operator=(const PointerBase&) = delete;

    // The first acquire of a name in the process allocates and constructs the
    // object; later ones share it.
    void acquire(const char* name, uint64_t size);
    // The last release destroys and frees the object.
    void release(const char* name, uint64_t size);
    void* address() const { return address_; }

protected:
    PointerBase() = default;
    virtual void construct(void* address) = 0;
    virtual void destroy(void* address) = 0;

    void* address_ = nullptr;
};

// Registered name and size of a shared type; each type specialises it with
// `static constexpr const char* name` and `static constexpr uint64_t size`.
template <class T>
struct Traits;

template <class T>
class Pointer : public PointerBase {
public:
    explicit Pointer(bool acquireNow = true)
    {
        if (acquireNow)
            acquire();
    }
    ~Pointer() override
    {
        if (address_ != nullptr)
            release();
    }

    void acquire() { PointerBase::acquire(Traits<T>::name, Traits<T>::size); }
    void release() { PointerBase::release(Traits<T>::name, Traits<T>::size); }
    T* get() const { return static_cast<T*>(address_); }
    T* operator->() const { return get(); }

protected:
    void construct(void* address) override { new (address) T(); }
    void destroy(void* address) override { static_cast<T*>(address)->~T(); }
};

} // namespace ProcessSingleton

#pragma once

#include "selk/SelkErrorCodes.h"

#include <cstdint>

namespace selk::r0master {

template <typename Signature>
class SelkDelegate;

// A callable pair {object, stub}: the stub calls one handler of the object with the call's arguments
// and returns its error code. A default delegate answers E_not_implemented.
template <typename... Args>
class SelkDelegate<int32_t(Args...)> {
public:
    typedef int32_t (*Stub)(void* object, Args... args);

    SelkDelegate() = default;
    SelkDelegate(void* object, Stub stub) : object_(object), stub_(stub) {}

    // The delegate of one member function of an object.
    template <typename T, int32_t (T::*Handler)(Args...)>
    static SelkDelegate fromMember(T* object)
    {
        return SelkDelegate(object, [](void* self, Args... args) -> int32_t {
            return (static_cast<T*>(self)->*Handler)(args...);
        });
    }

    int32_t operator()(Args... args) const { return stub_(object_, args...); }

    void* getObject() const { return object_; }
    bool isNotImplemented() const { return stub_ == &notImplemented; }
    bool operator==(const SelkDelegate& other) const { return object_ == other.object_ && stub_ == other.stub_; }

private:
    static int32_t notImplemented(void*, Args...) { return E_not_implemented; }

    void* object_ = nullptr;
    Stub stub_ = &notImplemented;
};

} // namespace selk::r0master

#pragma once

#include <string>
#include <typeinfo>

namespace kl::platform {

// The demangled form of a mangled C++ name; the input when it is not one.
std::string demangle(const char* mangled);

inline std::string typeName(const std::type_info& type)
{
    return demangle(type.name());
}

template <class T>
std::string typeName()
{
    return typeName(typeid(T));
}

} // namespace kl::platform

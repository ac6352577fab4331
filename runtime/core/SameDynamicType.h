#pragma once

#include <cstring>
#include <typeinfo>

namespace kl {

// Whether two objects have the same dynamic type, by the type's mangled name: every module keeps its
// own copy of the runtime and so its own type records. A name beginning with '*' is a type local to
// one translation unit, which only its own record matches.
template <class T>
bool sameDynamicType(const T& a, const T& b)
{
    const char* x = typeid(a).name();
    const char* y = typeid(b).name();
    return x == y || (x[0] != '*' && std::strcmp(x, y) == 0);
}

} // namespace kl

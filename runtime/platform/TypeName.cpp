#include "runtime/platform/TypeName.h"

#include <cxxabi.h>
#include <cstdlib>

namespace kl::platform {

std::string demangle(const char* mangled)
{
    if (mangled == nullptr)
        return std::string();
    int status = 0;
    char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || text == nullptr)
        return mangled;
    std::string result(text);
    std::free(text);
    return result;
}

} // namespace kl::platform

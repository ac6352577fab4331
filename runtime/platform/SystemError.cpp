#include "runtime/platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace kl::platform {

uint32_t lastErrorCode()
{
    return static_cast<uint32_t>(errno);
}

void setLastErrorCode(uint32_t code)
{
    errno = static_cast<int>(code);
}

bool errorMessage(uint32_t code, std::string& text)
{
    if (code > static_cast<uint32_t>(INT32_MAX) || strerrordesc_np(static_cast<int>(code)) == nullptr)
        return false;
    char buf[256];
    text = strerror_r(static_cast<int>(code), buf, sizeof buf);
    return true;
}

} // namespace kl::platform

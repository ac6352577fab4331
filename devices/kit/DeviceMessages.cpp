/*
 * Builds message objects that forward to a component's message channel, and expands printf formats
 * into strings of the length they need.
 */
#include "devices/kit/DeviceMessages.h"

#include "runtime/core/KilnMakeComponent.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace dev {

DeviceMessages DeviceMessages::withInstancePath(KilnMakeComponent& component)
{
    // The sink keeps a reference to the component, which must outlive this object and its copies.
    return DeviceMessages([&component](const std::string& text, int level) { component.message(text, level); },
                          component.getInstancePath());
}

DeviceMessages DeviceMessages::withInstanceName(KilnMakeComponent& component)
{
    return DeviceMessages([&component](const std::string& text, int level) { component.message(text, level); },
                          component.getName());
}

std::string DeviceMessages::formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    // A vsnprintf call uses up its argument list, so the measuring pass gets a copy and args stays
    // fresh for the second.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A failed format (negative length) and an empty text both give an empty string.
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return out;
}

} // namespace dev

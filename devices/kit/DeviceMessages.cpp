#include "devices/kit/DeviceMessages.h"

#include "runtime/core/KilnMakeComponent.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace dev {

DeviceMessages DeviceMessages::withInstancePath(KilnMakeComponent& component)
{
    return DeviceMessages([&component](const std::string& text, int level) { component.message(text, level); },
                          component.getInstancePath());
}

DeviceMessages DeviceMessages::withInstanceName(KilnMakeComponent& component)
{
    return DeviceMessages([&component](const std::string& text, int level) { component.message(text, level); },
                          component.getName());
}

std::string DeviceMessages::vformat(const MessageText& text, va_list args) const
{
    std::string out;
    va_list copy;
    va_copy(copy, args);
    const char* fmt = text.format;
    std::string withPrefix;
    if (fmt[0] == '%' && fmt[1] == 's') {
        withPrefix = prefix_;
        fmt += 2;
    }
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, args);
        out.assign(buffer.data(), static_cast<size_t>(length));
    }
    return withPrefix + out;
}

bool DeviceMessages::say(const MessageText& text, ...) const
{
    if (!enabled(text) || !sink_)
        return false;
    va_list args;
    va_start(args, text);
    const std::string message = vformat(text, args);
    va_end(args);
    sink_(message, text.level);
    return true;
}

std::string DeviceMessages::format(const MessageText& text, ...) const
{
    va_list args;
    va_start(args, text);
    std::string message = vformat(text, args);
    va_end(args);
    return message;
}

} // namespace dev

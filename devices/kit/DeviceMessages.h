#pragma once

#include <cstdint>
#include <functional>
#include <string>

class KilnMakeComponent;

namespace dev {

// Message levels of the component message channel.
enum MessageLevel : int { Fatal = -2, Error = -1, Warning = 0, Info = 1, Debug = 2 };

// One message of a device: its level, the lowest `diagnostics` value that lets it out (0: always) and
// its printf format. The device's texts live in one constant table of these.
struct MessageText {
    int level;
    uint32_t threshold;
    const char* format;
};

// Where a device's messages go, with the prefix they begin with (instance path or instance name).
// A format whose text begins with the prefix starts with "%s", which the prefix fills; the caller's
// arguments fill the rest. Guest data is only ever an argument, never a format.
class DeviceMessages {
public:
    using Sink = std::function<void(const std::string& text, int level)>;

    DeviceMessages() = default;
    DeviceMessages(Sink sink, std::string prefix) : sink_(std::move(sink)), prefix_(std::move(prefix)) {}

    // Through the component's message channel, prefixed with its instance path or its name.
    static DeviceMessages withInstancePath(KilnMakeComponent& component);
    static DeviceMessages withInstanceName(KilnMakeComponent& component);

    void setDiagnostics(uint32_t level) { diagnostics_ = level; }
    uint32_t diagnostics() const { return diagnostics_; }
    const std::string& prefix() const { return prefix_; }
    void setPrefix(std::string prefix) { prefix_ = std::move(prefix); }

    // True when `diagnostics` lets the message out.
    bool enabled(const MessageText& text) const { return diagnostics_ >= text.threshold; }
    // Formats and sends the message when enabled; answers whether it was sent.
    template <class... Args>
    bool say(const MessageText& text, Args... args) const
    {
        if (!enabled(text) || !sink_)
            return false;
        sink_(format(text, args...), text.level);
        return true;
    }
    // The text a message would have, without sending it.
    template <class... Args>
    std::string format(const MessageText& text, Args... args) const
    {
        const bool prefixed = text.format[0] == '%' && text.format[1] == 's';
        return (prefixed ? prefix_ : std::string()) + formatted(prefixed ? text.format + 2 : text.format, args...);
    }

private:
    // vsnprintf of the table's format; never given guest text as the format.
    static std::string formatted(const char* format, ...);

    Sink sink_;
    std::string prefix_;
    uint32_t diagnostics_ = 0;
};

} // namespace dev

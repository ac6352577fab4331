#pragma once

#include "trace/EventSourceBase.h"

#include <cstdint>
#include <string>

namespace kl {
class ComponentTrace;
}

namespace dev {

// The UART's three trace sources: characters received, characters written for output, and the
// line-buffered output.
class UartTrace {
public:
    UartTrace();
    UartTrace(const UartTrace&) = delete;
    UartTrace& operator=(const UartTrace&) = delete;

    // Lists the sources in the component's trace (a null trace lists nothing).
    void registerWith(kl::ComponentTrace* trace);

    void characterIn(uint64_t ticks, uint8_t character, bool overflow);
    void characterOut(uint64_t ticks, uint8_t character, bool overflow);
    void lineBufferedOut(uint64_t ticks, const std::string& buffer);

    kl::EventSourceBase characterInSource;
    kl::EventSourceBase characterOutSource;
    kl::EventSourceBase lineBufferedOutSource;
};

// The text of the output line buffer: printable characters and TAB, at most 256 and then "...".
class UartLineBuffer {
public:
    static constexpr size_t kCapacity = 256;

    // True when the character is a control character that flushes the buffer.
    static bool isControl(uint8_t character) { return character < 32 && character != 9; }
    void append(uint8_t character)
    {
        if (text_.size() < kCapacity)
            text_.push_back(static_cast<char>(character));
        else if (text_.size() == kCapacity)
            text_ += "...";
    }
    // A text the buffer can come to hold: a restored one is checked against it.
    static bool canHold(const std::string& text)
    {
        return text.size() <= kCapacity ||
               (text.size() == kCapacity + 3 && text.compare(kCapacity, 3, "...") == 0);
    }
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }
    const std::string& text() const { return text_; }
    std::string& text() { return text_; }

private:
    std::string text_;
};

} // namespace dev

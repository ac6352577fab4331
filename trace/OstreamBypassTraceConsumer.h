#pragma once

#include "trace/BypassTraceConsumer.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace kl {
class EventSourceBase;
}

namespace kr {

// What the stream printer keeps per source: the texts printed before each value.
class BypassSourceState {
public:
    kl::EventSourceBase* source = nullptr;
    // A source without fields prints one prefix per event.
    bool noFields = false;
    std::string displayName;
    // One per field, or the single prefix of a source without fields.
    std::vector<std::string> prefixes;
    // Bit i: field i prints the names of its enum values (format 1).
    uint64_t enumMask = 0;
};

// Prints each event as one line on a text stream. Format 0: integers in hexadecimal; format 1: the
// same, enum values by name, and display names without "<UNKNOWN COMPONENT>."; any other format
// prints no integers.
class OstreamBypassTraceConsumer : public kl::BypassTraceConsumer {
public:
    struct Options {
        // Unbinds every source it serves when destroyed.
        bool detachOnDestroy = true;
        int32_t format = 1;
    };

    // Without a stream the sources are bound with printing off. Owned by the caller.
    static OstreamBypassTraceConsumer* create(std::ostream* out, const Options& options);

    // Binds the source without print state: it registers at its next event.
    virtual void attachSource(kl::EventSourceBase* source) { (void)source; }
    // The same, only while hidden sources are shown (KORROW_SHOW_HIDDEN_TRACE_SOURCES).
    virtual void attachHiddenSource(kl::EventSourceBase* source) { (void)source; }
};

} // namespace kr

/*
 * Offers two ways for a test to listen to a trace source. Events registers a callback for the
 * fields of one source and decodes the raw records into numbers and bytes, while BypassRecorder
 * receives values through the bypass printer interface and keeps them as lines of text. Both
 * record only what is raised after they are attached, and both detach in their destructors. The
 * source must therefore outlive its listener, except for an Events object that was told to abandon
 * it.
 */
#pragma once

#include "trace/BypassTraceConsumer.h"
#include "trace/EventFieldType.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace loggertest {

// One decoded event: every field as a number (a byte block as its length) and the bytes of the byte block.
struct Event {
    // Indexed by the field's index in the source, which is how a value is looked up by name.
    std::vector<uint64_t> values;
    std::vector<uint8_t> data;
};

// A trace consumer of every field of one source; attaching it makes the source active.
class Events {
public:
    explicit Events(kl::EventSourceBase& source) : source_(source)
    {
        const uint32_t fields = source.GetNumFields();
        // One mask bit for each field: 6 fields give (1 << 6) - 1 = 0x3F. Shifting a 32-bit value
        // by 32 is undefined, so 32 or more fields take the all-ones mask.
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(fields >= 32 ? ~0u : (1u << fields) - 1));
        eventClass_->RegisterCallback(&Events::keep, this);
    }
    ~Events() { detach(); }
    // The registered callback holds this object's address, so a copy would try to undo a
    // registration that is not its own.
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;

    // Unregisters with the same function and object as at registration. Clearing the pointer makes
    // a second call, or the destructor after it, do nothing.
    void detach()
    {
        if (eventClass_ != nullptr)
            eventClass_->UnregisterCallback(&Events::keep, this);
        eventClass_ = nullptr;
    }

    // The source is going away with its event classes: nothing to unregister.
    void abandon() { eventClass_ = nullptr; }

    size_t size() const { return events.size(); }
    const Event& at(size_t i) const { return events.at(i); }
    // The value of the named field in event i.
    uint64_t value(size_t i, const char* field) const
    {
        // An unknown name yields all ones, which no small expected value equals; an event index
        // out of range throws.
        const QTV::v1::EventFieldType* type = source_.GetFieldByName(field);
        return type == nullptr ? ~uint64_t(0) : events.at(i).values.at(type->GetIndex());
    }

    std::vector<Event> events;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        auto* me = static_cast<Events*>(self);
        Event event;
        // The fields start after a two-byte head.
        const uint8_t* p = record + 2;
        const uint8_t* end = record + eventClass->GetRecordSize();
        for (uint32_t f = 0; f < me->source_.GetNumFields(); ++f) {
            const QTV::v1::EventFieldType* field = me->source_.GetField(f);
            // A variable block is stored as a 16-bit length followed by room for its maximum size.
            if (field->GetSize() == 0) {
                uint16_t n = 0;
                std::memcpy(&n, p, 2);
                event.values.push_back(n);
                // The bytes are taken only if they end within the record; the length is noted in
                // either case.
                if (p + 2 + n <= end)
                    event.data.assign(p + 2, p + 2 + n);
                // Skips the reserved room, not the used length: with a maximum of 128, a block
                // holding 1 byte still takes 130 bytes.
                p += 2 + field->GetMaxSize();
                continue;
            }
            // Starts at zero because a field may fill only the first bytes; on a little-endian
            // host these are the low ones. A fixed field must not exceed 8 bytes.
            uint64_t value = 0;
            std::memcpy(&value, p, field->GetSize());
            event.values.push_back(value);
            p += field->GetSize();
        }
        me->events.push_back(event);
    }

    kl::EventSourceBase& source_;
    kl::KLEventClass* eventClass_ = nullptr;
};

// A bypass printer that notes each value as "<position>=<value>" (booleans "Y"/"N", byte blocks
// "<position>[<length>]=<hex bytes>") and each event end as "end".
class BypassRecorder : public kl::BypassTraceConsumer {
public:
    // Prints the source's events from now on.
    void bind(kl::EventSourceBase& source)
    {
        // The state pointer given here comes back with the calls, which lets endEvent recognise
        // its own events.
        source.setBypassConsumer(this, state(), kl::EventSourceBase::kBypassPrinting);
        bound_.push_back(&source);
    }
    ~BypassRecorder() override
    {
        // Takes the printer out of each bound source, so that none keeps a pointer to a destroyed
        // recorder.
        for (kl::EventSourceBase* source : bound_)
            source->setBypassConsumer(nullptr, nullptr, 0);
    }

    void putPointer(kr::BypassSourceState*, uint32_t position, const void*) override
    {
        lines.push_back(std::to_string(position) + "=pointer");
    }
    void putString(kr::BypassSourceState*, uint32_t position, const char* text) override
    {
        lines.push_back(std::to_string(position) + "=" + text);
    }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint64_t value) override { note(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint32_t value) override { note(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint16_t value) override { note(position, value); }
    void putInteger(kr::BypassSourceState*, uint32_t position, uint8_t value) override { note(position, value); }
    void putBool(kr::BypassSourceState*, uint32_t position, bool value) override
    {
        lines.push_back(std::to_string(position) + "=" + (value ? "Y" : "N"));
    }
    void putBlob(kr::BypassSourceState*, uint32_t position, const uint8_t* data, uint32_t length) override
    {
        std::string hex;
        char digits[3];
        for (uint32_t i = 0; i < length; ++i) {
            std::snprintf(digits, sizeof digits, "%02x", data[i]);
            hex += digits;
        }
        lines.push_back(std::to_string(position) + "[" + std::to_string(length) + "]=" + hex);
    }
    void endEvent(kr::BypassSourceState* s) override
    {
        if (s == state())
            lines.push_back("end");
    }
    void registerSource(kl::EventSourceBase*) override {}
    void unregisterSource(kl::EventSourceBase*, kr::BypassSourceState*) override {}

    std::vector<std::string> lines;

private:
    // Only an address that serves as a token; the recorder does not look behind it.
    kr::BypassSourceState* state() { return reinterpret_cast<kr::BypassSourceState*>(&stateStorage_); }
    void note(uint32_t position, uint64_t value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%u=0x%llx", position, static_cast<unsigned long long>(value));
        lines.push_back(text);
    }

    int stateStorage_ = 0;
    std::vector<kl::EventSourceBase*> bound_;
};

} // namespace loggertest

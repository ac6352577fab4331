#pragma once

#include <cstdint>

namespace kl {

class EventSourceBase;

// Counts the events of the source it is attached to. Its value reaches 0 after
// -base events; an armed counter is then told OnThresholdReached.
class EventCounter {
public:
    EventCounter() = default;
    EventCounter(uint32_t stored, uint32_t base, EventSourceBase* source, bool armed);
    virtual ~EventCounter();
    virtual void OnThresholdReached();

    // base + events since attaching while attached, the stored value otherwise.
    uint32_t value() const;

    void setValue(uint32_t stored) { stored_ = stored; }
    void setStart(uint32_t start) { start_ = start; }
    void setBase(uint32_t base) { base_ = base; }
    void setArmed(bool armed) { armed_ = armed; }

    EventSourceBase* source() const { return source_; }
    uint32_t stored() const { return stored_; }
    uint32_t start() const { return start_; }
    uint32_t base() const { return base_; }
    bool armed() const { return armed_; }

private:
    friend class EventSourceBase;

    EventSourceBase* source_ = nullptr;
    uint32_t stored_ = 0;
    uint32_t start_ = 0;
    uint32_t base_ = 0;
    bool armed_ = false;
};

} // namespace kl

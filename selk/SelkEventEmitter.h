#pragma once

#include "selk/SelkEventStream.h"
#include "selk/SelkInstanceBreakpoint.h"
#include "selk/SelkInstanceEvent.h"

#include <cstdint>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkInstance;

// How many enabled streams of an emitter request each field of its source, in the source's field order.
struct EventFieldUse {
    std::string name;
    int32_t count = 0;
};
typedef std::vector<EventFieldUse> EventFieldUseTable;

// The stream of an event emitter: enabling and disabling raise and lower the emitter's use count of every
// field it requested (an empty list requests every field).
class EventEmitterEventStream : public SelkEventStream {
public:
    EventEmitterEventStream(EventStreamSet* set, const std::vector<std::string>& requestedFields,
                            EventFieldUseTable* fieldUses);

    // A requested name the source lacks: E_error_enabling_event_stream, every count as it was.
    int32_t enable() override;
    int32_t disable() override;

    const std::vector<std::string>& getRequestedFields() const { return requestedFields_; }

    // Add or subtract 1 on the first entry of that name; false when there is none.
    bool incrementFieldUse(const std::string& name);
    bool decrementFieldUse(const std::string& name);
    // Stop at the first name without an entry and return its position (the list's size when all have one).
    size_t incrementFieldUse(const std::vector<std::string>& names);
    size_t decrementFieldUse(const std::vector<std::string>& names);

private:
    EventFieldUse* findFieldUse(const std::string& name);
    void addToEveryField(int32_t delta);

    std::vector<std::string> requestedFields_;
    EventFieldUseTable* fieldUses_;
};

// An object in a model that publishes one event source and computes only the fields some enabled stream
// asked for. Its create delegate makes EventEmitterEventStreams on its own set.
class EventEmitter {
public:
    EventEmitter() = default;
    // Destroys the streams it made, which still count on its table; its instance must still exist.
    virtual ~EventEmitter();
    EventEmitter(const EventEmitter&) = delete;
    EventEmitter& operator=(const EventEmitter&) = delete;

    void setInstance(SelkInstance* instance) { instance_ = instance; }
    SelkInstance* getInstance() const { return instance_; }
    EventStreamSet& getEventStreamSet() { return streams_; }
    // The first create fills the table from the source's fields; names are checked only at enable.
    int32_t createEventStream(EventStream*& stream, const EventSourceInfo& source,
                              const std::vector<std::string>& requestedFields);
    CreateEventStreamDelegate getCreateEventStreamDelegate()
    {
        return CreateEventStreamDelegate::fromMember<EventEmitter, &EventEmitter::createEventStream>(this);
    }
    const EventFieldUseTable& getFieldUses() const { return fieldUses_; }
    // The use count of a field by its position in the source (0 before the first stream exists).
    int32_t getFieldUse(size_t index) const { return index < fieldUses_.size() ? fieldUses_[index].count : 0; }
    bool isFieldUsed(size_t index) const { return getFieldUse(index) > 0; }

    // The simulation engine's ticks, asked through the instance's caller; all ones when that fails.
    static uint64_t getSimulationTicks(SelkInstance* instance);

private:
    SelkInstance* instance_ = nullptr;
    // Before the set: destroying the set disables its streams, which lowers the counts.
    EventFieldUseTable fieldUses_;
    EventStreamSet streams_;
};

// The emitter of a register read or update event: also keeps the register breakpoints of its registers.
// The composer sets its instance, its breakpoint add-on and, at finalization, its evSrcId.
class RegisterEventEmitter : public EventEmitter {
public:
    static constexpr uint64_t kNoSource = ~uint64_t(0);

    void setBreakpointAddOn(SelkInstanceBreakpoint* breakpoints) { breakpointAddOn_ = breakpoints; }
    SelkInstanceBreakpoint* getBreakpointAddOn() const { return breakpointAddOn_; }
    void setEvSrcId(uint64_t evSrcId) { evSrcId_ = evSrcId; }
    uint64_t getEvSrcId() const { return evSrcId_; }
    RegisterBreakpointSet& getRegisterBreakpoints() { return registerBreakpoints_; }

private:
    SelkInstanceBreakpoint* breakpointAddOn_ = nullptr;
    uint64_t evSrcId_ = kNoSource;
    RegisterBreakpointSet registerBreakpoints_;
};

} // namespace selk::r0master

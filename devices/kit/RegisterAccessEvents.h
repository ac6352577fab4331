#pragma once

#include "selk/SelkEventEmitter.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace selk::r0master {
class SelkInstanceComposer;
}

namespace dev {

// A register read event and a register update event of a device's instance, over every register its
// debug table declares. Events are built only while a client listens, with the fields some stream asked for.
class RegisterAccessEvents {
public:
    // readName and updateName are the event sources' names.
    RegisterAccessEvents(std::string readName, std::string updateName);

    // Opens both events before the device's registers are declared on the instance; whoever declares them
    // closes the events afterwards.
    void begin(selk::r0master::SelkInstanceComposer& composer);

    // A register access seen by the device (its register name as in the debug table). debug: a debugger's
    // access, not the bus; it is reported but hits no breakpoint, which watch what the target does.
    // written: the data of the write. A hit is reported and, unless the breakpoint says otherwise, stops
    // the simulation.
    void read(const char* name, uint64_t value, bool debug)
    {
        if (!readEmitter_.getEventStreamSet().empty() || (!debug && watched(readEmitter_)))
            readAccess(name, value, debug);
    }
    void update(const char* name, uint64_t oldValue, uint64_t newValue, uint64_t written, bool debug)
    {
        if (!updateEmitter_.getEventStreamSet().empty() || (!debug && watched(updateEmitter_)))
            updateAccess(name, oldValue, newValue, written, debug);
    }

private:
    // The owner's part of deleting a register breakpoint.
    int32_t forgetBreakpoint(selk::r0master::BreakpointInfo& breakpoint);
    static bool watched(selk::r0master::RegisterEventEmitter& emitter)
    {
        return !emitter.getRegisterBreakpoints().entries().empty();
    }
    void readAccess(const char* name, uint64_t value, bool debug);
    void updateAccess(const char* name, uint64_t oldValue, uint64_t newValue, uint64_t written, bool debug);
    // The breakpoints of the register in the emitter's set.
    static void hitBreakpoints(selk::r0master::RegisterEventEmitter& emitter, uint64_t rscId, const char* accessRw,
                               uint64_t data);
    typedef std::pair<const selk::r0master::SelkU64JsonEncodedName*, uint64_t> ValueField;
    // One event on the emitter's streams with the fields some stream asked for.
    static void emit(selk::r0master::RegisterEventEmitter& emitter, uint64_t rscId, bool debug,
                     std::initializer_list<ValueField> values);
    // The rscId of the named register in the event's REGISTER field; false when it has none.
    static bool rscIdOf(selk::r0master::RegisterEventEmitter& emitter, const char* name, uint64_t& rscId);

    std::string readName_;
    std::string updateName_;
    selk::r0master::RegisterEventEmitter readEmitter_;
    selk::r0master::RegisterEventEmitter updateEmitter_;
};

} // namespace dev

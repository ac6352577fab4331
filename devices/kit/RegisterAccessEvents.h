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
    // access, not the bus.
    void read(const char* name, uint64_t value, bool debug)
    {
        if (!readEmitter_.getEventStreamSet().empty())
            emitRead(name, value, debug);
    }
    void update(const char* name, uint64_t oldValue, uint64_t newValue, bool debug)
    {
        if (!updateEmitter_.getEventStreamSet().empty())
            emitUpdate(name, oldValue, newValue, debug);
    }

private:
    void emitRead(const char* name, uint64_t value, bool debug);
    void emitUpdate(const char* name, uint64_t oldValue, uint64_t newValue, bool debug);
    typedef std::pair<const selk::r0master::SelkU64JsonEncodedName*, uint64_t> ValueField;
    // One event on the emitter's streams with the fields some stream asked for.
    static void emit(selk::r0master::RegisterEventEmitter& emitter, const char* name, bool debug,
                     std::initializer_list<ValueField> values);
    // The rscId of the named register in the event's REGISTER field; false when it has none.
    static bool rscIdOf(selk::r0master::RegisterEventEmitter& emitter, const char* name, uint64_t& rscId);

    std::string readName_;
    std::string updateName_;
    selk::r0master::RegisterEventEmitter readEmitter_;
    selk::r0master::RegisterEventEmitter updateEmitter_;
};

} // namespace dev

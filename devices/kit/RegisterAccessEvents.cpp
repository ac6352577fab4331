#include "devices/kit/RegisterAccessEvents.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"

#include <utility>
#include <vector>

namespace dev {

namespace {

using selk::r0master::BreakpointInfo;
using selk::r0master::EventStreamSet;
using selk::r0master::SelkU64JsonEncodedName;

constexpr SelkU64JsonEncodedName kRegister("REGISTER");
constexpr SelkU64JsonEncodedName kDebug("DEBUG");
constexpr SelkU64JsonEncodedName kValue("VALUE");
constexpr SelkU64JsonEncodedName kOldValue("OLD_VALUE");
constexpr SelkU64JsonEncodedName kNewValue("NEW_VALUE");

// Positions of the fields in both events.
enum : size_t { RegisterField = 0, DebugField = 1, FirstValueField = 2 };

} // namespace

RegisterAccessEvents::RegisterAccessEvents(std::string readName, std::string updateName)
    : readName_(std::move(readName)), updateName_(std::move(updateName))
{
}

void RegisterAccessEvents::begin(selk::r0master::SelkInstanceComposer& composer)
{
    composer.beginRegisterReadEvent(readName_, "Reads of the registers of this component.");
    composer.beginRegisterReadEvent(readName_, &readEmitter_);
    composer.beginRegisterUpdateEvent(updateName_, "Writes to the registers of this component.");
    composer.beginRegisterUpdateEvent(updateName_, &updateEmitter_);
    // The composer takes a register breakpoint out of the emitters and then still asks the owner: the
    // device has no breakpoints of its own, so that is done.
    composer.setForwardedBreakpointDeleteDelegate(
        selk::r0master::BreakpointDelegate::fromMember<RegisterAccessEvents, &RegisterAccessEvents::forgetBreakpoint>(
            this));
}

int32_t RegisterAccessEvents::forgetBreakpoint(BreakpointInfo&)
{
    return selk::r0master::E_ok;
}

bool RegisterAccessEvents::rscIdOf(selk::r0master::RegisterEventEmitter& emitter, const char* name, uint64_t& rscId)
{
    selk::r0master::SelkInstance* instance = emitter.getInstance();
    if (instance == nullptr || emitter.getEvSrcId() == selk::r0master::RegisterEventEmitter::kNoSource)
        return false;
    const selk::r0master::SelkInstanceEvent::SourceEntry* source =
        instance->getComposer().getEventAddOn().getSource(emitter.getEvSrcId());
    if (source == nullptr || source->info.fields.empty())
        return false;
    for (const selk::r0master::EnumElementInfo& element : source->info.fields[RegisterField].enums) {
        if (element.symbol == name) {
            rscId = element.value.getU64();
            return true;
        }
    }
    return false;
}

void RegisterAccessEvents::readAccess(const char* name, uint64_t value, bool debug)
{
    uint64_t rscId = 0;
    if (!rscIdOf(readEmitter_, name, rscId))
        return;
    emit(readEmitter_, rscId, debug, {{&kValue, value}});
    if (!debug)
        hitBreakpoints(readEmitter_, rscId, "r", value);
}

void RegisterAccessEvents::updateAccess(const char* name, uint64_t oldValue, uint64_t newValue, uint64_t written,
                                        bool debug)
{
    uint64_t rscId = 0;
    if (!rscIdOf(updateEmitter_, name, rscId))
        return;
    emit(updateEmitter_, rscId, debug, {{&kOldValue, oldValue}, {&kNewValue, newValue}});
    if (!debug)
        hitBreakpoints(updateEmitter_, rscId, "w", written);
}

void RegisterAccessEvents::hitBreakpoints(selk::r0master::RegisterEventEmitter& emitter, uint64_t rscId,
                                          const char* accessRw, uint64_t data)
{
    selk::r0master::SelkInstanceBreakpoint* addOn = emitter.getBreakpointAddOn();
    if (addOn == nullptr)
        return;
    // The emitter holds only the breakpoints of its kind of access. A hit's action or event may set or delete
    // breakpoints: the ids are taken first.
    std::vector<uint64_t> hits;
    for (const BreakpointInfo& breakpoint : emitter.getRegisterBreakpoints().entries())
        if (breakpoint.rscId == rscId)
            hits.push_back(breakpoint.bptId);
    if (hits.empty())
        return;
    const uint64_t time = selk::r0master::EventEmitter::getSimulationTicks(emitter.getInstance());
    for (uint64_t bptId : hits) {
        // Deleted by an earlier hit's action.
        if (addOn->getBreakpointInfo(bptId) == nullptr)
            continue;
        // The add-on emits the hit and stops the simulation unless the breakpoint has dontStop or noCallback.
        // A register has no program counter of its own.
        addOn->notifyBreakpointHitRegister(bptId, time, BreakpointInfo::kNone, BreakpointInfo::kNone, accessRw, {data});
    }
}

void RegisterAccessEvents::emit(selk::r0master::RegisterEventEmitter& emitter, uint64_t rscId, bool debug,
                                std::initializer_list<ValueField> values)
{
    EventStreamSet& set = emitter.getEventStreamSet();
    if (set.empty())
        return;
    set.beginEvent(selk::r0master::EventEmitter::getSimulationTicks(emitter.getInstance()),
                   selk::r0master::EventStream::kNoPc);
    if (emitter.isFieldUsed(RegisterField))
        set.addField(kRegister, rscId);
    if (emitter.isFieldUsed(DebugField))
        set.addBoolField(kDebug, debug);
    // The value fields follow REGISTER and DEBUG in their source's order.
    size_t index = FirstValueField;
    for (const ValueField& value : values)
        if (emitter.isFieldUsed(index++))
            set.addField(*value.first, value.second);
    set.endEvent();
}

} // namespace dev

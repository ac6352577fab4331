#include "devices/kit/RegisterAccessEvents.h"

#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"

#include <utility>

namespace dev {

namespace {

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

void RegisterAccessEvents::emitRead(const char* name, uint64_t value, bool debug)
{
    emit(readEmitter_, name, debug, {{&kValue, value}});
}

void RegisterAccessEvents::emitUpdate(const char* name, uint64_t oldValue, uint64_t newValue, bool debug)
{
    emit(updateEmitter_, name, debug, {{&kOldValue, oldValue}, {&kNewValue, newValue}});
}

void RegisterAccessEvents::emit(selk::r0master::RegisterEventEmitter& emitter, const char* name, bool debug,
                                std::initializer_list<ValueField> values)
{
    uint64_t rscId = 0;
    if (!rscIdOf(emitter, name, rscId))
        return;
    EventStreamSet& set = emitter.getEventStreamSet();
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

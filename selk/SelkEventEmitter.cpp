#include "selk/SelkEventEmitter.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkRecords.h"

namespace selk::r0master {

namespace {

constexpr uint64_t kSimulationEngineInstId = 1;

} // namespace

EventEmitterEventStream::EventEmitterEventStream(EventStreamSet* set, const std::vector<std::string>& requestedFields,
                                                 EventFieldUseTable* fieldUses)
    : SelkEventStream(set), requestedFields_(requestedFields), fieldUses_(fieldUses)
{
}

EventFieldUse* EventEmitterEventStream::findFieldUse(const std::string& name)
{
    for (EventFieldUse& use : *fieldUses_)
        if (use.name == name)
            return &use;
    return nullptr;
}

bool EventEmitterEventStream::incrementFieldUse(const std::string& name)
{
    EventFieldUse* use = findFieldUse(name);
    if (use != nullptr)
        ++use->count;
    return use != nullptr;
}

bool EventEmitterEventStream::decrementFieldUse(const std::string& name)
{
    EventFieldUse* use = findFieldUse(name);
    if (use != nullptr)
        --use->count;
    return use != nullptr;
}

size_t EventEmitterEventStream::incrementFieldUse(const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (!incrementFieldUse(names[i]))
            return i;
    return names.size();
}

size_t EventEmitterEventStream::decrementFieldUse(const std::vector<std::string>& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (!decrementFieldUse(names[i]))
            return i;
    return names.size();
}

void EventEmitterEventStream::addToEveryField(int32_t delta)
{
    for (EventFieldUse& use : *fieldUses_)
        use.count += delta;
}

int32_t EventEmitterEventStream::enable()
{
    if (isEnabled())
        return SelkEventStream::enable();
    if (requestedFields_.empty()) {
        addToEveryField(1);
    } else {
        const size_t counted = incrementFieldUse(requestedFields_);
        if (counted != requestedFields_.size()) {
            decrementFieldUse(std::vector<std::string>(requestedFields_.begin(), requestedFields_.begin() + counted));
            return E_error_enabling_event_stream;
        }
    }
    return SelkEventStream::enable();
}

int32_t EventEmitterEventStream::disable()
{
    if (isEnabled()) {
        if (requestedFields_.empty())
            addToEveryField(-1);
        else
            decrementFieldUse(requestedFields_);
    }
    return SelkEventStream::disable();
}

EventEmitter::~EventEmitter()
{
    if (instance_ != nullptr && instance_->hasComposer())
        instance_->getComposer().dropDelegatesOf(this);
}

int32_t EventEmitter::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                        const std::vector<std::string>& requestedFields)
{
    if (fieldUses_.empty())
        for (const EventSourceFieldInfo& field : source.fields)
            fieldUses_.push_back(EventFieldUse{field.name, 0});
    stream = new EventEmitterEventStream(&streams_, requestedFields, &fieldUses_);
    return E_ok;
}

uint64_t EventEmitter::getSimulationTicks(SelkInstance* instance)
{
    SimulationTimeAnswer answer;
    try {
        if (instance != nullptr &&
            instance->getReturningCaller().simulationTime_get(kSimulationEngineInstId, answer) == E_ok)
            return answer.ticks;
    } catch (const SelkErrorException&) {
    }
    return ~uint64_t(0);
}

} // namespace selk::r0master

#include "selk/adapter/VEXISelkAdapter.h"

#include "debug/VEXI.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/adapter/QTVEventStream.h"
#include "trace/EventFieldType.h"
#include "trace/SystemTraceInterface.h"
#include "trace/TraceSource.h"

#include <iostream>

using namespace selk::r0master;

namespace {

const char* textOf(const char* text)
{
    return text != nullptr ? text : "";
}

// The event field type of a trace field type; null for a type events do not carry.
const char* eventFieldType(uint32_t traceType)
{
    static const char* const kTypes[] = {"uint", "int", "bool", "uint", "float", "string"};
    return traceType < sizeof(kTypes) / sizeof(kTypes[0]) ? kTypes[traceType] : nullptr;
}

constexpr uint32_t kTraceEnumeration = 3;

} // namespace

void VEXISelkAdapter::declareEventSources()
{
    // The count is asked again after each source.
    for (uint32_t i = 0; i < componentTrace_->GetNumOfTraceSources(); ++i)
        declareTraceSource(componentTrace_->GetTraceSourceAt(i));
}

void VEXISelkAdapter::declareTraceSource(QTV::v1::TraceSource* source)
{
    if (source == nullptr)
        return;
    const std::string name = textOf(source->GetName());
    SelkInstanceEvent& events = instance_->getComposer().getEventAddOn();
    if (events.findSource(name) != nullptr) {
        std::cerr << "WARNING: Trace Source " << name << " already added for this Selk instance" << std::endl;
        return;
    }
    EventSourceInfo& info = events.addEventSource(name, false);
    info.description = textOf(source->GetDescription());
    for (uint32_t j = 0; j < source->GetNumFields(); ++j) {
        const QTV::v1::EventFieldType* field = source->GetField(j);
        if (field == nullptr)
            continue;
        const char* type = eventFieldType(field->GetType());
        if (type == nullptr)
            continue;
        EventSourceFieldInfo& added =
            info.addField(textOf(field->GetName()), type, field->GetSize(), textOf(field->GetDescription()));
        if (field->GetType() != kTraceEnumeration)
            continue;
        for (uint32_t k = 0; k < field->GetNumEnumElements(); ++k) {
            const QTV::v1::EnumElement* element = field->GetEnumElement(k);
            if (element != nullptr)
                added.addEnumElement(SelkValue(uint64_t(element->value)), textOf(element->name), std::string());
        }
    }
}

int32_t VEXISelkAdapter::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                           const std::vector<std::string>& fields)
{
    QTV::v1::ComponentTraceInterface* trace = componentTrace_;
    if (vexi_ != nullptr)
        trace = static_cast<QTV::v1::ComponentTraceInterface*>(
            vexi_->ObtainInterface(QTV::v1::ComponentTraceInterface::IFNAME(), 2, nullptr));
    QTV::v1::TraceSource* traceSource = trace != nullptr ? trace->GetTraceSource(source.name.c_str()) : nullptr;
    if (traceSource == nullptr)
        return E_internal_error;
    uint32_t mask = 0;
    for (const std::string& name : fields) {
        const QTV::v1::EventFieldType* field = traceSource->GetFieldByName(name.c_str());
        if (field == nullptr)
            return E_unknown_event_field;
        mask |= uint32_t(1) << (field->GetIndex() % 32);
    }
    stream = new QTVEventStream(traceSource->CreateEventClass(mask), scheduler_);
    return E_ok;
}

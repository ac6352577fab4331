#pragma once

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/Component.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/SimulationContext.h"
#include "trace/EventFieldType.h"
#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace clocktest {

// A simulation context whose registry offers the given object as the component "scheduler".
class SchedulerContext : public kl::SimulationContext {
public:
    explicit SchedulerContext(eslapi::CAInterface* scheduler)
    {
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components_);
        components_.registerComponent("scheduler", scheduler);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces_; }

private:
    eslapi::CAInterfaceRegistry interfaces_{"simulation", true};
    kl::SimpleComponentRegistry components_{&interfaces_};
};

// Stands where a parent sits above a component: drives its "$control" and keeps its messages.
struct ControlDriver {
    kl::KLControlProtocol port;
    std::vector<std::string> messages;
    explicit ControlDriver(kl::Component& component)
    {
        kl::bindMemberBehaviour<&ControlDriver::message>(port.message, this);
        port.connect(component.findPort("$control"));
    }
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + ":" + text); }
};

// The events of one trace source, each as its field values; unsigned fields of up to 8 bytes.
class EventRecorder {
public:
    EventRecorder(kl::EventSourceBase& source, std::vector<std::string>* order = nullptr, std::string label = {})
        : order_(order), label_(std::move(label))
    {
        eventClass_ = static_cast<kl::KLEventClass*>(source.CreateEventClass(~0u >> (32 - source.GetNumFields())));
        eventClass_->RegisterCallback(&EventRecorder::keep, this);
    }
    ~EventRecorder() { eventClass_->UnregisterCallback(&EventRecorder::keep, this); }

    std::vector<std::vector<uint64_t>> events;

private:
    static void keep(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* record)
    {
        auto* recorder = static_cast<EventRecorder*>(self);
        std::vector<uint64_t> values;
        for (uint32_t i = 0; i < eventClass->GetNumFields(); ++i) {
            uint64_t value = 0;
            std::memcpy(&value, record + eventClass->GetFieldOffset(i), eventClass->GetField(i)->GetSize());
            values.push_back(value);
        }
        recorder->events.push_back(values);
        if (recorder->order_ != nullptr)
            recorder->order_->push_back(recorder->label_);
    }

    kl::KLEventClass* eventClass_;
    std::vector<std::string>* order_;
    std::string label_;
};

} // namespace clocktest

#pragma once

#include "selk/SelkEventStream.h"

#include <cstdint>

namespace QTV::v1 {
class EventClass;
}
namespace kl::v1_scheduler {
class SchedulerInterfaceForComponents;
}

// The event stream of one component trace source: subscribed to the trace event class of the
// requested fields, it turns each trace record into one event message.
class QTVEventStream : public selk::r0master::EventStream {
public:
    // The event class belongs to the trace source; without a scheduler events carry time 0.
    QTVEventStream(QTV::v1::EventClass* eventClass, kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler);
    // Unregisters every callback the stream still holds, so the trace source never calls a freed stream.
    ~QTVEventStream() override;

    // Each enable registers one more callback, each disable removes one.
    int32_t enable() override;
    int32_t disable() override;

    // One trace record of the event class: the class's fields, each read only over its own size.
    void onEventRecord(const QTV::v1::EventClass* eventClass, const uint8_t* record);

    uint32_t registeredCallbacks() const { return registered_; }

private:
    static void eventCallback(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t* record);

    QTV::v1::EventClass* eventClass_;
    kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    uint32_t registered_ = 0;
};

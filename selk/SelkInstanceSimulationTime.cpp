#include "selk/SelkInstanceSimulationTime.h"

#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkU64Json.h"

#include <mutex>

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceSimulationTime";
constexpr const char* kEventName = "SELK_SIMULATION_TIME_EVENT";
constexpr const char* kFunctions[] = {"simulationTime_run", "simulationTime_stop", "simulationTime_get"};

#define SELK_GLOBAL_INST_ID_ARG                                                                                        \
    "\"instId\": {\"description\": \"Clients should omit this argument or specify 0 because this is a global "         \
    "function.\", \"type\": \"NumberU64\", \"optional\": true}"

constexpr const char* kRunInfo =
    "{\"description\": \"Request simulation time to resume soon. Silently ignored when simulation time is already "
    "running.\", \"args\": {" SELK_GLOBAL_INST_ID_ARG "}, \"retval\": {\"description\": \"Nothing.\", \"type\": "
    "\"Null\"}}";
constexpr const char* kStopInfo =
    "{\"description\": \"Request simulation time to stop soon. Silently ignored when simulation time is already "
    "stopped.\", \"args\": {" SELK_GLOBAL_INST_ID_ARG "}, \"retval\": {\"description\": \"Nothing.\", \"type\": "
    "\"Null\"}}";
constexpr const char* kGetInfo =
    "{\"description\": \"Get the current simulation time in ticks, the tick resolution and whether simulation time "
    "is running.\", \"args\": {" SELK_GLOBAL_INST_ID_ARG "}, \"retval\": {\"description\": \"ticks: current "
    "simulation time in ticks, tickHz: ticks per second, running: simulation time is progressing.\", \"type\": "
    "\"SimulationTimeObject\"}}";

#undef SELK_GLOBAL_INST_ID_ARG

constexpr SelkU64JsonEncodedName kTicks("ticks");
constexpr SelkU64JsonEncodedName kTickHz("tickHz");
constexpr SelkU64JsonEncodedName kRunning("running");
constexpr SelkU64JsonEncodedName kTicksField("TICKS");
constexpr SelkU64JsonEncodedName kTickHzField("TICK_HZ");
constexpr SelkU64JsonEncodedName kRunningField("RUNNING");
constexpr const char* kReasonField = "REASON";

} // namespace

SelkInstanceSimulationTime::SelkInstanceSimulationTime(SelkInstance* instance, SelkInstanceEvent* eventAddOn)
{
    if (instance != nullptr)
        attachTo(instance);
    if (eventAddOn != nullptr)
        setEventHandler(*eventAddOn);
}

SelkInstanceSimulationTime::~SelkInstanceSimulationTime()
{
    // The streams point at the set: they go first (the set's own end disables any left).
    if (eventAddOn_ != nullptr)
        eventAddOn_->dropDelegatesOf(this);
    streams_.reset();
    if (instance_ != nullptr) {
        for (const char* name : kFunctions) {
            if (instance_->getDecoder().hasFunction(name))
                instance_->getDecoder().unregisterFunction(name);
        }
    }
}

void SelkInstanceSimulationTime::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    if (instance_ != nullptr)
        throw SelkInternalError("SimulationTime add-on already attached to SelkInstance");
    instance_ = instance;
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "simulationTime_run", &SelkInstanceSimulationTime::simulationTime_run, kRunInfo,
                             kInstanceType);
    decoder.registerFunction(this, "simulationTime_stop", &SelkInstanceSimulationTime::simulationTime_stop, kStopInfo,
                             kInstanceType);
    decoder.registerFunction(this, "simulationTime_get", &SelkInstanceSimulationTime::simulationTime_get, kGetInfo,
                             kInstanceType);
    for (const char* name : kFunctions) {
        try {
            instance->getReturningCaller().instance_registerProxyFunction(0, name, instance->getInstanceId());
        } catch (const SelkErrorException&) {
            // Without the global instance's proxy the function is still served on the instance itself.
        }
    }
}

void SelkInstanceSimulationTime::setEventHandler(SelkInstanceEvent& eventAddOn)
{
    if (streams_ != nullptr)
        throw SelkInternalError("SimulationTime event handler is already set");
    const CreateEventStreamDelegate saved = eventAddOn.getCreateEventStreamDelegate();
    eventAddOn.setCreateEventStreamDelegate(
        CreateEventStreamDelegate::fromMember<SelkInstanceSimulationTime, &SelkInstanceSimulationTime::createEventStream>(
            this));
    EventSourceInfo& source = eventAddOn.addEventSource(kEventName, false);
    eventAddOn.setCreateEventStreamDelegate(saved);
    source.description = "This event is emitted whenever the simulation time starts or stops progressing.";
    source.addField("TICKS", "uint", 8, "Current simulation time in ticks. One tick is 1/TICK_HZ seconds long.");
    source.addField("TICK_HZ", "uint", 8, "Time resolution of the TICKS value in Hz.");
    source.addField("RUNNING", "bool", 1, "True if the simulation is now running, else False (stopped).");
    EventSourceFieldInfo& reason = source.addField(
        "REASON", "uint", 8,
        "Reason why simulation time stopped. Optional: Only present when stopped (RUNNING=False).");
    reason.addEnumElement(SelkValue(uint64_t(0)), "UNKNOWN", "")
        .addEnumElement(SelkValue(uint64_t(1)), "STOP", "")
        .addEnumElement(SelkValue(uint64_t(2)), "BREAKPOINT", "")
        .addEnumElement(SelkValue(uint64_t(3)), "EVENT_COUNTER_OVERFLOW", "");
    source.addField("INST_ID", "uint", 8, "The instance id which originally caused the simulation time event. Optional.");
    streams_ = std::make_unique<EventStreamSet>();
    eventAddOn_ = &eventAddOn;
}

int32_t SelkInstanceSimulationTime::createEventStream(EventStream*& stream, const EventSourceInfo&,
                                                      const std::vector<std::string>&)
{
    stream = new SelkEventStream(streams_.get());
    return E_ok;
}

void SelkInstanceSimulationTime::notifySimulationTimeEvent(int32_t reason)
{
    if (streams_ == nullptr)
        throw SelkInternalError("Event handler not set on SimulationTime add-on");
    if (streams_->empty())
        return;
    uint64_t ticks = ~uint64_t(0);
    uint64_t tickHz = ~uint64_t(0);
    bool running = false;
    get_(ticks, tickHz, running);
    streams_->beginEvent(ticks, EventStream::kNoPc);
    streams_->addField(kTicksField, ticks);
    streams_->addField(kTickHzField, tickHz);
    streams_->addBoolField(kRunningField, running);
    if (!running && reason != 0)
        streams_->addSignedField(kReasonField, reason);
    streams_->endEvent();
}

void SelkInstanceSimulationTime::answer(SelkIncomingRequest& request, int32_t code, const char* failure)
{
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    if (code != E_ok)
        decoder.sendResponse(request, request.setError(code, failure, std::string()));
    else
        decoder.sendResponse(request, request.finishResponse());
}

void SelkInstanceSimulationTime::simulationTime_run(SelkIncomingRequest& request)
{
    answer(request, run_(), "Failed to run simulation time");
}

void SelkInstanceSimulationTime::simulationTime_stop(SelkIncomingRequest& request)
{
    answer(request, stop_(), "Failed to stop simulation time");
}

void SelkInstanceSimulationTime::simulationTime_get(SelkIncomingRequest& request)
{
    uint64_t ticks = ~uint64_t(0);
    uint64_t tickHz = ~uint64_t(0);
    bool running = false;
    const int32_t code = get_(ticks, tickHz, running);
    if (code != E_ok) {
        answer(request, code, "Failed to get simulation time");
        return;
    }
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter object = encoder.beginObject();
        object.addMember(kTicks, ticks);
        object.addMember(kTickHz, tickHz);
        object.addMember(kRunning, running);
    }
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master

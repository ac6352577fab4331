#include "selk/SelkInstanceSimulation.h"

#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceSimulation";

#define SELK_GLOBAL_INST_ID_ARG                                                                                        \
    "\"instId\": {\"description\": \"Clients should omit this argument or specify 0 because this is a global "         \
    "function.\", \"type\": \"NumberU64\", \"optional\": true}"
#define SELK_NULL_RETVAL "\"retval\": {\"description\": \"Nothing.\", \"type\": \"Null\"}"

constexpr const char* kGetInfoInfo =
    "{\"description\": \"Get the meta information of all instantiation parameters of a simulation which is not yet "
    "instantiated. Optional for clients; no side effects. The name of each ResourceInfo is the hierarchical "
    "parameter name: the instance path, a dot and the parameter name.\", \"args\": {\"prefix\": {\"description\": "
    "\"Only list parameters whose name is this prefix or starts with it followed by a dot. Empty: all "
    "parameters.\", \"type\": \"String\", \"optional\": true, \"defval\": \"\"}, " SELK_GLOBAL_INST_ID_ARG
    "}, \"retval\": {\"description\": \"The instantiation parameters.\", \"type\": \"ResourceInfo[]\"}}";
constexpr const char* kSetValuesInfo =
    "{\"description\": \"Set the values used to initialise init-time and run-time parameters when the simulation "
    "is instantiated. Does not instantiate the simulation.\", \"args\": {\"data\": {\"description\": \"The "
    "parameter names and values.\", \"type\": \"InstantiationParameterValue[]\"}, " SELK_GLOBAL_INST_ID_ARG
    "}, \"errors\": [\"E_unknown_parameter_name\", \"E_type_mismatch\"], " SELK_NULL_RETVAL "}";
constexpr const char* kInstantiateInfo =
    "{\"description\": \"Instantiate the simulation with the instantiation parameter values set before.\", "
    "\"args\": {" SELK_GLOBAL_INST_ID_ARG "}, \"retval\": {\"description\": \"Whether instantiation succeeded, "
    "and the errors and warnings found.\", \"type\": \"InstantiationResult\"}}";
constexpr const char* kShutdownInfo =
    "{\"description\": \"Ask the simulation to end itself cleanly. The answer does not mean that the simulation "
    "has ended.\", \"args\": {" SELK_GLOBAL_INST_ID_ARG "}, " SELK_NULL_RETVAL "}";
constexpr const char* kWaitInfo =
    "{\"description\": \"Answer once the simulation is instantiated and all components are initialised; at once "
    "when that is already so.\", \"args\": {" SELK_GLOBAL_INST_ID_ARG "}, " SELK_NULL_RETVAL "}";
constexpr const char* kResetInfo =
    "{\"description\": \"Return the simulation to its state right after instantiation. The simulation is stopped "
    "afterwards.\", \"args\": {\"allowPartialReset\": {\"description\": \"Accept a partial reset where a full "
    "reset is impossible.\", \"type\": \"Boolean\", \"optional\": true, \"defval\": false}, " SELK_GLOBAL_INST_ID_ARG
    "}, \"errors\": [\"E_full_reset_not_supported\", \"E_simulation_running\"], " SELK_NULL_RETVAL "}";

#undef SELK_NULL_RETVAL
#undef SELK_GLOBAL_INST_ID_ARG

constexpr const char* kBeforeInstantiation[] = {"simulation_getInstantiationParameterInfo",
                                                "simulation_setInstantiationParameterValues",
                                                "simulation_instantiate"};
constexpr const char* kAllFunctions[] = {"simulation_getInstantiationParameterInfo",
                                         "simulation_setInstantiationParameterValues",
                                         "simulation_instantiate",
                                         "simulation_requestShutdown",
                                         "simulation_waitForInstantiation",
                                         "simulation_reset"};

struct Phase {
    const char* name;
    const char* description;
};

constexpr Phase kPhases[SelkInstanceSimulation::kPhaseCount] = {
    {"SELK_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE",
     "Emitted once at start-up, just after all plug-ins were loaded. The first point where plug-ins can find each "
     "other."},
    {"SELK_SIM_PHASE_INSTANTIATE_ENTER", "Emitted before instantiation. No component instance exists yet."},
    {"SELK_SIM_PHASE_INSTANTIATE", "Emitted during instantiation, while component instances are created."},
    {"SELK_SIM_PHASE_INSTANTIATE_LEAVE",
     "Emitted after all components were instantiated (usually connected, not yet initialised)."},
    {"SELK_SIM_PHASE_INIT_ENTER", "Emitted before init() of all components. Connections exist."},
    {"SELK_SIM_PHASE_INIT", "Emitted during the init() of components."},
    {"SELK_SIM_PHASE_INIT_LEAVE",
     "Emitted after init() of all components. The earliest point where all event sources can be discovered."},
    {"SELK_SIM_PHASE_BEFORE_END_OF_ELABORATION",
     "Emitted after SELK_SIM_PHASE_INIT_LEAVE. Under SystemC in before_end_of_elaboration."},
    {"SELK_SIM_PHASE_END_OF_ELABORATION",
     "Emitted after SELK_SIM_PHASE_BEFORE_END_OF_ELABORATION. Under SystemC in end_of_elaboration."},
    {"SELK_SIM_PHASE_INITIAL_RESET_ENTER", "Emitted before the first reset."},
    {"SELK_SIM_PHASE_INITIAL_RESET", "Emitted during the first reset of components, once after init()."},
    {"SELK_SIM_PHASE_INITIAL_RESET_LEAVE",
     "Emitted after the first reset. The simulation counts as instantiated from here."},
    {"SELK_SIM_PHASE_START_OF_SIMULATION",
     "Emitted after SELK_SIM_PHASE_INITIAL_RESET_LEAVE. Under SystemC in start_of_simulation."},
    {"SELK_SIM_PHASE_RESET_ENTER", "Emitted before each later simulation reset."},
    {"SELK_SIM_PHASE_RESET",
     "Emitted during each simulation reset except the first. Together with SELK_SIM_PHASE_INITIAL_RESET this gives "
     "every reset."},
    {"SELK_SIM_PHASE_RESET_LEAVE", "Emitted after each such reset."},
    {"SELK_SIM_PHASE_END_OF_SIMULATION",
     "Emitted before SELK_SIM_PHASE_TERMINATE_ENTER. Under SystemC in end_of_simulation."},
    {"SELK_SIM_PHASE_TERMINATE_ENTER",
     "Emitted before the terminate() of components. The last safe point to access components."},
    {"SELK_SIM_PHASE_TERMINATE", "Emitted during the terminate() of components."},
    {"SELK_SIM_PHASE_TERMINATE_LEAVE", "Emitted after terminate(). Components may have released their resources."},
};

constexpr SelkU64JsonEncodedName kPrefix("prefix");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kAllowPartialReset("allowPartialReset");

// The prefix itself, or a beginning of the name followed by a dot.
bool matchesPrefix(const std::string& name, const std::string& prefix)
{
    if (prefix.empty() || name == prefix)
        return true;
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 && name[prefix.size()] == '.';
}

} // namespace

SelkInstanceSimulation::SelkInstanceSimulation(SelkInstance* instance)
{
    if (instance != nullptr)
        attachTo(instance);
}

SelkInstanceSimulation::~SelkInstanceSimulation()
{
    if (eventAddOn_ != nullptr)
        eventAddOn_->dropDelegatesOf(this);
    for (std::unique_ptr<EventStreamSet>& set : phaseStreams_)
        set.reset();
    if (instance_ != nullptr) {
        for (const char* name : kAllFunctions) {
            if (instance_->getDecoder().hasFunction(name))
                instance_->getDecoder().unregisterFunction(name);
        }
    }
}

const char* SelkInstanceSimulation::phaseName(uint32_t phase)
{
    return phase < kPhaseCount ? kPhases[phase].name : "";
}

void SelkInstanceSimulation::attachTo(SelkInstance* instance)
{
    if (instance == nullptr)
        throw SelkInternalError("Cannot attach to a nullptr Selk instance");
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceSimulation object already attached to an Selk instance.");
    instance_ = instance;
    SelkFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(this, "simulation_getInstantiationParameterInfo",
                             &SelkInstanceSimulation::simulation_getInstantiationParameterInfo, kGetInfoInfo,
                             kInstanceType);
    decoder.registerFunction(this, "simulation_setInstantiationParameterValues",
                             &SelkInstanceSimulation::simulation_setInstantiationParameterValues, kSetValuesInfo,
                             kInstanceType);
    decoder.registerFunction(this, "simulation_instantiate", &SelkInstanceSimulation::simulation_instantiate,
                             kInstantiateInfo, kInstanceType);
    decoder.registerFunction(this, "simulation_requestShutdown", &SelkInstanceSimulation::simulation_requestShutdown,
                             kShutdownInfo, kInstanceType);
    decoder.registerFunction(this, "simulation_waitForInstantiation",
                             &SelkInstanceSimulation::simulation_waitForInstantiation, kWaitInfo, kInstanceType);
    for (size_t i = 0; i < 5; ++i)
        registerProxy(kAllFunctions[i]);
}

void SelkInstanceSimulation::registerProxy(const char* name)
{
    try {
        instance_->getReturningCaller().instance_registerProxyFunction(0, name, instance_->getInstanceId());
    } catch (const SelkErrorException&) {
        // Without the global instance's proxy the function is still served on the instance itself.
    }
}

void SelkInstanceSimulation::setParameterInfoCacheMode(int32_t mode)
{
    std::lock_guard<std::mutex> hold(mutex_);
    cacheMode_ = mode;
}

int32_t SelkInstanceSimulation::getParameterInfoCacheMode() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return cacheMode_;
}

bool SelkInstanceSimulation::isInstantiated() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return instantiated_;
}

void SelkInstanceSimulation::setEventHandler(SelkInstanceEvent& eventAddOn)
{
    if (phaseStreams_[0] != nullptr)
        throw SelkInternalError("Simulation event handler is already set");
    const CreateEventStreamDelegate saved = eventAddOn.getCreateEventStreamDelegate();
    eventAddOn.setCreateEventStreamDelegate(
        CreateEventStreamDelegate::fromMember<SelkInstanceSimulation, &SelkInstanceSimulation::createEventStream>(
            this));
    for (uint32_t phase = 0; phase < kPhaseCount; ++phase) {
        EventSourceInfo& source = eventAddOn.addEventSource(kPhases[phase].name, false);
        source.description = kPhases[phase].description;
        phaseStreams_[phase] = std::make_unique<EventStreamSet>();
        phaseOfSource_[source.evSrcId] = phase;
    }
    eventAddOn.setCreateEventStreamDelegate(saved);
    eventAddOn_ = &eventAddOn;
}

int32_t SelkInstanceSimulation::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                                  const std::vector<std::string>&)
{
    const auto found = phaseOfSource_.find(source.evSrcId);
    if (found == phaseOfSource_.end())
        return E_unknown_event_source_id;
    stream = new SelkEventStream(phaseStreams_[found->second].get());
    return E_ok;
}

void SelkInstanceSimulation::notifySimulationPhase(uint64_t timeTicks, uint32_t phase)
{
    if (phase >= kPhaseCount)
        throw SelkInternalError("Invalid simulation phase");
    EventStreamSet* set = phaseStreams_[phase].get();
    if (set == nullptr)
        throw SelkInternalError("SelkInstanceSimulation has not been set up to emit events.");
    if (!set->empty()) {
        set->beginEvent(timeTicks, EventStream::kNoPc);
        set->endEvent();
    }
    if (phase != kInitialResetLeave)
        return;
    std::vector<uint64_t> waiting;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        instantiated_ = true;
        waiting.swap(waiting_);
    }
    SelkInterface* remote = instance_ != nullptr ? instance_->getDecoder().getRemoteSelkInterface() : nullptr;
    for (uint64_t requestId : waiting) {
        // A queued notification has id 0 and gets no answer.
        if (requestId == 0 || remote == nullptr)
            continue;
        SelkU64JsonEncoder response;
        SelkU64JsonObjectWriter writer = response.beginMessage(requestId >> 32);
        response.words()[1] = requestId;
        writer.close();
        try {
            remote->selkHandleMessage(response.data());
        } catch (const std::exception& e) {
            selkLogWarning(instance_->getLogChannel(), "waitForInstantiation answer not sent: %s\n", e.what());
        }
    }
}

void SelkInstanceSimulation::switchToInstantiatedFunctions()
{
    for (const char* name : kBeforeInstantiation) {
        try {
            instance_->getReturningCaller().instance_unregisterProxyFunction(0, name);
        } catch (const SelkErrorException&) {
        }
    }
    for (const char* name : kBeforeInstantiation)
        instance_->getDecoder().unregisterFunction(name);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        parameterInfos_.clear();
    }
    instance_->getDecoder().registerFunction(this, "simulation_reset", &SelkInstanceSimulation::simulation_reset,
                                             kResetInfo, kInstanceType);
    registerProxy("simulation_reset");
}

void SelkInstanceSimulation::send(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    instance_->getDecoder().sendResponse(request, words);
}

void SelkInstanceSimulation::simulation_getInstantiationParameterInfo(SelkIncomingRequest& request)
{
    const std::string prefix = request.getOptionalArg(kPrefix, "");
    std::lock_guard<std::mutex> hold(mutex_);
    if (cacheMode_ == 0 || cacheMode_ == 1) {
        getInfo_(parameterInfos_, cacheMode_);
        if (cacheMode_ == 1)
            cacheMode_ = 2;
    }
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const ResourceInfo& info : parameterInfos_) {
            if (matchesPrefix(info.name, prefix))
                array.addElement(info);
        }
    }
    if (cacheMode_ == 0)
        parameterInfos_.clear();
    send(request, request.closeResponse());
}

void SelkInstanceSimulation::simulation_setInstantiationParameterValues(SelkIncomingRequest& request)
{
    {
        SelkU64JsonObjectReader cursor = request.getArrayArg(kData);
        while (!cursor.atEnd()) {
            InstantiationParameterValue value;
            readInstantiationParameterValue(cursor.reader(), value);
            setValue_(value);
        }
    }
    send(request, request.finishResponse());
}

void SelkInstanceSimulation::simulation_instantiate(SelkIncomingRequest& request)
{
    InstantiationResult result;
    result.success = true;
    if (instantiate_(result) != E_ok)
        result.success = false;
    SelkU64JsonEncoder& encoder = request.beginResult();
    writeInstantiationResult(encoder, result);
    send(request, request.closeResponse());
    if (result.success)
        switchToInstantiatedFunctions();
}

void SelkInstanceSimulation::simulation_requestShutdown(SelkIncomingRequest& request)
{
    const int32_t code = shutdown_();
    if (code != E_ok)
        send(request, request.setError(code, "Failed to request shutdown.", std::string()));
    else
        send(request, request.finishResponse());
}

void SelkInstanceSimulation::simulation_waitForInstantiation(SelkIncomingRequest& request)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (!instantiated_) {
            waiting_.push_back(request.isNotification() ? 0 : request.getRequestId());
            return;
        }
    }
    send(request, request.finishResponse());
}

void SelkInstanceSimulation::simulation_reset(SelkIncomingRequest& request)
{
    SimulationResetOptions options;
    request.getOptionalArg(kAllowPartialReset, options.allowPartialReset);
    const int32_t code = reset_(options);
    if (code != E_ok)
        send(request, request.setError(code, "Failed to reset simulation.", std::string()));
    else
        send(request, request.finishResponse());
}

} // namespace selk::r0master

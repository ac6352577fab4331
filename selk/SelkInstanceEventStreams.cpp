#include "selk/SelkInstanceEvent.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionDecoder.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceBreakpoint.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceEvent";

constexpr SelkU64JsonEncodedName kEvSrcId("evSrcId");
constexpr SelkU64JsonEncodedName kEcInstId("ecInstId");
constexpr SelkU64JsonEncodedName kFields("fields");
constexpr SelkU64JsonEncodedName kEcFunc("ecFunc");
constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
constexpr SelkU64JsonEncodedName kDisable("disable");
constexpr SelkU64JsonEncodedName kOptions("options");
constexpr SelkU64JsonEncodedName kRanges("ranges");
constexpr SelkU64JsonEncodedName kAspect("aspect");
constexpr SelkU64JsonEncodedName kCounter("counter");
constexpr SelkU64JsonEncodedName kStartVal("startVal");
constexpr SelkU64JsonEncodedName kCounterMode("counterMode");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kAction("action");

const char kRegistryChanged[] = "SELK_INSTANCE_REGISTRY_CHANGED";
const char kRegistryCallback[] = "ec_SelkInstanceEvent_SELK_INSTANCE_REGISTRY_CHANGED";

#define SELK_ES_ID_ARGS                                                                                                \
    "instId:{type:'NumberU64', optional:true, description:'Opaque number uniquely identifying the target "          \
    "instance.'},esId:{type:'NumberU64', description:'Id of the event stream, as returned by eventStream_create.'}"

struct StreamFunction {
    const char* name;
    void (SelkInstanceEvent::*function)(SelkIncomingRequest&);
    const char* info;
};

} // namespace

SelkInstanceEvent::~SelkInstanceEvent()
{
    for (EventStream* stream : streams_)
        if (stream != nullptr)
            stream->disableAndDelete();
}

void SelkInstanceEvent::registerStreamFunctions(SelkFunctionDecoder& decoder)
{
    static const StreamFunction kFunctions[] = {
        {"eventStream_create", &SelkInstanceEvent::eventStream_create,
         "{description:'Creates an event stream of an event source and returns its esId, which identifies it in all "
         "other calls. Events are sent to instance ecInstId by calling ecFunc there.',args:{instId:{type:'NumberU64', "
         "optional:true, description:'Opaque number uniquely identifying the target instance.'},counter:{type:"
         "'Boolean', optional:true, description:'Iff True, a counting stream that sends only the events its "
         "counterMode names.'},counterMode:{type:'EventCounterMode', optional:true, description:'What happens on "
         "overflow from 0xFFFFFFFFFFFFFFFF to 0 and on other events.'},startVal:{type:'NumberU64', optional:true, "
         "description:'Start and reload value of the counter; -N overflows after N events.'},stop:{type:'Boolean', "
         "optional:true, description:'Declared; has no effect.'},disable:{type:"
         "'Boolean', optional:true, description:'Iff True, the stream is created disabled.'},ecFunc:{type:'String', "
         "optional:true, description:'Callback function called on ecInstId; must begin with \"ec_\". Defaults to "
         "\"ec_\" followed by the event source name.'},ecInstId:{type:'NumberU64', description:'Instance receiving "
         "the events.'},evSrcId:{type:'NumberU64', description:'Id of the event source, as returned by "
         "event_getEventSources.'},fields:{type:'String[]', optional:true, description:'Requested field names; "
         "an empty list reports only the event, a missing list selects all fields.'},syncEc:{type:'Boolean', "
         "optional:true, description:'Iff True, each callback blocks the thread that generated the event until "
         "the callback returns.'},options:{type:'Map[String]Value', optional:true, description:'Source-specific "
         "options.'}},errors:['E_unknown_instance_id','E_unknown_event_source_id','E_unknown_event_field',"
         "'E_unknown_callback_instance_id','E_unsupported_option_name','E_unsupported_option_value',"
         "'E_unsupported_option_combination','E_syncEc_mode_not_supported','E_counter_mode_not_supported',"
         "'E_error_creating_event_stream','E_error_enabling_event_stream'],retval:{type:'NumberU64', "
         "description:'esId of the new stream.'}}"},
        {"eventStream_getCounter", &SelkInstanceEvent::eventStream_getCounter,
         "{description:'Returns the current counter of a stream created with counter true.',args:{instId:{type:"
         "'NumberU64', description:'Opaque number uniquely identifying the target instance.'},esId:{type:"
         "'NumberU64', description:'The event stream.'}},errors:['E_unknown_instance_id',"
         "'E_unknown_event_stream_id','E_not_a_counter'],retval:{type:'NumberU64', description:'The counter.'}}"},
        {"eventStream_destroy", &SelkInstanceEvent::eventStream_destroy,
         "{description:'Stops event generation and destroys the event stream.',args:{" SELK_ES_ID_ARGS "},errors:["
         "'E_unknown_instance_id','E_unknown_event_stream_id','E_error_destroying_event_stream'],retval:{type:"
         "'Null', description:''}}"},
        {"eventStream_enable", &SelkInstanceEvent::eventStream_enable,
         "{description:'Enables an existing event stream; enabling an enabled stream is accepted.',args:{"
         SELK_ES_ID_ARGS "},errors:['E_unknown_instance_id','E_unknown_event_stream_id'],retval:{type:'Null', "
         "description:''}}"},
        {"eventStream_disable", &SelkInstanceEvent::eventStream_disable,
         "{description:'Disables an existing event stream; disabling a disabled stream is accepted.',args:{"
         SELK_ES_ID_ARGS "},errors:['E_unknown_instance_id','E_unknown_event_stream_id'],retval:{type:'Null', "
         "description:''}}"},
        {"eventStream_setTraceRanges", &SelkInstanceEvent::eventStream_setTraceRanges,
         "{description:'Restricts event generation to events whose aspect value lies in one of the given ranges.',"
         "args:{aspect:{type:'String', description:':pc (the program counter of the event) or the name of a "
         "field.'},"
         "esId:{type:'NumberU64', description:'Id of the event stream, as returned by eventStream_create.'},"
         "instId:{type:'NumberU64', description:'Opaque number uniquely identifying the target instance.'},"
         "ranges:{type:'NumberU64[]', description:'Flat list of (start, end, mask) triples; an event passes when (start & mask) <= (aspect & mask) <= (end & mask) for one of them; an "
         "empty list removes the restriction.'}},errors:['E_unknown_instance_id','E_unknown_event_stream_id',"
         "'E_not_supported_for_event_source','E_unknown_event_field'],retval:{type:'Null', description:''}}"},
        {"eventStream_getState", &SelkInstanceEvent::eventStream_getState,
         "{description:'Returns the current state of the resource behind an event stream as an object of the "
         "event fields.',args:{" SELK_ES_ID_ARGS "},errors:['E_unknown_instance_id','E_unknown_event_stream_id',"
         "'E_not_supported_for_event_source'],retval:{type:'EventState', description:''}}"},
        {"eventStream_flush", &SelkInstanceEvent::eventStream_flush,
         "{description:'Makes a buffering event stream emit its pending data through its callback.',args:{"
         SELK_ES_ID_ARGS "},errors:['E_unknown_instance_id','E_unknown_event_stream_id',"
         "'E_not_supported_for_event_source'],retval:{type:'Null', description:''}}"},
        {"eventStream_setOptions", &SelkInstanceEvent::eventStream_setOptions,
         "{description:'Changes the options of an existing event stream.',args:{" SELK_ES_ID_ARGS ",options:{type:"
         "'Map[String]Value', description:'Source-specific options.'}},errors:['E_unknown_instance_id',"
         "'E_unknown_event_stream_id','E_not_supported_for_event_source','E_unsupported_option_name',"
         "'E_unsupported_option_value','E_unsupported_option_combination'],retval:{type:'Null', description:''}}"},
        {"eventStream_action", &SelkInstanceEvent::eventStream_action,
         "{description:'Executes a breakpoint action on the event stream.',args:{" SELK_ES_ID_ARGS ",action:{type:"
         "'BreakpointAction', description:''}},errors:['E_unknown_instance_id','E_unknown_event_stream_id',"
         "'E_not_supported_for_event_source'],retval:{type:'Null', description:''}}"},
    };
    for (const StreamFunction& function : kFunctions)
        decoder.registerFunction(this, function.name, function.function, function.info, kInstanceType);
}

EventStream* SelkInstanceEvent::getEventStream(uint64_t esId) const
{
    std::lock_guard<std::mutex> hold(tableMutex_);
    return esId < streams_.size() ? streams_[esId] : nullptr;
}

SelkInstanceEvent::HeldStream::~HeldStream()
{
    if (stream_ != nullptr)
        stream_->release();
}

EventStream* SelkInstanceEvent::retainStream(uint64_t esId) const
{
    std::lock_guard<std::mutex> hold(tableMutex_);
    EventStream* stream = esId < streams_.size() ? streams_[esId] : nullptr;
    return stream != nullptr && stream->retain() ? stream : nullptr;
}

SelkInstanceEvent::HeldStream SelkInstanceEvent::requestedStream(SelkIncomingRequest& request, uint64_t& esId)
{
    esId = request.getArg<uint64_t>(kEsId);
    HeldStream stream(retainStream(esId));
    if (!stream)
        send(request, request.setError(E_unknown_event_stream_id, "Unknown event stream id", std::string()));
    return stream;
}

bool SelkInstanceEvent::releaseStream(uint64_t esId, const EventStream* stream)
{
    std::lock_guard<std::mutex> hold(tableMutex_);
    if (esId >= streams_.size() || streams_[esId] != stream)
        return false;
    streams_[esId] = nullptr;
    streamCreators_[esId] = nullptr;
    freeStreamIds_.push_back(esId);
    return true;
}

void SelkInstanceEvent::eventStream_create(SelkIncomingRequest& request)
{
    const uint64_t evSrcId = request.getArg<uint64_t>(kEvSrcId);
    const uint64_t ecInstId = request.getArg<uint64_t>(kEcInstId);
    SourceEntry* source = getSource(evSrcId);
    if (source == nullptr)
        return send(request, request.setError(E_unknown_event_source_id, "Unknown event source id", std::string()));
    if (!registrySubscribed_.exchange(true)) {
        subscribeToRegistryChanges();
        source = getSource(evSrcId);
    }
    std::vector<std::string> fields;
    if (!request.getOptionalArg(kFields, fields))
        for (const EventSourceFieldInfo& field : source->info.fields)
            fields.push_back(field.name);
    std::string ecFunc = request.getOptionalArg(kEcFunc, std::string());
    if (ecFunc.empty())
        ecFunc = "ec_" + source->info.name;
    else if (ecFunc.compare(0, 3, "ec_") != 0)
        return send(request,
                    request.setError(E_unsupported_argument_value, "ecFunc must always start with 'ec_'", std::string()));
    bool syncEc = false;
    bool disable = false;
    request.getOptionalArg(kSyncEc, syncEc);
    request.getOptionalArg(kDisable, disable);
    bool counter = false;
    request.getOptionalArg(kCounter, counter);
    uint64_t startVal = 0;
    EventCounterMode counterMode;
    if (counter) {
        request.getOptionalArg(kStartVal, startVal);
        std::map<std::string, SelkValue> mode;
        request.getOptionalArg(kCounterMode, mode);
        const auto flag = [&mode](const char* name) {
            const auto found = mode.find(name);
            return found != mode.end() && found->second.getType() == SelkValue::Boolean && found->second.getBool();
        };
        counterMode.overflowReload = flag("overflowReload");
        counterMode.overflowDisableTrace = flag("overflowDisableTrace");
        counterMode.overflowStopSim = flag("overflowStopSim");
        counterMode.overflowTrace = flag("overflowTrace");
        counterMode.nonOverflowTrace = flag("nonOverflowTrace");
    }
    std::map<std::string, SelkValue> options;
    const bool hasOptions = request.getOptionalArg(kOptions, options);

    EventStream* stream = nullptr;
    const void* creator = source->createDelegate.getObject();
    const int32_t created = source->createDelegate(stream, source->info, fields);
    if (created != E_ok || stream == nullptr)
        return send(request, request.setError(created != E_ok ? created : int32_t(E_error_creating_event_stream),
                                              "Failed to create the event stream", std::string()));

    // The id is taken now, the stream listed once it is ready: until then no other thread (a registry event
    // destroying the streams of a leaving instance) can reach and delete it under its maker.
    uint64_t esId;
    {
        std::lock_guard<std::mutex> hold(tableMutex_);
        if (!freeStreamIds_.empty()) {
            esId = freeStreamIds_.back();
            freeStreamIds_.pop_back();
        } else {
            esId = streams_.size();
            streams_.push_back(nullptr);
            streamCreators_.push_back(nullptr);
        }
    }
    stream->setProperties(instance_, &getSource(evSrcId)->info, ecInstId, ecFunc, esId, syncEc);
    if (counter)
        stream->setCounterMode(startVal, counterMode);

    int32_t code = E_ok;
    std::string text;
    if (hasOptions) {
        text = "Error setting options.";
        code = stream->setOptions(options, true, text);
    }
    if (code == E_ok && !disable) {
        code = stream->enable();
        text = "Failed to enable event stream";
    }
    {
        std::lock_guard<std::mutex> hold(tableMutex_);
        if (code == E_ok) {
            streams_[esId] = stream;
            streamCreators_[esId] = creator;
        } else {
            freeStreamIds_.push_back(esId);
        }
    }
    if (code != E_ok) {
        stream->disableAndDelete();
        return send(request, request.setError(code, text, std::string()));
    }
    request.beginResult().writeU64(esId);
    send(request, request.closeResponse());
}

void SelkInstanceEvent::eventStream_getCounter(SelkIncomingRequest& request)
{
    uint64_t esId;
    const HeldStream stream = requestedStream(request, esId);
    if (!stream)
        return;
    if (!stream->isCounter())
        return send(request, request.setError(E_not_a_counter, "Not a counter", std::string()));
    request.beginResult().writeU64(stream->getCounterValue());
    send(request, request.closeResponse());
}

void SelkInstanceEvent::eventStream_destroy(SelkIncomingRequest& request)
{
    uint64_t esId;
    const HeldStream stream = requestedStream(request, esId);
    if (!stream)
        return;
    const int32_t code = stream->isEnabled() ? stream->disable() : int32_t(E_ok);
    // Deleted when the last holder lets go, this request included.
    if (code == E_ok && releaseStream(esId, stream.get()))
        stream->disableAndDelete();
    answerNull(request, code, "Failed to disable event stream");
}

void SelkInstanceEvent::answerNull(SelkIncomingRequest& request, int32_t code, const std::string& failure)
{
    send(request, code == E_ok ? request.finishResponse() : request.setError(code, failure, std::string()));
}

void SelkInstanceEvent::eventStream_enable(SelkIncomingRequest& request)
{
    uint64_t esId;
    if (const HeldStream stream = requestedStream(request, esId))
        answerNull(request, stream->isEnabled() ? int32_t(E_ok) : stream->enable(), "Failed to enable event stream");
}

void SelkInstanceEvent::eventStream_disable(SelkIncomingRequest& request)
{
    uint64_t esId;
    if (const HeldStream stream = requestedStream(request, esId))
        answerNull(request, stream->isEnabled() ? stream->disable() : int32_t(E_ok), "Failed to disable event stream");
}

void SelkInstanceEvent::eventStream_getState(SelkIncomingRequest& request)
{
    uint64_t esId;
    const HeldStream stream = requestedStream(request, esId);
    if (!stream)
        return;
    std::map<std::string, SelkValue> state;
    const int32_t code = stream->getState(state);
    if (code != E_ok)
        return answerNull(request, code, "Failed to get the current state");
    selkWriteValue(request.beginResult(), state);
    send(request, request.closeResponse());
}

void SelkInstanceEvent::eventStream_flush(SelkIncomingRequest& request)
{
    uint64_t esId;
    if (const HeldStream stream = requestedStream(request, esId))
        answerNull(request, stream->flush(request.isNotification() ? 0 : request.getRequestId()),
                   "Failed to flush event stream");
}

void SelkInstanceEvent::eventStream_setOptions(SelkIncomingRequest& request)
{
    uint64_t esId;
    const HeldStream stream = requestedStream(request, esId);
    if (!stream)
        return;
    const std::map<std::string, SelkValue> options = request.getArg<std::map<std::string, SelkValue>>(kOptions);
    std::string text = "Error setting options";
    const int32_t code = stream->setOptions(options, false, text);
    answerNull(request, code, text);
}

void SelkInstanceEvent::eventStream_setTraceRanges(SelkIncomingRequest& request)
{
    uint64_t esId;
    const HeldStream stream = requestedStream(request, esId);
    if (!stream)
        return;
    const std::vector<uint64_t> ranges = request.getArg<std::vector<uint64_t>>(kRanges);
    const std::string aspect = request.getArg<std::string>(kAspect);
    answerNull(request, stream->setTraceRanges(aspect, ranges), "Failed to set ranges for the given aspect");
}

void SelkInstanceEvent::eventStream_action(SelkIncomingRequest& request)
{
    uint64_t esId;
    const HeldStream stream = requestedStream(request, esId);
    if (!stream)
        return;
    const BreakpointAction action = request.getArg<BreakpointAction>(kAction);
    answerNull(request, stream->action(action), "Error executing action");
}

void SelkInstanceEvent::subscribeToRegistryChanges()
{
    int32_t code = E_ok;
    try {
        instance_->registerEventCallback(
            EventCallbackDelegate::fromMember<SelkInstanceEvent, &SelkInstanceEvent::onRegistryChanged>(this),
            kRegistryCallback, "SELK_INSTANCE_REGISTRY_CHANGED callback for event add-on",
            kInstanceType);
    } catch (const SelkErrorException&) {
        code = E_internal_error;
    }
    try {
        SelkFunctionCaller& caller = instance_->getReturningCaller();
        EventSourceInfo source;
        if (code == E_ok)
            code = caller.event_getEventSource(0, source, kRegistryChanged);
        if (code == E_ok) {
            SelkRequest create;
            create.setMethod("eventStream_create", 0);
            create.addParam(kEvSrcId, source.evSrcId);
            create.addParam(kEcInstId, instance_->getInstanceId());
            create.addParam(kFields, std::vector<std::string>{"EVENT", "INST_ID"});
            create.addParam(kEcFunc, std::string(kRegistryCallback));
            uint64_t esId = 0;
            code = caller.call(create, esId);
        }
    } catch (const SelkErrorException& e) {
        code = e.getErrorCode();
    }
    if (code != E_ok)
        selkLogWarning(log_,
                       "Failed to create SELK_INSTANCE_REGISTRY_CHANGED event stream. GlobalInstance returned %s. This "
                       "instance will not be able to automatically destroy event streams for instances that are "
                       "unregistered.\n",
                       selkErrorCodeToString(code).c_str());
}

int32_t SelkInstanceEvent::onRegistryChanged(uint64_t, const std::map<std::string, SelkValue>& fields, uint64_t,
                                             uint64_t, bool, std::string&)
{
    const auto event = fields.find("EVENT");
    if (event == fields.end() || event->second.getType() != SelkValue::String)
        throw SelkErrorTypeMismatch("Not implicitly converting non-String to String.");
    if (event->second.getString() != "removed")
        return E_ok;
    const auto instId = fields.find("INST_ID");
    if (instId == fields.end())
        throw SelkErrorTypeMismatch("Not implicitly converting non-NumberU64 to NumberU64.");
    const uint64_t gone = instId->second.getU64();
    std::vector<std::pair<uint64_t, HeldStream>> doomed;
    {
        std::lock_guard<std::mutex> hold(tableMutex_);
        for (uint64_t esId = 0; esId < streams_.size(); ++esId)
            if (streams_[esId] != nullptr && streams_[esId]->getEcInstId() == gone && streams_[esId]->retain())
                doomed.emplace_back(esId, HeldStream(streams_[esId]));
    }
    for (const auto& [esId, stream] : doomed)
        if (releaseStream(esId, stream.get()))
            stream->disableAndDelete();
    return E_ok;
}

} // namespace selk::r0master

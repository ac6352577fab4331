#include "selk/SelkInstanceEvent.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventStream.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceEvent";
constexpr const char* kGetSourcesInfo =
    "{\"description\": \"Return the list of all event sources of the instance.\", \"args\": {\"instId\": "
    "{\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": \"NumberU64\"}}, "
    "\"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"Zero or more EventSourceInfo "
    "Objects.\", \"type\": \"EventSourceInfo[]\"}}";
constexpr const char* kGetSourceInfo =
    "{\"description\": \"Return the information of one event source of the instance, by name.\", \"args\": "
    "{\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}, \"name\": {\"description\": \"Name of the event source.\", \"type\": \"String\"}}, "
    "\"errors\": [\"E_unknown_instance_id\", \"E_unknown_event_source\"], \"retval\": {\"description\": \"The "
    "EventSourceInfo of the source.\", \"type\": \"EventSourceInfo\"}}";

constexpr SelkU64JsonEncodedName kName("name");

} // namespace

SelkInstanceEvent::SelkInstanceEvent(SelkInstance* instance) : log_("unattached SelkInstanceEvent")
{
    if (instance != nullptr)
        attachTo(*instance);
}

void SelkInstanceEvent::attachTo(SelkInstance& instance)
{
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceEvent already attached to an Selk instance");
    instance_ = &instance;
    log_.setPrefix(instance.getInstanceName());
    SelkFunctionDecoder& decoder = instance.getDecoder();
    decoder.registerFunction(this, "event_getEventSources", &SelkInstanceEvent::event_getEventSources,
                             kGetSourcesInfo, kInstanceType);
    decoder.registerFunction(this, "event_getEventSource", &SelkInstanceEvent::event_getEventSource, kGetSourceInfo,
                             kInstanceType);
    registerStreamFunctions(decoder);
}

EventSourceInfo& SelkInstanceEvent::addEventSource(const std::string& name, bool isHidden)
{
    SourceEntry entry;
    entry.info.name = name;
    entry.info.isHidden = isHidden;
    entry.info.evSrcId = sources_.size();
    entry.createDelegate = defaultCreate_;
    nameIndex_[name] = entry.info.evSrcId;
    sources_.push_back(std::move(entry));
    return sources_.back().info;
}

uint64_t SelkInstanceEvent::addEventSource(const EventSourceInfo& source,
                                           const CreateEventStreamDelegate& createDelegate)
{
    if (nameIndex_.count(source.name) != 0)
        throw SelkInternalError("Duplicate event source added");
    SourceEntry entry{source, createDelegate};
    entry.info.evSrcId = sources_.size();
    nameIndex_[source.name] = entry.info.evSrcId;
    sources_.push_back(std::move(entry));
    return sources_.back().info.evSrcId;
}

SelkInstanceEvent::SourceEntry* SelkInstanceEvent::getSource(uint64_t evSrcId)
{
    return evSrcId < sources_.size() ? &sources_[evSrcId] : nullptr;
}

SelkInstanceEvent::SourceEntry* SelkInstanceEvent::findSource(const std::string& name)
{
    const auto found = nameIndex_.find(name);
    return found == nameIndex_.end() ? nullptr : &sources_[found->second];
}

void SelkInstanceEvent::dropDelegatesOf(const void* object)
{
    for (SourceEntry& entry : sources_) {
        if (entry.createDelegate.getObject() == object)
            entry.createDelegate = CreateEventStreamDelegate();
    }
    if (defaultCreate_.getObject() == object)
        defaultCreate_ = CreateEventStreamDelegate();
    std::vector<std::pair<uint64_t, HeldStream>> made;
    {
        std::lock_guard<std::mutex> hold(tableMutex_);
        for (uint64_t esId = 0; esId < streams_.size(); ++esId) {
            if (streams_[esId] != nullptr && streamCreators_[esId] == object && streams_[esId]->retain())
                made.emplace_back(esId, HeldStream(streams_[esId]));
        }
    }
    for (const auto& [esId, stream] : made) {
        if (releaseStream(esId, stream.get()))
            stream->disableAndDelete();
    }
}

void SelkInstanceEvent::send(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    instance_->getDecoder().sendResponse(request, words);
}

void SelkInstanceEvent::event_getEventSources(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const SourceEntry& entry : sources_) {
            if (entry.info.isHidden)
                continue;
            writeEventSourceInfo(encoder, entry.info);
            array.countItem();
        }
    }
    send(request, request.closeResponse());
}

void SelkInstanceEvent::event_getEventSource(SelkIncomingRequest& request)
{
    const std::string name = request.getArg<std::string>(kName);
    const SourceEntry* entry = findSource(name);
    if (entry == nullptr)
        return send(request, request.setError(E_unknown_event_source, "Unknown event source", std::string()));
    writeEventSourceInfo(request.beginResult(), entry->info);
    send(request, request.closeResponse());
}

} // namespace selk::r0master

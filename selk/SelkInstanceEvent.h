#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkLog.h"
#include "selk/SelkValue.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace selk::r0master {

class EventStream;
class SelkFunctionDecoder;
class SelkIncomingRequest;
class SelkInstance;

// Builds a stream of a source for the requested fields; on success the stream belongs to the event add-on.
typedef SelkDelegate<int32_t(EventStream*& stream, const EventSourceInfo& source,
                             const std::vector<std::string>& fields)>
    CreateEventStreamDelegate;

// The event add-on of an instance: the table of its event sources, each with the delegate that creates its
// streams; serves event_getEventSources and event_getEventSource.
class SelkInstanceEvent {
public:
    struct SourceEntry {
        EventSourceInfo info;
        CreateEventStreamDelegate createDelegate;
    };

    // Without an instance the add-on stays unattached and registers nothing.
    explicit SelkInstanceEvent(SelkInstance* instance);
    // Deletes the streams it still holds (SelkInstanceEventStreams.cpp).
    ~SelkInstanceEvent();
    SelkInstanceEvent(const SelkInstanceEvent&) = delete;
    SelkInstanceEvent& operator=(const SelkInstanceEvent&) = delete;

    void attachTo(SelkInstance& instance);

    // A new source with the current default create delegate; the name index takes the new id even when the
    // name was there. The reference stays valid while the add-on lives.
    EventSourceInfo& addEventSource(const std::string& name, bool isHidden);
    // A complete record with its delegate; a name already indexed raises SelkInternalError.
    uint64_t addEventSource(const EventSourceInfo& source, const CreateEventStreamDelegate& createDelegate);
    // Applies to sources added by name afterwards.
    void setCreateEventStreamDelegate(const CreateEventStreamDelegate& delegate) { defaultCreate_ = delegate; }
    const CreateEventStreamDelegate& getCreateEventStreamDelegate() const { return defaultCreate_; }

    // Null for an unknown id or name.
    SourceEntry* getSource(uint64_t evSrcId);
    SourceEntry* findSource(const std::string& name);
    size_t getSourceCount() const { return sources_.size(); }
    SelkInstance* getInstance() const { return instance_; }
    SelkLogChannel& getLogChannel() { return log_; }
    // Also destroys the streams the object's delegates made, while what they read from still exists.
    void dropDelegatesOf(const void* object);
    // The stream of an id, or null for an id out of range or destroyed.
    EventStream* getEventStream(uint64_t esId) const;

private:
    void event_getEventSources(SelkIncomingRequest& request);
    void event_getEventSource(SelkIncomingRequest& request);
    void send(SelkIncomingRequest& request, const std::vector<uint64_t>& words);

    // The stream functions and their table (SelkInstanceEventStreams.cpp).
    void registerStreamFunctions(SelkFunctionDecoder& decoder);
    // A stream found in the table and kept alive until this goes: another thread may destroy it meanwhile.
    class HeldStream {
    public:
        explicit HeldStream(EventStream* stream = nullptr) : stream_(stream) {}
        HeldStream(HeldStream&& other) noexcept : stream_(other.stream_) { other.stream_ = nullptr; }
        HeldStream(const HeldStream&) = delete;
        HeldStream& operator=(const HeldStream&) = delete;
        HeldStream& operator=(HeldStream&&) = delete;
        ~HeldStream();
        EventStream* get() const { return stream_; }
        EventStream* operator->() const { return stream_; }
        explicit operator bool() const { return stream_ != nullptr; }

    private:
        EventStream* stream_;
    };
    // The listed stream of an id, retained; null for none or one being deleted.
    EventStream* retainStream(uint64_t esId) const;
    // The stream named by the request's "esId"; empty after answering E_unknown_event_stream_id.
    HeldStream requestedStream(SelkIncomingRequest& request, uint64_t& esId);
    // Frees the id of the stream that holds it; false when another caller released it first.
    bool releaseStream(uint64_t esId, const EventStream* stream);
    // The null result, or the error with its text.
    void answerNull(SelkIncomingRequest& request, int32_t code, const std::string& failure);
    void eventStream_create(SelkIncomingRequest& request);
    void eventStream_getCounter(SelkIncomingRequest& request);
    void eventStream_destroy(SelkIncomingRequest& request);
    void eventStream_enable(SelkIncomingRequest& request);
    void eventStream_disable(SelkIncomingRequest& request);
    void eventStream_getState(SelkIncomingRequest& request);
    void eventStream_flush(SelkIncomingRequest& request);
    void eventStream_setOptions(SelkIncomingRequest& request);
    void eventStream_setTraceRanges(SelkIncomingRequest& request);
    void eventStream_action(SelkIncomingRequest& request);
    // Once per add-on: streams to an instance that leaves the registry are destroyed (registry events).
    void subscribeToRegistryChanges();
    int32_t onRegistryChanged(uint64_t esId, const std::map<std::string, SelkValue>& fields, uint64_t time,
                              uint64_t sInstId, bool syncEc, std::string& errorText);

    SelkInstance* instance_ = nullptr;
    // A deque: streams keep the address of their source, and sources may be added at any time.
    std::deque<SourceEntry> sources_;
    std::map<std::string, uint64_t> nameIndex_;
    CreateEventStreamDelegate defaultCreate_;
    SelkLogChannel log_;
    // Guards the stream table: instances on several threads may subscribe to one add-on at once. Never held
    // while a stream or a delegate runs.
    mutable std::mutex tableMutex_;
    // Indexed by esId; a destroyed stream leaves a null slot, its id reused last-in first-out.
    std::vector<EventStream*> streams_;
    // The object of the delegate that made each stream: its streams go when its delegates are dropped.
    std::vector<const void*> streamCreators_;
    std::vector<uint64_t> freeStreamIds_;
    // Set by the first create that names a source, on whichever thread it runs.
    std::atomic<bool> registrySubscribed_{false};
};

} // namespace selk::r0master

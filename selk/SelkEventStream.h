#pragma once

#include "selk/SelkU64Json.h"
#include "selk/SelkValue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkInstance;
class SelkRequest;
struct EventSourceInfo;
struct BreakpointAction;

// What a counting stream does on overflow from all ones to 0 and on other events.
struct EventCounterMode {
    bool overflowReload = false;
    bool overflowDisableTrace = false;
    bool overflowStopSim = false;
    bool overflowTrace = false;
    bool nonOverflowTrace = false;
};

// One client's subscription to one event source of an instance: where its events go (instance and
// "ec_" function), whether they are sent as requests, and the message of the event being built.
// The event service creates, configures, enables and deletes streams; producers build the events.
class EventStream {
public:
    static constexpr uint64_t kNoPc = ~uint64_t(0);

    EventStream();
    // Closes an open fields object; a message the producer supplied is not released.
    virtual ~EventStream();
    EventStream(const EventStream&) = delete;
    EventStream& operator=(const EventStream&) = delete;

    virtual int32_t enable() = 0;
    virtual int32_t disable() = 0;
    virtual int32_t getState(std::map<std::string, SelkValue>& state);
    virtual int32_t flush(uint64_t flushRequestId);
    // E_ok for an empty map, else E_not_supported_for_event_source; the reason text is left as given.
    virtual int32_t setOptions(const std::map<std::string, SelkValue>& options, bool atCreation,
                               std::string& reason);
    virtual int32_t action(const BreakpointAction& action);
    // Only events whose aspect (":pc", or a "uint", "int" or "bool" field of the source) lies in one of the
    // (start, end, mask) triples are sent; an empty list sends all again. E_not_supported_for_event_source
    // for a list that is no whole number of triples or an aspect the source cannot filter on.
    int32_t setTraceRanges(const std::string& aspect, const std::vector<uint64_t>& ranges);

    void setProperties(SelkInstance* instance, const EventSourceInfo* source, uint64_t ecInstId,
                       const std::string& ecFunc, uint64_t esId, bool syncEc);
    // Counts events from startVal; only the events the mode names are sent.
    void setCounterMode(uint64_t startVal, const EventCounterMode& mode);
    bool isCounter() const { return counter_; }
    uint64_t getCounterValue() const { return counterValue_; }
    // Disables an enabled stream, then deletes it, or marks it to delete itself when the last of those
    // using it (a send in progress, a request on another thread) lets it go.
    void disableAndDelete();
    // Keeps the stream alive for the caller until release(); false for a stream being deleted, which
    // must not be touched. Taken where the stream was found (under its set's or table's lock).
    bool retain();
    // The last user of a stream marked for deletion disables and deletes it.
    void release();

    bool isEnabled() const { return enabled_; }
    SelkInstance* getInstance() const { return instance_; }
    const EventSourceInfo* getEventSourceInfo() const { return eventSourceInfo_; }
    uint64_t getEcInstId() const { return ecInstId_; }
    const std::string& getEcFunc() const { return ecFunc_; }
    uint64_t getEsId() const { return esId_; }
    bool isSyncEc() const { return syncEc_; }

    // Starts an event in a message of the stream's own; pc kNoPc: no program counter.
    void beginEventMessage(uint64_t time, uint64_t pc);
    // Starts an event in the producer's message, which the producer keeps and sends itself.
    void writeEventHeader(SelkRequest& message, uint64_t time, uint64_t pc);
    void addField(const std::string& name, uint64_t value);
    void addSignedField(const std::string& name, int64_t value);
    void addBoolField(const std::string& name, bool value);
    void addField(const SelkU64JsonEncodedName& name, uint64_t value);
    void addBoolField(const SelkU64JsonEncodedName& name, bool value);
    // The open "fields" object, for values the adders do not cover: write the name and the value,
    // then count one member.
    SelkU64JsonObjectWriter& fieldsWriter() { return fieldsWriter_; }
    // Finishes the event: "esId" and "sInstId", then, with send, sends it (waiting for the answer of a
    // synchronous stream). Send failures and error answers are logged, never raised.
    void endEventMessage(bool send);

protected:
    void setEnabled(bool enabled) { enabled_ = enabled; }

private:
    void sendMessage();
    void stopSimulationTime();
    void noteAspect(const char* name, size_t length, uint64_t value)
    {
        if (!traceAspect_.empty() && traceAspect_.compare(0, std::string::npos, name, length) == 0) {
            aspectValid_ = true;
            aspectValue_ = value;
        }
    }
    bool passesTraceRanges() const;

    SelkInstance* instance_ = nullptr;
    const EventSourceInfo* eventSourceInfo_ = nullptr;
    uint64_t ecInstId_ = 0;
    std::string ecFunc_;
    uint64_t esId_ = 0;
    bool syncEc_ = false;
    // Read by a producer's thread, written where the stream is enabled and disabled.
    std::atomic<bool> enabled_{false};
    SelkRequest* message_ = nullptr;
    std::unique_ptr<SelkRequest> ownedMessage_;
    SelkU64JsonObjectWriter fieldsWriter_;
    // Who holds the stream, and whether the last of them deletes it; a producer on one thread and a
    // leaving client on another meet here.
    std::mutex useMutex_;
    uint32_t users_ = 0;
    bool deleteWhenDone_ = false;
    bool dying_ = false;
    std::string traceAspect_;
    std::vector<uint64_t> traceRanges_;
    bool aspectValid_ = false;
    uint64_t aspectValue_ = 0;
    bool counter_ = false;
    uint64_t startVal_ = 0;
    uint64_t counterValue_ = 0;
    EventCounterMode counterMode_;
};

class SelkEventStream;

// The enabled streams of one event source, owned by its producer; the set owns no stream.
class EventStreamSet {
public:
    EventStreamSet() = default;
    // Disables every member; the streams stay with the event service.
    ~EventStreamSet();
    EventStreamSet(const EventStreamSet&) = delete;
    EventStreamSet& operator=(const EventStreamSet&) = delete;

    // Membership is guarded, so that a producer on another thread may walk the set under lock().
    bool empty() const
    {
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        return streams_.empty();
    }
    size_t size() const
    {
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        return streams_.size();
    }
    bool insert(EventStream* stream)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        return streams_.insert(stream).second;
    }
    bool erase(EventStream* stream)
    {
        std::lock_guard<std::recursive_mutex> hold(mutex_);
        return streams_.erase(stream) != 0;
    }
    // Read under lock(); a stream leaving the set waits for it.
    const std::set<EventStream*>& streams() const { return streams_; }
    std::recursive_mutex& lock() const { return mutex_; }

    void beginEvent(uint64_t time, uint64_t pc);
    void addField(const SelkU64JsonEncodedName& name, uint64_t value);
    void addBoolField(const SelkU64JsonEncodedName& name, bool value);
    void addSignedField(const std::string& name, int64_t value);
    // A String field on every stream.
    void addStringField(const SelkU64JsonEncodedName& name, const std::string& value);
    // An array of NumberU64 on every stream.
    void addU64ArrayField(const SelkU64JsonEncodedName& name, const std::vector<uint64_t>& values);
    void endEvent();

private:
    // Lets go of the streams an event started on.
    void releaseCurrent();

    mutable std::recursive_mutex mutex_;
    std::set<EventStream*> streams_;
    // The members an event started on, in set order.
    std::vector<EventStream*> current_;
};

// The plain stream of producers that keep their enabled streams in a set.
class SelkEventStream : public EventStream {
public:
    // A null set makes a stream that never receives events.
    explicit SelkEventStream(EventStreamSet* set) : set_(set) {}
    ~SelkEventStream() override;

    int32_t enable() override;
    int32_t disable() override;

private:
    EventStreamSet* set_;
};

} // namespace selk::r0master

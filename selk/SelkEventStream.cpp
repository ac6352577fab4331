#include "selk/SelkEventStream.h"

#include "selk/SelkCallContext.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkException.h"
#include "selk/SelkFunctionCaller.h"
#include "selk/SelkInstance.h"
#include "selk/SelkLog.h"
#include "selk/SelkRequest.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace selk::r0master {

namespace {
constexpr SelkU64JsonEncodedName kSyncEc("syncEc");
constexpr SelkU64JsonEncodedName kTime("time");
constexpr SelkU64JsonEncodedName kFields("fields");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kSInstId("sInstId");

const SelkLogChannel& streamLog()
{
    static const SelkLogChannel* channel = new SelkLogChannel("framework.EventStream");
    return *channel;
}
} // namespace

EventStream::EventStream() = default;

EventStream::~EventStream()
{
    // A message the producer supplied may be gone already: only our own one is patched.
    if (fieldsWriter_.isOpen() && ownedMessage_ != nullptr && message_ == ownedMessage_.get())
        fieldsWriter_.close();
    else
        fieldsWriter_.abandon();
}

int32_t EventStream::getState(std::map<std::string, SelkValue>&)
{
    return E_not_supported_for_event_source;
}

int32_t EventStream::flush(uint64_t)
{
    return E_not_supported_for_event_source;
}

int32_t EventStream::setOptions(const std::map<std::string, SelkValue>& options, bool, std::string&)
{
    return options.empty() ? E_ok : E_not_supported_for_event_source;
}

int32_t EventStream::action(const BreakpointAction&)
{
    return E_not_supported_for_event_source;
}

int32_t EventStream::setTraceRanges(const std::string& aspect, const std::vector<uint64_t>& ranges)
{
    if (ranges.size() % 3 != 0)
        return E_not_supported_for_event_source;
    if (aspect != ":pc") {
        if (eventSourceInfo_ == nullptr)
            return E_not_supported_for_event_source;
        const auto& fields = eventSourceInfo_->fields;
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&aspect](const EventSourceFieldInfo& entry) { return entry.name == aspect; });
        if (field == fields.end() || (field->type != "uint" && field->type != "int" && field->type != "bool"))
            return E_not_supported_for_event_source;
    }
    traceAspect_ = ranges.empty() ? std::string() : aspect;
    traceRanges_ = ranges;
    return E_ok;
}

bool EventStream::passesTraceRanges() const
{
    if (!aspectValid_ || traceRanges_.empty())
        return true;
    for (size_t i = 0; i + 2 < traceRanges_.size(); i += 3) {
        const uint64_t mask = traceRanges_[i + 2];
        const uint64_t value = aspectValue_ & mask;
        if ((traceRanges_[i] & mask) <= value && value <= (traceRanges_[i + 1] & mask))
            return true;
    }
    return false;
}

void EventStream::setProperties(SelkInstance* instance, const EventSourceInfo* source, uint64_t ecInstId,
                                const std::string& ecFunc, uint64_t esId, bool syncEc)
{
    instance_ = instance;
    eventSourceInfo_ = source;
    ecInstId_ = ecInstId;
    ecFunc_ = ecFunc;
    esId_ = esId;
    syncEc_ = syncEc;
}

void EventStream::disableAndDelete()
{
    if (enabled_)
        disable();
    {
        std::lock_guard<std::mutex> hold(useMutex_);
        if (users_ != 0) {
            deleteWhenDone_ = true;
            return;
        }
        dying_ = true;
    }
    delete this;
}

bool EventStream::retain()
{
    std::lock_guard<std::mutex> hold(useMutex_);
    if (dying_ || deleteWhenDone_)
        return false;
    ++users_;
    return true;
}

void EventStream::release()
{
    {
        std::lock_guard<std::mutex> hold(useMutex_);
        if (--users_ != 0 || !deleteWhenDone_)
            return;
        dying_ = true;
    }
    // Enabled again by a user meanwhile: it may not stay in a set.
    if (enabled_)
        disable();
    delete this;
}

void EventStream::beginEventMessage(uint64_t time, uint64_t pc)
{
    fieldsWriter_.abandon();
    ownedMessage_ = std::make_unique<SelkRequest>();
    writeEventHeader(*ownedMessage_, time, pc);
}

void EventStream::writeEventHeader(SelkRequest& message, uint64_t time, uint64_t pc)
{
    aspectValid_ = traceAspect_ == ":pc" && pc != kNoPc;
    aspectValue_ = pc;
    fieldsWriter_.abandon();
    message_ = &message;
    message.setMethod(ecFunc_.c_str(), ecInstId_);
    if (syncEc_)
        message.addParam(kSyncEc, true);
    else
        message.setNotification();
    message.addParam(kTime, time);
    SelkU64JsonObjectWriter& params = message.params();
    params.encoder().writeMemberName(kFields);
    fieldsWriter_ = params.encoder().beginObject();
    params.countItem();
}

void EventStream::addField(const std::string& name, uint64_t value)
{
    noteAspect(name.data(), name.size(), value);
    SelkU64JsonEncoder& encoder = fieldsWriter_.encoder();
    encoder.writeString(name);
    encoder.writeU64(value);
    fieldsWriter_.countItem();
}

void EventStream::addSignedField(const std::string& name, int64_t value)
{
    noteAspect(name.data(), name.size(), uint64_t(value));
    SelkU64JsonEncoder& encoder = fieldsWriter_.encoder();
    encoder.writeString(name);
    encoder.writeS64(value);
    fieldsWriter_.countItem();
}

void EventStream::addBoolField(const std::string& name, bool value)
{
    noteAspect(name.data(), name.size(), value ? 1 : 0);
    SelkU64JsonEncoder& encoder = fieldsWriter_.encoder();
    encoder.writeString(name);
    encoder.writeBool(value);
    fieldsWriter_.countItem();
}

void EventStream::addField(const SelkU64JsonEncodedName& name, uint64_t value)
{
    if (!traceAspect_.empty())
        noteAspect(name.c_str(), std::strlen(name.c_str()), value);
    fieldsWriter_.addMember(name, value);
}

void EventStream::addBoolField(const SelkU64JsonEncodedName& name, bool value)
{
    if (!traceAspect_.empty())
        noteAspect(name.c_str(), std::strlen(name.c_str()), value ? 1 : 0);
    fieldsWriter_.addMember(name, value);
}

void EventStream::endEventMessage(bool send)
{
    if (fieldsWriter_.isOpen())
        fieldsWriter_.close();
    if (message_ == nullptr)
        return;
    // Dropped by the trace ranges: not counted either.
    if (!passesTraceRanges())
        send = false;
    else if (counter_) {
        // Counted whether or not the producer sends.
        if (++counterValue_ == 0) {
            if (counterMode_.overflowDisableTrace)
                disable();
            if (counterMode_.overflowReload)
                counterValue_ = startVal_;
            if (counterMode_.overflowStopSim)
                stopSimulationTime();
            send = send && counterMode_.overflowTrace;
        } else {
            send = send && counterMode_.nonOverflowTrace;
        }
    }
    message_->addParam(kEsId, esId_);
    message_->addParam(kSInstId, instance_ != nullptr ? instance_->getInstanceId() : uint64_t(0));
    if (send && instance_ != nullptr) {
        // In process, a notification is delivered while it is sent, as a synchronous call is answered:
        // either way its receiver, or a client leaving on another thread, may destroy this stream meanwhile.
        {
            std::lock_guard<std::mutex> hold(useMutex_);
            ++users_;
        }
        sendMessage();
        message_ = nullptr;
        ownedMessage_.reset();
        release();
        return;
    }
    message_ = nullptr;
    ownedMessage_.reset();
}

void EventStream::setCounterMode(uint64_t startVal, const EventCounterMode& mode)
{
    counter_ = true;
    startVal_ = startVal;
    counterValue_ = startVal;
    counterMode_ = mode;
}

void EventStream::stopSimulationTime()
{
    if (instance_ == nullptr)
        return;
    // The engine's instance; its answer does not matter here.
    try {
        SelkRequest request;
        request.setMethod("simulationTime_stop", 1);
        instance_->getReturningCaller().call(request);
    } catch (const std::exception& e) {
        selkLogWarning(streamLog(), "simulationTime_stop on overflow not sent: %s\n", e.what());
    }
}

void EventStream::sendMessage()
{
    // The producer is model or registry code: a failed send is logged, never raised into it.
    try {
        if (syncEc_) {
            SelkFunctionCaller& caller = instance_->getReturningCaller();
            const int32_t code = caller.call(*message_);
            if (code != E_ok)
                selkLogWarning(streamLog(), "event %s of stream %llu to instance %llu answered %s: %s\n",
                               ecFunc_.c_str(), static_cast<unsigned long long>(esId_),
                               static_cast<unsigned long long>(ecInstId_), selkErrorCodeToString(code).c_str(),
                               caller.getLastError().c_str());
        } else {
            callAndWait(instance_->getCallContext(), *message_, false);
        }
    } catch (const SelkErrorException& e) {
        selkLogWarning(streamLog(), "event %s of stream %llu to instance %llu not sent: %s (%s)\n", ecFunc_.c_str(),
                       static_cast<unsigned long long>(esId_), static_cast<unsigned long long>(ecInstId_),
                       selkErrorCodeToString(e.getErrorCode()).c_str(), e.what());
    } catch (const std::exception& e) {
        selkLogWarning(streamLog(), "event %s of stream %llu to instance %llu not sent: %s\n", ecFunc_.c_str(),
                       static_cast<unsigned long long>(esId_), static_cast<unsigned long long>(ecInstId_), e.what());
    }
}

EventStreamSet::~EventStreamSet()
{
    releaseCurrent();
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    while (!streams_.empty()) {
        EventStream* first = *streams_.begin();
        if (first->disable() != E_ok || (!streams_.empty() && *streams_.begin() == first))
            streams_.erase(first);
    }
}

void EventStreamSet::beginEvent(uint64_t time, uint64_t pc)
{
    releaseCurrent();
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // Held until the event ends: a stream leaving the set meanwhile, on another thread, stays alive.
    for (EventStream* stream : streams_)
        if (stream->retain())
            current_.push_back(stream);
    for (EventStream* stream : current_)
        stream->beginEventMessage(time, pc);
}

void EventStreamSet::releaseCurrent()
{
    std::vector<EventStream*> started;
    started.swap(current_);
    for (EventStream* stream : started)
        stream->release();
}

void EventStreamSet::addField(const SelkU64JsonEncodedName& name, uint64_t value)
{
    for (EventStream* stream : current_)
        stream->addField(name, value);
}

void EventStreamSet::addBoolField(const SelkU64JsonEncodedName& name, bool value)
{
    for (EventStream* stream : current_)
        stream->addBoolField(name, value);
}

void EventStreamSet::addSignedField(const std::string& name, int64_t value)
{
    for (EventStream* stream : current_)
        stream->addSignedField(name, value);
}

void EventStreamSet::addStringField(const SelkU64JsonEncodedName& name, const std::string& value)
{
    for (EventStream* stream : current_)
        stream->fieldsWriter().addMember(name, value);
}

void EventStreamSet::addU64ArrayField(const SelkU64JsonEncodedName& name, const std::vector<uint64_t>& values)
{
    for (EventStream* stream : current_)
        stream->fieldsWriter().addMember(name, values);
}

void EventStreamSet::endEvent()
{
    // A synchronous send handles incoming messages, which may disable or delete other members:
    // only streams still in the set are finished.
    std::vector<EventStream*> started;
    started.swap(current_);
    for (EventStream* stream : started) {
        bool member;
        {
            std::lock_guard<std::recursive_mutex> hold(mutex_);
            member = streams_.count(stream) != 0;
        }
        if (member)
            stream->endEventMessage(true);
        stream->release();
    }
}

SelkEventStream::~SelkEventStream()
{
    // A stream deleted while enabled must not stay in its producer's set. A disabled one is in no set, and
    // its producer may already be gone (a breakpoint add-on goes before the event add-on deleting its streams).
    if (set_ != nullptr && isEnabled())
        set_->erase(this);
}

int32_t SelkEventStream::enable()
{
    if (isEnabled())
        return E_ok;
    if (set_ != nullptr && !set_->insert(this))
        return E_error_enabling_event_stream;
    setEnabled(true);
    return E_ok;
}

int32_t SelkEventStream::disable()
{
    if (!isEnabled())
        return E_ok;
    if (set_ != nullptr && !set_->erase(this))
        return E_error_disabling_event_stream;
    setEnabled(false);
    return E_ok;
}

} // namespace selk::r0master

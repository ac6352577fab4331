/*
 * Carries semihosting I/O and calls between a simulated target and connected clients. Input bytes
 * arrive through semihosting_provideInputData into one buffer per file descriptor, and readInput
 * drains them, asking subscribed clients by event and waiting when the buffer is empty. Output and
 * plain calls go out as events that expect no answer. An extension call is offered to one client
 * at a time, and state_ tracks it from kIdle through kBusy and kWaiting to an answer and back.
 * inputMutex_ guards the buffers and stateMutex_ the call state; both are released while events
 * are sent, because clients answer through handlers that lock them. attachTo and setEventHandler
 * have to come before enableExtensions.
 */
#include "selk/SelkInstanceSemihosting.h"

#include "runtime/core/ServingWait.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceEvent.h"
#include "selk/SelkInterfaces.h"
#include "selk/SelkU64Json.h"

#include <chrono>
#include <thread>

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceSemihosting";

// Description registered together with the handler; its argument names have to match the encoded
// names the handler reads, such as kFDes and kData.
const char kProvideInfo[] =
    "{\"description\": \"Feeds user input as a sequence of bytes into the model for a semihosted read.\", "
    "\"args\": {\"data\": {\"description\": \"The bytes for fDes, eight per element, the first byte in the lowest "
    "bits (little-endian); the last element holds 1 to 8 bytes in its lowest bits. Must not be empty.\", "
    "\"type\": \"NumberU64[]\"}, \"fDes\": {\"description\": \"File descriptor, usually 0 (stdin): the FDES of "
    "the input-request event.\", \"type\": \"NumberU64\"}, \"instId\": {\"description\": \"The instance that "
    "receives the data.\", \"type\": \"NumberU64\"}, \"size\": {\"description\": \"Number of bytes in data.\", "
    "\"type\": \"NumberU64\"}}, \"errors\": [\"E_unknown_instance_id\", \"E_unknown_file_descriptor\", "
    "\"E_data_size_error\"], \"retval\": {\"description\": \"Nothing.\", \"type\": \"Null\"}}";
const char kReturnInfo[] =
    "{\"description\": \"Returns a value from a semihosting override function. Must be called from within the "
    "callback of the SELK_SEMIHOSTING_CALL_EXTENSION event, before that callback returns, and from no other "
    "callback; else E_invalid_context.\", \"args\": {\"instId\": {\"description\": \"The instId argument of the "
    "current callback.\", \"type\": \"NumberU64\"}, \"retval\": {\"description\": \"Return value of the "
    "semihosting function being called; its meaning depends on that function.\", \"type\": \"NumberU64\"}}, "
    "\"errors\": [\"E_unknown_instance_id\", \"E_invalid_context\"], \"retval\": {\"description\": "
    "\"Nothing.\", \"type\": \"Null\"}}";
const char kNotImplementedInfo[] =
    "{\"description\": \"Called from within the SELK_SEMIHOSTING_CALL_EXTENSION callback instead of "
    "semihosting_return: the function was not executed and is to be handled by another client or by the "
    "built-in implementation.\", \"args\": {\"instId\": {\"description\": \"The instId argument of the current "
    "callback.\", \"type\": \"NumberU64\"}}, \"errors\": [\"E_unknown_instance_id\", \"E_invalid_context\"], "
    "\"retval\": {\"description\": \"Nothing.\", \"type\": \"Null\"}}";

// The first four name request arguments. The kField ones label the fields of sent events and must
// be spelled as addFields declares them.
constexpr SelkU64JsonEncodedName kFDes("fDes");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kRetval("retval");
constexpr SelkU64JsonEncodedName kFieldFDes("FDES");
constexpr SelkU64JsonEncodedName kFieldNonBlock("NONBLOCK");
constexpr SelkU64JsonEncodedName kFieldRaw("RAW");
constexpr SelkU64JsonEncodedName kFieldSizeHint("SIZEHINT");
constexpr SelkU64JsonEncodedName kFieldData("DATA");
constexpr SelkU64JsonEncodedName kFieldSize("SIZE");
constexpr SelkU64JsonEncodedName kFieldOperation("OPERATION");
constexpr SelkU64JsonEncodedName kFieldParameter("PARAMETER");

// Indexed by kind, so the order of the names has to follow the kind values.
const char* const kSourceNames[SelkInstanceSemihosting::kKinds] = {
    "SELK_SEMIHOSTING_INPUT_REQUEST", "SELK_SEMIHOSTING_INPUT_UNBLOCKED", "SELK_SEMIHOSTING_OUTPUT",
    "SELK_SEMIHOSTING_CALL", "SELK_SEMIHOSTING_CALL_EXTENSION"};

// Declares the fields of one event kind. What is declared here must stay in step with the addField
// calls in readInput, writeOutput, announceCall and semihostingCall, which fill in the events.
void addFields(EventSourceInfo& info, uint32_t kind)
{
    switch (kind) {
    case SelkInstanceSemihosting::kInputRequest:
        info.addField("FDES", "uint", 64,
                      "File descriptor of the read, usually 0 (stdin); pass it to semihosting_provideInputData "
                      "with the data.");
        info.addField("NONBLOCK", "bool", 1,
                      "True for a non-blocking read; false when the target is held in a blocking read until it "
                      "receives enough data.");
        info.addField("RAW", "bool", 1,
                      "True when all following input is to be fed into the model the moment it becomes "
                      "available (raw mode); false when it is to be fed line by line when the user presses "
                      "return (cooked mode). The mode holds until the next input-request or input-unblocked "
                      "event for this file descriptor.");
        info.addField("SIZEHINT", "uint", 64, "Number of bytes which the model will consume immediately.");
        break;
    case SelkInstanceSemihosting::kInputUnblocked:
        info.addField("FDES", "uint", 64, "File descriptor number used for input. This is usually 0, meaning stdin.");
        break;
    case SelkInstanceSemihosting::kOutput:
        info.addField("DATA", "uint[]", 0, "Characters (bytes) which are written to the file descriptor.");
        info.addField("SIZE", "uint", 64, "Number of bytes in DATA");
        info.addField("FDES", "uint", 64,
                      "File descriptor written to, usually 1 (stdout) or 2 (stderr); other values have meanings "
                      "specific to the target instance or application.");
        break;
    // Shared by kCall and kCallExtension, which both carry just the operation and its parameter.
    default:
        info.addField("OPERATION", "uint", 64, "Value of the semihosting 2.0 OPERATION NUMBER REGISTER.");
        info.addField("PARAMETER", "uint", 64, "Value of the semihosting 2.0 PARAMETER REGISTER.");
        break;
    }
}

} // namespace

SelkInstanceSemihosting::SemihostingEventStream::~SemihostingEventStream()
{
    // A disabled stream is in no set, and one whose owner_ was cleared has no add-on left to tell;
    // only an enabled, owned stream has to be taken out.
    if (isEnabled() && owner_ != nullptr)
        owner_->streamGone(this);
}

// Joins the owner's set first and sets the enabled flag only after that succeeded, so a refused
// stream stays disabled. Enabling twice is harmless: the second call returns E_ok without touching
// the set.
int32_t SelkInstanceSemihosting::SemihostingEventStream::enable()
{
    if (isEnabled())
        return E_ok;
    // semihostingCall takes the return of endEventMessage as the end of the client's callback,
    // which holds only for a synchronous stream.
    if (kind_ == kCallExtension && !isSyncEc())
        return E_error_enabling_event_stream;
    if (owner_ == nullptr)
        return E_error_enabling_event_stream;
    const int32_t code = owner_->enableEventStream(this, kind_);
    if (code != E_ok)
        return code;
    setEnabled(true);
    return E_ok;
}

// Mirror of enable. When the owner refuses, as it does for a call-extension stream during a call,
// the stream remains enabled and in its set, and the caller gets the error code.
int32_t SelkInstanceSemihosting::SemihostingEventStream::disable()
{
    if (!isEnabled())
        return E_ok;
    if (owner_ != nullptr) {
        const int32_t code = owner_->disableEventStream(this, kind_);
        if (code != E_ok)
            return code;
    }
    setEnabled(false);
    return E_ok;
}

// The sets are created before anything can subscribe, one per kind, since sets_ is indexed by
// kind. An eventAddOn passed without an instance is ignored here.
SelkInstanceSemihosting::SelkInstanceSemihosting(SelkInstance* instance, SelkInstanceEvent* eventAddOn)
{
    for (uint32_t kind = 0; kind < kKinds; ++kind)
        sets_.push_back(std::make_unique<EventStreamSet>());
    if (instance != nullptr) {
        attachTo(*instance);
        if (eventAddOn != nullptr)
            setEventHandler(*eventAddOn);
    }
}

SelkInstanceSemihosting::~SelkInstanceSemihosting()
{
    // The streams belong to the event add-on and may outlive this one: they are cut loose, disabled.
    for (auto& set : sets_) {
        std::lock_guard<std::recursive_mutex> hold(set->lock());
        // A copy, because the loop erases from the set it walks.
        const std::set<EventStream*> members = set->streams();
        for (EventStream* stream : members) {
            auto* own = static_cast<SemihostingEventStream*>(stream);
            // Cleared before disable, which then skips the owner and just drops the enabled flag.
            // With the owner still set, a call-extension stream could be refused and would stay
            // enabled.
            own->owner_ = nullptr;
            own->disable();
            set->erase(stream);
        }
    }
}

// Binds to one instance for good: a second attach throws and leaves the first binding as it was.
// Only the input function is registered here; the two answer functions wait for enableExtensions.
void SelkInstanceSemihosting::attachTo(SelkInstance& instance)
{
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceSemihosting already attached to an Selk instance");
    instance_ = &instance;
    instance.getDecoder().registerFunction(this, "semihosting_provideInputData",
                                           &SelkInstanceSemihosting::semihosting_provideInputData, kProvideInfo,
                                           kInstanceType);
}

// Registers one event source and remembers which kind its id stands for. createEventStream relies
// on that entry to give a new stream its kind. event_ must be set before.
void SelkInstanceSemihosting::declare(const char* name, uint32_t kind)
{
    EventSourceInfo info;
    info.name = name;
    info.isHidden = false;
    addFields(info, kind);
    const uint64_t evSrcId = event_->addEventSource(
        info,
        CreateEventStreamDelegate::fromMember<SelkInstanceSemihosting, &SelkInstanceSemihosting::createEventStream>(
            this));
    kinds_[evSrcId] = kind;
}

void SelkInstanceSemihosting::setEventHandler(SelkInstanceEvent& eventAddOn)
{
    event_ = &eventAddOn;
    // Stops at kCall: the extension source is declared by enableExtensions, so clients do not see
    // it until extensions are on.
    for (uint32_t kind = kInputRequest; kind <= kCall; ++kind)
        declare(kSourceNames[kind], kind);
}

// Turns on the answerable calls. Without an instance or event add-on it does nothing and state_
// stays kOff, so it can be called again later; once it has succeeded, a repeated call returns
// early and registers nothing twice.
void SelkInstanceSemihosting::enableExtensions()
{
    std::lock_guard<std::mutex> hold(stateMutex_);
    if (state_ != kOff || event_ == nullptr || instance_ == nullptr)
        return;
    state_ = kIdle;
    declare(kSourceNames[kCallExtension], kCallExtension);
    SelkFunctionDecoder& decoder = instance_->getDecoder();
    decoder.registerFunction(this, "semihosting_return", &SelkInstanceSemihosting::semihosting_return, kReturnInfo,
                             kInstanceType);
    decoder.registerFunction(this, "semihosting_notImplemented", &SelkInstanceSemihosting::semihosting_notImplemented,
                             kNotImplementedInfo, kInstanceType);
}

int32_t SelkInstanceSemihosting::createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                                   const std::vector<std::string>&)
{
    // An id that declare did not record yields an error and leaves the stream argument untouched.
    const auto found = kinds_.find(source.evSrcId);
    if (found == kinds_.end())
        return E_unknown_event_source;
    stream = new SemihostingEventStream(this, found->second);
    return E_ok;
}

// Puts the stream into the set of its kind. Call-extension streams are accepted only in kIdle:
// before enableExtensions, or while a call is being offered, the client gets an error instead.
int32_t SelkInstanceSemihosting::enableEventStream(SemihostingEventStream* stream, uint32_t kind)
{
    // Keeps the index into sets_ in range.
    if (kind >= kKinds)
        return E_ok;
    if (kind == kCallExtension) {
        std::lock_guard<std::mutex> hold(stateMutex_);
        if (state_ != kIdle)
            return E_error_enabling_event_stream;
        sets_[kind]->insert(stream);
        return E_ok;
    }
    sets_[kind]->insert(stream);
    return E_ok;
}

int32_t SelkInstanceSemihosting::disableEventStream(SemihostingEventStream* stream, uint32_t kind)
{
    if (kind >= kKinds)
        return E_ok;
    if (kind == kCallExtension) {
        std::lock_guard<std::mutex> hold(stateMutex_);
        // During a call the set has to keep its members, so a client that tries to unsubscribe
        // from within its own callback is refused and can do so after the call.
        if (state_ != kIdle)
            return E_error_disabling_event_stream;
        sets_[kind]->erase(stream);
        return E_ok;
    }
    sets_[kind]->erase(stream);
    return E_ok;
}

// Last stop of an enabled stream, called from its destructor. Unlike disableEventStream it cannot
// refuse, so it also works in the middle of a call.
void SelkInstanceSemihosting::streamGone(SemihostingEventStream* stream)
{
    // A stream destroyed by another path than a refused disable: it may not stay in a set, and a
    // call offered to it counts as declined.
    if (stream->kind_ == kCallExtension) {
        std::lock_guard<std::mutex> hold(stateMutex_);
        sets_[kCallExtension]->erase(stream);
        // With offered_ null, fromOfferedClient rejects a late answer and semihostingCall moves on
        // to the next client.
        if (offered_ == stream)
            offered_ = nullptr;
        return;
    }
    if (stream->kind_ < kKinds)
        sets_[stream->kind_]->erase(stream);
}

void SelkInstanceSemihosting::send(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    // Reached from registered handlers only, and registration requires an instance, so instance_
    // is set here.
    instance_->getDecoder().sendResponse(request, words);
}

// Checks that size fits the number of words, then unpacks the bytes behind those already buffered
// for the descriptor. Nothing is stored when a check fails.
void SelkInstanceSemihosting::semihosting_provideInputData(SelkIncomingRequest& request)
{
    const uint64_t fDes = request.getArg<uint64_t>(kFDes);
    std::vector<uint64_t> data;
    request.getArg(kData, data);
    const uint64_t size = request.getArg<uint64_t>(kSize);
    const uint64_t n = data.size();
    if (n == 0)
        return send(request, request.setError(E_data_size_error, "data parameter does not contain any data", ""));
    // Tests size > 8 * n by division. With two words 16 passes, while 17 gives 17 / 8 == 2 with
    // remainder 1 and is refused.
    if (size / 8 > n || (size / 8 == n && size % 8 != 0))
        return send(request, request.setError(E_data_size_error,
                                              "size parameter is too large for the amount of data provided", ""));
    // n is at least 1 here, so the subtraction cannot wrap. Two words with size 7 are refused, as
    // the second word would be superfluous.
    if (size < 8 * n - 8)
        return send(request, request.setError(E_data_size_error,
                                              "size parameter is too small for the amount of data provided", ""));
    {
        std::lock_guard<std::mutex> hold(inputMutex_);
        std::deque<uint8_t>& buffer = buffers_[fDes];
        // Lowest byte first: the single word 0x0a6f6c6c6568 with size 6 appends "hello" and a
        // newline. The bits above the last counted byte are ignored.
        for (uint64_t i = 0; i < size; ++i)
            buffer.push_back(uint8_t(data[i / 8] >> (8 * (i % 8))));
    }
    send(request, request.finishResponse());
}

// Tells whether the requester may answer the current call. If not, it has already sent the
// E_invalid_context response, so the caller just returns. stateMutex_ must be held, as state_,
// offered_ and offeredClient_ are read together.
bool SelkInstanceSemihosting::fromOfferedClient(SelkIncomingRequest& request, const char* unprompted)
{
    // Only the client being offered the call may answer it.
    if (state_ != kWaiting || offered_ == nullptr || request.getRequesterInstId() != offeredClient_) {
        send(request, request.setError(E_invalid_context, unprompted, ""));
        return false;
    }
    return true;
}

void SelkInstanceSemihosting::semihosting_return(SelkIncomingRequest& request)
{
    std::lock_guard<std::mutex> hold(stateMutex_);
    if (!fromOfferedClient(request, "Unprompted semihosting_return() call."))
        return;
    // Read first: a missing or mistyped retval is an argument error that leaves the call waiting.
    const uint64_t value = request.getArg<uint64_t>(kRetval);
    // The value is stored before the state changes; semihostingCall reads both under the same
    // mutex after the client's callback is over.
    retval_ = value;
    state_ = kReturned;
    send(request, request.finishResponse());
}

void SelkInstanceSemihosting::semihosting_notImplemented(SelkIncomingRequest& request)
{
    std::lock_guard<std::mutex> hold(stateMutex_);
    if (!fromOfferedClient(request, "Unprompted semihosting_notImplemented() call."))
        return;
    // Declining ends this client's turn only; semihostingCall then offers the call to the next
    // one.
    state_ = kNotImplemented;
    send(request, request.finishResponse());
}

// One polling step of a blocked read. Returns false when waiting has become pointless: no
// connection, an exception or an error code. processed tells whether messages were handled. Call
// it without inputMutex_, since a handled message may be semihosting_provideInputData, which locks
// it.
bool SelkInstanceSemihosting::waitPass(bool& processed)
{
    processed = false;
    SelkConnectionInterface* connection = instance_ != nullptr ? instance_->getConnection() : nullptr;
    if (connection == nullptr)
        return false;
    int32_t code;
    try {
        code = connection->processAsyncMessages(true);
    } catch (const std::exception&) {
        return false;
    }
    if (code == E_current_thread_does_not_have_a_message_queue) {
        // Another thread serves the messages: look again shortly.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Counts as a successful wait with nothing processed, so readInput keeps polling; the
        // sleep keeps it from spinning.
        return true;
    }
    processed = code == E_ok;
    return code == E_ok;
}

// Tells whether a subscribed client is left that could still answer an input request. With
// checkRegistry it also looks up the instance of each subscriber and disables the streams of those
// that are gone. Without it, or without an instance, one retained stream is enough.
bool SelkInstanceSemihosting::hasInputClient(bool checkRegistry)
{
    EventStreamSet& set = *sets_[kInputRequest];
    // Held while they are looked at: a client leaving on another thread destroys its stream.
    struct Held {
        std::vector<EventStream*> streams;
        // Runs on every way out, so the references taken below are given back on early returns and
        // exceptions too.
        ~Held()
        {
            for (EventStream* stream : streams)
                stream->release();
        }
    } held;
    std::vector<EventStream*>& streams = held.streams;
    {
        std::lock_guard<std::recursive_mutex> hold(set.lock());
        for (EventStream* stream : set.streams())
            if (stream->retain())
                streams.push_back(stream);
    }
    if (streams.empty())
        return false;
    if (!checkRegistry || instance_ == nullptr)
        return true;
    SelkFunctionCaller& caller = instance_->getReturningCaller();
    bool alive = false;
    for (EventStream* stream : streams) {
        InstanceInfo info;
        int32_t code;
        try {
            code = caller.instanceRegistry_getInstanceInfoByInstId(stream->getEcInstId(), info);
        } catch (const std::exception&) {
            // A failed lookup is treated like a client that has left.
            code = E_not_connected;
        }
        if (code == E_ok) {
            alive = true;
            continue;
        }
        // Its client left: no read asks it again (and its id, when reused, is another client's).
        bool member;
        {
            std::lock_guard<std::recursive_mutex> hold(set.lock());
            member = set.streams().count(stream) != 0;
        }
        // Skipped if the stream left the set during the lookup. disable goes through the owner and
        // so also erases the stream from the set.
        if (member)
            stream->disable();
    }
    return alive;
}

// Returns buffered bytes, first requesting input if there are none. A blocking read waits until
// data arrives, it is unblocked, no client is left to answer, or the run is stopping; the result
// may therefore be empty. A non-blocking read takes what came in while the request was being sent.
// Bytes not taken stay for the next read.
std::vector<uint8_t> SelkInstanceSemihosting::readInput(uint64_t fDes, uint64_t sizeHint, uint32_t flags,
                                                        const InputWait& wait)
{
    const bool raw = (flags & kReadRaw) != 0;
    const bool nonBlocking = (flags & kReadNonBlocking) != 0;
    const auto stopping = [&wait] { return wait.givesWay && wait.givesWay(); };
    std::unique_lock<std::mutex> hold(inputMutex_);
    bool requested = false;
    // A request goes out only if the buffer is empty, the caller allows more than consuming,
    // somebody subscribed and no stop is coming. Otherwise the read goes straight to the buffer
    // and sends no events.
    if (buffers_[fDes].empty() && (flags & kReadConsumeOnly) == 0 && !sets_[kInputRequest]->empty() &&
        !stopping()) {
        requested = true;
        // An unblock from before this read does not end it; one that follows its request does.
        unblock_.exchange(false);
        // semihosting_provideInputData takes this non-recursive mutex, so a client answering from
        // its event callback would hang if it were still held.
        hold.unlock();
        EventStreamSet& set = *sets_[kInputRequest];
        set.beginEvent(0, EventStream::kNoPc);
        set.addField(kFieldFDes, fDes);
        // NONBLOCK and RAW are added only when true.
        if (nonBlocking)
            set.addBoolField(kFieldNonBlock, true);
        if (raw)
            set.addBoolField(kFieldRaw, true);
        set.addField(kFieldSizeHint, sizeHint);
        set.endEvent();
        hold.lock();
        if (!nonBlocking) {
            // Waits while someone may still answer, until a stop is coming. What ends a served wait:
            // the end of the loop below, and a client gone from the set.
            const auto over = [&] {
                // The condition locks inputMutex_ itself, so it must be evaluated with hold
                // released, both by the serving code and below.
                std::lock_guard<std::mutex> look(inputMutex_);
                return !buffers_[fDes].empty() || unblock_.load() || set.empty() || kl::peerWaitsEnded() ||
                       stopping();
            };
            for (uint64_t pass = 1; buffers_[fDes].empty(); ++pass) {
                hold.unlock();
                bool processed = false;
                bool waited = true;
                bool quiet = false;
                // Back from a served wait without its condition: the run is being ended (its model's
                // end of waits, which this copy of the runtime may not share).
                bool ended = false;
                // The caller's serve hook is tried first; if it is absent or returns false, this
                // pass falls back to polling by waitPass.
                if (wait.serve && wait.serve(over)) {
                    ended = !over();
                } else {
                    waited = waitPass(processed);
                    // A client that leaves loses its streams through the event add-on's own watch of the
                    // registry; the registry is also asked now and then while polling.
                    quiet = !processed && pass % 64 == 0;
                }
                const bool asking = waited && hasInputClient(quiet);
                hold.lock();
                // Once the run is being ended, or a stop is coming, the read ends as an unblocked one:
                // with what is there.
                if (unblock_.exchange(false) || !asking || ended || kl::peerWaitsEnded() || stopping())
                    break;
            }
        }
    }
    std::vector<uint8_t> result;
    std::deque<uint8_t>& buffer = buffers_[fDes];
    uint64_t count = 0;
    // A sizeHint of 0 means no limit. With "ab", a newline and "cd" buffered and a hint of 10, a
    // cooked read returns "ab" plus the newline and leaves "cd", while a raw read returns all five
    // bytes. A hint of 2 returns "ab" in either mode.
    while ((sizeHint == 0 || count < sizeHint) && !buffer.empty()) {
        const uint8_t byte = buffer.front();
        buffer.pop_front();
        result.push_back(byte);
        if (!raw && byte == '\n')
            break;
        ++count;
    }
    hold.unlock();
    // Closes the request made above, even when the read ends without data. A read served from the
    // buffer made no request and reports nothing.
    if (requested && !sets_[kInputUnblocked]->empty()) {
        EventStreamSet& set = *sets_[kInputUnblocked];
        set.beginEvent(0, EventStream::kNoPc);
        set.addField(kFieldFDes, fDes);
        set.endEvent();
    }
    return result;
}

// Ends a blocking read that is already waiting. It only sets a flag, which the read sees when it
// next checks; a read that starts later clears it before sending its request.
void SelkInstanceSemihosting::unblockRead()
{
    std::lock_guard<std::mutex> hold(inputMutex_);
    unblock_.exchange(true);
}

// True if a read of the descriptor has bytes waiting or a client that could be asked. Buffered
// bytes count even after the client that sent them has unsubscribed.
bool SelkInstanceSemihosting::servesInput(uint64_t fDes)
{
    {
        std::lock_guard<std::mutex> hold(inputMutex_);
        const auto found = buffers_.find(fDes);
        if (found != buffers_.end() && !found->second.empty())
            return true;
    }
    return !sets_[kInputRequest]->empty();
}

// Sends the bytes to the output subscribers. False means that no event was sent, because size is 0
// or nobody subscribed.
bool SelkInstanceSemihosting::writeOutput(uint64_t fDes, const uint8_t* data, uint64_t size)
{
    EventStreamSet& set = *sets_[kOutput];
    if (size == 0 || set.empty())
        return false;
    // Rounds up without adding to size, so the sum cannot overflow: 10 bytes need two words. The
    // words start at zero because the loop ORs into them.
    std::vector<uint64_t> words(size / 8 + (size % 8 != 0 ? 1 : 0), 0);
    for (uint64_t i = 0; i < size; ++i)
        words[i / 8] |= uint64_t(data[i]) << (8 * (i % 8));
    set.beginEvent(0, EventStream::kNoPc);
    set.addU64ArrayField(kFieldData, words);
    set.addField(kFieldSize, size);
    set.addField(kFieldFDes, fDes);
    set.endEvent();
    return true;
}

// Tells the subscribers of the plain call event about a call. It takes no answer and does not
// affect whether the call counts as handled.
void SelkInstanceSemihosting::announceCall(uint64_t operation, uint64_t parameter)
{
    EventStreamSet& set = *sets_[kCall];
    if (set.empty())
        return;
    set.beginEvent(0, EventStream::kNoPc);
    set.addField(kFieldOperation, operation);
    set.addField(kFieldParameter, parameter);
    set.endEvent();
}

// Announces the call, then offers it to the extension clients one after another until one returns
// a value. The result is unhandled, with value 0, if extensions are off, nobody subscribed or
// everybody declined. Only one call can run at a time.
SelkInstanceSemihosting::CallResult SelkInstanceSemihosting::semihostingCall(uint64_t operation, uint64_t parameter)
{
    std::unique_lock<std::mutex> hold(stateMutex_);
    if (state_ == kOff) {
        hold.unlock();
        announceCall(operation, parameter);
        return CallResult();
    }
    // Thrown before restore exists, so the state of the call in progress is left alone.
    if (state_ != kIdle)
        throw SelkInternalError("Cannot perform a semihosting call while another semihosting call is in progress.");
    // Busy from here: the call-extension streams stay as they are and nothing answers before its turn.
    state_ = kBusy;
    hold.unlock();
    // The state is back to idle on every way out.
    struct Restore {
        SelkInstanceSemihosting& self;
        std::unique_lock<std::mutex>& hold;
        ~Restore()
        {
            // An exception can leave this function with the mutex held or released, so it is taken
            // only if needed. restore is declared after hold and is destroyed first, while hold is
            // still usable.
            if (!hold.owns_lock())
                hold.lock();
            self.state_ = kIdle;
            self.offered_ = nullptr;
        }
    } restore{*this, hold};
    announceCall(operation, parameter);
    hold.lock();
    retval_ = 0;
    // A copy, as streamGone may erase from the set while the mutex is released. The set is ordered
    // by pointer, so the order of the offers says nothing about who subscribed first.
    std::vector<EventStream*> clients(sets_[kCallExtension]->streams().begin(), sets_[kCallExtension]->streams().end());
    for (EventStream* client : clients) {
        // A stream destroyed meanwhile left the set.
        if (sets_[kCallExtension]->streams().count(client) == 0)
            continue;
        auto* stream = static_cast<SemihostingEventStream*>(client);
        // One being destroyed (its disable refused while busy) declines; the others stay alive while offered.
        if (!stream->retain())
            continue;
        // State, stream and client id are set before the mutex is released, because the answer can
        // arrive as soon as the event is sent and is checked against all three.
        state_ = kWaiting;
        offered_ = stream;
        offeredClient_ = stream->getEcInstId();
        stream->beginEventMessage(0, EventStream::kNoPc);
        stream->addField(kFieldOperation, operation);
        stream->addField(kFieldParameter, parameter);
        // The client answers from inside endEventMessage, and semihosting_return and
        // semihosting_notImplemented both lock stateMutex_.
        hold.unlock();
        // Synchronous: returns once the client's callback answered (or the send failed, logged).
        stream->endEventMessage(true);
        // Released before the mutex is taken again: if this lets the stream go, its destructor
        // calls streamGone, which locks stateMutex_.
        stream->release();
        // An answer sent just before the callback's own may still be queued.
        hold.lock();
        if (state_ == kWaiting && instance_ != nullptr && instance_->getConnection() != nullptr) {
            hold.unlock();
            try {
                instance_->getConnection()->processAsyncMessages(false);
            } catch (const std::exception&) {
                // Nothing more to take in; the client declines.
            }
            hold.lock();
        }
        // A client that did not answer within its callback, failed to get it, or left declines.
        if (state_ == kWaiting)
            state_ = kNotImplemented;
        // The first client to return a value settles the call; the remaining ones are not asked.
        if (state_ == kReturned)
            break;
        if (state_ != kNotImplemented)
            throw SelkInternalError("Unexpected semihosting state transition.");
    }
    CallResult result;
    // Read before restore sets the state back to kIdle. If no client was offered the call, state_
    // is still kBusy and the call counts as unhandled.
    result.handled = state_ == kReturned;
    result.value = result.handled ? retval_ : 0;
    return result;
}

} // namespace selk::r0master

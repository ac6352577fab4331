#include "selk/SelkCallContext.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkJsonText.h"
#include "selk/SelkMessages.h"
#include "selk/SelkRequest.h"
#include "runtime/core/ServingWait.h"

#include <sstream>

namespace selk::r0master {

void SelkCallContext::setLastError(const std::string& text)
{
    std::lock_guard<std::mutex> hold(lastErrorMutex_);
    lastError_ = text;
}

std::string SelkCallContext::getLastError() const
{
    std::lock_guard<std::mutex> hold(lastErrorMutex_);
    return lastError_;
}

namespace {

bool failWith(SelkCallContext& context, SelkRequest& request, int32_t code, const std::string& text, bool raise)
{
    request.setErrorCode(code);
    request.setErrorText(text);
    if (raise)
        throw SelkErrorExceptionString(code, text, std::string());
    context.setLastError(text);
    return false;
}

// Gives the request its id and its words; false (or raised) when it cannot be sent.
bool prepare(SelkCallContext& context, SelkRequest& request, bool raise)
{
    if (!request.hasId())
        request.setId(context.idBase | context.counter.fetch_add(1, std::memory_order_relaxed));
    const std::vector<uint64_t>& words = request.finishMessage();
    const bool registering = isRegisterInstanceRequest(words.data(), words.size());
    if (context.connection == nullptr || context.remote == nullptr ||
        (context.idBase == SelkCallContext::kUnregisteredIdBase && !registering))
        return failWith(context, request, E_not_connected, "not connected", raise);
    return true;
}

uint64_t peerOf(const SelkRequest& request)
{
    const std::vector<uint64_t>& words = request.getMessageWords();
    return words.size() > 2 ? words[2] : kl::PeerCallWait::kAnyPeer;
}

// A prepared request on its way, waiting for its answer. Once the run is being ended the peer is taken as
// gone, as if its connection had been lost; a call of the run's end is served for the end-of-run grace
// first. Which of the two it is, is known before it is sent: an end that comes while it is on its way
// ends it.
struct Sent {
    explicit Sent(SelkRequest& request) : request(&request), wait(peerOf(request)) {}
    SelkRequest* request;
    kl::PeerCallWait wait;
    bool open = true;
    bool lost = false;
};

// False when the send failed: no answer comes.
bool dispatch(SelkCallContext& context, Sent& call)
{
    context.pending.insert(call.request);
    try {
        context.remote->selkHandleMessage(call.request->getMessageWords().data());
    } catch (...) {
        context.pending.remove(call.request);
        call.request->setSendFailed();
        call.open = false;
        return false;
    }
    return true;
}

// Until every sent request is answered or its wait is over, serving the thread's queue meanwhile.
void awaitAnswers(SelkCallContext& context, Sent* calls, size_t count)
{
    bool ended = false;
    for (;;) {
        Sent* waiting = nullptr;
        for (Sent* call = calls; call != calls + count; ++call) {
            if (!call->open)
                continue;
            if (call->request->isCompleted()) {
                call->open = false;
            } else if ((ended && !call->wait.duringEnd()) || call->wait.over()) {
                call->open = false;
                call->lost = context.pending.abandon(call->request);
                // Otherwise its answer is being delivered right now.
                if (!call->lost)
                    context.pending.waitFor(*call->request, true);
            } else if (waiting == nullptr) {
                waiting = call;
            }
        }
        if (waiting == nullptr)
            return;
        const int32_t code = context.connection->processAsyncMessages(true);
        if (code == E_current_thread_does_not_have_a_message_queue) {
            context.pending.waitFor(*waiting->request, waiting->wait);
        } else if (code == E_not_connected) {
            // The thread's queue tells of the end of the run (also to a copy of this code that holds
            // state of its own).
            ended = true;
        } else if (code != E_ok) {
            for (Sent* call = calls; call != calls + count; ++call) {
                if (call->open)
                    context.pending.remove(call->request);
            }
            throw SelkErrorException(code);
        }
    }
}

bool readAnswer(SelkCallContext& context, const Sent& call, bool raise)
{
    SelkRequest& request = *call.request;
    if (call.lost)
        return failWith(context, request, E_not_connected, "Connection lost while waiting for a response", raise);
    const std::vector<uint64_t> answer = request.getResponse();
    SelkU64JsonReader reader(answer);
    SelkU64JsonObjectReader body = reader.readResponse();
    const int32_t code = static_cast<int32_t>(answer[3] & 0xFFFFFFFFu);
    reader.setPosition(answer.data() + 4);
    if (code == E_ok) {
        request.setErrorCode(E_ok);
        return true;
    }
    std::string text = reader.readString();
    if (reader.position() < body.end()) {
        std::ostringstream data;
        printU64JsonWords(0, reader.position(), static_cast<uint64_t>(body.end() - reader.position()), data);
        text += ", data=" + data.str();
    }
    return failWith(context, request, code, text, raise);
}

void sendOnly(SelkCallContext& context, SelkRequest& request)
{
    const std::vector<uint64_t>& words = request.finishMessage();
    if (context.remote != nullptr)
        context.remote->selkHandleMessage(words.data());
}

} // namespace

bool callAndWait(SelkCallContext& context, SelkRequest& request, bool raise)
{
    if (!request.expectsResponse()) {
        sendOnly(context, request);
        return false;
    }
    if (!prepare(context, request, raise))
        return false;
    Sent call(request);
    if (!dispatch(context, call))
        return false;
    awaitAnswers(context, &call, 1);
    return readAnswer(context, call, raise);
}

void callAndWaitAll(SelkCallContext& context, const std::vector<SelkRequest*>& requests)
{
    std::vector<Sent> sent;
    sent.reserve(requests.size());
    for (SelkRequest* request : requests) {
        if (!request->expectsResponse()) {
            sendOnly(context, *request);
        } else if (prepare(context, *request, false)) {
            sent.emplace_back(*request);
            if (!dispatch(context, sent.back()))
                sent.pop_back();
        }
    }
    awaitAnswers(context, sent.data(), sent.size());
    for (const Sent& call : sent)
        readAnswer(context, call, false);
}

} // namespace selk::r0master

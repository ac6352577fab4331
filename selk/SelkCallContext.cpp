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

} // namespace

bool callAndWait(SelkCallContext& context, SelkRequest& request, bool raise)
{
    if (!request.expectsResponse()) {
        const std::vector<uint64_t>& words = request.finishMessage();
        if (context.remote != nullptr)
            context.remote->selkHandleMessage(words.data());
        return false;
    }
    if (!request.hasId())
        request.setId(context.idBase | context.counter.fetch_add(1, std::memory_order_relaxed));
    const std::vector<uint64_t>& words = request.finishMessage();
    const bool registering = isRegisterInstanceRequest(words.data(), words.size());
    if (context.connection == nullptr || context.remote == nullptr ||
        (context.idBase == SelkCallContext::kUnregisteredIdBase && !registering))
        return failWith(context, request, E_not_connected, "not connected", raise);

    // Once the run is being ended the peer is taken as gone, as if its connection had been lost; a call of
    // the run's end is served for the end-of-run grace first. Which of the two it is, is known before it
    // is sent: an end that comes while it is on its way ends it.
    const kl::PeerCallWait wait(words.size() > 2 ? words[2] : kl::PeerCallWait::kAnyPeer);
    bool ended = false;
    context.pending.insert(&request);
    try {
        context.remote->selkHandleMessage(words.data());
    } catch (...) {
        context.pending.remove(&request);
        request.setSendFailed();
        return false;
    }
    while (!request.isCompleted()) {
        if (ended || wait.over()) {
            if (context.pending.abandon(&request))
                return failWith(context, request, E_not_connected, "Connection lost while waiting for a response",
                                raise);
            // Its answer is being delivered right now.
            context.pending.waitFor(request, true);
            break;
        }
        const int32_t code = context.connection->processAsyncMessages(true);
        if (code == E_current_thread_does_not_have_a_message_queue) {
            context.pending.waitFor(request, wait);
        } else if (code == E_not_connected) {
            // The thread's queue tells of the end of the run (also to a copy of this code that holds
            // state of its own).
            ended = !wait.duringEnd();
        } else if (code != E_ok) {
            context.pending.remove(&request);
            throw SelkErrorException(code);
        }
    }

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

} // namespace selk::r0master

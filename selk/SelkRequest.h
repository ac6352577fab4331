#pragma once

#include "selk/SelkErrorCodes.h"
#include "selk/SelkU64Json.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace selk::r0master {

// One outgoing request: its message, its id once sent, and the answer once it arrived.
class SelkRequest {
public:
    SelkRequest() = default;
    SelkRequest(const SelkRequest&) = delete;
    SelkRequest& operator=(const SelkRequest&) = delete;
    ~SelkRequest();

    // Starts the message: the method on the target instance, params open with "instId" first.
    void setMethod(const char* method, uint64_t instId);
    void setMethod(const SelkU64JsonEncodedName& method, uint64_t instId);
    template <typename T>
    void addParam(const SelkU64JsonEncodedName& name, const T& value)
    {
        writer_->addParam(name, value);
    }
    // The open params object, for members built in place (an event's "fields"); the message must be started.
    SelkU64JsonObjectWriter& params() { return writer_->params(); }
    bool isStarted() const { return writer_.has_value(); }
    // Sent without expecting an answer (a notification with id 0).
    void setNotification() { expectsResponse_ = false; }
    bool expectsResponse() const { return expectsResponse_; }

    bool hasId() const { return hasId_; }
    uint64_t getId() const { return id_; }
    void setId(uint64_t id)
    {
        id_ = id;
        hasId_ = true;
    }
    // Closes the message with the id in word 1 (or as a notification); the words to send.
    const std::vector<uint64_t>& finishMessage();
    const std::vector<uint64_t>& getMessageWords() const { return encoder_.words(); }

    void setSendFailed() { sendFailed_ = true; }
    bool sendFailed() const { return sendFailed_; }
    bool isCompleted() const { return completed_.load(std::memory_order_acquire); }
    // Takes a copy of the response (its length from its header) and marks the request completed.
    void complete(const uint64_t* response);
    // The answer's words; empty until completed.
    std::vector<uint64_t> getResponse() const;
    int32_t getErrorCode() const { return errorCode_; }
    void setErrorCode(int32_t code) { errorCode_ = code; }
    const std::string& getErrorText() const { return errorText_; }
    void setErrorText(const std::string& text) { errorText_ = text; }

private:
    SelkU64JsonEncoder encoder_;
    std::optional<SelkU64JsonRequestWriter> writer_;
    uint64_t id_ = 0;
    bool hasId_ = false;
    bool expectsResponse_ = true;
    bool sendFailed_ = false;
    std::atomic<bool> completed_{false};
    int32_t errorCode_ = E_no_response_yet;
    std::string errorText_;
    std::vector<uint64_t> response_;
    mutable std::mutex mutex_;
};

} // namespace selk::r0master

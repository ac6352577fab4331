/*
 * Builds one outgoing message and keeps its answer: setMethod opens a writer over the encoder,
 * finishMessage closes it, and complete stores the response under the mutex.
 */
#include "selk/SelkRequest.h"

namespace selk::r0master {

SelkRequest::~SelkRequest()
{
    std::lock_guard<std::mutex> hold(mutex_);
    response_.clear();
}

void SelkRequest::setMethod(const char* method, uint64_t instId)
{
    encoder_.clear();
    writer_.emplace(encoder_, method, instId);
}

void SelkRequest::setMethod(const SelkU64JsonEncodedName& method, uint64_t instId)
{
    encoder_.clear();
    writer_.emplace(encoder_, method, instId);
}

const std::vector<uint64_t>& SelkRequest::finishMessage()
{
    // The writer is dropped once closed, so a repeated call returns the same words unchanged.
    if (writer_) {
        const size_t header = writer_->headerIndex();
        writer_->setNotification(!expectsResponse_);
        encoder_.words()[header + 1] = expectsResponse_ ? id_ : 0;
        writer_->close();
        writer_.reset();
    }
    return encoder_.words();
}

void SelkRequest::complete(const uint64_t* response)
{
    const uint64_t length = response[0] & 0xFFFFFFFFFFFFull;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        response_.assign(response, response + length);
    }
    // Set after the copy, so a thread that sees isCompleted() finds the whole response.
    completed_.store(true, std::memory_order_release);
}

std::vector<uint64_t> SelkRequest::getResponse() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return response_;
}

} // namespace selk::r0master

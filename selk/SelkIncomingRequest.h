#pragma once

#include "selk/SelkErrorCodes.h"
#include "selk/SelkU64Json.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace selk::r0master {

// The request or notification being served: its decoded head, typed access to its arguments under the
// protocol's argument codes, and the one response it gets.
class SelkIncomingRequest {
public:
    // Decodes at once; a malformed request raises SelkErrorExceptionCString with E_malformatted_request.
    // Without a word count the length comes from the header: only for words known to hold the message.
    explicit SelkIncomingRequest(const uint64_t* message);
    SelkIncomingRequest(const uint64_t* message, size_t words);
    SelkIncomingRequest(const SelkIncomingRequest&) = delete;
    SelkIncomingRequest& operator=(const SelkIncomingRequest&) = delete;
    ~SelkIncomingRequest();

    const std::string& getMethod() const { return method_; }
    bool isNotification() const { return view_->notification; }
    // Raises SelkInternalError for a notification.
    uint64_t getRequestId() const;
    // 0 for a notification, else the upper half of the request id.
    uint64_t getRequesterInstId() const { return isNotification() ? 0 : view_->requestId() >> 32; }
    uint64_t getTargetInstId() const { return view_->targetInstId(); }
    const uint64_t* getMessage() const { return message_; }
    SelkRequestView& getView() { return *view_; }

    // Mandatory argument: absent gives E_missing_mandatory_argument, the wrong kind E_argument_type_mismatch;
    // both carry member-name data.
    template <typename T>
    void getArg(const SelkU64JsonEncodedName& name, T& value);
    template <typename T>
    T getArg(const SelkU64JsonEncodedName& name)
    {
        T value{};
        getArg(name, value);
        return value;
    }
    // Mandatory array argument as a cursor over its elements, read one by one through cursor.reader()
    // (records such as InstantiationParameterValue included). Errors as for getArg.
    SelkU64JsonObjectReader getArrayArg(const SelkU64JsonEncodedName& name);
    // Optional argument: false and the value untouched when absent.
    template <typename T>
    bool getOptionalArg(const SelkU64JsonEncodedName& name, T& value);
    std::string getOptionalArg(const SelkU64JsonEncodedName& name, const std::string& fallback);
    std::string getOptionalArg(const SelkU64JsonEncodedName& name, const char* fallback)
    {
        return getOptionalArg(name, std::string(fallback));
    }

    // Starts a success response; the handler writes exactly one value, then calls closeResponse.
    SelkU64JsonEncoder& beginResult();
    const std::vector<uint64_t>& closeResponse();
    // A complete success response whose result is null.
    const std::vector<uint64_t>& finishResponse();
    // Discards what was written and builds a complete error response; a data text is parsed as JSON.
    const std::vector<uint64_t>& setError(int32_t code, const std::string& message, const std::string& data);

private:
    void decode(size_t words);
    void startResponse();

    const uint64_t* message_;
    SelkU64JsonReader reader_;
    std::string method_ = "<invalid>";
    std::optional<SelkRequestView> view_;
    SelkU64JsonEncoder response_;
    SelkU64JsonObjectWriter writer_;
};

template <typename T>
void SelkIncomingRequest::getArg(const SelkU64JsonEncodedName& name, T& value)
{
    try {
        view_->params.getMember(name, value);
    } catch (SelkErrorUnknownMember& e) {
        e.setErrorCode(E_missing_mandatory_argument);
        e.setMessage("Missing mandatory argument.");
        throw;
    } catch (SelkErrorTypeMismatch& e) {
        e.setErrorCode(E_argument_type_mismatch);
        throw;
    }
}

template <typename T>
bool SelkIncomingRequest::getOptionalArg(const SelkU64JsonEncodedName& name, T& value)
{
    try {
        return view_->params.getOptionalMember(name, value);
    } catch (SelkErrorTypeMismatch& e) {
        e.setErrorCode(E_argument_type_mismatch);
        throw;
    }
}

} // namespace selk::r0master

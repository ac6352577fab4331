#include "selk/SelkIncomingRequest.h"

#include "selk/SelkJsonParser.h"

namespace selk::r0master {

namespace {

const char kMalformatted[] = "Received malformatted request. Expecting optional id (NumberU64), mandatory method "
                             "(String), optional params (Object).";

} // namespace

SelkIncomingRequest::SelkIncomingRequest(const uint64_t* message) : message_(message)
{
    size_t words = 0;
    try {
        words = static_cast<size_t>(selkU64JsonCheckedLength(message[0]));
    } catch (const SelkErrorException&) {
        throw SelkErrorExceptionCString(E_malformatted_request, kMalformatted);
    }
    decode(words);
}

SelkIncomingRequest::SelkIncomingRequest(const uint64_t* message, size_t words) : message_(message)
{
    decode(words);
}

SelkIncomingRequest::~SelkIncomingRequest()
{
    writer_.abandon();
}

void SelkIncomingRequest::decode(size_t words)
{
    reader_ = SelkU64JsonReader(message_, words);
    try {
        view_.emplace(reader_.readRequest());
    } catch (const SelkErrorException&) {
        throw SelkErrorExceptionCString(E_malformatted_request, kMalformatted);
    }
    method_ = view_->method;
}

uint64_t SelkIncomingRequest::getRequestId() const
{
    if (isNotification())
        throw SelkInternalError("Tried to read request id from a notification");
    return view_->requestId();
}

std::string SelkIncomingRequest::getOptionalArg(const SelkU64JsonEncodedName& name, const std::string& fallback)
{
    std::string value = fallback;
    getOptionalArg(name, value);
    return value;
}

void SelkIncomingRequest::startResponse()
{
    writer_.abandon();
    response_.clear();
    writer_ = response_.beginMessage(getRequesterInstId());
    response_.words()[1] = isNotification() ? 0 : view_->requestId();
}

SelkU64JsonObjectReader SelkIncomingRequest::getArrayArg(const SelkU64JsonEncodedName& name)
{
    if (!view_->params.findMember(name)) {
        SelkErrorUnknownMember error(name.str());
        error.setErrorCode(E_missing_mandatory_argument);
        error.setMessage("Missing mandatory argument.");
        throw error;
    }
    try {
        return view_->params.reader().openArray();
    } catch (SelkErrorTypeMismatch& e) {
        e.setMemberName(name.str());
        e.setErrorCode(E_argument_type_mismatch);
        throw;
    }
}

SelkU64JsonEncoder& SelkIncomingRequest::beginResult()
{
    startResponse();
    response_.resize(4);
    return response_;
}

const std::vector<uint64_t>& SelkIncomingRequest::closeResponse()
{
    writer_.close();
    return response_.words();
}

const std::vector<uint64_t>& SelkIncomingRequest::finishResponse()
{
    startResponse();
    return closeResponse();
}

const std::vector<uint64_t>& SelkIncomingRequest::setError(int32_t code, const std::string& message,
                                                           const std::string& data)
{
    startResponse();
    response_.words()[3] = static_cast<uint64_t>(static_cast<int64_t>(code));
    response_.resize(4);
    response_.writeString(message);
    if (!data.empty())
        parseJsonToU64Json(data, response_);
    return closeResponse();
}

} // namespace selk::r0master

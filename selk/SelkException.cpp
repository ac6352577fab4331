#include "selk/SelkException.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkStrings.h"

namespace selk::r0master {

SelkErrorException::~SelkErrorException() = default;

const char* SelkErrorException::what() const noexcept
{
    if (what_.empty()) {
        try {
            what_ = std::string(getClassName()) + "(errorCode=" + selkErrorCodeToString(code_) +
                    ", message=" + getMessage() + ", data=" + getData() + ")";
        } catch (...) {
            return getClassName();
        }
    }
    return what_.c_str();
}

std::string selkMemberNameData(const std::string& name)
{
    return "{name:" + quoteJsonString(name, true) + "}";
}

SelkInternalError::SelkInternalError(const std::string& message)
    : SelkErrorExceptionString(E_internal_error, message, std::string())
{
}

SelkErrorTypeMismatch::SelkErrorTypeMismatch(const std::string& message, const std::string& memberName, int32_t code)
    : SelkErrorExceptionString(code, message, selkMemberNameData(memberName))
{
}

SelkErrorTypeMismatch::SelkErrorTypeMismatch(const std::string& message)
    : SelkErrorTypeMismatch(message, std::string(), E_type_mismatch)
{
}

void SelkErrorTypeMismatch::setMemberName(const std::string& name)
{
    setData(selkMemberNameData(name));
}

SelkErrorU64JsonEncodingError::SelkErrorU64JsonEncodingError(const std::string& message)
    : SelkErrorExceptionString(E_u64json_encoding_error, message, std::string())
{
}

SelkErrorUnknownMember::SelkErrorUnknownMember(const std::string& memberName)
    : SelkErrorExceptionString(E_unknown_member, "Unknown object member.", selkMemberNameData(memberName))
{
}

SelkErrorJsonParseError::SelkErrorJsonParseError(const std::string& message)
    : SelkErrorExceptionString(E_json_parse_error, message, std::string())
{
}

} // namespace selk::r0master

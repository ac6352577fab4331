#pragma once

#include "selk/SelkErrorCodes.h"

#include <cstdint>
#include <exception>
#include <string>

namespace selk::r0master {

// Base of every failure raised by the protocol code: an error code, and for the string kinds a message
// and a data text (JSON text).
class SelkErrorException : public std::exception {
public:
    explicit SelkErrorException(int32_t code) : code_(code) {}
    ~SelkErrorException() override;

    // "<class name>(errorCode=<name>, message=<message>, data=<data>)", built on first use.
    const char* what() const noexcept override;
    virtual std::string getMessage() const { return std::string(); }
    virtual void setMessage(const std::string&) {}
    virtual std::string getData() const { return std::string(); }
    virtual const char* getClassName() const { return "SelkErrorException"; }

    int32_t getErrorCode() const { return code_; }
    // Argument readers raise the same failure again under the protocol's argument codes.
    void setErrorCode(int32_t code)
    {
        code_ = code;
        what_.clear();
    }

protected:
    void forgetText() { what_.clear(); }

private:
    int32_t code_;
    mutable std::string what_;
};

class SelkErrorExceptionString : public SelkErrorException {
public:
    SelkErrorExceptionString(int32_t code, const std::string& message, const std::string& data)
        : SelkErrorException(code), message_(message), data_(data)
    {
    }

    std::string getMessage() const override { return message_; }
    void setMessage(const std::string& message) override
    {
        message_ = message;
        forgetText();
    }
    std::string getData() const override { return data_; }
    const char* getClassName() const override { return "SelkErrorExceptionString"; }
    void setData(const std::string& data)
    {
        data_ = data;
        forgetText();
    }

private:
    std::string message_;
    std::string data_;
};

// A code with a static message that is neither copied nor owned.
class SelkErrorExceptionCString : public SelkErrorException {
public:
    SelkErrorExceptionCString(int32_t code, const char* message) : SelkErrorException(code), message_(message) {}
    std::string getMessage() const override { return message_; }
    const char* getClassName() const override { return "SelkErrorExceptionCString"; }

private:
    const char* message_;
};

// The program asked for something impossible.
class SelkInternalError : public SelkErrorExceptionString {
public:
    explicit SelkInternalError(const std::string& message);
    const char* getClassName() const override { return "SelkInternalError"; }
};

// The words are well-formed but the value is not of the kind asked for. The data text names the member.
class SelkErrorTypeMismatch : public SelkErrorExceptionString {
public:
    SelkErrorTypeMismatch(const std::string& message, const std::string& memberName, int32_t code);
    explicit SelkErrorTypeMismatch(const std::string& message);
    const char* getClassName() const override { return "SelkErrorTypeMismatch"; }
    void setMemberName(const std::string& name);
};

// The words are not well-formed U64-JSON, or they end too early.
class SelkErrorU64JsonEncodingError : public SelkErrorExceptionString {
public:
    explicit SelkErrorU64JsonEncodingError(const std::string& message);
    const char* getClassName() const override { return "SelkErrorU64JsonEncodingError"; }
};

// A member that must be present is not.
class SelkErrorUnknownMember : public SelkErrorExceptionString {
public:
    explicit SelkErrorUnknownMember(const std::string& memberName);
    const char* getClassName() const override { return "SelkErrorUnknownMember"; }
};

// JSON text that does not parse.
class SelkErrorJsonParseError : public SelkErrorExceptionString {
public:
    explicit SelkErrorJsonParseError(const std::string& message);
    const char* getClassName() const override { return "SelkErrorJsonParseError"; }
};

// "{name:" + the name as a quoted JSON string + "}".
std::string selkMemberNameData(const std::string& name);

// The error code of a call through a caller that may raise its failure instead of answering it (a
// throwing caller, or a connection that breaks while waiting): a raised failure answers its code.
template <typename Call>
int32_t selkErrorCodeOf(Call&& call)
{
    try {
        return call();
    } catch (const SelkErrorException& e) {
        return e.getErrorCode() != E_ok ? e.getErrorCode() : E_internal_error;
    }
}

} // namespace selk::r0master

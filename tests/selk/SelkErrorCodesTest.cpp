#include "selk/SelkErrorCodes.h"

#include "selk/SelkException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

using namespace selk::r0master;

TEST(SelkErrorCodes, NamesAndUnknownCodes)
{
    const struct {
        int64_t code;
        const char* text;
    } rows[] = {
        {0, "E_ok"},
        {1, "E_no_response_yet"},
        {0xE100, "E_unknown_instance_id"},
        {0xE12C, "E_argument_type_mismatch"},
        {0xE156, "E_stepping_blocked"},
        {0xEF13, "E_invalid_numeric_value"},
        {-176, "E_u64json_encoding_error"},
        {-177, "E_malformatted_request"},
        {-178, "E_malformatted_response"},
        {0xE157, "(unknown error code 0xe157)"},
        {2, "(unknown error code 0x0002)"},
        {-175, "(unknown error code -0x00af)"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(selkErrorCodeToString(row.code), row.text);
    EXPECT_STREQ(selkErrorCodeName(0xE157), "(unknown error code)");
    EXPECT_STREQ(selkErrorCodeName(0xE11A), "E_missing_mandatory_argument");
    EXPECT_EQ(selkErrorFromSocketError(ETIMEDOUT), E_timeout);
    EXPECT_EQ(selkErrorFromSocketError(ECONNREFUSED), E_connection_refused);
    EXPECT_EQ(selkErrorFromSocketError(EPIPE), E_socket_error);
    EXPECT_EQ(selkErrorFromSocketError(10060), E_timeout);
    EXPECT_EQ(selkErrorFromSocketError(10061), E_connection_refused);
}

// The enumerators run without a gap from 0xE100 to 0xE156.
TEST(SelkErrorCodes, FunctionCodesAreConsecutive)
{
    int named = 0;
    for (int code = 0xE100; code <= 0xE156; ++code)
        named += std::strncmp(selkErrorCodeName(code), "E_", 2) == 0;
    EXPECT_EQ(named, 87);
}

TEST(SelkErrorCodes, ExceptionTextAndCodeChanges)
{
    SelkErrorTypeMismatch mismatch("Expected object.", "params", E_type_mismatch);
    EXPECT_STREQ(mismatch.what(),
                 "SelkErrorTypeMismatch(errorCode=E_type_mismatch, message=Expected object., data={name:\"params\"})");
    mismatch.setErrorCode(E_argument_type_mismatch);
    EXPECT_STREQ(mismatch.what(), "SelkErrorTypeMismatch(errorCode=E_argument_type_mismatch, message=Expected "
                                  "object., data={name:\"params\"})");
    SelkErrorException bare(E_u64json_encoding_error);
    EXPECT_STREQ(bare.what(), "SelkErrorException(errorCode=E_u64json_encoding_error, message=, data=)");
    SelkInternalError internal("impossible");
    EXPECT_EQ(internal.getErrorCode(), E_internal_error);
}

} // namespace

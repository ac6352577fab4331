#include "runtime/services/TypedParameterValue.h"

#include "debug/VEXIAllUnsupported.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using eslapi::VEXIFactoryErrorMessage_t;
using eslapi::VEXIParameterInfo_t;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

VEXIParameterInfo_t info(uint32_t id, uint32_t type, int64_t minimum = 0, int64_t maximum = 15)
{
    return VEXIParameterInfo_t(id, "p", static_cast<eslapi::VEXIParameterType_t>(type), "", 0, minimum, maximum,
                               0, "");
}

// A record prepared as callers prepare it.
VEXIFactoryErrorMessage_t preparedRecord()
{
    VEXIFactoryErrorMessage_t record;
    record.errorCode = 0;
    record.erroneousParameterId = 0xFFFFFFFF;
    std::memset(record.message, 'z', sizeof record.message);
    record.message[0] = 0;
    record.severity = 0;
    return record;
}

struct TextCase {
    uint32_t type;
    std::string text;
    uint32_t code;
    const char* message;
};

TEST(TypedParameterValueTest, TextChecksFillTheErrorRecord)
{
    const TextCase cases[] = {
        {1, std::string(1023, 'a'), 0, ""},
        {1, std::string(1024, 'a'), 9, "string value length exceeds maximum"},
        {2, "Yes", 0, ""},
        {2, "maybe", 9, "invalid boolean value"},
        {3, "15", 0, ""},
        {3, "017", 0, ""},
        {3, "0x10", 8, "value is out of range"},
        {3, "12abc", 9, "invalid integer value"},
        {3, "99999999999999999999", 9, "invalid integer value"},
        {3, "-1", 8, "value is out of range"},
        {0, "1", 11, "unknown parameter type"},
        {4, "1", 11, "unknown parameter type"},
    };
    for (const TextCase& c : cases) {
        VEXIFactoryErrorMessage_t record = preparedRecord();
        const bool valid = kl::checkParameterValueText(info(42, c.type), c.text, record);
        EXPECT_EQ(valid, c.code == 0) << c.text;
        if (c.code == 0) {
            EXPECT_EQ(record.errorCode, 0u);
            EXPECT_EQ(record.erroneousParameterId, 0xFFFFFFFFu);
            continue;
        }
        EXPECT_EQ(record.errorCode, c.code) << c.text;
        EXPECT_EQ(record.erroneousParameterId, 42u);
        EXPECT_STREQ(record.message, c.message);
        EXPECT_EQ(record.severity, 1u);
        const size_t length = std::strlen(c.message);
        EXPECT_EQ(std::string(record.message + length, sizeof record.message - length),
                  std::string(sizeof record.message - length, '\0'));
    }
}

TEST(TypedParameterValueTest, ValueChecksCompareTypesAndRanges)
{
    struct ValueCase {
        uint32_t infoType;
        uint32_t valueType;
        int64_t value;
        uint32_t code;
        const char* message;
    };
    const ValueCase cases[] = {
        {3, 2, 1, 7, "type mispatch"},   {1, 3, 0, 7, "type mispatch"},  {1, 1, 0, 0, ""},
        {2, 2, 99, 0, ""},               {3, 3, 15, 0, ""},              {3, 3, 16, 8, "value is out of range"},
        {5, 5, 0, 11, "unknown parameter type"},
    };
    for (const ValueCase& c : cases) {
        VEXIFactoryErrorMessage_t record = preparedRecord();
        const eslapi::VEXIParameterValue_t value(7, static_cast<eslapi::VEXIParameterType_t>(c.valueType), c.value,
                                                 "");
        EXPECT_EQ(kl::checkParameterValue(info(9, c.infoType), value, record), c.code == 0);
        EXPECT_EQ(record.errorCode, c.code);
        if (c.code != 0) {
            EXPECT_STREQ(record.message, c.message);
            EXPECT_EQ(record.erroneousParameterId, 9u);
            EXPECT_EQ(record.severity, 1u);
        }
    }
}

TEST(TypedParameterValueTest, RangesKnowTheNoLimitSentinelsAndUnsignedRanges)
{
    struct RangeCase {
        uint64_t value;
        int64_t minimum;
        int64_t maximum;
        bool inRange;
    };
    const RangeCase cases[] = {
        {5, 0, 15, true},
        {16, 0, 15, false},
        {uint64_t(-3), -5, -1, true},
        {uint64_t(-6), -5, -1, false},
        {uint64_t(-1), 0, -1, true},
        {0x8000000000000000, 0, -1, true},
        {99, 100, kMax, true},
        {99, kMin, 10, true},
        {0xFFFFFFFFFFFFFFF0, 16, int64_t(0xFFFFFFFFFFFFFF00), false},
        {0x20, 16, int64_t(0xFFFFFFFFFFFFFF00), true},
        {0xFFFFFFFFFFFFFF00, 16, int64_t(0xFFFFFFFFFFFFFF00), true},
        {15, 16, int64_t(0xFFFFFFFFFFFFFF00), false},
    };
    for (const RangeCase& c : cases)
        EXPECT_EQ(kl::isParameterValueInRange(static_cast<int64_t>(c.value), c.minimum, c.maximum), c.inRange)
            << std::hex << c.value << " in " << c.minimum << ".." << c.maximum;
}

// The flag is process-wide and never cleared, so it is set in a child.
TEST(TypedParameterValueTest, SkippingTheCheckAcceptsEveryIntegerButNotBadText)
{
    testsupport::ChildResult result = testsupport::runInChild([] {
        kl::setSkipParameterValueCheck();
        VEXIFactoryErrorMessage_t record = preparedRecord();
        const bool wideOk =
            kl::isParameterValueInRange(1000, 0, 15) && kl::checkParameterValueText(info(1, 3), "0x10", record);
        const bool badSyntax = !kl::checkParameterValueText(info(1, 3), "12abc", record) && record.errorCode == 9;
        const bool badBool = !kl::checkParameterValueText(info(1, 2), "maybe", record) && record.errorCode == 9;
        const bool tooLong = !kl::checkParameterValueText(info(1, 1), std::string(1024, 'x'), record);
        std::printf("%d%d%d%d", wideOk, badSyntax, badBool, tooLong);
    });
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.out, "1111");
    EXPECT_FALSE(kl::isParameterValueInRange(1000, 0, 15));
}

TEST(TypedParameterValueTest, SetFromTextAndToText)
{
    struct ConversionCase {
        uint32_t type;
        std::string text;
        uint32_t status;
        int64_t intValue;
        std::string back;
    };
    const ConversionCase cases[] = {
        {1, "hello", 0, 0, "hello"},
        {1, std::string(1023, 'q'), 0, 0, std::string(1023, 'q')},
        {2, "on", 0, 1, "true"},
        {2, "F", 0, 0, "false"},
        {3, "0x1F", 0, 31, "31"},
        {3, "-1", 0, -1, "-1"},
        {3, "18446744073709551615", 0, -1, "-1"},
        {3, "010", 0, 8, "8"},
    };
    for (const ConversionCase& c : cases) {
        kl::TypedParameterValue value;
        value.dataType = static_cast<eslapi::VEXIParameterType_t>(c.type);
        EXPECT_EQ(value.setFromText(c.text), c.status) << c.text;
        if (c.type != 1) {
            EXPECT_EQ(value.intValue, c.intValue) << c.text;
        }
        std::string text = "unchanged";
        EXPECT_EQ(value.toText(text), 0u);
        EXPECT_EQ(text, c.back);
    }
}

TEST(TypedParameterValueTest, RefusedTextsLeaveTheRecordAsItWas)
{
    const std::pair<uint32_t, std::string> refused[] = {
        {1, std::string(1024, 'x')}, {2, "maybe"}, {3, "12abc"}, {3, "99999999999999999999"}, {7, "1"}};
    for (const auto& c : refused) {
        kl::TypedParameterValue value;
        value.dataType = static_cast<eslapi::VEXIParameterType_t>(c.first);
        value.intValue = 77;
        std::strcpy(value.stringValue, "kept");
        EXPECT_EQ(value.setFromText(c.second), eslapi::VEXI_STATUS_IllegalArgument) << c.second;
        EXPECT_EQ(value.intValue, 77);
        EXPECT_STREQ(value.stringValue, "kept");
    }
    kl::TypedParameterValue unknown;
    unknown.dataType = static_cast<eslapi::VEXIParameterType_t>(0);
    std::string text = "unchanged";
    EXPECT_EQ(unknown.toText(text), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(text, "unchanged");
}

TEST(TypedParameterValueTest, TextValueIsZeroFilledAfterTheText)
{
    kl::TypedParameterValue value;
    value.dataType = eslapi::VEXI_PARAM_STRING;
    std::memset(value.stringValue, 'z', sizeof value.stringValue);
    EXPECT_EQ(value.setFromText("ab"), 0u);
    EXPECT_EQ(std::string(value.stringValue, sizeof value.stringValue),
              std::string("ab") + std::string(sizeof value.stringValue - 2, '\0'));
}

// Answers with its error text the way a debug interface does, cut to the buffer.
class ErrorTextVEXI : public VEXIAllUnsupported {
public:
    explicit ErrorTextVEXI(std::string text, eslapi::VEXIReturn_t status = eslapi::VEXI_STATUS_OK)
        : text_(std::move(text)), status_(status)
    {
    }
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override
    {
        sizes.push_back(maxLength);
        if (status_ != eslapi::VEXI_STATUS_OK)
            return status_;
        const uint32_t length = std::min<uint32_t>(maxLength, static_cast<uint32_t>(text_.size()));
        std::memcpy(buffer, text_.data(), length);
        *actualLength = length;
        return eslapi::VEXI_STATUS_OK;
    }

    std::vector<uint32_t> sizes;

private:
    std::string text_;
    eslapi::VEXIReturn_t status_;
};

TEST(TypedParameterValueTest, FetchStringGrowingGrowsUntilTheTextFits)
{
    std::string longText;
    for (int i = 0; i < 600; ++i)
        longText += static_cast<char>('a' + i % 26);
    ErrorTextVEXI vexi(longText);
    std::string text;
    EXPECT_EQ(kl::fetchStringGrowing(&vexi, text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, longText);
    EXPECT_EQ(vexi.sizes, std::vector<uint32_t>({255, 510, 765}));

    ErrorTextVEXI exact(std::string(255, 'e'));
    EXPECT_EQ(kl::fetchStringGrowing(&exact, text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, std::string(255, 'e'));
    EXPECT_EQ(exact.sizes, std::vector<uint32_t>({255, 510}));

    ErrorTextVEXI empty("");
    EXPECT_EQ(kl::fetchStringGrowing(&empty, text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, "");
}

// Claims to fill every buffer it is given, as an interface with an endless text would.
class EndlessErrorTextVEXI : public ErrorTextVEXI {
public:
    EndlessErrorTextVEXI() : ErrorTextVEXI("") {}
    eslapi::VEXIReturn_t VEXIXfaceGetError(uint32_t maxLength, uint32_t* actualLength, char* buffer) override
    {
        ++calls;
        largest = maxLength;
        buffer[maxLength - 1] = 'x';
        *actualLength = maxLength;
        return eslapi::VEXI_STATUS_OK;
    }

    uint32_t calls = 0;
    uint32_t largest = 0;
};

TEST(TypedParameterValueTest, FetchStringGrowingGivesUpAtOneMebibyteAndKeepsTheOutput)
{
    EndlessErrorTextVEXI endless;
    std::string text = "caller's";
    EXPECT_EQ(kl::fetchStringGrowing(&endless, text), eslapi::VEXI_STATUS_InsufficientResources);
    EXPECT_EQ(text, "caller's");
    // The largest multiple of 255 that is at most 1 MiB is the last size asked for.
    EXPECT_EQ(endless.largest, 1048560u);
    EXPECT_EQ(endless.calls, 1048560u / 255);
}

TEST(TypedParameterValueTest, FetchStringGrowingPassesAFailureOnAndKeepsTheOutput)
{
    ErrorTextVEXI failing("ignored", eslapi::VEXI_STATUS_CmdNotSupported);
    std::string text = "caller's";
    EXPECT_EQ(kl::fetchStringGrowing(&failing, text), eslapi::VEXI_STATUS_CmdNotSupported);
    EXPECT_EQ(text, "caller's");
    EXPECT_EQ(failing.sizes.size(), 1u);
}

} // namespace

#include "gen/GeneratedParameters.h"

#include "debug/VEXIBase.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>

using IoT_Halvane_48_NMS::ParameterAccess;
using IoT_Halvane_48_NMS::ParameterStorage;

namespace {

// One field of every storage kind, as a generated class would hold them.
struct Fields {
    uint32_t word = 0x11;
    uint8_t byte = 0x22;
    uint64_t wide = 0x33;
    bool flag = false;
    std::string text = "initial";
};

constexpr uint32_t kWord = 0x10000000;
constexpr uint32_t kByte = 0x1000002E;
constexpr uint32_t kWide = 0x1000003F;
constexpr uint32_t kFlag = 0x1000002F;
constexpr uint32_t kText = 0x10000029;
constexpr uint32_t kForeign = 0x10000040;

// The four functions under the names the debug base binds them by.
struct Owner {
    Owner()
        : access("Component__Sample", {{kWord, ParameterStorage::U32, &fields.word},
                                        {kByte, ParameterStorage::U8, &fields.byte},
                                        {kWide, ParameterStorage::U64, &fields.wide},
                                        {kFlag, ParameterStorage::Bool, &fields.flag},
                                        {kText, ParameterStorage::Text, &fields.text}})
    {
    }
    eslapi::VEXIReturn_t parameter_read_func(uint32_t id, uint64_t* value) { return access.read(id, value); }
    eslapi::VEXIReturn_t parameter_read_string_func(uint32_t id, std::string& value)
    {
        return access.readString(id, value);
    }
    eslapi::VEXIReturn_t parameter_write_func(uint32_t id, const uint64_t* value) { return access.write(id, value); }
    eslapi::VEXIReturn_t parameter_write_string_func(uint32_t id, const std::string& value)
    {
        return access.writeString(id, value);
    }

    Fields fields;
    ParameterAccess access;
};

std::string undefinedLine(const char* function, uint32_t id)
{
    char line[128];
    std::snprintf(line, sizeof line, "error: Component__Sample::%s: undefined parameter id '0x%08x'\n", function, id);
    return line;
}

} // namespace

TEST(GeneratedParameterAccess, WritesKeepTheFieldWidthAndReadsWidenWithoutSign)
{
    struct Case {
        uint32_t id;
        uint64_t written;
        uint64_t readBack;
    };
    const Case cases[] = {
        {kWord, (uint64_t(1) << 32) + 5, 5},
        {kWord, 0xFFFFFFFFu, 0xFFFFFFFFu},
        {kByte, 0x1FF, 0xFF},
        {kByte, 0x80, 0x80},
        {kWide, (uint64_t(1) << 32) + 5, (uint64_t(1) << 32) + 5},
        {kWide, ~uint64_t(0), ~uint64_t(0)},
        {kFlag, 2, 1},
        {kFlag, uint64_t(1) << 40, 1},
        {kFlag, 0, 0},
    };
    for (const Case& c : cases) {
        Owner owner;
        testsupport::OutputCapture out;
        EXPECT_EQ(owner.parameter_write_func(c.id, &c.written), eslapi::VEXI_STATUS_OK);
        uint64_t value = 0xDEAD;
        EXPECT_EQ(owner.parameter_read_func(c.id, &value), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(value, c.readBack) << std::hex << c.id << " written " << c.written;
        EXPECT_EQ(out.stop(), "");
    }
}

TEST(GeneratedParameterAccess, FieldsKeepTheirOwnWidths)
{
    Owner owner;
    const uint64_t all = ~uint64_t(0);
    ASSERT_EQ(owner.parameter_write_func(kWord, &all), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(owner.parameter_write_func(kByte, &all), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(owner.fields.word, 0xFFFFFFFFu);
    EXPECT_EQ(owner.fields.byte, 0xFF);
    EXPECT_EQ(owner.fields.wide, 0x33u) << "a neighbouring field is untouched";
}

TEST(GeneratedParameterAccess, IdsOutsideAFunctionsKindPrintTheExactLineAndStoreNothing)
{
    struct Case {
        const char* function;
        uint32_t id;
    };
    // Undefined ids, and each pair's ids of the other kind.
    const Case cases[] = {
        {"parameter_read_func", kForeign},        {"parameter_read_func", kText},
        {"parameter_write_func", kForeign},       {"parameter_write_func", kText},
        {"parameter_read_string_func", kForeign}, {"parameter_read_string_func", kWord},
        {"parameter_read_string_func", kFlag},    {"parameter_write_string_func", kForeign},
        {"parameter_write_string_func", kWide},   {"parameter_write_func", 0},
    };
    for (const Case& c : cases) {
        Owner owner;
        const std::string function = c.function;
        uint64_t value = 7;
        std::string text = "kept";
        testsupport::OutputCapture out;
        eslapi::VEXIReturn_t status = eslapi::VEXI_STATUS_OK;
        if (function == "parameter_read_func")
            status = owner.parameter_read_func(c.id, &value);
        else if (function == "parameter_write_func")
            status = owner.parameter_write_func(c.id, &value);
        else if (function == "parameter_read_string_func")
            status = owner.parameter_read_string_func(c.id, text);
        else
            status = owner.parameter_write_string_func(c.id, text);
        EXPECT_EQ(out.stop(), undefinedLine(c.function, c.id));
        EXPECT_EQ(status, eslapi::VEXI_STATUS_GeneralError) << function;
        EXPECT_EQ(value, 7u);
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(owner.fields.word, 0x11u);
        EXPECT_EQ(owner.fields.text, "initial");
    }
}

TEST(GeneratedParameterAccess, NullValuePointerAnswersThreeSilently)
{
    Owner owner;
    testsupport::OutputCapture out;
    EXPECT_EQ(owner.parameter_read_func(kWord, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(owner.parameter_write_func(kWord, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(owner.parameter_read_func(kForeign, nullptr), eslapi::VEXI_STATUS_IllegalArgument)
        << "the pointer is checked before the id";
    EXPECT_EQ(out.stop(), "");
    EXPECT_EQ(owner.fields.word, 0x11u);
}

TEST(GeneratedParameterAccess, TextParametersCopyInAndOut)
{
    Owner owner;
    std::string text;
    ASSERT_EQ(owner.parameter_read_string_func(kText, text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(text, "initial");
    ASSERT_EQ(owner.parameter_write_string_func(kText, "S,NS"), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(owner.fields.text, "S,NS");
    ASSERT_EQ(owner.parameter_write_string_func(kText, owner.fields.text), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(owner.fields.text, "S,NS") << "copied onto itself";
}

TEST(GeneratedParameterAccess, WithoutTextParametersBothStringFunctionsFailForEveryId)
{
    uint32_t diagnostics = 0;
    ParameterAccess access("Component__Halvane_48_CSS", {{kWord, ParameterStorage::U32, &diagnostics}});
    std::string text;
    testsupport::OutputCapture out;
    EXPECT_EQ(access.readString(kWord, text), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(access.writeString(kWord, text), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(out.stop(), "error: Component__Halvane_48_CSS::parameter_read_string_func: undefined parameter id "
                          "'0x10000000'\n"
                          "error: Component__Halvane_48_CSS::parameter_write_string_func: undefined parameter id "
                          "'0x10000000'\n");
}

TEST(GeneratedParameterAccess, DebugInterfaceReachesTheFunctionsThroughTheAccessorRecords)
{
    Owner owner;
    const std::vector<kl::VEXIParameterAccessor> records = owner.access.accessors(&owner);
    ASSERT_EQ(records.size(), 6u);
    const uint32_t ids[] = {kWord, kByte, kWide, kFlag, kText};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(records[i].id, ids[i]);
        const bool text = ids[i] == kText;
        EXPECT_EQ(records[i].getInt.empty(), text) << i;
        EXPECT_EQ(records[i].setInt.empty(), text) << i;
        EXPECT_EQ(records[i].getString.empty(), !text) << i;
        EXPECT_EQ(records[i].setString.empty(), !text) << i;
    }
    EXPECT_EQ(records[5].id, 0u);
    EXPECT_TRUE(records[5].getInt.empty() && records[5].getString.empty() && records[5].setInt.empty() &&
                records[5].setString.empty());

    kl::VEXIBase base("sample", nullptr);
    base.initDebugTables(nullptr, 0, nullptr, 0, records.data(), 5, nullptr, 0);

    eslapi::VEXIParameterValue_t values[2] = {};
    values[0].parameterID = kByte;
    values[0].dataType = eslapi::VEXI_PARAM_INT;
    values[0].intValue = 0x1AB;
    values[1].parameterID = kText;
    values[1].dataType = eslapi::VEXI_PARAM_STRING;
    std::snprintf(values[1].stringValue, sizeof values[1].stringValue, "%s", "from debugger");
    eslapi::VEXIFactoryErrorMessage_t error{};
    ASSERT_EQ(base.VEXISetParameters(2, values, &error), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(owner.fields.byte, 0xAB);
    EXPECT_EQ(owner.fields.text, "from debugger");

    eslapi::VEXIParameterValue_t read[2] = {};
    read[0].parameterID = kWide;
    read[0].dataType = eslapi::VEXI_PARAM_INT;
    read[1].parameterID = kText;
    read[1].dataType = eslapi::VEXI_PARAM_STRING;
    owner.fields.wide = 0x8000000000000001ull;
    uint32_t count = 0;
    ASSERT_EQ(base.VEXIGetParameterValues(2, &count, read), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(static_cast<uint64_t>(read[0].intValue), 0x8000000000000001ull);
    EXPECT_STREQ(read[1].stringValue, "from debugger");
}

#include "bus/TransactionText.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string printed(const pv::TransactionView& view)
{
    std::ostringstream os;
    pv::printTransaction(os, view);
    return os.str();
}

TEST(TransactionText, NullDataAndTags)
{
    pv::TransactionView view;
    view.first = 0x1234;
    view.last = 0x1237;
    EXPECT_EQ(printed(view), "begin address: 0x0000000000001234\n(data:0xnull)");
}

TEST(TransactionText, DataBytesAreTwoLowercaseDigits)
{
    const uint8_t data[] = {0x00, 0x0A, 0xFF, 0x5c};
    pv::TransactionView view{data, nullptr, 0xFFFF'FFFF'FFFF'FFFCull, 0xFFFF'FFFF'FFFF'FFFFull};
    EXPECT_EQ(printed(view), "begin address: 0xfffffffffffffffc\n(data:0x 00 0a ff 5c)");
}

TEST(TransactionText, EveryByteShowsTheTagOfItsGranule)
{
    // 32 bytes from an address ending in 8 cover half, all and half of three granules.
    std::vector<uint8_t> data(32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    const uint8_t tags[] = {0x13, 0x0B, 0xEF};
    pv::TransactionView view{data.data(), tags, 0x1008, 0x1027};
    std::string expected = "begin address: 0x0000000000001008\n(data:0x";
    for (size_t i = 0; i < data.size(); ++i) {
        char text[4];
        std::snprintf(text, sizeof text, " %02x", unsigned(i));
        expected += text;
    }
    expected += ",\nmetadata:0x";
    for (int i = 0; i < 8; ++i)
        expected += " 3-D";
    for (int i = 0; i < 16; ++i)
        expected += " b-C";
    for (int i = 0; i < 8; ++i)
        expected += " f-C";
    expected += ")";
    EXPECT_EQ(printed(view), expected);
}

TEST(TransactionText, TagsWithoutDataAndAnEmptyView)
{
    const uint8_t tags[] = {0x1F};
    EXPECT_EQ(printed({nullptr, tags, 0x20, 0x21}),
              "begin address: 0x0000000000000020\n(data:0xnull,\nmetadata:0x f-D f-D)");
    const uint8_t data[] = {1};
    EXPECT_EQ(printed({data, tags, 5, 4}), "begin address: 0x0000000000000005\n(data:0x,\nmetadata:0x)");
}

TEST(TransactionText, SmallPrinters)
{
    struct Row {
        std::string (*print)(unsigned);
        unsigned value;
        const char* expected;
    };
    auto tag = [](unsigned v) {
        std::ostringstream os;
        pv::printTag(os, uint8_t(v));
        return os.str();
    };
    auto decision = [](unsigned v) {
        std::ostringstream os;
        pv::printAccessDecision(os, static_cast<pv::AccessDecision>(v));
        return os.str();
    };
    auto result = [](unsigned v) {
        std::ostringstream os;
        pv::printAccessResult(os, static_cast<pv::AccessResult>(v));
        return os.str();
    };
    const Row rows[] = {
        {tag, 0x00, "0-C"},
        {tag, 0x1A, "a-D"},
        {tag, 0xE5, "5-C"},
        {tag, 0xFF, "f-D"},
        {decision, 0, "DO_DATA_ACCESS"},
        {decision, 1, "DO_DOWNSTREAM_BUS_ACCESS"},
        {decision, 2, "ABORT_DATA_ACCESS"},
        {decision, 3, ""},
        {decision, 255, ""},
        {result, 0, "UNUSED"},
        {result, 1, "SUCCESS"},
        {result, 2, "FAILURE"},
        {result, 3, "ERROR"},
        {result, 200, "ERROR"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.print(row.value), row.expected) << row.value;
}

TEST(TransactionText, PrintersLeaveTheStreamFormatAsTheyFoundIt)
{
    const uint8_t data[] = {0xAB, 0x01};
    const uint8_t tags[] = {0x12};
    std::ostringstream os;
    os << std::uppercase << std::oct << std::setfill('*') << std::setw(6);
    const auto flags = os.flags();
    pv::printTransaction(os, {data, tags, 0x10, 0x11});
    pv::printTag(os, 0x1C);
    pv::printAccessDecision(os, pv::AccessDecision::ABORT_DATA_ACCESS);
    pv::printAccessResult(os, pv::AccessResult::SUCCESS);
    EXPECT_EQ(os.str(),
              "begin address: 0x0000000000000010\n(data:0x ab 01,\nmetadata:0x 2-D 2-D)c-DABORT_DATA_ACCESSSUCCESS");
    EXPECT_EQ(os.flags(), flags);
    EXPECT_EQ(os.width(), 6);
    EXPECT_EQ(os.fill(), '*');
    os << 8;
    EXPECT_EQ(os.str().substr(os.str().size() - 6), "****10");
}

} // namespace

/*
 * Checks when a SelkValue counts as empty and which types accept raw encoded words, using values
 * built through the constructors or, for containers, through setU64JsonDataForObjectOrArray.
 */
#include "selk/SelkValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using selk::r0master::SelkValue;

// Expects rather than asserts that the words are taken, because a fatal gtest assertion cannot
// stand in a function that returns a value.
SelkValue raw(SelkValue::Type type, std::vector<uint64_t> words)
{
    SelkValue value;
    EXPECT_TRUE(value.setU64JsonDataForObjectOrArray(type, words.data(), words.size()));
    return value;
}

TEST(SelkValue, EmptinessFollowsTheValueKind)
{
    // Numbers are empty at zero, -0.0 included, and containers by their encoded words:
    // {0x8000000000000000} is empty, while {0x8000000000000001, 0} is not, although its second
    // word is zero.
    const std::pair<SelkValue, bool> cases[] = {
        {SelkValue(), true},
        {SelkValue(false), true},
        {SelkValue(true), false},
        {SelkValue(uint64_t(0)), true},
        {SelkValue(uint64_t(3)), false},
        {SelkValue(int64_t(0)), true},
        {SelkValue(int64_t(-1)), false},
        {SelkValue(0.0), true},
        {SelkValue(-0.0), true},
        {SelkValue(0.5), false},
        {SelkValue(""), true},
        {SelkValue("x"), false},
        {raw(SelkValue::Array, {}), true},
        {raw(SelkValue::Array, {0xA000000000000002ull, 0}), true},
        {raw(SelkValue::Array, {0xA000000000000003ull, 1, 0}), false},
        {raw(SelkValue::Array, {0x8000000000000000ull}), true},
        {raw(SelkValue::Array, {0x8000000000000001ull, 0}), false},
        {raw(SelkValue::Object, {0xB000000000000002ull, 0}), true},
        {raw(SelkValue::Message, {0xE200000000000004ull, 0, 0, 0}), true},
        {raw(SelkValue::Message, {0xE000000000000003ull, 0, 0}), true},
        {raw(SelkValue::Message, {0xE000000000000005ull, 0, 0, 0, 0}), false},
    };
    int row = 0;
    for (const auto& [value, empty] : cases)
        EXPECT_EQ(value.isEmpty(), empty) << "row " << row++;
}

TEST(SelkValue, OnlyContainersTakeRawWords)
{
    SelkValue value("text");
    const uint64_t word = 0xB000000000000002ull;
    EXPECT_FALSE(value.setU64JsonDataForObjectOrArray(SelkValue::String, &word, 1));
    EXPECT_EQ(value.getType(), SelkValue::String);
}

} // namespace

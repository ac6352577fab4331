/*
 * Fixes the rules of JSONValue: which kind a number gets, when a typed read throws, how objects
 * and arrays behave, and what copying, moving and comparing do. The tests share no state. Expected
 * exceptions mostly go through messageOf(), which turns a throw into its message so that it can be
 * compared like a value. The reader and writer depend on these rules, above all on whole doubles
 * becoming integers and on == throwing for some pairs of kinds.
 */
#include "runtime/services/JSONValue.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

using kl::JSONValue;

namespace {

// The message of the exception of type E that action throws.
template <typename E>
std::string messageOf(const std::function<void()>& action)
{
    // Catching by reference to E also catches classes derived from it, so SerializationException
    // covers Overflow, Underflow and WrongType. An exception of an unrelated type escapes and
    // fails the test.
    try {
        action();
    } catch (const E& e) {
        return e.what();
    }
    // An action that does not throw yields this marker, which shows up as a mismatch against the
    // expected message.
    return "<no exception>";
}

} // namespace

TEST(JSONValueTest, DoublesThatAreWholeNumbersBecomeIntegers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The kind depends on whether the value is whole and fits in 64 bits. 2^64 is one past the
    // uint64 maximum, so it stays floating point. -2^63 is exactly the int64 minimum and fits,
    // while the next double below it, 2048 lower, does not. Negative zero becomes plain unsigned
    // zero.
    struct Case {
        double input;
        JSONValue::Kind kind;
    } cases[] = {
        {3.0, JSONValue::UnsignedInteger},          {-3.0, JSONValue::NegativeInteger},
        {-0.0, JSONValue::UnsignedInteger},         {0.5, JSONValue::FloatingPoint},
        {18446744073709551616.0, JSONValue::FloatingPoint},
        {9223372036854775808.0, JSONValue::UnsignedInteger},
        {-9223372036854775808.0, JSONValue::NegativeInteger},
        {-9223372036854777856.0, JSONValue::FloatingPoint},
        {nan, JSONValue::FloatingPoint},            {inf, JSONValue::FloatingPoint},
        {-inf, JSONValue::FloatingPoint},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JSONValue(c.input).kind(), c.kind) << c.input;

    EXPECT_EQ(JSONValue(3.0).asUInt64(), 3u);
    EXPECT_EQ(JSONValue(-3.0).asInt64(), -3);
    EXPECT_EQ(JSONValue(-0.0).asUInt64(), 0u);
    EXPECT_EQ(JSONValue(9223372036854775808.0).asUInt64(), 9223372036854775808ull);
    EXPECT_EQ(JSONValue(-9223372036854775808.0).asInt64(), std::numeric_limits<int64_t>::min());
    // Signed input that is not negative is still stored as unsigned: the kind follows the value,
    // not the C++ type.
    EXPECT_EQ(JSONValue(int64_t(0)).kind(), JSONValue::UnsignedInteger);
    EXPECT_EQ(JSONValue(-1).kind(), JSONValue::NegativeInteger);
}

TEST(JSONValueTest, TypedReadsCheckKindAndRange)
{
    // This is 2^63, one more than the largest int64.
    const JSONValue big(uint64_t(9223372036854775808ull));
    // The accessor is stored as a function so that one table can cover reads with different return
    // types. Integer rows mostly sit one step outside the range, such as 256 for uint8 or -129 for
    // int8. 9007199254740993 is 2^53 + 1, which a double cannot hold, so asDouble() refuses it
    // instead of rounding. A failed asBool() names "true" as the requested type.
    struct Case {
        JSONValue value;
        std::function<void(const JSONValue&)> read;
        const char* message;
    } cases[] = {
        {big, [](const JSONValue& v) { v.asInt64(); }, "Value 9223372036854775808 is too large for int64"},
        {JSONValue(-1), [](const JSONValue& v) { v.asUInt8(); }, "Value -1 is too small for uint8"},
        {JSONValue(-1), [](const JSONValue& v) { v.asUInt64(); }, "Value -1 is too small for uint64"},
        {JSONValue(256), [](const JSONValue& v) { v.asUInt8(); }, "Value 256 is too large for uint8"},
        {JSONValue(128), [](const JSONValue& v) { v.asInt8(); }, "Value 128 is too large for int8"},
        {JSONValue(-129), [](const JSONValue& v) { v.asInt8(); }, "Value -129 is too small for int8"},
        {JSONValue(65536), [](const JSONValue& v) { v.asUInt16(); }, "Value 65536 is too large for uint16"},
        {JSONValue(-32769), [](const JSONValue& v) { v.asInt16(); }, "Value -32769 is too small for int16"},
        {JSONValue(uint64_t(4294967296)), [](const JSONValue& v) { v.asUInt32(); },
         "Value 4294967296 is too large for uint32"},
        {JSONValue(int64_t(-2147483649)), [](const JSONValue& v) { v.asInt32(); },
         "Value -2147483649 is too small for int32"},
        {JSONValue(uint64_t(9007199254740993ull)), [](const JSONValue& v) { v.asDouble(); },
         "tried to access value of type integer as floating point"},
        {JSONValue(), [](const JSONValue& v) { v.asBool(); }, "tried to access value of type null as true"},
        {JSONValue(1), [](const JSONValue& v) { v.asString(); }, "tried to access value of type integer as string"},
        {JSONValue("1"), [](const JSONValue& v) { v.asUInt32(); }, "tried to access value of type string as integer"},
        {JSONValue(true), [](const JSONValue& v) { v.isUnsigned(); }, "tried to access value of type true as integer"},
        {JSONValue(0.5), [](const JSONValue& v) { v.asInt64(); }, "tried to access value of type floating point as integer"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageOf<JSONValue::SerializationException>([&] { c.read(c.value); }), c.message);

    // The table above catches only the common base class, so the concrete classes are checked
    // here.
    EXPECT_THROW(big.asInt64(), JSONValue::Overflow);
    EXPECT_THROW(JSONValue(-1).asUInt8(), JSONValue::Underflow);
    // Caught by hand because the requested and actual fields are needed, not just the message.
    // FAIL() is reached only if asBool() returns.
    try {
        JSONValue("x").asBool();
        FAIL();
    } catch (const JSONValue::WrongType& e) {
        EXPECT_EQ(e.requested, JSONValue::True);
        EXPECT_EQ(e.actual, JSONValue::String);
    }
}

TEST(JSONValueTest, TypedReadsReturnValuesInRange)
{
    // 2^53 converts to double without loss, unlike 2^53 + 1 in the previous test.
    EXPECT_EQ(JSONValue(uint64_t(9007199254740992ull)).asDouble(), 9007199254740992.0);
    EXPECT_EQ(JSONValue(-5).asDouble(), -5.0);
    EXPECT_EQ(JSONValue(std::numeric_limits<uint64_t>::max()).asUInt64(),
              std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(JSONValue(127).asInt8(), 127);
    EXPECT_EQ(JSONValue(-128).asInt8(), -128);
    EXPECT_EQ(JSONValue(255).asUInt8(), 255);
    EXPECT_EQ(JSONValue(int64_t(-2147483648LL)).asInt32(), std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(JSONValue(1).isUnsigned());
    EXPECT_FALSE(JSONValue(-1).isUnsigned());
    EXPECT_EQ(JSONValue(0.25).asDouble(), 0.25);
    EXPECT_FALSE(JSONValue(false).asBool());
    // The explicit length keeps the zero byte and the b after it; built from a bare literal, the
    // string would end at "a".
    EXPECT_EQ(JSONValue(std::string("a\0b", 3)).asString(), std::string("a\0b", 3));
}

TEST(JSONValueTest, ObjectsKeepMembersInByteOrder)
{
    JSONValue object = JSONValue::makeObject();
    object["b"] = JSONValue(1);
    // This key must sort last, so bytes are compared as unsigned. As a signed char, C3 would be
    // negative and come first.
    object["\xC3"] = JSONValue(2);
    object["a"] = JSONValue(3);
    object["B"] = JSONValue(4);
    std::string keys;
    for (auto it = object.objectBegin(); it != object.objectEnd(); ++it)
        keys += it->first;
    EXPECT_EQ(keys, "Bab\xC3");

    // Indexing an absent key inserts a null member, so this look raises the size from 4 to 5. Use
    // at() or hasKey() to look without changing the object.
    EXPECT_TRUE(object["missing"].isNull());
    EXPECT_EQ(object.objectSize(), 5u);

    // insert() does not overwrite: "a" keeps 3, and the false in the returned pair reports that
    // the key was already there.
    auto inserted = object.insert("a", JSONValue(99));
    EXPECT_FALSE(inserted.second);
    EXPECT_TRUE(object.at("a") == JSONValue(3));
    EXPECT_TRUE(object.insert("c", JSONValue(5)).second);
    EXPECT_TRUE(object.hasKey("c"));

    EXPECT_EQ(messageOf<JSONValue::OutOfRange>([&] { object.at("x"); }), "JSON object has no key \"x\"");
    JSONValue array = JSONValue::makeArray(3);
    EXPECT_EQ(messageOf<JSONValue::WrongType>([&] { array["k"]; }),
              "tried to access value of type array as object");
    EXPECT_EQ(messageOf<JSONValue::WrongType>([&] { object.push_back(JSONValue()); }),
              "tried to access value of type object as array");
}

TEST(JSONValueTest, ArraysCheckTheirIndex)
{
    JSONValue array = JSONValue::makeArray(3);
    EXPECT_EQ(array.arraySize(), 3u);
    EXPECT_TRUE(array.at(0).isNull());
    EXPECT_EQ(messageOf<JSONValue::OutOfRange>([&] { array.at(5); }),
              "JSON array index out of range (index 5 but array size 3)");
    array.push_back(JSONValue("x"));
    EXPECT_TRUE(array.at(3) == JSONValue("x"));
    // Appending an element of the same array copies it before the vector grows.
    for (int i = 0; i < 20; ++i)
        array.push_back(array.at(3));
    // The array holds 4 + 20 = 24 elements by now, so index 22 is one of the appended copies.
    EXPECT_TRUE(array.at(22) == JSONValue("x"));
}

TEST(JSONValueTest, CopiesAreDeep)
{
    JSONValue original = JSONValue::makeObject();
    original["list"] = JSONValue::makeArray(0);
    original["list"].push_back(JSONValue("one"));
    JSONValue copy = original;
    // Growing the original's inner list after the copy shows whether the two still share it; the
    // copy must stay at one element.
    original["list"].push_back(JSONValue("two"));
    EXPECT_EQ(copy.at("list").arraySize(), 1u);

    // Self-assignment must not release the tree before reading it. The member assignment below
    // carries the same risk, as its source lives inside the value being replaced.
    copy = copy;
    EXPECT_EQ(copy.at("list").arraySize(), 1u);
    // Assigning a member to its own container.
    copy = copy.at("list");
    EXPECT_TRUE(copy.isArray());
    EXPECT_TRUE(copy.at(0) == JSONValue("one"));
}

TEST(JSONValueTest, MovingAMemberIntoItsContainerKeepsTheMember)
{
    JSONValue tree = JSONValue::makeObject();
    tree["inner"] = JSONValue::makeArray(0);
    tree["inner"].push_back(JSONValue("kept"));
    // The source is owned by the destination. Releasing the old object before taking over the
    // member would destroy the array being moved.
    tree = std::move(tree["inner"]);
    // ASSERT ends the test here if the kind is wrong, so at(0) is not called on something that is
    // not an array.
    ASSERT_TRUE(tree.isArray());
    EXPECT_TRUE(tree.at(0) == JSONValue("kept"));

    JSONValue list = JSONValue::makeArray(1);
    list.at(0) = JSONValue("only");
    list = std::move(list.at(0));
    EXPECT_TRUE(list == JSONValue("only"));
}

TEST(JSONValueTest, EqualityFollowsTheRightHandKind)
{
    // The left side is read as the kind of the right side, so == is not symmetric: an integer can
    // be read as floating point and compares false, but 0.5 cannot be read as an integer and the
    // swapped comparison throws. Code that compares values of unknown kinds must check kind()
    // first or expect WrongType.
    EXPECT_FALSE(JSONValue(3) == JSONValue(0.5));
    EXPECT_TRUE(JSONValue(3) == JSONValue(3.0));
    EXPECT_EQ(messageOf<JSONValue::WrongType>([] { (void)(JSONValue(0.5) == JSONValue(3)); }),
              "tried to access value of type floating point as integer");
    // A true, false or null on the right does not make a mismatch throw, unlike a string on the
    // right, which does when the left is an integer.
    EXPECT_FALSE(JSONValue("x") == JSONValue(true));
    EXPECT_THROW((void)(JSONValue(1) == JSONValue("1")), JSONValue::WrongType);
    EXPECT_FALSE(JSONValue(1) == JSONValue(-1));
    EXPECT_FALSE(JSONValue(std::numeric_limits<double>::quiet_NaN()) ==
                 JSONValue(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(JSONValue() == JSONValue());
    EXPECT_FALSE(JSONValue(false) == JSONValue());

    JSONValue a = JSONValue::makeObject();
    a["k"] = JSONValue(1);
    JSONValue b = a;
    EXPECT_TRUE(a == b);
    b["k"] = JSONValue(2);
    EXPECT_FALSE(a == b);
    b = a;
    // A member that is null differs from one that is absent, so the extra key alone makes the
    // objects unequal.
    b["l"] = JSONValue();
    EXPECT_FALSE(a == b);

    // Plain values never throw.
    EXPECT_TRUE(JSONValue(3) == 3.0);
    EXPECT_FALSE(JSONValue("3") == 3.0);
    EXPECT_TRUE(JSONValue(0.5) == 0.5);
    EXPECT_TRUE(JSONValue("ab") == "ab");
    EXPECT_FALSE(JSONValue("ab") == "abc");
    EXPECT_FALSE(JSONValue(1) == "1");
    EXPECT_TRUE(JSONValue(-7) == int64_t(-7));
    // 2^63 as uint64 and the int64 minimum have the same 64 bits, as do -1 and the uint64 maximum
    // below. Comparing raw bits would call them equal, so the sign has to count.
    EXPECT_FALSE(JSONValue(uint64_t(9223372036854775808ull)) == std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(JSONValue(uint64_t(9223372036854775808ull)) == uint64_t(9223372036854775808ull));
    EXPECT_FALSE(JSONValue(-1) == std::numeric_limits<uint64_t>::max());
}

TEST(JSONValueTest, KindNames)
{
    // The position in this list is the numeric value of the kind. Both integer kinds share one
    // name, which is why messages say just "integer". 9 is the first number past the real kinds,
    // and like -1 it gives "invalid" instead of reading outside a table.
    const char* names[] = {"string", "integer", "integer", "floating point", "object",
                           "array",  "true",    "false",   "null",           "invalid"};
    for (int kind = 0; kind <= 9; ++kind)
        EXPECT_STREQ(JSONValue::kindName(kind), names[kind]);
    EXPECT_STREQ(JSONValue::kindName(-1), "invalid");
}

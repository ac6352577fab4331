#include "trace/EventSourceBase.h"
#include "trace/KLEventClass.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Record = std::vector<uint8_t>;

// Python's struct module unpacks the record with the format, in native byte order
// and standard sizes, and prints the list of values.
std::string unpackWithPython(const Record& record, const std::string& format)
{
    std::string hex;
    char digits[3];
    for (uint8_t byte : record) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    const char* script = "import struct, sys\n"
                         "fmt = '=' + sys.argv[1]\n"
                         "data = bytes.fromhex(sys.argv[2])\n"
                         "assert struct.calcsize(fmt) == len(data), (struct.calcsize(fmt), len(data))\n"
                         "print(list(struct.unpack(fmt, data)))\n";
    testsupport::ChildResult result = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, format, hex});
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
    if (!result.out.empty() && result.out.back() == '\n')
        result.out.pop_back();
    return result.out;
}

void keepRecord(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t* record)
{
    static_cast<std::vector<Record>*>(userData)->emplace_back(record, record + eventClass->GetRecordSize());
}

// One source with a field of every size and kind the writer handles.
class EventRecordTest : public ::testing::Test {
protected:
    EventRecordTest() : source_("ALL", "every field kind")
    {
        source_.addField("a", "", 0, 1, 0);
        source_.addField("b", "", 0, 2, 0);
        source_.addField("c", "", 0, 4, 0);
        source_.addField("d", "", 0, 8, 0);
        source_.addField("w", "", 0, 16, 0);
        source_.addField("s", "", kl::EventSourceBase::kTextType, 0, 8);
        source_.addField("blk", "", 0, 0, 16);
        source_.addField("p", "", 0, 8, 0);
        source_.addField("e", "", 0, 8, 0);
        source_.addField("f", "", 2, 1, 0);
    }

    kl::KLEventClass* subscribe(uint32_t mask)
    {
        auto* eventClass = static_cast<kl::KLEventClass*>(source_.CreateEventClass(mask));
        eventClass->RegisterCallback(keepRecord, &records_);
        return eventClass;
    }

    void emit(const char* text, uint32_t blockLength, const void* block)
    {
        source_.countEvent();
        for (kl::KLEventClass* eventClass : source_.eventClasses()) {
            source_.beginEventRecord(eventClass);
            source_.appendField(uint8_t(0xAB));
            source_.appendField(uint16_t(0x1234));
            source_.appendField(uint32_t(0xDEADBEEF));
            source_.appendField(uint64_t(0x0102030405060708));
            source_.appendField(uint64_t(0x1111111111111111));
            source_.appendField(uint64_t(0x2222222222222222));
            source_.appendFieldValue(text);
            source_.appendField(blockLength);
            source_.appendFieldValue(block);
            source_.appendFieldValue(reinterpret_cast<const void*>(uintptr_t(0x123456789A)));
            source_.appendField(int32_t(-2));
            source_.appendField(uint8_t(1));
            source_.deliverEventRecord(eventClass);
        }
        source_.endEmit();
    }

    kl::EventSourceBase source_;
    std::vector<Record> records_;
};

TEST_F(EventRecordTest, EveryFieldKindIsStoredAtItsOffsetInNativeOrder)
{
    kl::KLEventClass* all = subscribe(0x3FF);
    const uint8_t block[] = {0x01, 0x02, 0xab};
    emit("hello", 3, block);

    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(all->GetRecordSize(), 78u);
    const uint32_t offsets[] = {2, 3, 5, 9, 17, 35, 45, 61, 69, 77};
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(all->GetFieldOffset(i), offsets[i]) << i;
    const std::string expected = "[" + std::to_string(all->GetId()) +
                                 ", 171, 4660, 3735928559, 72623859790382856, 1229782938247303441, "
                                 "2459565876494606882, 6, b'hello\\x00\\x00\\x00', 3, "
                                 "b'\\x01\\x02\\xab\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00', "
                                 "78187493530, -2, 1]";
    EXPECT_EQ(unpackWithPython(records_[0], "H B H I Q Q Q H 8s H 16s Q q B"), expected);
}

TEST_F(EventRecordTest, FieldsOutsideTheMaskAreConsumedWithoutBeingStored)
{
    kl::KLEventClass* some = subscribe((1u << 2) | (1u << 5) | (1u << 8) | (1u << 9));
    const uint8_t block[] = {9, 9};
    emit("hi", 2, block);

    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(some->GetRecordSize(), 25u);
    EXPECT_EQ(some->GetFieldOffset(1), 8u);
    EXPECT_EQ(unpackWithPython(records_[0], "H I H 8s q B"),
              "[" + std::to_string(some->GetId()) + ", 3735928559, 3, b'hi\\x00\\x00\\x00\\x00\\x00\\x00', -2, 1]");
}

TEST_F(EventRecordTest, LongTextsAndBlocksAreCutAtTheirMaximum)
{
    subscribe((1u << 5) | (1u << 6));
    std::vector<uint8_t> block(20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i + 1);
    emit("abcdefghij", 20, block.data());

    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(unpackWithPython(records_[0], "2x H 8s H 16s"),
              "[8, b'abcdefg\\x00', 16, "
              "b'\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t\\n\\x0b\\x0c\\r\\x0e\\x0f\\x10']");
}

TEST_F(EventRecordTest, EveryClassGetsItsOwnRecordFromTheSharedBuffer)
{
    kl::KLEventClass* first = subscribe(1u << 0);
    kl::KLEventClass* second = subscribe(1u << 9);
    emit("x", 0, "");

    ASSERT_EQ(records_.size(), 2u);
    EXPECT_EQ(unpackWithPython(records_[0], "H B"), "[" + std::to_string(first->GetId()) + ", 171]");
    EXPECT_EQ(unpackWithPython(records_[1], "H B"), "[" + std::to_string(second->GetId()) + ", 1]");
}

// The examples a trace consumer relies on: an id, a 32-bit value, a text slot of
// 2 + 8 bytes and a bool.
TEST(EventRecordLayoutTest, TextBetweenIntegerAndBool)
{
    kl::EventSourceBase source("S", "");
    source.addField("a", "", 0, 4, 0);
    source.addField("s", "", kl::EventSourceBase::kTextType, 0, 8);
    source.addField("b", "", 2, 1, 0);
    std::vector<Record> records;
    auto* all = static_cast<kl::KLEventClass*>(source.CreateEventClass(0b111));
    auto* ends = static_cast<kl::KLEventClass*>(source.CreateEventClass(0b101));
    all->RegisterCallback(keepRecord, &records);
    ends->RegisterCallback(keepRecord, &records);

    for (kl::KLEventClass* eventClass : source.eventClasses()) {
        source.beginEventRecord(eventClass);
        source.appendField(uint32_t(0x11223344));
        source.appendFieldValue("hello");
        source.appendField(uint8_t(1));
        source.deliverEventRecord(eventClass);
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].size(), 17u);
    EXPECT_EQ(unpackWithPython(records[0], "H I H 5s B 2x B"),
              "[" + std::to_string(all->GetId()) + ", 287454020, 6, b'hello', 0, 1]");
    EXPECT_EQ(unpackWithPython(records[1], "H I B"), "[" + std::to_string(ends->GetId()) + ", 287454020, 1]");
}

// Values of a kind the current field cannot take leave the field in place.
TEST(EventRecordLayoutTest, MismatchedValuesAreDroppedAndLateValuesIgnored)
{
    kl::EventSourceBase source("S", "");
    source.addField("n", "", 0, 4, 0);
    source.addField("s", "", kl::EventSourceBase::kTextType, 0, 4);
    auto* all = static_cast<kl::KLEventClass*>(source.CreateEventClass(0b11));
    std::vector<Record> records;
    all->RegisterCallback(keepRecord, &records);

    source.beginEventRecord(all);
    source.appendFieldValue("not a number");
    source.appendField(uint32_t(7));
    source.appendField(uint32_t(8));
    source.appendFieldValue("text");
    source.appendField(uint32_t(9));
    source.appendFieldValue("more");
    source.deliverEventRecord(all);

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(unpackWithPython(records[0], "2x I H 4s"), "[7, 4, b'tex\\x00']");
}

// Variable-size fields declared without a maximum have no room in the record:
// they store length 0, and the record stays within its size.
TEST(EventRecordLayoutTest, VariableFieldsWithoutMaximumStoreLengthZero)
{
    kl::EventSourceBase source("S", "");
    source.addField("s", "", kl::EventSourceBase::kTextType, 0, 0);
    source.addField("blk", "", 0, 0, 0);
    source.addField("n", "", 0, 1, 0);
    auto* all = static_cast<kl::KLEventClass*>(source.CreateEventClass(0b111));
    std::vector<Record> records;
    all->RegisterCallback(keepRecord, &records);
    const std::string longText(4000, 'x');

    source.beginEventRecord(all);
    source.appendFieldValue(longText.c_str());
    source.appendField(uint32_t(longText.size()));
    source.appendFieldValue(longText.data());
    source.appendField(uint8_t(5));
    source.deliverEventRecord(all);

    EXPECT_EQ(all->GetRecordSize(), 7u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(unpackWithPython(records[0], "2x H H B"), "[0, 0, 5]");
}

// A block with a negative length or without a length stores length 0 in its slot;
// what was announced does not carry over into the 16-byte field that follows.
TEST(EventRecordLayoutTest, BlocksWithoutValidLengthKeepTheLayout)
{
    kl::EventSourceBase source("S", "");
    source.addField("blk", "", 0, 0, 4);
    source.addField("blk2", "", 0, 0, 2);
    source.addField("w", "", 0, 16, 0);
    source.addField("n", "", 0, 1, 0);
    auto* all = static_cast<kl::KLEventClass*>(source.CreateEventClass(0b1111));
    std::vector<Record> records;
    all->RegisterCallback(keepRecord, &records);

    source.beginEventRecord(all);
    source.appendField(int32_t(-5));
    source.appendFieldValue("abcd");
    source.appendFieldValue("zz");
    for (uint64_t word = 1; word <= 6; ++word)
        source.appendField(word);
    source.deliverEventRecord(all);

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(all->GetFieldOffset(2), 12u);
    EXPECT_EQ(unpackWithPython(records[0], "2x H 4s H 2s Q Q B"),
              "[0, b'\\x00\\x00\\x00\\x00', 0, b'\\x00\\x00', 1, 2, 3]");
}

} // namespace

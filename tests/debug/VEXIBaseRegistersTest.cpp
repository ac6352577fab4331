#include "debug/VEXIBase.h"

#include "tests/debug/VEXIRegisterFixtures.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vexitest;

// A debug object that shows its feature record and counts the program-counter look-ups a write makes.
class Target : public kl::VEXIBase {
public:
    using VEXIBase::VEXIBase;
    eslapi::VEXITargetFeatures_t& features() { return features_; }

    uint64_t VEXIGetPC() override
    {
        ++pcReads;
        return 0x1000;
    }
    eslapi::VEXIReturn_t VEXIGetCycleCount(uint64_t& count, bool) override
    {
        ++cycleReads;
        count = 7;
        return eslapi::VEXI_STATUS_OK;
    }

    int pcReads = 0;
    int cycleReads = 0;
};

struct Access {
    eslapi::VEXIReturn_t status;
    uint32_t actual;
    eslapi::VEXIRegValue_t value;
};

Access readOne(kl::VEXIBase& base, uint32_t regNumber, uint16_t offset128 = 0, uint8_t doSideEffects = 0)
{
    Access a{eslapi::VEXI_STATUS_OK, 99, valueOf(regNumber, offset128)};
    a.status = base.VEXIRegRead(1, &a.value, &a.actual, doSideEffects);
    return a;
}

Access writeOne(kl::VEXIBase& base, eslapi::VEXIRegValue_t value, uint8_t doSideEffects = 0)
{
    Access a{eslapi::VEXI_STATUS_OK, 99, value};
    a.status = base.VEXIRegWrite(1, &a.value, &a.actual, doSideEffects);
    return a;
}

TEST(VEXIBaseRegisters, GroupListsAreTrimmedAndGroupsNumberedInOrderOfFirstMention)
{
    Target base("c", nullptr);
    RawRegisters raw;
    ASSERT_TRUE(base.AddRegister(makeEntry("A", " Core , Debug ,,", 1, 32), raw.delegates()));
    ASSERT_TRUE(base.AddRegister(makeEntry("B", "Debug", 2, 32), raw.delegates()));
    ASSERT_TRUE(base.AddRegister(makeEntry("C", "Core,Core", 3, 32), raw.delegates()));
    ASSERT_TRUE(base.AddRegister(makeEntry("D", "Aux", 4, 32), raw.delegates())); // sorts first by name

    EXPECT_EQ(base.features().nrRegisterGroups, 3u);
    const auto groups = listGroups(base);
    ASSERT_EQ(groups.size(), 3u);
    const std::pair<const char*, uint32_t> expected[] = {{"Core", 3}, {"Debug", 2}, {"Aux", 1}};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(groups[i].groupID, i);
        EXPECT_STREQ(groups[i].name, expected[i].first);
        EXPECT_STREQ(groups[i].description, expected[i].first);
        EXPECT_EQ(groups[i].numRegsInGroup, expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(namesOf(listMap(base, 0)), (std::vector<std::string>{"A", "C", "C"}));
    EXPECT_EQ(namesOf(listMap(base, 1)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(namesOf(listMap(base, 1, 1)), (std::vector<std::string>{"B"}));
    EXPECT_EQ(numbersOf(listMap(base, 2)), (std::vector<uint32_t>{3}));
    EXPECT_TRUE(listMap(base, 3).empty());

    const auto fromSecond = listGroups(base, 1, 1);
    ASSERT_EQ(fromSecond.size(), 1u);
    EXPECT_STREQ(fromSecond[0].name, "Debug");
    EXPECT_TRUE(listGroups(base, 3).empty());

    uint32_t actual = 0;
    eslapi::VEXIRegGroup_t group;
    eslapi::VEXIRegInfo_t info;
    EXPECT_EQ(base.VEXIRegGetGroups(0, 1, nullptr, &group), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIRegGetGroups(0, 1, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIRegGetMap(0, 0, 1, nullptr, &info), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIRegGetMap(0, 0, 1, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

TEST(VEXIBaseRegisters, TheMapOfAllGroupsListsARegisterOncePerGroup)
{
    Target base("c", nullptr);
    RawRegisters raw;
    base.AddRegister(makeEntry("A", "Core,Debug", 1, 32), raw.delegates());
    base.AddRegister(makeEntry("B", "Debug", 2, 32), raw.delegates());
    base.AddRegister(makeEntry("C", "Core,Core", 3, 32), raw.delegates());
    base.AddRegister(makeEntry("D", "Aux", 4, 32), raw.delegates());

    struct Case {
        uint32_t start, desired;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {0, 32, {"A", "C", "C", "A", "B", "D"}},
        {2, 3, {"C", "A", "B"}},
        {5, 4, {"D"}},
        {0, 1, {"A"}},
        {6, 2, {}},
        {0xFFFFFFF0u, 0x20, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(namesOf(listMap(base, 0xFFFFFFFFu, c.start, c.desired)), c.names) << c.start << "+" << c.desired;
}

TEST(VEXIBaseRegisters, MembersOfACompoundTakeItsGroupsAndAreListedWithIt)
{
    Target base("c", nullptr);
    RawRegisters raw;
    kl::VEXIRegisterEntry parent = makeEntry("P", "Main", 0x10, 32);
    parent.isPipeStageField = 1;
    ASSERT_TRUE(base.AddRegister(parent, raw.delegates()));
    ASSERT_TRUE(base.AddRegister(makeEntry("Twin", "Main", 0x10, 32), raw.delegates())); // same id, no member
    ASSERT_TRUE(base.AddRegister(makeEntry("M1", "Elsewhere", 0x20, 4, 0, 0, 0x10), raw.delegates()));
    ASSERT_TRUE(base.AddRegister(makeEntry("M2", nullptr, 0x21, 4, 0, 4, 0x10), raw.delegates()));

    testsupport::OutputCapture out(1);
    EXPECT_FALSE(base.AddRegister(makeEntry("Lost", "Main", 0x30, 4, 0, 0, 0x99), raw.delegates()));
    EXPECT_EQ(out.stop(), "VEXIBase::construct, component 'c':  Component register 'Lost' references no existing "
                          "compound register with registerId 153. The register is not added.\n");
    EXPECT_EQ(base.registerTable().size(), 4u);

    const auto main = listMap(base, 0);
    ASSERT_EQ(namesOf(main), (std::vector<std::string>{"P", "Twin", "M1", "M2"}));
    EXPECT_EQ(main[0].details.type, eslapi::VEXI_REGTYPE_Compound);
    EXPECT_EQ(main[0].details.count, 2u);
    EXPECT_EQ(main[1].details.type, eslapi::VEXI_REGTYPE_Simple);
    EXPECT_TRUE(main[2].isPipeStageField);
    EXPECT_EQ(main[3].lsbOffset, 4u);
    EXPECT_EQ(base.features().nrRegisterGroups, 1u);

    uint32_t members[4] = {};
    uint32_t actual = 99;
    ASSERT_EQ(base.VEXIRegGetCompound(0, 0, 4, &actual, members), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 2u);
    EXPECT_EQ(members[0], 2u);
    EXPECT_EQ(members[1], 3u);
    ASSERT_EQ(base.VEXIRegGetCompound(0, 1, 4, &actual, members), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(actual, 1u);
    EXPECT_EQ(members[0], 3u);
    for (uint32_t notCompound : {1u, 2u, 4u, 0xFFFFFFFFu}) {
        ASSERT_EQ(base.VEXIRegGetCompound(notCompound, 0, 4, &actual, members), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(actual, 0u) << notCompound;
    }
    EXPECT_EQ(base.VEXIRegGetCompound(0, 0, 4, nullptr, members), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(base.VEXIRegGetCompound(0, 0, 4, &actual, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
}

// Fields served by id: the raw value holds the field at its LSB offset.
TEST(VEXIBaseRegisters, FieldsAreCutFromAndMergedIntoTheRawValue)
{
    struct Case {
        const char* what;
        uint32_t bitsWide, lsbOffset;
        uint16_t offset128;
        std::vector<uint8_t> raw;     // as stored
        std::vector<uint8_t> read;    // slice bytes read
        std::vector<uint8_t> written; // slice bytes written
        std::vector<uint8_t> after;   // raw value after the write
    };
    std::vector<uint8_t> wide(38);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<uint8_t>(0x11 * (i % 15) + 1);
    std::vector<uint8_t> wideAfter = wide;
    std::fill(wideAfter.begin() + 32, wideAfter.begin() + 37, 0xFF);
    wideAfter[37] = static_cast<uint8_t>((wide[37] & 0xF0) | 0x0F); // bits past the width kept

    const Case cases[] = {
        {"12 bits at 4", 12, 4, 0, {0xCD, 0xAB}, {0xBC, 0x0A}, {0x23, 0x01}, {0x3D, 0x12}},
        {"16 bits at 56",
         16,
         56,
         0,
         {0, 0, 0, 0, 0, 0, 0, 0xEF, 0xBE},
         {0xEF, 0xBE},
         {0x34, 0x12},
         {0, 0, 0, 0, 0, 0, 0, 0x34, 0x12}},
        {"300 bits, first slice", 300, 0, 0, wide, std::vector<uint8_t>(wide.begin(), wide.begin() + 16),
         std::vector<uint8_t>(wide.begin(), wide.begin() + 16), wide},
        {"300 bits, second slice", 300, 0, 1, wide, std::vector<uint8_t>(wide.begin() + 16, wide.begin() + 32),
         std::vector<uint8_t>(wide.begin() + 16, wide.begin() + 32), wide},
        {"300 bits, last slice",
         300,
         0,
         2,
         wide,
         {wide[32], wide[33], wide[34], wide[35], wide[36], static_cast<uint8_t>(wide[37] & 0x0F)},
         std::vector<uint8_t>(16, 0xFF),
         wideAfter},
    };
    for (const Case& c : cases) {
        Target base("c", nullptr);
        RawRegisters raw;
        raw.bytes[5] = c.raw;
        ASSERT_TRUE(base.AddRegister(makeEntry("F", "G", 5, c.bitsWide, 0, c.lsbOffset), raw.delegates()));

        const Access read = readOne(base, 0, c.offset128);
        EXPECT_EQ(read.status, eslapi::VEXI_STATUS_OK) << c.what;
        EXPECT_EQ(read.actual, 1u) << c.what;
        EXPECT_EQ(read.value.regNumber, 0u) << c.what;
        EXPECT_EQ(bytesOf(read.value), slice(c.read)) << c.what;

        const Access write = writeOne(base, valueOf(0, c.offset128, c.written));
        EXPECT_EQ(write.status, eslapi::VEXI_STATUS_OK) << c.what;
        EXPECT_EQ(write.actual, 1u) << c.what;
        EXPECT_EQ(raw.bytes[5], c.after) << c.what;
    }
}

TEST(VEXIBaseRegisters, SlicesPastTheWidthReadZeroAndCannotBeWritten)
{
    for (const uint32_t bitsWide : {64u, 128u, 300u}) {
        Target base("c", nullptr);
        RawRegisters raw;
        raw.bytes[1] = std::vector<uint8_t>((bitsWide + 7) / 8, 0xA5);
        base.AddRegister(makeEntry("R", "G", 1, bitsWide), raw.delegates());
        const uint16_t past = static_cast<uint16_t>((bitsWide + 127) / 128);

        for (const uint16_t offset : {past, uint16_t(0xFFFF)}) {
            const Access read = readOne(base, 0, offset);
            EXPECT_EQ(read.status, eslapi::VEXI_STATUS_OK) << bitsWide;
            EXPECT_EQ(read.actual, 1u);
            EXPECT_EQ(bytesOf(read.value), slice({})) << bitsWide;

            const Access write = writeOne(base, valueOf(0, offset, std::vector<uint8_t>(16, 0x11)));
            EXPECT_EQ(write.status, eslapi::VEXI_STATUS_IllegalArgument) << bitsWide;
            EXPECT_EQ(write.actual, 0u);
        }
        EXPECT_EQ(raw.bytes[1], std::vector<uint8_t>((bitsWide + 7) / 8, 0xA5)) << bitsWide;
    }
}

TEST(VEXIBaseRegisters, ValuePointersGetTypedCopiesByWidth)
{
    bool flag = true;
    uint8_t u8 = 0x81;
    uint16_t u16 = 0x8182;
    uint32_t u32 = 0x81828384u;
    uint64_t u64 = 0x8182838485868788ull;
    struct Case {
        uint32_t bitsWide;
        void* value;
        std::vector<uint8_t> read;
        std::vector<uint8_t> written;
    };
    const Case cases[] = {
        {1, &flag, {0x01}, {0x00}},
        {8, &u8, {0x81}, {0x42}},
        {16, &u16, {0x82, 0x81}, {0x01, 0x02}},
        {32, &u32, {0x84, 0x83, 0x82, 0x81}, {1, 2, 3, 4}},
        {64, &u64, {0x88, 0x87, 0x86, 0x85, 0x84, 0x83, 0x82, 0x81}, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    Target base("c", nullptr);
    for (const Case& c : cases) {
        kl::VEXIRegisterDelegates delegates{};
        delegates.value = c.value;
        ASSERT_TRUE(base.AddRegister(makeEntry("V", "G", c.bitsWide, c.bitsWide), delegates));
    }
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bytesOf(readOne(base, i).value), slice(cases[i].read)) << cases[i].bitsWide;
        EXPECT_EQ(writeOne(base, valueOf(i, 0, cases[i].written)).status, eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(bytesOf(readOne(base, i).value), slice(cases[i].written)) << cases[i].bitsWide;
    }
    EXPECT_FALSE(flag);
    EXPECT_EQ(u16, 0x0201);
    EXPECT_EQ(u64, 0x0807060504030201ull);

    // Through the base a flag gets only bit 0; the copy itself takes any non-zero first byte.
    EXPECT_EQ(writeOne(base, valueOf(0, 0, {0xFE})).status, eslapi::VEXI_STATUS_OK);
    EXPECT_FALSE(flag);
    const uint8_t high[1] = {0x80};
    EXPECT_EQ(base.registerTable()[0].write.call<kl::VEXIRegValueWriteFn>(&flag, high, false), 0u);
    EXPECT_TRUE(flag);
}

TEST(VEXIBaseRegisters, ValuePointersWithoutATypedCopyAreReportedAndLeftWithout)
{
    uint32_t value = 0x12345678;
    kl::VEXIRegisterDelegates delegates{};
    delegates.value = &value;
    Target base("c", nullptr);
    base.AddRegister(makeEntry("First", "G", 0, 8), delegates);

    testsupport::OutputCapture err(2);
    base.AddRegister(makeEntry("Odd", "G", 1, 12), delegates);
    base.AddRegister(makeEntry("Shifted", "G", 2, 8, 0, 4), delegates);
    EXPECT_EQ(err.stop(), "VEXIBase::AddRegister: Cannot assign default register access read function for register "
                          "table entry 1, bitwidth 12\n"
                          "VEXIBase::AddRegister: Cannot assign default register access write function for register "
                          "table entry 1, bitwidth 12\n"
                          "VEXIBase::AddRegister: Cannot assign default register access read function for register "
                          "table entry 2, LSB offset 4\n"
                          "VEXIBase::AddRegister: Cannot assign default register access write function for register "
                          "table entry 2, LSB offset 4\n");

    ASSERT_EQ(base.registerTable().size(), 3u);
    for (uint32_t i : {1u, 2u}) {
        const kl::VEXIRegisterEntry& entry = base.registerTable()[i];
        EXPECT_TRUE(entry.read.empty() && entry.readBytes.empty() && entry.write.empty() && entry.writeBytes.empty());
        EXPECT_EQ(bytesOf(readOne(base, i).value), slice({})) << i;
        EXPECT_EQ(writeOne(base, valueOf(i, 0, {0xFF, 0xFF})).status, eslapi::VEXI_STATUS_OK);
    }
    EXPECT_EQ(value, 0x12345678u);
}

// Serves a text through the value-pointer read function in the chunked protocol: the chunk number
// arrives in byte 15 and is echoed back.
uint32_t readTextInChunks(void* calls, void* value, uint8_t* buffer, bool)
{
    ++*static_cast<int*>(calls);
    const std::string& text = *static_cast<const std::string*>(value);
    const size_t start = size_t(buffer[15]) * 15;
    if (start < text.size())
        std::memcpy(buffer, text.data() + start, std::min<size_t>(15, text.size() - start));
    return 0;
}

// A read function that fills all 16 bytes, leaving no terminator.
uint32_t readSixteenCharacters(void*, void*, uint8_t* buffer, bool)
{
    std::memset(buffer, 'Q', 16);
    return 0;
}

std::string readText(kl::VEXIBase& base, uint32_t regNumber, uint16_t slices)
{
    std::string text;
    for (uint16_t s = 0; s < slices; ++s) {
        const Access a = readOne(base, regNumber, s);
        EXPECT_EQ(a.status, eslapi::VEXI_STATUS_OK);
        text.append(reinterpret_cast<const char*>(a.value.bytes),
                    strnlen(reinterpret_cast<const char*>(a.value.bytes), 16));
    }
    return text;
}

TEST(VEXIBaseRegisters, StringRegistersAreReadInSixteenByteSlices)
{
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    std::string stored = "held by pointer";
    int chunkCalls = 0;
    Target base("c", nullptr);

    kl::VEXIRegisterDelegates chunked{};
    chunked.value = const_cast<std::string*>(&forty);
    chunked.read = kl::Delegate::make(&chunkCalls, &readTextInChunks);
    base.AddRegister(makeEntry("Chunked", "S", 0, 0, eslapi::VEXI_REGTYPE_STRING), chunked);
    kl::VEXIRegisterDelegates pointer{};
    pointer.value = &stored;
    base.AddRegister(makeEntry("Pointer", "S", 1, 0, eslapi::VEXI_REGTYPE_STRING), pointer);
    kl::VEXIRegisterDelegates full{};
    full.value = &stored;
    full.read = kl::Delegate::make(nullptr, &readSixteenCharacters);
    base.AddRegister(makeEntry("Full", "S", 2, 0, eslapi::VEXI_REGTYPE_STRING), full);

    const Access first = readOne(base, 0, 0);
    EXPECT_EQ(bytesOf(first.value), slice(std::vector<uint8_t>(forty.begin(), forty.begin() + 16)));
    EXPECT_EQ(chunkCalls, 4); // the probe, then chunks 0, 1 and 2
    EXPECT_EQ(bytesOf(readOne(base, 0, 2).value), slice(std::vector<uint8_t>(forty.begin() + 32, forty.end())));
    EXPECT_EQ(bytesOf(readOne(base, 0, 3).value), slice({}));
    EXPECT_EQ(chunkCalls, 4); // later slices come from the text read with slice 0
    EXPECT_EQ(readText(base, 0, 4), forty);

    EXPECT_EQ(readText(base, 1, 2), stored);
    EXPECT_EQ(readText(base, 2, 2), std::string(16, 'Q'));
}

struct TextSink {
    std::vector<std::vector<uint8_t>> buffers;
    std::vector<std::string> texts;

    uint32_t writeBuffer(void*, const uint8_t* buffer, bool)
    {
        buffers.emplace_back(buffer, buffer + 16);
        return 0;
    }
    uint32_t writeText(uint32_t, const std::string& text, bool)
    {
        texts.push_back(text);
        return 0;
    }
};

std::vector<uint8_t> chunk(const std::string& text, uint8_t number)
{
    std::vector<uint8_t> b(text.begin(), text.end());
    b.resize(16, 0);
    b[15] = number;
    return b;
}

TEST(VEXIBaseRegisters, StringWritesCommitTheTextWhenASliceIsNotFull)
{
    TextSink sink;
    std::string stored;
    Target base("c", nullptr);
    kl::VEXIRegisterDelegates byBuffer{};
    byBuffer.write = kl::makeMemberDelegate<&TextSink::writeBuffer>(&sink);
    byBuffer.value = &stored; // read through the pointer, written through the function
    base.AddRegister(makeEntry("Buffer", "S", 0, 0, eslapi::VEXI_REGTYPE_STRING), byBuffer);
    kl::VEXIRegisterDelegates byText{};
    byText.writeString = kl::makeMemberDelegate<&TextSink::writeText>(&sink);
    base.AddRegister(makeEntry("Text", "S", 1, 0, eslapi::VEXI_REGTYPE_STRING), byText);
    kl::VEXIRegisterDelegates byPointer{};
    byPointer.value = &stored;
    base.AddRegister(makeEntry("Pointer", "S", 2, 0, eslapi::VEXI_REGTYPE_STRING), byPointer);

    const std::string longText = "abcdefghijklmnopqrstuvwxyz0123"; // 30 characters: three chunks of 14
    eslapi::VEXIRegValue_t values[] = {textValue(0, 0, longText.substr(0, 16)), textValue(0, 1, longText.substr(16))};
    uint32_t actual = 0;
    ASSERT_EQ(base.VEXIRegWrite(2, values, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 2u);
    const std::vector<std::vector<uint8_t>> expected = {chunk("abcdefghijklmn", 0), chunk("opqrstuvwxyz01", 1),
                                                        chunk("23", 2)};
    EXPECT_EQ(sink.buffers, expected);

    sink.buffers.clear();
    EXPECT_EQ(writeOne(base, textValue(0, 0, "short")).status, eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(sink.buffers, (std::vector<std::vector<uint8_t>>{slice({'s', 'h', 'o', 'r', 't'})}));

    values[0] = textValue(1, 0, longText.substr(0, 16));
    values[1] = textValue(1, 1, longText.substr(16));
    ASSERT_EQ(base.VEXIRegWrite(2, values, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{longText}));

    EXPECT_EQ(writeOne(base, textValue(2, 0, "by pointer")).status, eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(stored, "by pointer");
    // A full slice waits for the rest of the text.
    EXPECT_EQ(writeOne(base, textValue(2, 0, std::string(16, 'x'))).status, eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(stored, "by pointer");
    EXPECT_EQ(writeOne(base, textValue(2, 1, "")).status, eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(stored, std::string(16, 'x'));
}

TEST(VEXIBaseRegisters, AccessKindsAndArgumentsAreChecked)
{
    Target base("c", nullptr);
    RawRegisters raw;
    raw.bytes = {{0, {1}}, {1, {2}}, {2, {3}}, {3, {4}}};
    base.AddRegister(makeEntry("RW", "G", 0, 8), raw.delegates());
    base.AddRegister(makeEntry("RO", "G", 1, 8, 0, 0, -1, eslapi::VEXI_REG_READ_ONLY_RESTRICTED), raw.delegates());
    base.AddRegister(makeEntry("WO", "G", 2, 8, 0, 0, -1, eslapi::VEXI_REG_WRITE_ONLY_RESTRICTED), raw.delegates());
    base.AddRegister(makeEntry("RO2", "G", 3, 8, 0, 0, -1, eslapi::VEXI_REG_READ_ONLY), raw.delegates());

    uint32_t actual = 99;
    eslapi::VEXIRegValue_t values[3] = {valueOf(0), valueOf(3), valueOf(0)};
    values[2].attribute = eslapi::VEXI_REG_WRITE_ONLY; // the caller's own view of the register
    EXPECT_EQ(base.VEXIRegRead(3, values, &actual, 1), eslapi::VEXI_STATUS_PermissionDenied);
    EXPECT_EQ(actual, 2u);
    EXPECT_EQ(values[1].bytes[0], 4);

    values[1] = valueOf(2);
    EXPECT_EQ(base.VEXIRegRead(2, values, &actual, 0), eslapi::VEXI_STATUS_PermissionDenied);
    EXPECT_EQ(actual, 1u);

    eslapi::VEXIRegValue_t writes[3] = {valueOf(0, 0, {9}), valueOf(2, 0, {8}), valueOf(1, 0, {7})};
    EXPECT_EQ(base.VEXIRegWrite(3, writes, &actual, 0), eslapi::VEXI_STATUS_PermissionDenied);
    EXPECT_EQ(actual, 2u);
    writes[0] = valueOf(3, 0, {7});
    EXPECT_EQ(base.VEXIRegWrite(1, writes, &actual, 0), eslapi::VEXI_STATUS_PermissionDenied);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(raw.bytes[0], std::vector<uint8_t>{9});
    EXPECT_EQ(raw.bytes[2], std::vector<uint8_t>{8});
    EXPECT_EQ(raw.bytes[1], std::vector<uint8_t>{2});
    EXPECT_EQ(raw.bytes[3], std::vector<uint8_t>{4});

    // A number past the table ends the call with what was done.
    eslapi::VEXIRegValue_t beyond[2] = {valueOf(0), valueOf(4)};
    EXPECT_EQ(base.VEXIRegRead(2, beyond, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(base.VEXIRegWrite(2, beyond, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(actual, 1u);

    for (auto op : {&kl::VEXIBase::VEXIRegRead, &kl::VEXIBase::VEXIRegWrite}) {
        actual = 99;
        EXPECT_EQ((base.*op)(1, values, &actual, 2), eslapi::VEXI_STATUS_IllegalArgument);
        EXPECT_EQ(actual, 99u);
        EXPECT_EQ((base.*op)(1, nullptr, &actual, 0), eslapi::VEXI_STATUS_IllegalArgument);
        EXPECT_EQ((base.*op)(1, values, nullptr, 0), eslapi::VEXI_STATUS_IllegalArgument);
    }

    raw.sideEffectFlags.clear();
    readOne(base, 0, 0, 1);
    readOne(base, 0, 0, 0);
    EXPECT_EQ(raw.sideEffectFlags, (std::vector<bool>{true, false}));

    // A write's read half fetches the kept bits only: never with side effects, whatever the write asks.
    for (uint8_t flag : {1, 0}) {
        raw.sideEffectFlags.clear();
        EXPECT_EQ(writeOne(base, valueOf(0, 0, {6}), flag).status, eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(raw.sideEffectFlags, (std::vector<bool>{false, flag == 1})) << int(flag);
    }
}

TEST(VEXIBaseRegisters, WritingTheProgramCounterRefreshesItsCache)
{
    Target base("c", nullptr);
    RawRegisters raw;
    raw.bytes = {{0, {0, 0, 0, 0}}, {1, {0, 0, 0, 0}}};
    base.AddRegister(makeEntry("R0", "G", 0, 32), raw.delegates());
    base.AddRegister(makeEntry("PC", "G", 1, 32, eslapi::VEXI_REGTYPE_PC), raw.delegates());
    base.features().nPCRegNum = 1;

    EXPECT_EQ(writeOne(base, valueOf(0, 0, {1})).status, eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.pcReads + base.cycleReads, 0);
    eslapi::VEXIRegValue_t both[2] = {valueOf(1, 0, {0, 0x10}), valueOf(1, 0, {0, 0x20})};
    uint32_t actual = 0;
    EXPECT_EQ(base.VEXIRegWrite(2, both, &actual, 0), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(base.pcReads, 1);
    EXPECT_EQ(base.cycleReads, 1);
    EXPECT_EQ(raw.bytes[1], (std::vector<uint8_t>{0, 0x20, 0, 0}));
}

// Slot overrides of a component that serves registers by id.
class ById : public kl::VEXIBase {
public:
    using VEXIBase::VEXIBase;
    uint32_t groupCount() const { return features_.nrRegisterGroups; }
    uint32_t RegisterRead(uint32_t id, uint8_t* buffer, bool) override
    {
        calls.push_back("read " + std::to_string(id));
        buffer[0] = static_cast<uint8_t>(id);
        return 0;
    }
    uint32_t RegisterWrite(uint32_t id, const uint8_t* buffer, bool) override
    {
        calls.push_back("write " + std::to_string(id) + "=" + std::to_string(buffer[0]));
        return 0;
    }
    uint32_t RegisterReadString(uint32_t id, std::string& text, bool) override
    {
        calls.push_back("readString " + std::to_string(id));
        text = "id" + std::to_string(id);
        return 0;
    }
    uint32_t RegisterWriteString(uint32_t id, const std::string& text, bool) override
    {
        calls.push_back("writeString " + std::to_string(id) + "=" + text);
        return 0;
    }
    std::vector<std::string> calls;
};

TEST(VEXIBaseRegisters, RegistersWithoutAccessFunctionsAreServedByIdThroughTheSlots)
{
    const char* const symbols[] = {"Off", "On"};
    ById base("c", nullptr);
    ASSERT_TRUE(base.AddSymbolRegister("Mode", 0x40, 8, eslapi::VEXI_REGTYPE_SYMBOL, "mode", 0, 1, 2, symbols));
    ASSERT_TRUE(base.AddRegister(makeEntry("Name", "G", 0x41, 0, eslapi::VEXI_REGTYPE_STRING), {}));

    const kl::VEXIRegisterEntry& mode = base.registerTable()[0];
    EXPECT_EQ(mode.compoundId, -1);
    EXPECT_STREQ(mode.groups, "");
    EXPECT_EQ(mode.numSymbols, 2u);
    EXPECT_EQ(mode.symbols, symbols);
    EXPECT_EQ(base.groupCount(), 1u);

    EXPECT_EQ(bytesOf(readOne(base, 0).value), slice({0x40}));
    writeOne(base, valueOf(0, 0, {5}));
    EXPECT_EQ(readText(base, 1, 1), "id65");
    writeOne(base, textValue(1, 0, "new"));
    EXPECT_EQ(base.calls,
              (std::vector<std::string>{"read 64", "read 64", "write 64=5", "readString 65", "writeString 65=new"}));
}

TEST(VEXIBaseRegisters, TheBaseSlotsSayTheyAreNotImplemented)
{
    for (const char* name : {"uart_0", ""}) {
        kl::VEXIBase base(name, nullptr);
        const std::string shown = *name != '\0' ? name : "<Unknown>";
        uint8_t buffer[16] = {};
        std::string text = "kept";
        testsupport::OutputCapture out(1);
        EXPECT_EQ(base.RegisterRead(1, buffer, false), 4u);
        EXPECT_EQ(base.RegisterReadString(1, text, false), 4u);
        EXPECT_EQ(base.RegisterWrite(1, buffer, false), 4u);
        EXPECT_EQ(base.RegisterWriteString(1, text, false), 4u);
        EXPECT_EQ(out.stop(), "VEXIBase::RegisterRead not implemented for component '" + shown + "'\n" +
                                  "VEXIBase::RegisterReadString not implemented for component '" + shown + "'\n" +
                                  "VEXIBase::RegisterWrite not implemented for component '" + shown + "'\n" +
                                  "VEXIBase::RegisterWriteString not implemented for component '" + shown + "'\n");
        EXPECT_EQ(text, "kept");
    }
}

TEST(VEXIBaseRegisters, TheConvenienceFormPacksEveryArgument)
{
    const char* const symbols[] = {"A"};
    uint16_t value = 0xBEEF;
    Target base("c", nullptr);
    ASSERT_TRUE(base.AddRegister("R", "G1,G2", 9, 16, eslapi::VEXI_REGTYPE_FLOAT, "desc", eslapi::VEXI_REG_READ_ONLY,
                                 kl::Delegate{}, kl::Delegate{}, &value, 1, 1, "%f", 1, symbols, 1, 0, kl::Delegate{},
                                 kl::Delegate{}, kl::Delegate{}, kl::Delegate{}, 12, 0x111, 0x222, 3, 1, 1));
    const kl::VEXIRegisterEntry& e = base.registerTable()[0];
    EXPECT_EQ(e.compoundId, -1);
    EXPECT_EQ(e.lsbOffset, 0u);
    EXPECT_EQ(e.extra0, 0x111u);
    EXPECT_EQ(e.extra1, 0x222u);
    EXPECT_EQ(e.extraFlag, 3);
    EXPECT_EQ(e.canReadBreak, 1);
    EXPECT_EQ(e.canWriteBreak, 1);
    EXPECT_FALSE(e.read.empty()); // the 16-bit copy

    const auto infos = listMap(base, 1);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_STREQ(infos[0].description, "desc");
    EXPECT_STREQ(infos[0].fpFormat, "%f");
    EXPECT_EQ(infos[0].numSymbols, 0u); // symbols belong to SYMBOL registers
    EXPECT_EQ(infos[0].dwarfIndex, 12);
    EXPECT_EQ(infos[0].attribute, eslapi::VEXI_REG_READ_ONLY);
    EXPECT_TRUE(infos[0].hasSideEffects);
    EXPECT_TRUE(infos[0].isPipeStageField);
    EXPECT_EQ(listGroups(base)[1].isPseudoRegister, true);
    EXPECT_EQ(bytesOf(readOne(base, 0).value), slice({0xEF, 0xBE}));
}

} // namespace

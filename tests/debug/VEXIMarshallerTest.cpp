#include "debug/QPDICallNames.h"
#include "debug/VEXIMarshaller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace eslapi;

namespace {

template <class Record> WireBuffer encode(const VEXIMarshaller& m, const Record& r)
{
    WireBuffer out;
    m.write(out, r);
    return out;
}

VEXIMarshaller at(uint32_t version) { return VEXIMarshaller(version); }

VEXIBptRequest_t sampleRequest()
{
    VEXIAddrComplete_t address;
    address.overlay = 7;
    address.location.spaceId = 2;
    address.location.addr = 0x123456789Aull;
    return VEXIBptRequest_t(address, 16, 1, "x == 3", true,
                            VEXIBptCondition_t(VEXI_BPT_COND_EQUALS, 99, 4, 5, 32), VEXI_BPT_MEMORY, 11, 1,
                            VEXI_BPT_TRIGGER_ON_WRITE, 1);
}

VEXITargetFeatures_t sampleFeatures()
{
    return VEXITargetFeatures_t("RV32IMAC", "1.0", 4, false, true, 1, 2, 3, 4, 5, 0, 32, 0x1F, 1, 0, "regs",
                                "mems", true);
}

VEXITargetInfo_t sampleTargetInfo()
{
    return VEXITargetInfo_t(3, "RV32IMAC", "IoT.cpu0", "1.0", "a core", "Core", 2, true, 0, "IoT", 1, "the board",
                            true);
}

VEXIRegisterInfo_t sampleRegister(VEXIRegDisplay_t display)
{
    VEXIRegisterInfo_t r;
    std::strcpy(r.name, "a0");
    std::strcpy(r.description, "argument 0");
    r.regNumber = 10;
    r.bitsWide = 32;
    r.details = {VEXI_REGTYPE_Compound, 2};
    r.display = display;
    std::strcpy(r.fpFormat, "ieee754");
    r.lsbOffset = 1;
    r.dwarfIndex = -1;
    r.isProfiled = true;
    r.threadID = 2;
    r.attribute = VEXI_REG_READ_ONLY;
    r.canonicalRegisterNumber = 0x100A;
    return r;
}

// Writing what was read gives the same bytes: the reader consumed exactly what the writer sent.
template <class Record> void expectRoundTrip(uint32_t version, const Record& original)
{
    VEXIMarshaller m = at(version);
    WireBuffer bytes = encode(m, original);
    Record back;
    WireReader in(bytes.data(), bytes.size());
    m.read(in, back);
    EXPECT_FALSE(in.failed) << std::hex << version;
    EXPECT_EQ(in.remaining(), 0u) << std::hex << version;
    EXPECT_EQ(encode(m, back), bytes) << std::hex << version;
    // Any shorter payload is refused rather than read past.
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 64) {
        Record partial;
        WireReader shortIn(bytes.data(), cut);
        m.read(shortIn, partial);
        EXPECT_TRUE(shortIn.failed) << std::hex << version << " cut " << cut;
    }
}

const uint32_t kVersions[] = {0x20000, 0x20001, 0x30000, 0x30001, 0x50000, 0x60000, 0x6FFFF, 0x70000, 0x70002};

} // namespace

TEST(VEXIMarshallerTest, RecordSizesFollowThePeerVersion)
{
    struct Case {
        uint32_t version;
        size_t bptRequest, regValue, memSpaceTail;
        bool filler;
    };
    // memSpaceTail: bytes after the two names and the fixed fields up to isProgramMemory.
    const Case cases[] = {
        {0x20000, 272, 20, 0, true},   {0x20001, 288, 21, 8 + 4 + 1, false},
        {0x30000, 288, 21, 8 + 4 + 1, true}, {0x30001, 288, 21, 8 + 4 + 4, false},
        {0x40000, 288, 21, 13 + 3, false},   {0x60000, 1090, 27, 16 + 2, false},
        {0x70000, 1094, 27, 16 + 2 + 8, false},
    };
    for (const Case& c : cases) {
        VEXIMarshaller m = at(c.version);
        SCOPED_TRACE(testing::Message() << std::hex << c.version);
        EXPECT_EQ(encode(m, sampleRequest()).size(), c.bptRequest);
        VEXIBptDescription_t description;
        description.bptInfo = sampleRequest();
        EXPECT_EQ(encode(m, description).size(), c.bptRequest + 4);
        EXPECT_EQ(encode(m, VEXIRegValue_t()).size(), c.regValue);

        VEXIMemSpaceInfo_t space; // empty names: one NUL each
        const size_t addressWord = c.version == 0x20000 ? 4 : 8;
        if (c.version != 0x40000) {
            EXPECT_EQ(encode(m, space).size(), 2 + 4 + 4 + addressWord + 4 + 4 + c.memSpaceTail);
        }

        WireBuffer features = encode(m, sampleFeatures());
        const size_t names = std::strlen("RV32IMAC") + 1 + std::strlen("1.0") + 1;
        const size_t head = names + 4 + 2;
        if (c.filler) {
            ASSERT_GE(features.size(), head + 32);
            for (size_t i = head; i < head + 32; ++i)
                EXPECT_EQ(features[i], 0xFF) << i;
        }
        if (c.version < 0x60000) {
            EXPECT_EQ(features.size(), head + (c.filler ? 32 : 0) + 28);
        }
    }
}

TEST(VEXIMarshallerTest, GatedRecordsAndFieldsVanishForOlderPeers)
{
    VEXIMarshaller old = at(0x5FFFF);
    EXPECT_TRUE(encode(old, VEXIParameterInfo_t()).empty());
    EXPECT_TRUE(encode(old, VEXIParameterValue_t()).empty());
    EXPECT_TRUE(encode(old, VEXIFactoryErrorMessage_t()).empty());
    EXPECT_TRUE(encode(old, VEXIPipeStageField_t()).empty());
    EXPECT_TRUE(encode(at(0x20000), VEXICacheInfo_t()).empty());
    EXPECT_EQ(encode(at(0x20001), VEXICacheInfo_t()).size(), 7u);

    WireBuffer before = encode(at(0x6FFFF), sampleTargetInfo());
    WireBuffer after = encode(at(0x70000), sampleTargetInfo());
    EXPECT_EQ(before.back(), 0); // systemDescription's NUL
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), 1);

    // A gated read below its gate moves nothing and keeps the caller's value.
    uint8_t bytes[4] = {1, 2, 3, 4};
    WireReader in(bytes, 4);
    uint32_t value = 77;
    old.readU32From(in, 0x60000, value);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(in.remaining(), 4u);
}

TEST(VEXIMarshallerTest, AddressWords)
{
    VEXIMarshaller v2 = at(0x20000);
    WireBuffer out;
    v2.writeAddressWord(out, 0x100000010ull);
    EXPECT_EQ(out, (WireBuffer{0x10, 0, 0, 0}));
    uint64_t cleared = 0, filled = 0xFFFFFFFF00000000ull;
    WireReader a(out.data(), out.size()), b(out.data(), out.size());
    v2.readAddressWord(a, cleared);
    v2.readAddressWord(b, filled);
    EXPECT_EQ(cleared, 0x10u);
    EXPECT_EQ(filled, 0xFFFFFFFF00000010ull);

    for (uint32_t version : {0x20001u, 0x10000u}) {
        WireBuffer wide;
        at(version).writeAddressWord(wide, 0x100000010ull);
        EXPECT_EQ(wide, (WireBuffer{0x10, 0, 0, 0, 1, 0, 0, 0})) << std::hex << version;
    }
}

TEST(VEXIMarshallerTest, Texts)
{
    const std::string seventy(70, 'q');
    VEXIMarshaller m = at(0x6FFFF);
    WireBuffer out;
    m.writeShortText(out, seventy.c_str());
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out.back(), 0);
    m.setPeerVersion(0x70000);
    out.clear();
    m.writeShortText(out, seventy.c_str());
    EXPECT_EQ(out.size(), 71u);

    struct Case {
        const char* what;
        WireBuffer bytes, expected;
    };
    WireBuffer empty;
    m.writeShortText(empty, "");
    WireBuffer counted;
    VEXIMarshaller::writeCountedText(counted, "");
    WireBuffer bound0, bound1, bound3;
    VEXIMarshaller::writeBoundedText(bound0, "abc", 0);
    VEXIMarshaller::writeBoundedText(bound1, "abc", 1);
    VEXIMarshaller::writeBoundedText(bound3, "abc", 3);
    const Case cases[] = {
        {"empty short", empty, {0}},
        {"empty counted", counted, {1, 0, 0, 0, 0}},
        {"bound 0", bound0, {0}},
        {"bound 1", bound1, {0}},
        {"bound 3", bound3, {'a', 'b', 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes, c.expected) << c.what;

    // A text of 1024 characters without NUL: the reader stops, skips one byte, and the field ends
    // inside itself.
    WireBuffer full(1024, 'z');
    full.push_back('!');
    full.push_back(0x42);
    char field[VEXI_TEXT_SIZE];
    WireReader in(full.data(), full.size());
    VEXIMarshaller::readText(in, field, sizeof field);
    EXPECT_EQ(std::strlen(field), 1023u);
    uint8_t next = 0;
    VEXIMarshaller::readU8(in, next);
    EXPECT_EQ(next, 0x42);

    // Counted text with no NUL inside its count; and a count that overruns the payload.
    WireBuffer noNul = {3, 0, 0, 0, 'a', 'b', 'c'};
    std::string text = "keep";
    WireReader c1(noNul.data(), noNul.size());
    VEXIMarshaller::readCountedText(c1, text);
    EXPECT_EQ(text, "abc");
    WireBuffer overrun = {0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    WireReader c2(overrun.data(), overrun.size());
    text = "keep";
    VEXIMarshaller::readCountedText(c2, text);
    EXPECT_TRUE(c2.failed);
    EXPECT_EQ(text, "keep");

    // A whole text that never ends inside the payload fails.
    WireBuffer open = {'a', 'b'};
    WireReader w(open.data(), open.size());
    VEXIMarshaller::readWholeText(w, field, sizeof field);
    EXPECT_TRUE(w.failed);
    EXPECT_STREQ(field, "ab");
}

TEST(VEXIMarshallerTest, WholeTextsReadBackAtEveryVersion)
{
    // Names sent whole are read back whole, so the fields after them stay in place.
    const std::string longName(200, 'n');
    for (uint32_t version : kVersions) {
        VEXIMarshaller m = at(version);
        VEXIMemSpaceInfo_t space;
        std::strcpy(space.name, longName.c_str());
        space.memSpaceId = 5;
        space.bitsPerMau = 8;
        WireBuffer bytes = encode(m, space);
        VEXIMemSpaceInfo_t back;
        WireReader in(bytes.data(), bytes.size());
        m.read(in, back);
        EXPECT_EQ(std::string(back.name), longName);
        EXPECT_EQ(back.memSpaceId, 5u);
        EXPECT_EQ(back.bitsPerMau, 8u);

        VEXIRegisterInfo_t reg = sampleRegister(VEXI_REGTYPE_FLOAT);
        WireBuffer r = encode(m, reg);
        VEXIRegisterInfo_t regBack;
        WireReader rin(r.data(), r.size());
        m.read(rin, regBack);
        EXPECT_EQ(rin.remaining(), 0u) << std::hex << version;
        if (version > 0x20000) {
            EXPECT_STREQ(regBack.fpFormat, "ieee754") << std::hex << version;
        }
    }
}

TEST(VEXIMarshallerTest, EveryRecordRoundTripsAndRefusesShortPayloads)
{
    for (uint32_t version : kVersions) {
        expectRoundTrip(version, sampleRequest());
        VEXIBptDescription_t d;
        d.bptNumber = 9;
        d.bptInfo = sampleRequest();
        expectRoundTrip(version, d);
        expectRoundTrip(version, sampleTargetInfo());
        expectRoundTrip(version, sampleFeatures());
        VEXIAddrComplete_t a;
        a.overlay = 1;
        a.location = {3, 0x80000000};
        expectRoundTrip(version, a);
        expectRoundTrip(version, VEXIParameterInfo_t(4, "clock", VEXI_PARAM_INT, "Hz", 1, -1, 100, 50, "50"));
        expectRoundTrip(version, VEXIParameterValue_t(4, VEXI_PARAM_STRING, -3, "fast"));
        VEXIFactoryErrorMessage_t e;
        e.errorCode = 3;
        std::strcpy(e.message, "bad");
        expectRoundTrip(version, e);
        expectRoundTrip(version, VEXISimulationInfo_t(1, "sim", "the board"));
        expectRoundTrip(version, sampleRegister(VEXI_REGTYPE_HEX));
        expectRoundTrip(version, sampleRegister(VEXI_REGTYPE_FLOAT));
        VEXIRegGroup_t g;
        g.groupID = 1;
        std::strcpy(g.description, "core");
        g.numRegsInGroup = 33;
        std::strcpy(g.name, "Core");
        expectRoundTrip(version, g);
        VEXIRegValue_t v;
        v.regNumber = 10;
        v.bytes[0] = 0x2A;
        v.offset128 = 1;
        v.isUndefined = true;
        expectRoundTrip(version, v);
        VEXIMemSpaceInfo_t s;
        std::strcpy(s.name, "Memory");
        s.maxAddress = 0xFFFFFFFF;
        s.isCache = 1;
        expectRoundTrip(version, s);
        VEXIMemBlockInfo_t b;
        std::strcpy(b.name, "ram");
        b.endAddr = 0x8000FFFF;
        b.supportedMultiplesOfMAU[0] = 1;
        expectRoundTrip(version, b);
        VEXIExceptionInfo_t x;
        x.number = 3;
        std::strcpy(x.name, "ecall");
        expectRoundTrip(version, x);
        VEXIExecMode_t mode;
        std::strcpy(mode.name, "Run");
        expectRoundTrip(version, mode);
        VEXIResetLevel_t level;
        std::strcpy(level.name, "Hard");
        expectRoundTrip(version, level);
        VEXIPipeStageInfo_t stage;
        std::strcpy(stage.name, "EX");
        stage.reserved = 2;
        expectRoundTrip(version, stage);
        if (version >= 0x60000)
            expectRoundTrip(version, VEXIPipeStageField_t{1, 2});
        if (version > 0x20000)
            expectRoundTrip(version, VEXICacheInfo_t{32, 20, 4, true});
        expectRoundTrip(version, VEXIProfileSetup_t{1, 2, 3, 0x80000000, 0x8000FFFF});
        expectRoundTrip(version, VEXIProfileRegAccess_t{10, 5, 6});
        expectRoundTrip(version, VEXIProfileMemAccess_t{0x180000000ull, 7, 8});
        for (uint32_t kind : {0u, 1u, 2u})
            expectRoundTrip(version, VEXIProfileTraceEntry_t{kind, 9, 0x80000010});
        VEXIInstructionResult_t result;
        result.instructionNumber = 4;
        std::strcpy(result.text0, "addi");
        std::strcpy(result.text1, "add immediate");
        result.frequency = 12;
        expectRoundTrip(version, result);
        VEXIChannelInfo_t channel;
        channel.id = 2;
        std::strcpy(channel.name, "console");
        channel.flag0 = 1;
        channel.flag1 = 0xFE;
        expectRoundTrip(version, channel);
        expectRoundTrip(version, VEXIAddressWordsRecord_t{1, 0x80000000, 2, 3, 4});
        VEXINamedWordsRecord_t named;
        named.word0 = 5;
        std::strcpy(named.name, "uart");
        named.word1 = 6;
        expectRoundTrip(version, named);
    }
}

TEST(VEXIMarshallerTest, RegisterDetailsSymbolsAndGroupNames)
{
    VEXIMarshaller m = at(0x70000);
    VEXIRegisterDetails_t simple{VEXI_REGTYPE_Simple, 9};
    EXPECT_EQ(encode(m, simple).size(), 4u);
    EXPECT_EQ(encode(m, VEXIRegisterDetails_t{VEXI_REGTYPE_Compound, 9}).size(), 8u);

    const char* symbols[] = {"OFF", "ON", "AUTO"};
    VEXIRegisterInfo_t reg = sampleRegister(VEXI_REGTYPE_SYMBOL);
    reg.numSymbols = 3;
    reg.symbols = reinterpret_cast<const VEXIRegisterSymbol_t*>(symbols);
    WireBuffer bytes = encode(m, reg);
    VEXIRegisterInfo_t back;
    WireReader in(bytes.data(), bytes.size());
    m.read(in, back);
    ASSERT_FALSE(in.failed);
    ASSERT_EQ(back.numSymbols, 3u);
    const char* const* got = reinterpret_cast<const char* const*>(back.symbols);
    EXPECT_STREQ(got[0], "OFF");
    EXPECT_STREQ(got[2], "AUTO");
    EXPECT_EQ(encode(m, back), bytes);
    VEXIMarshaller::freeRegisterSymbols(back);

    // A symbol count larger than the payload could hold is refused before allocating.
    WireBuffer huge;
    VEXIMarshaller::writeU32(huge, 0xFFFFFFF0);
    WireReader hin(huge.data(), huge.size());
    uint32_t count = 0;
    char** list = nullptr;
    m.readSymbols(hin, count, list);
    EXPECT_TRUE(hin.failed);
    EXPECT_EQ(list, nullptr);

    // A group name of exactly S characters travels without its NUL.
    VEXIMarshaller v6 = at(0x60000);
    VEXIRegGroup_t group;
    std::memset(group.name, 'g', 64);
    group.name[64] = 0;
    WireBuffer g = encode(v6, group);
    EXPECT_EQ(g.size(), 4 + 1 + 4 + 64 + 1u);
    VEXIRegGroup_t groupBack;
    WireReader gin(g.data(), g.size());
    v6.read(gin, groupBack);
    EXPECT_EQ(std::string(groupBack.name), std::string(64, 'g'));
    EXPECT_EQ(gin.remaining(), 0u);
}

TEST(VEXIMarshallerTest, CallNames)
{
    QPDICallNames m;
    struct Case {
        uint32_t kind, id;
        const char* name;
    };
    const Case cases[] = {
        {0, 0, "QPDI_XFACE_ADDREF"},
        {0, 25, "QPDI_MEM_READ"},
        {0, 171, "VEXISimulationFactory_Instantiate"},
        {0, 145, "VEXI_GET_TARGET_INFO"},
        {1, 15, "VEXI_CB_ProfileRegisterHazard"},
        {2, 15, "VEXI_CB_ProfileRegisterHazard"},
        {1, 8, "VEXI_CB_KillInterface"},
        {0, 38, "Unknown Call"},
        {0, 101, "Unknown Call"},
        {0, 137, "Unknown Call"},
        {1, 16, "Unknown Call"},
        {1, 166, "Unknown Call"},
        {3, 0, "Unknown Call Type"},
        {7, 2, "Unknown Call Type"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(m.lookup(c.kind, c.id), c.name) << c.kind << "/" << c.id;
    const uint32_t prefixed[4] = {3, 9, 0, 24};
    const uint32_t plain[4] = {0, 24, 0, 0};
    EXPECT_STREQ(m.packetName(prefixed), "QPDI_MEM_WRITE");
    EXPECT_STREQ(m.packetName(plain), "QPDI_MEM_WRITE");
}

TEST(VEXIMarshallerTest, ProfilingChannelAndSpareLayouts)
{
    const std::string longName(70, 'n');
    for (uint32_t version : {0x20000u, 0x20001u, 0x5FFFFu, 0x60000u, 0x70000u, 0x70002u}) {
        SCOPED_TRACE(testing::Message() << std::hex << version);
        VEXIMarshaller m = at(version);
        const size_t aw = version == 0x20000 ? 4 : 8;
        const bool modern = version >= 0x60000;
        EXPECT_EQ(encode(m, VEXIProfileSetup_t{}).size(), 12 + 2 * aw);
        EXPECT_EQ(encode(m, VEXIProfileRegAccess_t{}).size(), modern ? 4 + 2 * aw : 0u);
        EXPECT_EQ(encode(m, VEXIProfileMemAccess_t{}).size(), modern ? 8 + 2 * aw : 0u);
        EXPECT_EQ(encode(m, VEXIProfileTraceEntry_t{0, 1, 2}).size(), 8 + aw);
        EXPECT_EQ(encode(m, VEXIProfileTraceEntry_t{1, 1, 2}).size(), 8u);
        EXPECT_EQ(encode(m, VEXIProfileTraceEntry_t{2, 1, 2}).size(), 4u);
        VEXIInstructionResult_t result;
        std::strcpy(result.text0, "ab");
        EXPECT_EQ(encode(m, result).size(), modern ? 4 + 3 + 1 + 8 : 0u);
        VEXIChannelInfo_t channel;
        std::strcpy(channel.name, longName.c_str());
        const size_t name = version >= 0x70000 ? longName.size() + 1 : 64;
        EXPECT_EQ(encode(m, channel).size(), modern ? 4 + name + 2 : 0u);
        EXPECT_EQ(encode(m, VEXIAddressWordsRecord_t{}).size(), modern ? (version >= 0x70000 ? 24u : 20u) : 0u);
        VEXINamedWordsRecord_t named;
        EXPECT_EQ(encode(m, named).size(), modern ? 9u : 0u);
    }

    // The set-up record's addresses keep only their low half for a 2.0 peer.
    WireBuffer setup = encode(at(0x20000), VEXIProfileSetup_t{1, 2, 3, 0x100000010ull, 0});
    EXPECT_EQ(WireBuffer(setup.begin() + 12, setup.begin() + 16), (WireBuffer{0x10, 0, 0, 0}));
    // A trace entry's kind decides what follows: an unknown kind leaves the rest of the record alone.
    const uint8_t kindTwo[] = {2, 0, 0, 0, 0xAA};
    WireReader in(kindTwo, sizeof kindTwo);
    VEXIProfileTraceEntry_t entry{0, 77, 88};
    at(0x70000).read(in, entry);
    EXPECT_EQ(entry.kind, 2u);
    EXPECT_EQ(entry.word, 77u);
    EXPECT_EQ(entry.address, 88u);
    EXPECT_EQ(in.remaining(), 1u);
    // The memory-access record's first word is always 8 bytes, little-endian.
    WireBuffer mem = encode(at(0x60000), VEXIProfileMemAccess_t{0x0102030405060708ull, 0, 0});
    EXPECT_EQ(WireBuffer(mem.begin(), mem.begin() + 8), (WireBuffer{8, 7, 6, 5, 4, 3, 2, 1}));

    // The word pair reads at every version, and refuses a short payload.
    const uint8_t pair[] = {1, 0, 0, 0, 2, 0, 0, 0};
    WireReader pairIn(pair, sizeof pair);
    uint32_t first = 0, second = 0;
    VEXIMarshaller::readU32Pair(pairIn, first, second);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_EQ(pairIn.remaining(), 0u);
    WireReader shortPair(pair, 6);
    VEXIMarshaller::readU32Pair(shortPair, first, second);
    EXPECT_TRUE(shortPair.failed);
}

// The system identification registers on their own decoder and bus slave: reset values from the
// clamped parameters, the value inputs that rewrite fields of IIDR until the next reset, read-only
// writes and the messages.
#include "tests/devices/GeneratedDeviceRig.h"

#include "gen/GeneratedComponentTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using Regs = G::Component__Halvane_48_SysID;
using Rig = devbench::GeneratedDeviceRig<Regs>;

// Wide enough to hold offsets with no register behind them, such as 0x2000, which the message test
// uses to provoke the device's own error reports.
constexpr uint64_t kWindow = 0x10000;
constexpr uint32_t kDefaultIidr = 0x43B;

// Values travel as text, so a case can pass what a typed field could not hold, such as "-1" or the
// 33-bit "0x1ABC0043B", and leave the conversion to the component.
kl::Params parameters(std::vector<std::pair<const char*, const char*>> values)
{
    kl::Params params;
    for (const auto& [name, value] : values)
        params.setText(name, value);
    return params;
}

// Initialises the device but does not reset it. A test has to call reset() before it expects
// identification values, because the registers read 0 until then.
std::unique_ptr<Rig> makeRig(const kl::Params& params = kl::Params())
{
    auto rig = std::make_unique<Rig>(G::Halvane_48_SysID_GetFactory(), params, "pvbus_s", kWindow);
    rig->init();
    return rig;
}

// Each case gets a fresh rig, so no parameter carries over. In SYS_CFG2, ocvm fills bits 15:12,
// cnvm bits 11:8 and cvm bits 3:0: 0, 7 and 9 turn the default 0x0022A503 into 0x00220709.
TEST(SysRegsId, ResetValuesFromTheClampedParameters)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> params;
        uint32_t sysCfg2;
        uint32_t socId;
        uint32_t iidr;
    };
    // The values 11, 8 and 10 come out as 10, 7 and 9, the upper limits of those fields. soc_id
    // and iidr are not limited but cut to their low 32 bits: 0x123456789 reads 0x23456789 and -1
    // reads 0xFFFFFFFF.
    const Case cases[] = {
        {{}, 0x0022A503, 0, kDefaultIidr},
        {{{"ocvm", "0"}, {"cnvm", "7"}, {"cvm", "9"}}, 0x00220709, 0, kDefaultIidr},
        {{{"ocvm", "11"}, {"cnvm", "8"}, {"cvm", "10"}}, 0x0022A709, 0, kDefaultIidr},
        {{{"num_exp_mst", "5"}, {"num_exp_slv", "0"}}, 0x0022A503, 0, kDefaultIidr},
        {{{"soc_id", "0x123456789"}, {"iidr", "0x1ABC0043B"}}, 0x0022A503, 0x23456789, 0xABC0043B},
        {{{"soc_id", "-1"}}, 0x0022A503, 0xFFFFFFFF, kDefaultIidr},
    };
    for (const Case& c : cases) {
        auto rig = makeRig(parameters(c.params));
        SCOPED_TRACE(testing::Message() << std::hex << "SYS_CFG2 " << c.sysCfg2);
        // Parameters become visible through reset() and not through init(), so even the registers
        // with nonzero reset values must read 0 here.
        for (uint32_t offset : {0x000u, 0x008u, 0x040u, 0xFC8u})
            EXPECT_EQ(rig->bus->read32(offset), 0u) << "before the first reset";
        rig->reset();
        EXPECT_EQ(rig->bus->read32(0x000), 0u);
        EXPECT_EQ(rig->bus->read32(0x004), 0u);
        EXPECT_EQ(rig->bus->read32(0x008), c.sysCfg2);
        EXPECT_EQ(rig->bus->read32(0x040), c.socId);
        EXPECT_EQ(rig->bus->read32(0xFC8), c.iidr);
    }
}

// The maker's code is spread over two identification words: four bits from 0xFE4 and three from
// 0xFE8. For the default 0x43B they must join to 0x3B, with 0xB from the first and 3 from the
// second, and the low nibble of 0xFD0 must be 4.
TEST(SysRegsId, DefaultImplementerWordCarriesTheIdentificationBytesMaker)
{
    auto rig = makeRig();
    rig->reset();
    const uint32_t iidr = rig->bus->read32(0xFC8);
    const uint32_t designer = (rig->bus->read32(0xFE4) >> 4) | ((rig->bus->read32(0xFE8) & 0x7) << 4);
    EXPECT_EQ(iidr & 0x7F, designer);
    EXPECT_EQ((iidr >> 8) & 0xF, rig->bus->read32(0xFD0) & 0xF);
    EXPECT_EQ(iidr & 0xFFFF0080, 0u) << "bit 7 clear, revision and variant 0";
}

TEST(SysRegsId, ValueInputsRewriteTheirFieldUntilTheNextReset)
{
    auto rig = makeRig(parameters({{"iidr", "0x12345678"}, {"diagnostics", "2"}}));
    rig->reset();
    // Drops what start-up logged, so that each step below can demand exactly one message.
    rig->takeMessages();
    G::Value_1F implementer, revision, variant, product;
    ASSERT_TRUE(implementer.connect(rig->device->findPort("SOCIMPLID")));
    ASSERT_TRUE(revision.connect(rig->device->findPort("SOCREV")));
    ASSERT_TRUE(variant.connect(rig->device->findPort("SOCVAR")));
    ASSERT_TRUE(product.connect(rig->device->findPort("SOCPRTID")));

    struct Step {
        G::Value_1F* input;
        uint32_t value;
        uint32_t iidr;
        std::string message;
    };
    // The steps build on each other, so their order matters. Each input is cut to its field: 0x1F
    // leaves 0xF in bits 15:12, 0x1ABC leaves 0xABC in bits 31:20, 0xFFFF leaves 0xFFF in bits
    // 11:0 and 0x12 leaves 2 in bits 19:16.
    const Step steps[] = {
        {&revision, 0x1F, 0x1234F678, "1 css.dev: 1: new SoC Revision (IIDR) 1234f678\n"},
        {&product, 0x1ABC, 0xABC4F678, "1 css.dev: 1: new SoC ID (IIDR) abc4f678\n"},
        {&implementer, 0xFFFF, 0xABC4FFFF, "1 css.dev: 1: new SoC Implementer (IIDR) abc4ffff\n"},
        {&variant, 0x12, 0xABC2FFFF, "1 css.dev: 1: new SoC Variant (IIDR) abc2ffff\n"},
        {&implementer, 0, 0xABC2F000, "1 css.dev: 1: new SoC Implementer (IIDR) abc2f000\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.message);
        step.input->setValue(step.value);
        EXPECT_EQ(rig->bus->read32(0xFC8), step.iidr);
        EXPECT_EQ(rig->takeMessages(), std::vector<std::string>{step.message});
    }
    // Reset reloads the parameter value and discards all the fields set through the inputs.
    rig->reset();
    EXPECT_EQ(rig->bus->read32(0xFC8), 0x12345678u);
}

TEST(SysRegsId, EveryRegisterIsReadOnlyAndOnlyAlignedWordWritesReachIt)
{
    auto rig = makeRig(parameters({{"diagnostics", "2"}}));
    rig->reset();
    rig->takeMessages();
    struct Write {
        uint64_t offset;
        // Base-two logarithm of the access size in bytes: 0 is a byte, 1 a halfword, 2 a word and
        // 3 a doubleword.
        int32_t width;
        bool ok;
        std::vector<std::string> messages;
    };
    const std::string readOnly = "1 css.dev: 1: Read only register\n";
    // A word write to a read-only register succeeds on the bus and only logs, and so does one to
    // the unmapped 0x00C. Narrow or misaligned writes fail on the bus and log nothing.
    const Write writes[] = {
        {0xFC8, 2, true, {readOnly}},
        {0x008, 2, true, {readOnly}},
        {0xFE0, 2, true, {readOnly}},
        {0xFC8, 0, false, {}},
        {0xFC8, 1, false, {}},
        {0xFCA, 2, false, {}},
        {0x00C, 2, true, {"0 css.dev: 0: Attempt to WRITE : Access error: Invalid address 0xc\n"}},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(testing::Message() << std::hex << w.offset << " width " << w.width);
        EXPECT_EQ(rig->bus->write(w.offset, w.width, 0), w.ok);
        EXPECT_EQ(rig->takeMessages(), w.messages);
    }
    EXPECT_EQ(rig->bus->read32(0xFC8), kDefaultIidr);
    EXPECT_EQ(rig->bus->read32(0x008), 0x0022A503u);

    // Reads may be narrower than writes. SYS_CFG2 holds 0x0022A503, so byte 1 is 0xA5 and the
    // upper halfword 0x0022; a misaligned halfword and a doubleword are refused.
    EXPECT_EQ(rig->bus->read(0x009, 0).value, 0xA5u);
    EXPECT_EQ(rig->bus->read(0x00A, 1).value, 0x0022u);
    EXPECT_FALSE(rig->bus->read(0x009, 1).ok);
    EXPECT_FALSE(rig->bus->read(0x008, 3).ok);

    // The debugger path reports success too, although the value stays and the read-only message
    // appears.
    EXPECT_TRUE(rig->debugWrite("IIDR", 0));
    uint32_t value = 0;
    EXPECT_TRUE(rig->debugRead("IIDR", value));
    EXPECT_EQ(value, kDefaultIidr);
    EXPECT_EQ(rig->takeMessages(), std::vector<std::string>{readOnly});
    EXPECT_EQ(rig->debugRegisterNames(),
              (std::vector<std::string>{"SYS_CFG0", "SYS_CFG1", "SYS_CFG2", "SOC_ID", "IIDR", "CNTPIDR4", "CNTPIDR0",
                                        "CNTPIDR1", "CNTPIDR2", "CNTPIDR3", "CNTCIDR0", "CNTCIDR1", "CNTCIDR2",
                                        "CNTCIDR3", "ETFR"}));
}

TEST(SysRegsId, MessagesFollowTheDiagnosticsLevel)
{
    struct Expected {
        // Lowest diagnostics level that lets the message out, one above the number printed in its
        // text.
        uint32_t from;
        std::string text;
    };
    const std::vector<Expected> all = {
        {3, "2 css.dev: 2: : read from fcc\n"},
        {1, "0 css.dev: 0: Attempt to READ:fcc\n"},
        {3, "2 css.dev: 2: : read from 8\n"},
        {3, "2 css.dev: 2: : write of 0 to fc8\n"},
        {2, "1 css.dev: 1: Read only register\n"},
        {3, "2 css.dev: 2: : write of 5 to 2000\n"},
        {1, "0 css.dev: 0: Attempt to WRITE : Access error: Invalid address 0x2000\n"},
        {2, "1 css.dev: 1: new SoC Revision (IIDR) 143b\n"},
        {2, "1 css.dev: 1: reset()\n"},
    };
    for (uint32_t level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        // The temporary string lives until this whole statement ends, so the pointer stays valid
        // while the parameters are built.
        auto rig = makeRig(parameters({{"diagnostics", std::to_string(level).c_str()}}));
        rig->reset();
        rig->takeMessages();
        G::Value_1F revision;
        ASSERT_TRUE(revision.connect(rig->device->findPort("SOCREV")));

        rig->bus->read32(0xFCC);
        rig->bus->read(0x008, 0);
        rig->bus->write32(0xFC8, 0);
        rig->bus->write32(0x2000, 5);
        rig->bus->write(0x2000, 0, 5); // refused: no message
        // With the default 0x43B, a revision of 1 adds 0x1000, which gives the 143b in the
        // expected text.
        revision.setValue(1);
        rig->reset();

        std::vector<std::string> expected;
        for (const Expected& e : all)
            if (level >= e.from)
                expected.push_back(e.text);
        EXPECT_EQ(rig->takeMessages(), expected);
    }
}

} // namespace

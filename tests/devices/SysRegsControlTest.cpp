// The system control registers on their own decoder and bus slave: reset values from the parameters,
// the access rules, the software reset request, the reset-cause inputs and the messages.
#include "tests/devices/GeneratedDeviceRig.h"

#include "gen/GeneratedComponentTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using Regs = G::Component__Halvane_48_SysCrtlRegs;
using Rig = devbench::GeneratedDeviceRig<Regs>;
using kl::Signal;

// Size of the address window the rig maps. It is far larger than the registers need, so offsets
// such as 0xFFFC reach the device and are answered there.
constexpr uint64_t kWindow = 0x10000;
// One configuration word for each of PE0 to PE3, 0x10 apart.
constexpr uint32_t kPeOffsets[] = {0x010, 0x020, 0x030, 0x040};

kl::Params parameters(std::vector<std::pair<const char*, const char*>> values)
{
    kl::Params params;
    for (const auto& [name, value] : values)
        params.setText(name, value);
    return params;
}

// Runs init but not reset, because one test looks at the registers before the first reset. The
// others call reset() themselves.
std::unique_ptr<Rig> makeRig(const kl::Params& params = kl::Params())
{
    auto rig = std::make_unique<Rig>(G::Halvane_48_SysCrtlRegs_GetFactory(), params, "pvbus_s", kWindow);
    rig->init();
    return rig;
}

TEST(SysRegsControl, EveryWordReadsZeroUntilTheFirstReset)
{
    // Both parameters are set so that a configuration word filled too early would read 5 and not
    // 0.
    auto rig = makeRig(parameters({{"vinithi", "1"}, {"cfgend", "1"}}));
    // Even the identification words, constant later on, read 0 here: reset is what loads them.
    for (uint32_t offset : {0x000u, 0x010u, 0x040u, 0x200u, 0xFD0u, 0xFE0u, 0xFF0u, 0xFFCu})
        EXPECT_EQ(rig->bus->read32(offset), 0u) << std::hex << offset;
}

TEST(SysRegsControl, ResetLoadsTheConfigurationWordsFromTheClampedParameters)
{
    struct Case {
        std::vector<std::pair<const char*, const char*>> params;
        uint32_t pe;
    };
    // vinithi gives bit 0, teinit bit 1 and cfgend bit 2, so 1, 0, 1 makes 5. Values above 1 are
    // clamped, not masked: cfgend 2 still sets its bit, which gives 7. With num_cores 1 all four
    // words are loaded just the same.
    const Case cases[] = {
        {{}, 0x0},
        {{{"vinithi", "1"}, {"teinit", "0"}, {"cfgend", "1"}}, 0x5},
        {{{"vinithi", "1"}, {"cfgend", "1"}, {"num_cores", "1"}}, 0x5},
        {{{"teinit", "1"}}, 0x2},
        {{{"vinithi", "7"}, {"teinit", "9"}, {"cfgend", "2"}}, 0x7},
    };
    for (const Case& c : cases) {
        auto rig = makeRig(parameters(c.params));
        SCOPED_TRACE(testing::Message() << "expected PEn_CONFIG " << c.pe);
        // Fills CLUSTER_CONFIG and, through the reset request, sets the syndrome to 8, so that the
        // zeros read below come from the reset.
        ASSERT_TRUE(rig->bus->write32(0x000, 0xFFFFFFFF));
        ASSERT_TRUE(rig->bus->write32(0x330, 2));
        rig->reset();
        for (uint32_t offset : kPeOffsets)
            EXPECT_EQ(rig->bus->read32(offset), c.pe) << std::hex << offset;
        EXPECT_EQ(rig->bus->read32(0x000), 0u);
        EXPECT_EQ(rig->bus->read32(0x200), 0u);
        EXPECT_EQ(rig->bus->read32(0x330), 0u);
    }
}

TEST(SysRegsControl, IdentificationBytesFollowTheSharedLayout)
{
    auto rig = makeRig();
    rig->reset();
    // The part number has twelve bits: the low eight are in 0xFE0, the high four in the low nibble
    // of 0xFE4.
    const uint32_t part = rig->bus->read32(0xFE0) | ((rig->bus->read32(0xFE4) & 0xF) << 8);
    // The designer code has seven bits: the low four are in the high nibble of 0xFE4, the high
    // three in bits 0 to 2 of 0xFE8.
    const uint32_t designer = (rig->bus->read32(0xFE4) >> 4) | ((rig->bus->read32(0xFE8) & 0x7) << 4);
    // The mask leaves out the three designer bits. Bit 3 must be set and the revision nibble above
    // it 0.
    EXPECT_EQ(rig->bus->read32(0xFE8) & 0xF8, 0x08u) << "JEP106 in use, revision 0";
    EXPECT_EQ(rig->bus->read32(0xFEC), 0u);
    EXPECT_EQ(rig->bus->read32(0xFD0) & ~0xFu, 0u);
    EXPECT_EQ(rig->bus->read32(0xFF0), 0x0Du);
    EXPECT_EQ(rig->bus->read32(0xFF4), 0xF0u);
    EXPECT_EQ(rig->bus->read32(0xFF8), 0x05u);
    EXPECT_EQ(rig->bus->read32(0xFFC), 0xB1u);

    devbench::GeneratedDeviceRig<G::Component__Halvane_48_SysID> id(G::Halvane_48_SysID_GetFactory(), kl::Params(),
                                                                    "pvbus_s", kWindow);
    id.reset();
    // Compared with the other block rather than with a constant, so the two devices have to stay
    // in step.
    EXPECT_EQ(part, (id.bus->read32(0xFE0) | ((id.bus->read32(0xFE4) & 0xF) << 8)) + 1)
        << "the control block's part number is the identification block's plus one";
    EXPECT_EQ(designer, (id.bus->read32(0xFE4) >> 4) | ((id.bus->read32(0xFE8) & 0x7) << 4));
    EXPECT_EQ(rig->bus->read32(0xFD0), id.bus->read32(0xFD0));
}

TEST(SysRegsControl, AccessesThroughTheWindow)
{
    // These two parameters make every PE word 5, the value the tables below expect at 0x010.
    auto rig = makeRig(parameters({{"vinithi", "1"}, {"cfgend", "1"}}));
    rig->reset();
    ASSERT_TRUE(rig->bus->write32(0x330, 2)); // syndrome 8
    ASSERT_TRUE(rig->bus->write32(0x030, 0xFFFFFFFF));
    ASSERT_TRUE(rig->bus->write32(0x000, 0x12345678));

    struct Read {
        uint64_t offset;
        int32_t width;
        bool ok;
        uint64_t value;
    };
    // Widths are 0 for a byte, 1 for a halfword, 2 for a word and 3 for 64 bits. The word
    // 0x12345678 at 0 shows the lanes: byte 1 is 0x56, the halfword at 2 is 0x1234 and byte 3 is
    // 0x12. An aligned read where no register exists succeeds with 0.
    const Read reads[] = {
        {0x200, 2, true, 8},      {0x200, 0, true, 8},          {0x201, 0, true, 0},  {0x001, 0, true, 0x56},
        {0x002, 1, true, 0x1234}, {0x003, 0, true, 0x12},       {0x001, 1, false, 0}, {0x002, 2, false, 0},
        {0x000, 3, false, 0},     {0x030, 2, true, 0xFFFFFFFF}, {0x010, 2, true, 5},  {0x330, 2, true, 0},
        {0x100, 2, true, 0},      {0x1000, 2, true, 0},         {0xFFFC, 2, true, 0},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(testing::Message() << std::hex << "read " << r.offset << " width " << r.width);
        const devbench::Outcome outcome = rig->bus->read(r.offset, r.width);
        EXPECT_EQ(outcome.ok, r.ok);
        // The value of a refused read is left open.
        if (r.ok) {
            EXPECT_EQ(outcome.value, r.value);
        }
    }

    struct Write {
        uint64_t offset;
        int32_t width;
        uint64_t value;
        bool ok;
        uint32_t word; // the word at offset & ~3 afterwards
    };
    // Only aligned word writes are accepted. Of those, 0x040 stores its value, while 0x200 and
    // 0xFE0 are read-only and keep theirs, and the empty offsets go on reading 0.
    const Write writes[] = {
        {0x010, 0, 0xAA, false, 5},      {0x010, 1, 0xAAAA, false, 5},
        {0x012, 2, 0xAAAA, false, 5},    {0x010, 3, 0xAA, false, 5},
        {0x200, 2, 0, true, 8},          {0xFE0, 2, 0x77, true, 0x59},
        {0x330, 0, 2, false, 0},         {0x040, 2, 0xC0FFEE, true, 0xC0FFEE},
        {0x100, 2, 0xFFFFFFFF, true, 0}, {0x1000, 2, 1, true, 0},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(testing::Message() << std::hex << "write " << w.offset << " width " << w.width);
        EXPECT_EQ(rig->bus->write(w.offset, w.width, w.value), w.ok);
        // Rounds down to the word, so the refused write at 0x012 is checked against the word at
        // 0x010, still 5.
        EXPECT_EQ(rig->bus->read32(w.offset & ~3u), w.word);
    }
    EXPECT_EQ(rig->bus->read32(0x200), 8u) << "the byte write to SYS_RST_CTL requested nothing";
}

// What the peer of SYSRSTREQ sees: each state with the syndrome at that moment.
class ResetRequestPeer {
public:
    // The port calls back into this object by address, so the peer has to outlive the accesses
    // that can raise the request.
    explicit ResetRequestPeer(Regs& regs) : regs_(regs)
    {
        kl::bindMemberBehaviour<&ResetRequestPeer::setValue>(port.setValue, this);
    }
    G::Signal_1F port;
    std::vector<std::pair<int, uint32_t>> seen;

private:
    // Reads the register store directly rather than over the bus, because this runs inside the bus
    // write that raised the request. That way it sees whether the syndrome was already in place at
    // each edge.
    void setValue(Signal::State state) { seen.emplace_back(state, regs_.registers().value(Regs::SYS_RST_SYN)); }
    Regs& regs_;
};

TEST(SysRegsControl, OnlyTwoInTheResetControlRegisterRequestsAResetWithItsPulse)
{
    struct Case {
        uint32_t value;
        std::vector<std::pair<int, uint32_t>> pulse;
        uint32_t syndrome;
    };
    // The whole word is compared with 2: neither 3, which has bit 1 set, nor 0x102, whose low byte
    // is 2, requests anything. The 1 these cases expect is the power-on code set up below. For 2
    // the syndrome is already 8 at the rising edge.
    const Case cases[] = {
        {2, {{Signal::Set, 8}, {Signal::Clear, 8}}, 8}, {1, {}, 1}, {3, {}, 1}, {0x102, {}, 1}, {0, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        auto rig = makeRig();
        rig->reset();
        ResetRequestPeer peer(*rig->device);
        ASSERT_TRUE(peer.port.connect(rig->device->findPort("SYSRSTREQ")));
        G::Signal_1F poweron;
        ASSERT_TRUE(poweron.connect(rig->device->findPort("PORESETn")));
        // Gives the syndrome a known non-zero value first, so that a write which wrongly cleared
        // it would show.
        poweron.setValue(Signal::Set);

        EXPECT_TRUE(rig->bus->write32(0x330, c.value));
        // Checked straight after the write, without running the kernel: both edges of the pulse
        // happen inside the access.
        EXPECT_EQ(peer.seen, c.pulse);
        EXPECT_EQ(rig->bus->read32(0x200), c.syndrome);
        // The register holds nothing, so software can write 2 again without clearing it first.
        EXPECT_EQ(rig->bus->read32(0x330), 0u);
    }
}

TEST(SysRegsControl, ResetRequestWithNothingConnectedStillSetsTheSyndrome)
{
    auto rig = makeRig();
    rig->reset();
    // Recording the cause must not depend on having a peer on SYSRSTREQ.
    EXPECT_TRUE(rig->bus->write32(0x330, 2));
    EXPECT_EQ(rig->bus->read32(0x200), 8u);
}

TEST(SysRegsControl, CauseInputsRecordTheirCodeOnlyWhenAsserted)
{
    auto rig = makeRig(parameters({{"diagnostics", "2"}}));
    rig->reset();
    // Drops what the reset logged, so that each step below is compared with its own messages only.
    rig->takeMessages();
    G::Signal_1F poweron, watchdog, pin;
    ASSERT_TRUE(poweron.connect(rig->device->findPort("PORESETn")));
    ASSERT_TRUE(watchdog.connect(rig->device->findPort("SYSWDIRQ")));
    ASSERT_TRUE(pin.connect(rig->device->findPort("nSRST")));

    struct Step {
        G::Signal_1F* line;
        Signal::State state;
        uint32_t syndrome;
        std::vector<std::string> messages;
    };
    const std::string watchdogText = "1 css.dev: 1: System watchdog second expiry signal beig asserted\n";
    const std::string pinText = "1 css.dev: 1: nSRST pin being asserted\n";
    // Clearing a line keeps the last code, and a new cause replaces the old one instead of adding
    // to it: after the watchdog's 2 the pin gives 4, not 6. PORESETn records its code without a
    // message.
    const Step steps[] = {
        {&pin, Signal::Clear, 0, {}},      {&poweron, Signal::Set, 1, {}},
        {&poweron, Signal::Clear, 1, {}},  {&watchdog, Signal::Set, 2, {watchdogText}},
        {&watchdog, Signal::Clear, 2, {}}, {&pin, Signal::Set, 4, {pinText}},
        {&poweron, Signal::Set, 1, {}},    {&watchdog, Signal::Set, 2, {watchdogText}},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(n++);
        step.line->setValue(step.state);
        EXPECT_EQ(rig->bus->read32(0x200), step.syndrome);
        EXPECT_EQ(rig->takeMessages(), step.messages);
    }
    rig->reset();
    EXPECT_EQ(rig->bus->read32(0x200), 0u) << "a component reset clears the syndrome";
}

TEST(SysRegsControl, DebuggerAccessesRunTheRegisterSwitch)
{
    auto rig = makeRig(parameters({{"diagnostics", "2"}}));
    rig->reset();
    EXPECT_EQ(rig->debugRegisterNames(),
              (std::vector<std::string>{"CLUSTER_CONFIG", "PE0_CONFIG", "PE1_CONFIG", "PE2_CONFIG", "PE3_CONFIG",
                                        "SYS_RST_SYN", "SYS_RST_CTL", "CNTPIDR4", "CNTPIDR0", "CNTPIDR1", "CNTPIDR2",
                                        "CNTPIDR3", "CNTCIDR0", "CNTCIDR1", "CNTCIDR2", "CNTCIDR3", "ETFR"}));
    devbench::SignalRecorder request;
    ASSERT_TRUE(request.attach(*rig->device->findPort("SYSRSTREQ")));
    // Clears the reset message, so that the comparison below sees only the debugger's accesses.
    rig->takeMessages();

    // Unlike a plain store into the register, this takes the same path as a bus write: it sends
    // the pulse and sets the syndrome.
    EXPECT_TRUE(rig->debugWrite("SYS_RST_CTL", 2));
    EXPECT_EQ(request.states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
    uint32_t value = 0;
    EXPECT_TRUE(rig->debugWrite("SYS_RST_SYN", 0)) << "read-only rows answer the debugger with success";
    EXPECT_TRUE(rig->debugRead("SYS_RST_SYN", value));
    // Still the code of the request above; the write of 0 was reported as done but changed
    // nothing.
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(rig->takeMessages(), (std::vector<std::string>{"1 css.dev: 1: SW programmed SYSRSTREQ being asserted\n",
                                                             "1 css.dev: 1: Read only register\n"}));
    // A debug bus access is a bus access.
    EXPECT_TRUE(rig->bus->write(0x330, 2, 2, false, true));
    // Set and Clear once more, on top of the two states already recorded.
    EXPECT_EQ(request.states.size(), 4u);
}

// One script of accesses and events, and the messages each diagnostics level lets out.
TEST(SysRegsControl, MessagesFollowTheDiagnosticsLevel)
{
    // from is the lowest diagnostics level at which the text appears.
    struct Expected {
        uint32_t from;
        std::string text;
    };
    // In the order the script below produces them. The number in each text is one less than from,
    // so level 0 lets nothing out. One access can give two messages: the read of 0x104 is traced
    // from level 3, while its error appears from level 1.
    const std::vector<Expected> all = {
        {3, "2 css.dev: 2: : read from 10\n"},
        {3, "2 css.dev: 2: : read from 104\n"},
        {1, "0 css.dev: 0: Attempt to READ:104\n"},
        {3, "2 css.dev: 2: : write of deadbeef to 1004\n"},
        {1, "0 css.dev: 0: Attempt to WRITE : Access error: Invalid address 0x1004\n"},
        {3, "2 css.dev: 2: : write of 0 to 200\n"},
        {2, "1 css.dev: 1: Read only register\n"},
        {3, "2 css.dev: 2: : write of 1 to 330\n"},
        {3, "2 css.dev: 2: : write of 2 to 330\n"},
        {2, "1 css.dev: 1: SW programmed SYSRSTREQ being asserted\n"},
        {2, "1 css.dev: 1: System watchdog second expiry signal beig asserted\n"},
        {2, "1 css.dev: 1: nSRST pin being asserted\n"},
        {2, "1 css.dev: 1: reset()\n"},
    };
    // Level 4 is above the highest one used in the list and must give the same output as 3.
    for (uint32_t level = 0; level <= 4; ++level) {
        SCOPED_TRACE(level);
        // The string made by to_string() lives until the end of this statement, so the pointer
        // stays valid while the rig is built from it.
        auto rig = makeRig(parameters({{"diagnostics", std::to_string(level).c_str()}}));
        G::Signal_1F poweron, watchdog, pin;
        ASSERT_TRUE(poweron.connect(rig->device->findPort("PORESETn")));
        ASSERT_TRUE(watchdog.connect(rig->device->findPort("SYSWDIRQ")));
        ASSERT_TRUE(pin.connect(rig->device->findPort("nSRST")));

        rig->bus->read32(0x010);
        rig->bus->read32(0x104);
        rig->bus->write32(0x1004, 0xDEADBEEF);
        rig->bus->write32(0x200, 0);
        rig->bus->write32(0x330, 1);
        rig->bus->write32(0x330, 2);
        rig->bus->read(0x002, 2); // refused: no message
        // Power-on and the falling edge of nSRST below are part of the script because they must
        // stay silent at every level.
        poweron.setValue(Signal::Set);
        watchdog.setValue(Signal::Set);
        pin.setValue(Signal::Set);
        pin.setValue(Signal::Clear);
        rig->reset();

        std::vector<std::string> expected;
        for (const Expected& e : all)
            if (level >= e.from)
                expected.push_back(e.text);
        // Nothing was dropped beforehand, so this also shows that building, initialising and
        // connecting the device log nothing, and that the messages keep their order.
        EXPECT_EQ(rig->takeMessages(), expected);
    }
}

} // namespace

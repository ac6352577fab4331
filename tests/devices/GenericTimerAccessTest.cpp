// The generic timer's control frame and access control: frame security, CNTNSAR, the CNTACR gates, the
// EL0 view, the bypass; its warning texts and the fatal texts of a bad `frame_security`.
#include "tests/devices/GenericTimerRig.h"

#include "devices/timer/MemoryMappedGenericWatchdog.h"
#include "gen/scx_report_handler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

using devbench::GenericTimerRig;

constexpr uint32_t kCntfrq = 0x000;
constexpr uint32_t kCntnsar = 0x004;
constexpr uint32_t kCnttidr = 0x008;
constexpr uint32_t kCntacr0 = 0x040;
// The two halves differ, so a result shows which word was read: the low word is 0x23456789 and the
// high word is 1.
constexpr uint64_t kCount = 0x1'2345'6789;
constexpr uint32_t kFrequency = 24000000;

// One access to frame 0 after the control frame and CNTEL0ACR0 were programmed by secure software.
struct AccessCase {
    const char* name;
    // One character for each frame: N is fixed non-secure, S is fixed secure, X follows the
    // frame's CNTNSAR bit. An empty text behaves like X.
    const char* frameSecurity;
    bool bypass;
    uint32_t cntnsar; // secure write, masked by the frame security
    uint32_t cntacr;
    uint32_t cntel0acr; // written with cntel0acr_implemented = 1
    bool el0;
    bool nonSecure;
    uint32_t offset;
    // Base-2 logarithm of the byte count: 1 is two bytes, 2 is four and 3 is eight.
    int32_t width;
    // False means that the bus access aborted. A read refused by security or by a gate still
    // succeeds and answers 0, so such rows have true here and 0 as the value.
    bool ok;
    uint64_t value;
};

// The six gate bits that CNTACR keeps; a write of 0xFF to it reads back as 0x3F.
constexpr uint32_t kAll = 0x3F;

// In cntacr, bit 0 opens the physical count, bit 1 the virtual count, bit 2 the frequency and bit
// 5 the physical timer registers at 0x20. So 0x21 lets the count at 0x00 through but answers 0 at
// 0x08 and 0x10, and 0x1F opens the low five bits yet leaves 0x20 closed. In cntel0acr, bits 0 and
// 1 do the same for the two counts and bit 9 for the compare value. The security check comes
// before the alignment check: the non-secure misaligned read of an S frame answers 0 where the
// secure one aborts.
constexpr AccessCase kAccessCases[] = {
    // Frame security and CNTNSAR.
    {"S frame, secure count", "S", false, 0, kAll, 0, false, false, 0x00, 3, true, kCount},
    {"S frame, non-secure count", "S", false, 1, kAll, 0, false, true, 0x00, 3, true, 0},
    {"S frame, non-secure misaligned read answers 0", "S", false, 0, kAll, 0, false, true, 0x03, 2, true, 0},
    {"S frame, secure misaligned read aborts", "S", false, 0, kAll, 0, false, false, 0x03, 2, false, 0},
    {"N frame, non-secure count", "N", false, 0, kAll, 0, false, true, 0x00, 3, true, kCount},
    {"X frame left secure", "X", false, 0, kAll, 0, false, true, 0x00, 2, true, 0},
    {"X frame made non-secure", "X", false, 1, kAll, 0, false, true, 0x00, 2, true, 0x23456789},
    {"empty text: configurable", "", false, 1, kAll, 0, false, true, 0x04, 2, true, 1},
    // CNTACR gates.
    {"gate 0x21: physical count", "N", false, 0, 0x21, 0, false, false, 0x00, 3, true, kCount},
    {"gate 0x21: virtual count closed", "N", false, 0, 0x21, 0, false, false, 0x08, 2, true, 0},
    {"gate 0x21: frequency closed", "N", false, 0, 0x21, 0, false, false, 0x10, 2, true, 0},
    {"gate 0x02: virtual count", "N", false, 0, 0x02, 0, false, false, 0x0C, 2, true, 1},
    {"gate 0x04: frequency", "N", false, 0, 0x04, 0, false, false, 0x10, 3, true, kFrequency},
    {"gate 0x1F: timer registers closed", "N", false, 0, 0x1F, 0, false, false, 0x20, 2, true, 0},
    {"gate 0x20: timer registers", "N", false, 0, 0x20, 0, false, false, 0x20, 2, true, 0x500},
    {"no gate on the constant word", "N", false, 0, 0, 0, false, false, 0x50, 2, true, 1},
    {"no gate on auto-increment control", "N", false, 0, 0, 0, false, false, 0x4C, 2, true, 0},
    {"16-bit read of CNTP_CTL's low half", "N", false, 0, kAll, 0, false, false, 0x2E, 1, true, 0},
    {"identification", "N", false, 0, 0, 0, false, false, 0xFF0, 2, true, 0x0D},
    // Bypass.
    {"bypass: non-secure on an S frame", "S", true, 0, 0, 0, false, true, 0x00, 3, true, kCount},
    {"bypass: all gates open", "S", true, 0, 0, 0, false, false, 0x10, 2, true, kFrequency},
    {"bypass: EL0 view still checks CNTEL0ACR", "S", true, 0, 0, 0, true, false, 0x00, 2, true, 0},
    // EL0 view.
    {"EL0 bit 0: physical count", "N", false, 0, kAll, 0x1, true, false, 0x00, 3, true, kCount},
    {"EL0 bit 0: virtual count closed", "N", false, 0, kAll, 0x1, true, false, 0x08, 2, true, 0},
    {"EL0 bit 1: virtual count", "N", false, 0, kAll, 0x2, true, false, 0x08, 2, true, 0x23456789},
    {"EL0 bit 1: frequency read", "N", false, 0, kAll, 0x2, true, false, 0x10, 2, true, kFrequency},
    {"EL0: CNTEL0ACR never", "N", false, 0, kAll, 0x303, true, false, 0x14, 2, true, 0},
    {"full view: CNTEL0ACR", "N", false, 0, kAll, 0x303, false, false, 0x14, 2, true, 0x303},
    {"EL0 bit 9: compare value", "N", false, 0, kAll, 0x200, true, false, 0x20, 2, true, 0x500},
    {"EL0 bit 9 clear: compare value closed", "N", false, 0, kAll, 0x100, true, false, 0x20, 2, true, 0},
    {"EL0: constant word always", "N", false, 0, kAll, 0, true, false, 0x50, 2, true, 1},
};

TEST(GenericTimerAccess, FrameSecurityGatesEl0AndBypassTable)
{
    for (const AccessCase& row : kAccessCases) {
        SCOPED_TRACE(row.name);
        // A fresh rig for each row keeps register values and gates of one row out of the next.
        GenericTimerRig rig(GenericTimerRig::with({{"frame_security", row.frameSecurity},
                                                   {"bypass_ctlbase", row.bypass ? "true" : "false"},
                                                   {"cntel0acr_implemented", "1"}}));
        ASSERT_TRUE(rig.control.write32(kCntfrq, kFrequency));
        // The frame security decides what is kept of this write: with "S" the 1 is ignored and the
        // frame stays secure, with "X" it makes the frame non-secure.
        ASSERT_TRUE(rig.control.write32(kCntnsar, row.cntnsar));
        // Programmed with every gate open, then the gate under test.
        rig.open(0);
        // The compare value goes in while the gates are open. Rows such as gate 0x1F would
        // otherwise read 0 because the write was refused, and would say nothing about the read
        // gate.
        ASSERT_TRUE(rig.write(0, 0x20, 0x500));
        ASSERT_TRUE(rig.write(0, 0x14, row.cntel0acr));
        // This comes last of the register writes, since it may close the gates that the two frame
        // writes above depend on.
        ASSERT_TRUE(rig.control.write32(kCntacr0, row.cntacr));
        rig.counter.count = kCount;
        const devbench::Outcome outcome = rig.read(0, row.offset, row.width, row.nonSecure, row.el0);
        EXPECT_EQ(outcome.ok, row.ok);
        // The value is compared on aborted reads too, so an abort has to leave 0 in the outcome.
        EXPECT_EQ(outcome.value, row.value);
    }
}

// Writes through the frames: the shared CNTFRQ only from secure full views; refused writes change nothing.
TEST(GenericTimerAccess, FrameWritesOfTheFrequencyAndRefusedWrites)
{
    GenericTimerRig rig(GenericTimerRig::with({{"frame_security", "X"}, {"cntel0acr_implemented", "1"}}));
    rig.open(0);
    // With the EL0 bits set, the EL0 write of the frequency below is refused by the rule for
    // CNTFRQ itself and not by a closed CNTEL0ACR gate.
    ASSERT_TRUE(rig.write(0, 0x14, 0x303));
    ASSERT_TRUE(rig.write(0, 0x10, 24000000));
    EXPECT_EQ(rig.control.read32(kCntfrq), 24000000u);
    EXPECT_EQ(rig.read(0, 0x10).value, 24000000u);
    // The bus accepts the write and the register ignores it, so the effect shows only in the
    // read-back further down.
    ASSERT_TRUE(rig.write(0, 0x10, 1, 2, false, /*el0=*/true));
    // The frame becomes non-secure so that the next write gets past the frame's own security
    // check. On a secure frame it would be dropped there, and the rule for CNTFRQ would not be
    // tested.
    ASSERT_TRUE(rig.control.write32(kCntnsar, 1));
    ASSERT_TRUE(rig.write(0, 0x10, 2, 2, /*nonSecure=*/true));
    // Neither the 1 from EL0 nor the 2 from the non-secure side has landed.
    EXPECT_EQ(rig.control.read32(kCntfrq), 24000000u);
    // A 64-bit write at 0x10 takes only the low word; 16-bit writes abort.
    ASSERT_TRUE(rig.write(0, 0x10, 0x7'0000'0003, 3));
    EXPECT_EQ(rig.control.read32(kCntfrq), 3u);
    // Width 1 is two bytes. The access aborts and the compare value keeps its 0.
    EXPECT_FALSE(rig.write(0, 0x20, 1, 1));
    EXPECT_EQ(rig.read(0, 0x20).value, 0u);
    // A secure frame ignores non-secure writes.
    ASSERT_TRUE(rig.control.write32(kCntnsar, 0));
    ASSERT_TRUE(rig.write(0, 0x20, 0x99, 2, true));
    EXPECT_EQ(rig.read(0, 0x20).value, 0u);
    // Without CNTEL0ACR implemented for the frame the register reads 0 and ignores writes.
    GenericTimerRig plain(kl::Params{});
    ASSERT_TRUE(plain.write(0, 0x14, 0x303));
    EXPECT_EQ(plain.read(0, 0x14).value, 0u);
}

TEST(GenericTimerAccess, ControlFrameRegisters)
{
    GenericTimerRig rig(GenericTimerRig::with({{"num_timers", "2"}}));
    // Each implemented frame contributes a 1 in its own four bits: two frames give 0x11, eight
    // give 0x11111111.
    EXPECT_EQ(rig.control.read32(kCnttidr), 0x11u);
    EXPECT_EQ(rig.control.read32(kCntfrq), 0u);
    ASSERT_TRUE(rig.control.write32(kCntnsar, 0xFFFFFFFF));
    // Only the bits of the two existing frames stick, and both are configurable because no
    // frame_security was given.
    EXPECT_EQ(rig.control.read32(kCntnsar), 0x3u);
    EXPECT_EQ(rig.control.read(kCntnsar, 2, /*nonSecure=*/true).value, 0u);
    // Leaves frame 0 non-secure and frame 1 secure, the state that the CNTACR1 checks below start
    // from.
    ASSERT_TRUE(rig.control.write32(kCntnsar, 0x1));

    // CNTACR1 while frame 1 is secure: non-secure reads 0 and non-secure writes are ignored.
    ASSERT_TRUE(rig.control.write(kCntacr0 + 4, 2, 0x3F, /*nonSecure=*/true));
    EXPECT_EQ(rig.control.read32(kCntacr0 + 4), 0u);
    ASSERT_TRUE(rig.control.write32(kCntacr0 + 4, 0xFF));
    EXPECT_EQ(rig.control.read32(kCntacr0 + 4), 0x3Fu);
    EXPECT_EQ(rig.control.read(kCntacr0 + 4, 2, true).value, 0u);
    // Making frame 1 non-secure opens its CNTACR to both worlds: the read that just gave 0 now
    // gives 0x3F, and the non-secure write of 0x21 takes effect.
    ASSERT_TRUE(rig.control.write32(kCntnsar, 0x3));
    EXPECT_EQ(rig.control.read(kCntacr0 + 4, 2, true).value, 0x3Fu);
    ASSERT_TRUE(rig.control.write(kCntacr0 + 4, 2, 0x21, true));
    EXPECT_EQ(rig.control.read32(kCntacr0 + 4), 0x21u);
    // Beyond num_timers: reads 0, writes ignored.
    ASSERT_TRUE(rig.control.write32(kCntacr0 + 8, 0x3F));
    EXPECT_EQ(rig.control.read32(kCntacr0 + 8), 0u);

    // Widths: 16-bit writes and misaligned reads abort; narrow and wide reads take the low bits.
    ASSERT_TRUE(rig.control.write32(kCntfrq, 0x12345678));
    EXPECT_FALSE(rig.control.write(kCntfrq, 1, 0));
    // The control frame refuses 8-byte writes as well, whereas a timer frame accepts one at 0x10.
    EXPECT_FALSE(rig.control.write(kCntfrq, 3, 0));
    EXPECT_FALSE(rig.control.read(0x2, 2).ok);
    // A narrow read gives the low bits of the register whatever the byte offset: offset 1 answers
    // 0x78, not the 0x56 that is stored in that byte.
    EXPECT_EQ(rig.control.read(0x1, 0).value, 0x78u);
    // The upper half of an 8-byte read is 0; CNTNSAR, the next register, holds 0x3 at this point
    // and does not appear in it.
    EXPECT_EQ(rig.control.read(kCntfrq, 3).value, 0x12345678u);
    // No virtual-offset registers.
    ASSERT_TRUE(rig.control.write32(0x80, 5));
    EXPECT_EQ(rig.control.read32(0x80), 0u);
    EXPECT_EQ(rig.control.read32(0xFF4), 0xF0u);
    // Debugger accesses are bus accesses.
    EXPECT_EQ(rig.control.read(kCntfrq, 2, false, /*debug=*/true).value, 0x12345678u);

    // A reset clears a configured frame's CNTNSAR bit again.
    rig.log.port.reset(0);
    EXPECT_EQ(rig.control.read32(kCntnsar), 0u);
    EXPECT_EQ(rig.control.read32(kCntfrq), 0u);
}

struct SecurityCase {
    // The leftmost character belongs to frame 0, which is bit 0 of CNTNSAR.
    const char* text;
    uint32_t afterReset;
    uint32_t written;
    // Fixed bits ignore the write. For "NSXX", 0xE is binary 1110: bit 0 stays 1 for N, bit 1
    // stays 0 for S, and bits 2 and 3 are taken for the two X, giving 1101 or 0xD.
    uint32_t readBack;
};

TEST(GenericTimerAccess, FixedAndConfigurableFrames)
{
    constexpr SecurityCase kCases[] = {
        {"N", 1, 0, 1},
        {"S", 0, 1, 0},
        {"X", 0, 1, 1},
        {"NSXX", 1, 0xE, 0xD},
    };
    for (const SecurityCase& row : kCases) {
        SCOPED_TRACE(row.text);
        // The frame count has to equal the length of the text, or the device reports a mismatch
        // and the check for an empty log fails.
        const std::string timers = std::to_string(std::string(row.text).size());
        GenericTimerRig rig(GenericTimerRig::with({{"frame_security", row.text}, {"num_timers", timers.c_str()}}));
        EXPECT_EQ(rig.control.read32(kCntnsar), row.afterReset);
        ASSERT_TRUE(rig.control.write32(kCntnsar, row.written));
        EXPECT_EQ(rig.control.read32(kCntnsar), row.readBack);
        // Writing to fixed bits is not reported either: the "N" and "S" rows drop their write
        // without a message.
        EXPECT_TRUE(rig.log.seen.empty());
    }
    GenericTimerRig eight(GenericTimerRig::with({{"num_timers", "8"}}));
    EXPECT_EQ(eight.control.read32(kCnttidr), 0x11111111u);
}

TEST(GenericTimerAccess, WarningTexts)
{
    GenericTimerRig rig(kl::Params{});
    rig.open(0);
    // The nine writes from here on produce one text each, in this order. Their outcomes are
    // ignored because only the log is compared.
    rig.control.write(kCntfrq, 2, 5, /*nonSecure=*/true);
    rig.control.write(kCntnsar, 2, 5, true);
    rig.control.write32(kCnttidr, 5);
    rig.write(0, 0x00, 1);
    rig.write(0, 0x0C, 1);
    rig.write(0, 0x40, 1);
    rig.write(0, 0x30, 1);
    rig.write(0, 0x50, 1);
    rig.write(0, 0xFE0, 1);
    // The reads add no text at the default diagnostics, although the write to the same offset 0x30
    // did.
    EXPECT_EQ(rig.read(0, 0x30).value, 0u);
    EXPECT_EQ(rig.read(0, 0x38).value, 0u); // warns only with diagnostics
    // The non-secure write of 5 was reported and also dropped.
    EXPECT_EQ(rig.control.read32(kCntfrq), 0u);
    // Comparing the whole list also catches an extra text or a changed order.
    EXPECT_EQ(rig.log.texts(),
              (std::vector<std::string>{
                  "css.genericTimer: attempt to write CNTFRQ from non-secure mode\n",
                  "css.genericTimer: attempt to write CNTNSAR from non-secure mode\n",
                  "css.genericTimer: Attempt to write read-only register CNTTIDR\n",
                  "css.genericTimer: CNTBase0 access(write) error: register 0x0 (CNTPCT_L) is read-only\n",
                  "css.genericTimer: CNTBase0 access(write) error: register 0xc (CNTVCT_H) is read-only\n",
                  "css.genericTimer: CNTBase0 access(write) error: register 0x40 () is read-only\n",
                  "css.genericTimer: CNTBase0 access(write) error: invalid address 0x30\n",
                  "css.genericTimer: CNTBase0 access(write) error: invalid address 0x50\n",
                  "css.genericTimer: CNTBase0 access(write) error: invalid address 0xfe0\n",
              }));
    for (const auto& entry : rig.log.seen)
        EXPECT_EQ(entry.first, 0);

    // The gates of this rig are left closed, which is what blocks the accesses at 0x2C.
    GenericTimerRig loud(GenericTimerRig::with({{"diagnostics", "1"}}));
    loud.read(0, 0x38);
    // The first blocked read happens before the capture starts, so the captured one is a repeat.
    // Its line shows that the text is printed again and not just once.
    loud.read(0, 0x2C);
    testing::internal::CaptureStdout();
    loud.read(0, 0x2C);
    loud.write(0, 0x2C, 1);
    // Blocked accesses are reported on standard output, while the invalid address goes to the
    // message channel, so each text is expected in one place only.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "css.genericTimer: CNTBase0.cntpctl read blocked by cntacr0\n"
                                                      "css.genericTimer: CNTBase0.cntpctl write blocked by cntacr0\n");
    EXPECT_EQ(loud.log.texts(),
              (std::vector<std::string>{"css.genericTimer: CNTBase0 access(read) error: invalid address 0x38\n"}));
}

TEST(GenericTimerAccess, FrameSecurityFaultsReachTheMessageChannel)
{
    // A bad character is fatal and decoding goes on; frames without a character stay secure.
    GenericTimerRig rig(GenericTimerRig::with({{"frame_security", "nX"}, {"num_timers", "3"}}));
    // The text is one character short for three frames and also holds a bad character; the length
    // is reported first. The rig records the fatal texts instead of ending the process, so the
    // decoded result can be inspected.
    ASSERT_EQ(rig.log.seen.size(), 2u);
    EXPECT_EQ(rig.log.seen[0], std::make_pair(-2, std::string("css.genericTimer: frame_security parameter specified, "
                                                              "but the value doesn't define N/S/X security for "
                                                              "precisely 3 frames\n")));
    EXPECT_EQ(
        rig.log.seen[1],
        std::make_pair(-2, std::string("css.genericTimer: unexpected character 'n' in frame_security string nX\n")));
    ASSERT_TRUE(rig.control.write32(kCntnsar, 0xFF));
    // Of the three frames only frame 1, the X, is configurable, so 0xFF leaves just bit 1 set.
    EXPECT_EQ(rig.control.read32(kCntnsar), 0x2u);
}

// The simulation's message channel: a fatal message goes to the report handler, which ends the process.
struct FatalReports {
    // The binding keeps the address of this object, so it has to stay in place while the port is
    // in use.
    FatalReports() { kl::bindMemberBehaviour<&FatalReports::message>(port.message, this); }
    kl::KLControlProtocol port;

private:
    void message(const std::string& text, int level)
    {
        // Level -2 marks a fatal message and other levels are dropped. The text is passed as an
        // argument to "%s", so a percent sign in it is not taken as a format.
        if (level == -2)
            scx::create_report_handler()->fatal("top", "(unknown)", 0, "%s", text.c_str());
    }
};

void initTimer(const char* frameSecurity, const char* numTimers)
{
    // EXPECT_DEATH matches its pattern against standard error only, so standard output is sent
    // there too and the text is found whichever stream the report handler uses.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    kl::Params params;
    params["frame_security"] = frameSecurity;
    params["num_timers"] = numTimers;
    IoT_Halvane_48_NMS::Component__MemoryMappedGenericTimer timer("top.css:genericTimer", nullptr, params);
    FatalReports reports;
    reports.port.connect(timer.findPort("$control"));
    // Texts from the construction are held back until init, so the process ends here and not in
    // the constructor. The port has to be connected by then to receive them.
    reports.port.init();
}

TEST(GenericTimerAccessDeathTest, BadCharacterIsFatal)
{
    // One character for one frame has the right length, so the bad character is the sole fault.
    EXPECT_DEATH(initTimer("n", "1"),
                 "Fatal: top: css.genericTimer: unexpected character 'n' in frame_security string n");
}

TEST(GenericTimerAccessDeathTest, LengthMismatchIsFatal)
{
    // The character is valid here and only the count is wrong: one character for two frames.
    EXPECT_DEATH(initTimer("N", "2"), "Fatal: top: css.genericTimer: frame_security parameter specified, but the "
                                      "value doesn't define N/S/X security for precisely 2 frames");
}

} // namespace

namespace {

TEST(GenericTimerAccess, TraceLinesAtDiagnosticsFour)
{
    devbench::GenericTimerRig rig(devbench::GenericTimerRig::with({{"diagnostics", "4"}}));
    testing::internal::CaptureStdout();
    rig.control.read(0x4, 2, /*nonSecure=*/true);
    // An aborted access is traced first and the abort line follows it, here because a 2-byte write
    // is refused.
    rig.control.write(0x0, 1, 0xAB);
    // 0x21 sets bit 5, which opens the timer registers. Without it the compare value write at 0x20
    // would be blocked and its "updated" line would be missing.
    rig.control.write32(0x40, 0x21);
    rig.read(0, 0x3, 2);
    rig.write(0, 0x20, 0x1F, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "css.genericTimer: CNTCTLBase 4-byte Non-Secure read at offset 0x4\n"
              "css.genericTimer: CNTCTLBase 2-byte Secure write of 0xab at offset 0x0\n"
              "==> generating Abort\n"
              "css.genericTimer: CNTCTLBase 4-byte Secure write of 0x21 at offset 0x40\n"
              "css.genericTimer: CNTBase0 4-byte read at offset 0x3\n"
              "==> generating Abort\n"
              "css.genericTimer: CNTBase0 8-byte write of 0x1f at offset 0x20\n"
              "css.genericTimer: CNTBase0: compare value updated to 0x1f\n");
}

} // namespace

namespace {

// Neither device lists its registers for the debugger: only the framework's "ETFR".
TEST(GenericTimerAccess, DebugTablesHoldOnlyEtfr)
{
    devbench::GenericTimerRig rig(kl::Params{});
    IoT_Halvane_48_NMS::Component__MemoryMappedGenericWatchdog watchdog("top.css:genericWatchdog", nullptr,
                                                                        kl::Params{});
    // The casts to the common base give both list elements one type, so a single loop can check
    // two unrelated device classes.
    for (gen::GeneratedComponentBase* device : {static_cast<gen::GeneratedComponentBase*>(&rig.timer),
                                                static_cast<gen::GeneratedComponentBase*>(&watchdog)}) {
        // The debug object is fetched only after registration, and the names are copied out as
        // strings before it is released.
        device->registerDebug();
        ASSERT_NE(device->debugObject(), nullptr);
        std::vector<std::string> names;
        for (const kl::VEXIRegisterEntry& entry : device->debugObject()->registerTable())
            names.emplace_back(entry.name);
        EXPECT_EQ(names, std::vector<std::string>{"ETFR"});
        device->releaseDebug();
    }
}

} // namespace

// The generic watchdog against a counter double: the two stages, refresh, disable, the offset of 0,
// widths, security, identification and its messages.
#include "tests/devices/CounterDouble.h"
#include "tests/devices/DeviceBench.h"
#include "tests/devices/GenericTimerRig.h"

#include "devices/timer/MemoryMappedGenericWatchdog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using devbench::BusBench;
using kl::Signal;

// Register offsets in the control frame. The compare value is 64 bits wide and split over two
// words, low word first. kIidr is read through the refresh frame too.
constexpr uint32_t kCsr = 0x000;
constexpr uint32_t kOffset = 0x008;
constexpr uint32_t kCompare = 0x010;
constexpr uint32_t kCompareHigh = 0x014;
constexpr uint32_t kIidr = 0xFCC;

// Builds a watchdog with its two bus frames, a counter the test moves by hand and recorders on
// both outputs. When the constructor returns, the device has been through init and reset and the
// recorders are empty.
class WatchdogRig {
public:
    explicit WatchdogRig(const kl::Params& params = kl::Params())
        : watchdog("top.css:genericWatchdog", nullptr, params), control(*watchdog.findPort("ctl_pvbus_s")),
          refresh(*watchdog.findPort("ref_pvbus_s"))
    {
        // The log is connected before init, so texts sent during init and reset reach it too.
        log.port.connect(watchdog.findPort("$control"));
        counter.attach(*watchdog.findPort("cntvalueb"));
        ws0.attach(*watchdog.findPort("WS0"));
        ws1.attach(*watchdog.findPort("WS1"));
        log.port.init();
        log.port.reset(0);
        // Whatever init and reset drove on the outputs is dropped, which lets a test compare the
        // whole list of states with what its own steps caused.
        ws0.states.clear();
        ws1.states.clear();
    }

    // Declared first because control and refresh are built from its ports. It is also destroyed
    // last, after everything attached to it.
    IoT_Halvane_48_NMS::Component__MemoryMappedGenericWatchdog watchdog;
    BusBench control;
    BusBench refresh;
    devbench::MessageLog log;
    devbench::CounterDouble counter;
    devbench::SignalRecorder ws0;
    devbench::SignalRecorder ws1;
};

TEST(GenericWatchdog, TwoStagesAtCountPlusOffsetThenTheNextOffset)
{
    WatchdogRig rig;
    rig.counter.count = 1000;
    // The compare value becomes the count plus the offset, 1000 + 500 = 1500.
    ASSERT_TRUE(rig.control.write32(kOffset, 500));
    ASSERT_TRUE(rig.control.write32(kCsr, 1));
    EXPECT_EQ(rig.control.read(kCompare, 3).value, 1500u);
    // Either no drive at all or a final Clear is accepted here; what matters is that the output
    // isn't set before the count gets to 1500.
    EXPECT_TRUE(rig.ws0.states.empty() || rig.ws0.last() == Signal::Clear);

    rig.counter.advanceTo(1499);
    EXPECT_EQ(rig.control.read32(kCsr), 1u);
    rig.counter.advanceTo(1500);
    EXPECT_EQ(rig.ws0.last(), Signal::Set);
    // Bit 0 of the control register is the enable, bit 1 follows WS0 and bit 2 follows WS1, so the
    // register goes 1, 3, 7 as the stages pass. The first stage also moves the compare value on by
    // one offset, to 2000.
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
    EXPECT_EQ(rig.control.read32(kCompare), 2000u);
    // An update below the compare value belongs to someone else.
    rig.counter.count = 1999;
    // The count was assigned directly, so this call is what delivers an update, one short of the
    // compare value.
    rig.counter.signal();
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
    rig.counter.advanceTo(2000);
    EXPECT_EQ(rig.ws1.last(), Signal::Set);
    EXPECT_EQ(rig.control.read32(kCsr), 7u);
    // The offset write refreshes too.
    EXPECT_EQ(rig.counter.requests, (std::vector<uint64_t>{1500, 1500, 2000}));
}

TEST(GenericWatchdog, RefreshBetweenTheStagesRestartsTheFirst)
{
    WatchdogRig rig;
    rig.control.write32(kOffset, 100);
    rig.control.write32(kCsr, 1);
    rig.counter.advanceTo(100);
    ASSERT_EQ(rig.control.read32(kCsr), 3u);
    ASSERT_EQ(rig.ws0.last(), Signal::Set);

    // The count moves with no update sent, so only the refresh acts on it. The new compare value
    // is 150 + 100 = 250, replacing the 200 set by the first stage.
    rig.counter.count = 150;
    ASSERT_TRUE(rig.refresh.write32(0x000, 0x1234));
    EXPECT_EQ(rig.ws0.last(), Signal::Clear);
    EXPECT_EQ(rig.ws1.last(), Signal::Clear);
    EXPECT_EQ(rig.control.read32(kCsr), 1u);
    EXPECT_EQ(rig.control.read32(kCompare), 250u);
    // The point the first stage had asked for passes without effect.
    rig.counter.advanceTo(200);
    EXPECT_EQ(rig.control.read32(kCsr), 1u);
    // Reaching 250 is a first stage again: the refresh cleared WS0, so the register goes back to 3
    // and not on to 7.
    rig.counter.advanceTo(250);
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
    EXPECT_EQ(rig.ws0.last(), Signal::Set);
    // The refresh register reads 0; a 64-bit write to it aborts and does not refresh.
    EXPECT_EQ(rig.refresh.read32(0x000), 0u);
    EXPECT_FALSE(rig.refresh.write(0x000, 3, 0));
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
}

TEST(GenericWatchdog, OffsetZeroAssertsBothStagesWithinTheEnablingWrite)
{
    WatchdogRig rig;
    rig.counter.count = 77;
    ASSERT_TRUE(rig.control.write32(kCsr, 1));
    // The enabling write first refreshes, which clears both outputs. The compare value is then 77
    // + 0, already reached, so the first stage passes; the next one is 77 again, and the second
    // stage follows at once.
    EXPECT_EQ(rig.ws0.states, (std::vector<int32_t>{Signal::Clear, Signal::Set}));
    EXPECT_EQ(rig.ws1.states, (std::vector<int32_t>{Signal::Clear, Signal::Set}));
    EXPECT_EQ(rig.control.read32(kCsr), 7u);
}

TEST(GenericWatchdog, ControlRegisterKeepsTheUpperBitsAndDisableReleasesBothOutputs)
{
    WatchdogRig rig;
    rig.control.write32(kOffset, 10);
    ASSERT_TRUE(rig.control.write32(kCsr, 0xFFFFFFFF));
    // The two stage bits can't be set by software: 0xFFFFFFFF without bits 1 and 2 is 0xFFFFFFF9.
    EXPECT_EQ(rig.control.read32(kCsr), 0xFFFFFFF9u);
    // A narrow read takes the low end of the register whatever the low address bits are. Byte lane
    // 2 would give 0xFF, but the result is 0xF9.
    EXPECT_EQ(rig.control.read(0x2, 0).value, 0xF9u);
    rig.counter.advanceTo(10);
    ASSERT_EQ(rig.ws0.last(), Signal::Set);

    const size_t requests = rig.counter.requests.size();
    ASSERT_TRUE(rig.control.write32(kCsr, 0));
    EXPECT_EQ(rig.ws0.last(), Signal::Clear);
    EXPECT_EQ(rig.ws1.last(), Signal::Clear);
    EXPECT_EQ(rig.control.read32(kCsr), 0u);
    // Disabling leaves the compare value from the first stage, 10 + 10 = 20, and asks the counter
    // for nothing. Reaching 20 later changes neither output.
    EXPECT_EQ(rig.control.read32(kCompare), 20u);
    EXPECT_EQ(rig.counter.requests.size(), requests);
    rig.counter.advanceTo(20);
    EXPECT_EQ(rig.ws0.last(), Signal::Clear);
    EXPECT_EQ(rig.control.read32(kCsr), 0u);
}

TEST(GenericWatchdog, CompareValueWidthsAndAborts)
{
    WatchdogRig rig;
    ASSERT_TRUE(rig.control.write(kCompare, 3, 0x5'0000'0007));
    EXPECT_EQ(rig.control.read32(kCompareHigh), 5u);
    EXPECT_EQ(rig.control.read(kCompare, 3).value, 7u); // the low word only
    EXPECT_TRUE(rig.counter.requests.empty());          // disabled: stored without asking
    // Writes narrower than 32 bits abort, and so do 32-bit accesses at an unaligned address. The
    // register read after them shows that no aborted write got through.
    EXPECT_FALSE(rig.control.write(kCsr, 1, 1));
    EXPECT_FALSE(rig.control.write(kCsr, 0, 1));
    EXPECT_FALSE(rig.control.write(0x2, 2, 1));
    EXPECT_FALSE(rig.control.read(0x2, 2).ok);
    EXPECT_EQ(rig.control.read32(kCsr), 0u);
    // A 64-bit write at the control register writes only that register.
    ASSERT_TRUE(rig.control.write(kCsr, 3, 0x1'0000'0000ull));
    EXPECT_EQ(rig.control.read32(kCsr), 0u);
    ASSERT_TRUE(rig.control.write32(kOffset, 9));
    ASSERT_TRUE(rig.control.write32(kCsr, 1));
    // Drops the requests made by the offset and enabling writes, so that the list holds only what
    // the high-word write causes. With the watchdog enabled, changing one half asks for the whole
    // value: 1 in the high word and 9 in the low one.
    rig.counter.requests.clear();
    ASSERT_TRUE(rig.control.write32(kCompareHigh, 1));
    EXPECT_EQ(rig.counter.requests, (std::vector<uint64_t>{0x1'0000'0009ull}));
}

// One row of the security table: how the device is configured, how it is accessed, and whether the
// access may change or reveal anything.
struct SecurityCase {
    const char* nonSecureParameter;
    bool nonSecureAccess;
    bool takesEffect;
};

TEST(GenericWatchdog, SecureDeviceIgnoresNonSecureAccesses)
{
    // Only one of the four pairs is refused, a non-secure access to a device configured as secure.
    // A device configured as non-secure takes both kinds.
    constexpr SecurityCase kCases[] = {
        {"false", false, true},
        {"false", true, false},
        {"true", true, true},
        {"true", false, true},
    };
    for (const SecurityCase& row : kCases) {
        SCOPED_TRACE(std::string(row.nonSecureParameter) + (row.nonSecureAccess ? " NS" : " S"));
        kl::Params params;
        params["NONSECURE"] = row.nonSecureParameter;
        WatchdogRig rig(params);
        rig.control.write32(kOffset, 50);
        rig.control.write32(kCsr, 1);
        rig.counter.advanceTo(50);
        ASSERT_EQ(rig.control.read32(kCsr), 3u);
        rig.counter.count = 60;
        // A refused refresh still answers OK, so the bus response doesn't show the refusal. It
        // shows only in the register, which stays at 3.
        EXPECT_TRUE(rig.refresh.write(0x000, 2, 0, row.nonSecureAccess));
        // A refused read gives 0, while the default access on the next line still sees the real
        // value.
        EXPECT_EQ(rig.control.read(kCsr, 2, row.nonSecureAccess).value, row.takesEffect ? 1u : 0u);
        EXPECT_EQ(rig.control.read32(kCsr), row.takesEffect ? 1u : 3u);
        // A refused access answers OK before any width check.
        if (!row.takesEffect) {
            // The same 16-bit write aborts when the access is accepted, so an OK here means
            // security is decided before width.
            EXPECT_TRUE(rig.control.write(kCsr, 1, 0, true));
        }
    }
}

TEST(GenericWatchdog, InterfaceIdentificationAndIdentificationBytes)
{
    kl::Params params;
    params["product_id"] = "0x1234";
    WatchdogRig rig(params);
    // Only the low byte of product_id is used: 0x1234 ends up as 0x34 in the top byte.
    EXPECT_EQ(rig.control.read32(kIidr) >> 24, 0x34u);
    EXPECT_EQ(rig.control.read32(kIidr) & 0x00FFF000u, 0u);
    EXPECT_EQ(rig.refresh.read32(kIidr), rig.control.read32(kIidr));
    // Of the identification bytes compared here, the one at 0xFE0 is what tells the two frames
    // apart; the rest match.
    EXPECT_NE(rig.refresh.read32(0xFE0), rig.control.read32(0xFE0));
    for (uint32_t offset : {0xFD0u, 0xFE4u, 0xFE8u, 0xFECu, 0xFF0u, 0xFF4u, 0xFF8u, 0xFFCu})
        EXPECT_EQ(rig.refresh.read32(offset), rig.control.read32(offset)) << std::hex << offset;
    EXPECT_EQ(rig.control.read32(0xFF0), 0x0Du);
    EXPECT_EQ(rig.control.read32(0xFFC), 0xB1u);
    EXPECT_TRUE(rig.log.seen.empty());
}

TEST(GenericWatchdog, InvalidAddressTextsAtDiagnosticsZero)
{
    WatchdogRig rig;
    EXPECT_EQ(rig.control.read32(0x004), 0u);
    EXPECT_EQ(rig.control.read(0x006, 1).value, 0u);
    EXPECT_TRUE(rig.control.write32(0x004, 1)); // silently ignored
    EXPECT_EQ(rig.refresh.read(0x00A, 1).value, 0u);
    EXPECT_TRUE(rig.refresh.write32(0x008, 1));
    // The control frame reports the address rounded down to a word, so 0x6 appears as 0x4, while
    // the refresh frame reports 0xa as given. An invalid write leaves a text in the refresh frame
    // only.
    EXPECT_EQ(rig.log.texts(), (std::vector<std::string>{
                                   "genericWatchdog: Control Frame access(read) error: Invalid address 0x4\n",
                                   "genericWatchdog: Control Frame access(read) error: Invalid address 0x4\n",
                                   "genericWatchdog: Refresh Frame access(read) error: Invalid address 0xa\n",
                                   "genericWatchdog: Refresh Frame access(write) error: invalid address 0x8\n",
                               }));
    for (const auto& entry : rig.log.seen)
        EXPECT_EQ(entry.first, 0);
}

TEST(GenericWatchdog, DiagnosticMessages)
{
    kl::Params params;
    params["diagnostics"] = "1";
    params["NONSECURE"] = "1";
    WatchdogRig rig(params);
    // Init has already logged the Non-Secure text checked at the end of this test, so the log
    // starts afresh here.
    rig.log.seen.clear();
    rig.control.write32(kOffset, 0x20);
    rig.counter.signal();
    rig.control.read(0x1, 1);
    rig.refresh.read32(0x0);
    // These two calls go straight to the counter port. The control register was not written, so
    // the watchdog is disabled and only reports them.
    rig.counter.port.setEnabled(true);
    rig.counter.port.eventUpdate();
    EXPECT_EQ(rig.log.texts(),
              (std::vector<std::string>{
                  "genericWatchdog: Control Frame write at offset 0x8, width=2, data=0x20\n",
                  "genericWatchdog: CounterInterface::signalUpdate() invoked: watchdog is disabled\n",
                  "genericWatchdog: Control Frame read at offset 0x1, width=1\n",
                  "==> generating Abort\n",
                  "genericWatchdog: Refresh Frame read at offset 0x0, width=2\n",
                  "genericWatchdog: CounterInterface::setEnabled(1) has been invoked\n",
                  "genericWatchdog: CounterInterface::eventUpdate() unexpectedly invoked: watchdog is disabled\n",
              }));

    devbench::MessageLog initLog;
    // A second device with only its control port connected. The text uses the last part of the
    // instance name, "wd" from "top.css:wd".
    IoT_Halvane_48_NMS::Component__MemoryMappedGenericWatchdog other("top.css:wd", nullptr, params);
    initLog.port.connect(other.findPort("$control"));
    initLog.port.init();
    EXPECT_EQ(initLog.seen, (std::vector<std::pair<int, std::string>>{{1, "wd: device is configured Non-Secure\n"}}));
}

TEST(GenericWatchdog, ResetInClearsTheOutputsAndTheOffset)
{
    WatchdogRig rig;
    rig.control.write32(kOffset, 30);
    rig.control.write32(kCsr, 1);
    rig.counter.advanceTo(30);
    ASSERT_EQ(rig.ws0.last(), Signal::Set);
    devbench::SignalRecorder driver;
    ASSERT_TRUE(driver.attach(*rig.watchdog.findPort("reset_in")));
    // Driving Clear changes nothing; it is Set on reset_in that resets the device.
    driver.port.setValue(Signal::Clear);
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
    driver.port.setValue(Signal::Set);
    EXPECT_EQ(rig.ws0.last(), Signal::Clear);
    EXPECT_EQ(rig.ws1.last(), Signal::Clear);
    EXPECT_EQ(rig.control.read32(kCsr), 0u);
    EXPECT_EQ(rig.control.read32(kOffset), 0u);
    EXPECT_EQ(rig.control.read(kCompare, 3).value, 0u);
    // Enabling again now uses an offset of 0.
    rig.control.write32(kCsr, 1);
    // The count is still 30 and the offset is now 0, so the compare value is reached immediately
    // and both stages pass, giving 7.
    EXPECT_EQ(rig.control.read32(kCsr), 7u);
}

// Both slaves of one counter port receive every update and each decides from its own state.
TEST(GenericWatchdog, SharesTheCounterWithTheTimer)
{
    devbench::GenericTimerRig timerRig(devbench::GenericTimerRig::with({{"bypass_ctlbase", "1"}}));
    WatchdogRig rig;
    // Attaches the watchdog to the timer's counter, so one advanceTo reaches both devices.
    ASSERT_TRUE(timerRig.counter.attach(*rig.watchdog.findPort("cntvalueb")));
    timerRig.write(0, 0x20, 400);
    timerRig.write(0, 0x2C, 1);
    timerRig.counter.count = 0;
    ASSERT_TRUE(rig.control.write32(kOffset, 300));
    ASSERT_TRUE(rig.control.write32(kCsr, 1));
    // 300 is the watchdog's first stage and short of the timer's 400. At 400 the timer raises its
    // interrupt while the watchdog waits for 300 + 300 = 600.
    timerRig.counter.advanceTo(300);
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
    EXPECT_TRUE(timerRig.irq[0].states.empty());
    timerRig.counter.advanceTo(400);
    EXPECT_EQ(timerRig.irq[0].states, (std::vector<int32_t>{Signal::Set}));
    EXPECT_EQ(rig.control.read32(kCsr), 3u);
    timerRig.counter.advanceTo(600);
    EXPECT_EQ(rig.control.read32(kCsr), 7u);
}

} // namespace

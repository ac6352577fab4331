// The warning memory behind its own bus slave: read_data at the access's byte lanes, the warning and
// abort switches for reads and writes with their exact texts, silent debug accesses.
#include "tests/devices/GeneratedDeviceRig.h"

#include "gen/GeneratedComponentTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using Rig = devbench::GeneratedDeviceRig<G::Component__WarningMemory>;

// The cast has to come before the shift, because shifting a 32-bit int by 32 is undefined. The
// result, 0x1'0000'0000, is wide enough for the accesses near 0x60000000 below.
constexpr uint64_t kWindow = uint64_t(1) << 32;

// Parameters are set as text before the device is built, then init and reset run in that order, so
// a test's first access meets a device already out of reset. An empty list leaves the parameters
// at their defaults. The caller owns the rig.
std::unique_ptr<Rig> makeRig(std::vector<std::pair<const char*, std::string>> values)
{
    kl::Params params;
    for (const auto& [name, value] : values)
        params.setText(name, value);
    auto rig = std::make_unique<Rig>(G::WarningMemory_GetFactory(), params, "pvbus", kWindow);
    rig->init();
    rig->reset();
    return rig;
}

TEST(WarningMemory, ReadsReturnReadDataAtTheAccessLanes)
{
    auto rig = makeRig({{"read_data", "0x1122334455667788"}, {"warn_on_reads", "false"}});
    struct Case {
        uint64_t address;
        int32_t width;
        uint64_t value;
    };
    // A width is the base-two logarithm of the byte count. The expected value is read_data shifted
    // right by eight times the low three address bits, then cut to 1 << width bytes. 0x1003 at
    // width 0 shifts by 24 bits and keeps 0x55; 0x1004 at width 3 shifts by 32, so its upper half
    // is 0.
    const Case cases[] = {
        {0x1000, 3, 0x1122334455667788},
        {0x1008, 3, 0x1122334455667788},
        {0x1004, 3, 0x11223344},
        {0x100C, 3, 0x11223344},
        {0x1004, 2, 0x11223344},
        {0x1000, 2, 0x55667788},
        {0x1002, 1, 0x5566},
        {0x1003, 0, 0x55},
        {0x1000, 0, 0x88},
        {0x1007, 0, 0x11},
        {0x100E, 1, 0x1122},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " width " << c.width);
        const devbench::Outcome outcome = rig->bus->read(c.address, c.width);
        EXPECT_TRUE(outcome.ok);
        EXPECT_EQ(outcome.value, c.value);
    }
    EXPECT_TRUE(rig->takeMessages().empty());
}

TEST(WarningMemory, DefaultsWarnAboutEveryAccessAndCompleteIt)
{
    auto rig = makeRig({});
    const devbench::Outcome outcome = rig->bus->read(0x1000, 2);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, 0u);
    EXPECT_TRUE(rig->bus->write(0x2002, 1, 0xBEEF));
    EXPECT_TRUE(rig->bus->write(0x3000, 3, 0x1122334455667788));
    // With no parameters set, reads return 0 and both directions warn without aborting. Only the
    // write texts end in "Ignoring.", and data is printed in lowercase hex without padding to the
    // access width.
    EXPECT_EQ(rig->takeMessages(), (std::vector<std::string>{
                                       "0 Invalid access: Read 4 bytes from 0x1000.\n",
                                       "0 Invalid access: Write 2 bytes 0xbeef to 0x2002. Ignoring.\n",
                                       "0 Invalid access: Write 8 bytes 0x1122334455667788 to 0x3000. Ignoring.\n",
                                   }));
}

TEST(WarningMemory, WarnAndAbortSwitchesOfReadsAndWrites)
{
    const char* const bools[] = {"false", "true"};
    for (bool warn : {false, true})
        for (bool abort : {false, true}) {
            SCOPED_TRACE(testing::Message() << "warn " << warn << " abort " << abort);
            // Each combination gets a device of its own, and reads and writes share the same pair
            // of switches, so one pass checks both directions.
            auto rig = makeRig({{"warn_on_reads", bools[warn]},
                                {"abort_on_reads", bools[abort]},
                                {"warn_on_writes", bools[warn]},
                                {"abort_on_writes", bools[abort]},
                                {"read_data", "7"}});
            const devbench::Outcome outcome = rig->bus->read(0x60000000, 2);
            EXPECT_EQ(outcome.ok, !abort);
            if (!abort) {
                EXPECT_EQ(outcome.value, 7u);
            }
            // Taking the messages also empties the list, so the write check below sees the write's
            // text alone.
            EXPECT_EQ(
                rig->takeMessages(),
                warn ? std::vector<std::string>{abort ? "0 Invalid access: Read 4 bytes from 0x60000000. Aborting.\n"
                                                      : "0 Invalid access: Read 4 bytes from 0x60000000.\n"}
                     : std::vector<std::string>{});

            EXPECT_EQ(rig->bus->write(0x60000001, 0, 0xAB), !abort);
            EXPECT_EQ(
                rig->takeMessages(),
                warn ? std::vector<std::string>{abort
                                                    ? "0 Invalid access: Write 1 bytes 0xab to 0x60000001. Aborting.\n"
                                                    : "0 Invalid access: Write 1 bytes 0xab to 0x60000001. Ignoring.\n"}
                     : std::vector<std::string>{});
            // An aborted read hands back 0. A completed one still gives 7; had the write been
            // stored in byte 1, the word would read 0xAB07.
            EXPECT_EQ(rig->bus->read(0x60000000, 2).value, abort ? 0u : 7u) << "the write stored nothing";
            rig->takeMessages();
        }
}

TEST(WarningMemory, TheWarningTextIsPrintedAsItStands)
{
    // The text replaces "Invalid access" and is full of printf conversions. Used as a format
    // string it would look for arguments that don't exist, so the percent signs must come out
    // unchanged. Only writes abort here, hence the different endings.
    auto rig = makeRig({{"warning", "100%s %d%% reserved %n"}, {"abort_on_writes", "true"}});
    rig->bus->read(0x10, 0);
    EXPECT_FALSE(rig->bus->write(0x20, 2, 0xCAFE));
    EXPECT_EQ(rig->takeMessages(),
              (std::vector<std::string>{"0 100%s %d%% reserved %n: Read 1 bytes from 0x10.\n",
                                        "0 100%s %d%% reserved %n: Write 4 bytes 0xcafe to 0x20. Aborting.\n"}));
}

TEST(WarningMemory, DebugAccessesAreSilentAndFollowTheAbortSwitches)
{
    for (bool abort : {false, true}) {
        SCOPED_TRACE(abort);
        // The warn switches stay at their defaults, which are on, so the silence checked at the
        // end comes from the debug flag, the last argument of each access.
        auto rig = makeRig({{"abort_on_reads", abort ? "true" : "false"},
                            {"abort_on_writes", abort ? "true" : "false"},
                            {"read_data", "0xBEEF0000A5A5"}});
        const devbench::Outcome outcome = rig->bus->read(0x100, 1, false, true);
        EXPECT_EQ(outcome.ok, !abort);
        if (!abort) {
            EXPECT_EQ(outcome.value, 0xA5A5u);
        }
        // Eight bytes from an address ending in 4: the upper half of the value.
        const devbench::Outcome wide = rig->bus->read(0x104, 3, false, true);
        EXPECT_EQ(wide.ok, !abort);
        if (!abort) {
            EXPECT_EQ(wide.value, 0xBEEFu);
        }
        EXPECT_EQ(rig->bus->write(0x100, 2, 1, false, true), !abort);
        EXPECT_TRUE(rig->takeMessages().empty());
    }
}

} // namespace

// A register device declared as a table on the generated-component framework: its real bus-slave
// child serves the kit's table, its debug object lists the rows ahead of "ETFR", and its reset row
// restores the reset values.
#include "tests/devices/DeviceBench.h"

#include "devices/kit/GeneratedRegisterDevice.h"
#include "gen/ComponentTypesPeripherals.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dev::Access;
using dev::DebugRow;

inline constexpr gen::ParameterRow kKitDummyParameters[] = {gen::types::kDiagnostics};
// The window is 4 KiB, offsets 0x000 to 0xFFF, so 0x1000 in the first test is the first offset
// outside it.
inline constexpr gen::ChildRow kKitDummyChildren[] = {
    {"pvbusslave", "PVBusSlave", nullptr, gen::types::kRegisterWindow4K},
};
// KitDummy takes this table as a template argument, so it has to be a constant with static
// storage; the parameter and child rows are reached through it.
inline constexpr gen::TypeTable kKitDummy{"KitDummy",
                                          "Peripheral",
                                          "Three registers",
                                          gen::VersionText::Unreleased,
                                          kKitDummyParameters,
                                          kKitDummyChildren,
                                          true,
                                          false,
                                          false,
                                          gen::VersionText::Unreleased,
                                          1};

// The columns are offset, name, width in bits, reset value, access and description, then
// optionally the debugger's view. KITSTAT leaves the last one out and is still listed; the Hidden
// KITCTRL is missing from the debug table yet answers on the bus.
constexpr dev::RegisterRow kRows[] = {
    {0x000, "KITDATA", 32, 0x12345678, Access::ReadWrite, "Data", DebugRow::OwnRead},
    {0x004, "KITSTAT", 16, 0x0091, Access::ReadOnly, "Status"},
    {0x008, "KITCTRL", 8, 0x05, Access::ReadWrite, "Control", DebugRow::Hidden},
};

class KitDummy : public dev::GeneratedRegisterDevice<kKitDummy> {
public:
    KitDummy(const char* name, const kl::Params& params)
        : GeneratedRegisterDevice(name, nullptr, params, kRows, dev::WriteRule::AlignedWord)
    {
    }
    uint32_t resets = 0;

protected:
    // It does nothing but count, so the register values that come back after a reset are restored
    // by the base class.
    void resetBody(int32_t) override { ++resets; }
};

TEST(GeneratedRegisterDevice, TheChildSlaveServesTheTableAndTheDebugObjectListsItsRowsBeforeEtfr)
{
    KitDummy device("board:kit", kl::Params());
    // The bench below dereferences this pointer, so a failed cast has to stop the test first.
    auto* slave = dynamic_cast<pv::BusSlave*>(device.busSlave());
    ASSERT_NE(slave, nullptr);
    devbench::BusBench bench(*slave);

    EXPECT_EQ(bench.read32(0x000), 0x12345678u);
    // The second argument is the base-2 logarithm of the byte count, so 0 reads one byte. KITSTAT
    // resets to 0x0091: offset 4 is its byte 0x91 and offset 5 its byte 0x00.
    EXPECT_EQ(bench.read(0x005, 0).value, 0x00u);
    EXPECT_FALSE(bench.read(0x002, 2).ok);
    // Under AlignedWord a byte write fails even at an aligned offset, although the byte read above
    // succeeded.
    EXPECT_FALSE(bench.write(0x000, 0, 0xAB));
    EXPECT_TRUE(bench.write32(0x000, 0xCAFEF00D));
    // 0x1FF needs nine bits and KITCTRL has eight, so bit 8 is dropped and 0xFF is read back.
    EXPECT_TRUE(bench.write32(0x008, 0x1FF));
    EXPECT_EQ(bench.read32(0x008), 0xFFu);
    // Beyond the 4 KiB window the slave has nothing: the bus reports the failure.
    EXPECT_FALSE(bench.read(0x1000, 2).ok);

    device.registerDebug();
    ASSERT_NE(device.debugObject(), nullptr);
    const std::vector<kl::VEXIRegisterEntry>& table = device.debugObject()->registerTable();
    std::vector<std::string> names;
    for (const kl::VEXIRegisterEntry& entry : table)
        names.emplace_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"KITDATA", "KITSTAT", "ETFR"}));

    kl::KLControlProtocol driver;
    ASSERT_TRUE(driver.connect(device.findPort("$control")));
    // KITDATA now holds 0xCAFEF00D and KITCTRL 0xFF, so the two reads after the reset match only
    // if the row values were put back.
    driver.reset(0);
    EXPECT_EQ(device.resets, 1u);
    EXPECT_EQ(bench.read32(0x000), 0x12345678u);
    EXPECT_EQ(bench.read32(0x008), 0x05u);
    device.releaseDebug();
}

// The message helper on a real component: the instance path (the name without its first element) or
// the name, the `diagnostics` parameter as the gate, and out through "$control" once init released them.
TEST(GeneratedRegisterDevice, MessagesCarryThePathOrNameAndFollowTheDiagnosticsParameter)
{
    static constexpr dev::MessageText kTexts[] = {
        {dev::Warning, 0, "%s: always\n"},
        {dev::Info, 2, "%s: from two\n"},
    };
    struct Driver {
        kl::KLControlProtocol port;
        std::vector<std::string> seen;
        void message(const std::string& text, int level) { seen.push_back(std::to_string(level) + " " + text); }
    };
    for (const char* diagnostics : {"1", "2"}) {
        SCOPED_TRACE(diagnostics);
        kl::Params params;
        params["diagnostics"] = diagnostics;
        KitDummy device("board.sub:kit", params);
        Driver driver;
        kl::bindMemberBehaviour<&Driver::message>(driver.port.message, &driver);
        ASSERT_TRUE(driver.port.connect(device.findPort("$control")));
        // The behaviour is bound and the port connected before init, so that the texts have a
        // receiver from the start.
        driver.port.init();
        device.messages().say(kTexts[0]);
        device.messages().say(kTexts[1]);
        device.useInstanceNameInMessages();
        device.messages().say(kTexts[0]);
        // "board.sub:kit" loses its first element, "board", and becomes "sub.kit". The leading 0
        // is how a Warning arrives, and the Info text below arrives as 1.
        std::vector<std::string> expected = {"0 sub.kit: always\n"};
        if (std::string(diagnostics) == "2")
            expected.push_back("1 sub.kit: from two\n");
        expected.push_back("0 kit: always\n");
        EXPECT_EQ(driver.seen, expected);
    }
}

} // namespace

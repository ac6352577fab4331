// The GPIO block as software, a debugger and the outside world see it: its registers through the real
// bus slave and the debug table, the address-masked data window, the interrupt detector over sequences
// of input values, and the texts it prints for writes it does not take.
#include "tests/devices/DebugRegisters.h"
#include "tests/devices/DeviceBench.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using Gpio = G::Component__KX204_GPIO;

constexpr int32_t kSet = kl::Signal::Set;
constexpr int32_t kClear = kl::Signal::Clear;

enum Width : int32_t { W8 = 0, W16 = 1, W32 = 2, W64 = 3 };

class GpioTest : public ::testing::Test {
protected:
    // The block made by its factory, every port connected, after init and reset.
    void build(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::KX204_GPIO_GetFactory();
        gpio.reset(static_cast<Gpio*>(factory->instantiate("board.soc:gpio_0", nullptr, params)));
        factory->release();
        ASSERT_TRUE(in.connect(gpio->findPort("GPIO_In")));
        ASSERT_TRUE(out.attach(*gpio->findPort("GPIO_Out")));
        ASSERT_TRUE(intr.attach(*gpio->findPort("GPIO_Intr")));
        ASSERT_TRUE(mis.attach(*gpio->findPort("GPIO_MIS")));
        ASSERT_TRUE(control.connect(gpio->findPort("$control")));
        // Through the component's own bus port to its bus-slave child.
        bus = std::make_unique<devbench::BusBench>(*gpio->findPort("pvbus"));
        control.init();
        control.reset(0);
    }
    uint32_t read(uint32_t offset) { return bus->read32(offset); }
    void write(uint32_t offset, uint32_t value) { ASSERT_TRUE(bus->write32(offset, value)); }
    // What a write prints on standard output.
    std::string printedBy(uint32_t offset, uint32_t value)
    {
        testing::internal::CaptureStdout();
        const bool ok = bus->write32(offset, value);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << "a write the block does not take still completes";
        return printed;
    }

    std::unique_ptr<Gpio> gpio;
    std::unique_ptr<devbench::BusBench> bus;
    IoT_Halvane_48_NMS::Value_1F in;
    devbench::ValueRecorder out;
    devbench::SignalRecorder intr;
    devbench::ValueRecorder mis;
    kl::KLControlProtocol control;
};

struct AccessCase {
    const char* what;
    bool isWrite;
    uint32_t offset;
    int32_t width;
    uint64_t value; // written, or expected read
    bool ok;
};

TEST_F(GpioTest, BusAccessesFollowTheWidthAndAlignmentRulesWithByteLanes)
{
    build();
    write(Gpio::GPIODIR, 0xFF);
    write(Gpio::GPIODATA, 0x5A);
    write(Gpio::GPIOAFSEL, 0x1C3);
    const AccessCase cases[] = {
        {"all lines", false, 0x3FC, W32, 0x5A, true},
        {"the data sits in bits 7:0", false, 0x3FD, W8, 0, true},
        {"byte 0 of the data window", false, 0x3FC, W8, 0x5A, true},
        {"GPIOAFSEL keeps bits 7:0", false, 0x420, W32, 0xC3, true},
        {"halfword of GPIOAFSEL", false, 0x420, W16, 0xC3, true},
        {"GPIOIC reads 0", false, 0x41C, W32, 0, true},
        {"PeriphID0", false, 0xFE0, W32, 0x04, true},
        {"PeriphID1", false, 0xFE4, W32, 0xB2, true},
        {"PeriphID2", false, 0xFE8, W32, 0x1B, true},
        {"PeriphID3", false, 0xFEC, W32, 0x00, true},
        {"TeslID0", false, 0xFF0, W32, 0x0D, true},
        {"TeslID1", false, 0xFF4, W8, 0xF0, true},
        {"TeslID2", false, 0xFF8, W32, 0x05, true},
        {"TeslID3", false, 0xFFC, W32, 0xB1, true},
        {"nothing there", false, 0x424, W32, 0, true},
        {"nothing there either", false, 0x800, W32, 0, true},
        {"byte read at 0x401", false, 0x401, W8, 0, true},
        {"halfword read at 0x401", false, 0x401, W16, 0, false},
        {"word read at 0x402", false, 0x402, W32, 0, false},
        {"64-bit read", false, 0x400, W64, 0, false},
        {"byte write at 0x401", true, 0x401, W8, 0x00, false},
        {"halfword write at 0x402", true, 0x402, W16, 0x00, false},
        {"word write at 0x3FE", true, 0x3FE, W32, 0x00, false},
        {"64-bit write", true, 0x400, W64, 0x00, false},
    };
    for (bool debug : {false, true}) {
        for (const AccessCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (debug ? " (debugger)" : ""));
            if (c.isWrite) {
                EXPECT_EQ(bus->write(c.offset, c.width, c.value, false, debug), c.ok);
                EXPECT_EQ(read(Gpio::GPIODIR), 0xFFu) << "a refused write changes nothing";
                EXPECT_EQ(read(Gpio::GPIODATA), 0x5Au);
            } else {
                const devbench::Outcome outcome = bus->read(c.offset, c.width, false, debug);
                EXPECT_EQ(outcome.ok, c.ok);
                if (c.ok) {
                    EXPECT_EQ(outcome.value, c.value);
                }
            }
        }
    }
    // Byte and halfword writes on a word boundary are taken, zero-extended.
    EXPECT_TRUE(bus->write(Gpio::GPIODIR, W8, 0x81));
    EXPECT_EQ(read(Gpio::GPIODIR), 0x81u);
    EXPECT_TRUE(bus->write(Gpio::GPIODIR, W16, 0x1234));
    EXPECT_EQ(read(Gpio::GPIODIR), 0x34u);
}

TEST_F(GpioTest, ResetAndInitClearTheRegistersButInitKeepsGpioafselAndResetKeepsTheInputs)
{
    kl::Params params;
    params["init_inputs"] = "0x1A5"; // bits 7:0 matter
    build(params);
    EXPECT_EQ(read(Gpio::GPIODATA), 0xA5u) << "input lines read init_inputs after init";
    for (uint32_t offset : {0x400u, 0x404u, 0x408u, 0x40Cu, 0x410u, 0x414u, 0x418u, 0x41Cu, 0x420u})
        EXPECT_EQ(read(offset), 0u) << std::hex << offset;

    write(Gpio::GPIOAFSEL, 0x3C);
    write(Gpio::GPIODIR, 0xF0);
    write(Gpio::GPIODATA, 0xFF);
    control.init();
    EXPECT_EQ(read(Gpio::GPIOAFSEL), 0x3Cu) << "init leaves GPIOAFSEL alone";
    EXPECT_EQ(read(Gpio::GPIODIR), 0u);
    EXPECT_EQ(read(Gpio::GPIODATA), 0xA5u);

    in.setValue(0x3C);
    write(Gpio::GPIODIR, 0x0F);
    intr.states.clear();
    mis.values.clear();
    out.values.clear();
    control.reset(0);
    EXPECT_EQ(read(Gpio::GPIOAFSEL), 0u);
    EXPECT_EQ(read(Gpio::GPIODIR), 0u);
    EXPECT_EQ(read(Gpio::GPIODATA), 0x3Cu) << "reset keeps the input value";
    EXPECT_EQ(read(0xFE0), 0x04u);
    EXPECT_TRUE(intr.states.empty()) << "init and reset drive no output";
    EXPECT_TRUE(mis.values.empty());
    EXPECT_TRUE(out.values.empty());
}

TEST_F(GpioTest, TheDataWindowMasksTheLinesByAddressBits9To2)
{
    build();
    in.setValue(0xA0);
    intr.states.clear();
    write(Gpio::GPIODIR, 0x0F);
    write(Gpio::GPIODATA, 0xFF);
    EXPECT_EQ(out.values, std::vector<uint32_t>{0x0F});
    struct ReadCase {
        uint32_t offset;
        uint32_t expected;
    };
    const ReadCase reads[] = {
        {0x3FC, 0xAF}, // data in bits 3:0, inputs in bits 7:4
        {0x000, 0x00}, // no line selected
        {0x004, 0x01}, // line 0 only
        {0x200, 0x80}, // line 7: an input at 1
        {0x100, 0x00}, // line 6: an input at 0
        {0x0C0, 0x20}, // lines 5:4
        {0x03C, 0x0F}, // lines 3:0, the outputs
    };
    for (const ReadCase& r : reads)
        EXPECT_EQ(read(r.offset), r.expected) << std::hex << "read at 0x" << r.offset;

    struct WriteCase {
        uint32_t offset;
        uint32_t value;
        uint32_t data; // the data register after it, read with every line an output
        uint32_t sent; // GPIODIR & GPIODATA on GPIO_Out
    };
    write(Gpio::GPIODIR, 0xFF);
    out.values.clear();
    const WriteCase writes[] = {
        {0x008, 0x00, 0xFD, 0xFD},                            // line 1 only
        {0x000, 0x00, 0xFD, 0xFD},                            // nothing changes, the output is sent all the same
        {0x3FC, 0x12, 0x12, 0x12}, {0x0C0, 0xFF, 0x32, 0x32}, // lines 5:4
        {0x200, 0x7F, 0x32, 0x32},                            // line 7 written as 0
    };
    for (const WriteCase& w : writes) {
        write(w.offset, w.value);
        EXPECT_EQ(read(Gpio::GPIODATA), w.data) << std::hex << "write at 0x" << w.offset;
        EXPECT_EQ(out.values.back(), w.sent) << std::hex << "write at 0x" << w.offset;
    }
    EXPECT_EQ(out.values.size(), std::size(writes));
    write(Gpio::GPIODIR, 0x03);
    write(0x3FC, 0x32);
    EXPECT_EQ(out.values.back(), 0x02u) << "only output lines are driven";
    EXPECT_TRUE(intr.states.empty()) << "data writes never reach the detector";
}

// One step of a detector scenario: a value on GPIO_In, or a register write; then the raw status.
struct Step {
    int32_t writeTo; // -1: `value` arrives on GPIO_In
    uint32_t value;
    uint32_t raw;
};
constexpr int32_t kIn = -1;

struct DetectorCase {
    const char* what;
    uint32_t sense, bothEdges, event, mask;
    std::vector<Step> steps;
};

TEST_F(GpioTest, TheDetectorFindsLevelsAndEdgesOverInputSequences)
{
    const DetectorCase cases[] = {
        {"high level on line 0", 0x01, 0, 0x01, 0xFF, {{kIn, 0x01, 0x01}, {kIn, 0x01, 0x01}, {kIn, 0x00, 0x00}}},
        {"low level on line 1", 0x02, 0, 0x00, 0xFF, {{kIn, 0x02, 0x00}, {kIn, 0x00, 0x02}, {kIn, 0x00, 0x02}}},
        {"rising edge: held one evaluation",
         0,
         0,
         0x01,
         0xFF,
         {{kIn, 0x01, 0x01}, {kIn, 0x01, 0x00}, {kIn, 0x00, 0x00}, {kIn, 0x01, 0x01}}},
        {"falling edge", 0, 0, 0x00, 0xFF, {{kIn, 0x01, 0x00}, {kIn, 0x00, 0x01}, {kIn, 0x00, 0x00}}},
        {"both edges", 0, 0x01, 0x00, 0xFF, {{kIn, 0x01, 0x01}, {kIn, 0x00, 0x01}, {kIn, 0x00, 0x00}}},
        {"edges on several lines", 0, 0, 0x0F, 0xFF, {{kIn, 0x33, 0x03}, {kIn, 0x0F, 0x3C}, {kIn, 0x00, 0x00}}},
        {"a register write clears pending edges",
         0,
         0,
         0x01,
         0xFF,
         {{kIn, 0x01, 0x01}, {int32_t(Gpio::GPIOIE), 0xFF, 0x00}}},
        {"any GPIOIC write clears edges but not levels",
         0x02,
         0,
         0x03,
         0xFF,
         {{kIn, 0x03, 0x03}, {int32_t(Gpio::GPIOIC), 0x00, 0x02}}},
        {"GPIOIC suppresses single edges until written again",
         0,
         0,
         0x01,
         0xFF,
         {{int32_t(Gpio::GPIOIC), 0x01, 0x00},
          {kIn, 0x01, 0x00},
          {kIn, 0x00, 0x00},
          {int32_t(Gpio::GPIOIC), 0x00, 0x00},
          {kIn, 0x01, 0x01}}},
        {"GPIOIC leaves both-edge detection alone",
         0,
         0x01,
         0x01,
         0xFF,
         {{int32_t(Gpio::GPIOIC), 0x01, 0x00}, {kIn, 0x01, 0x01}, {kIn, 0x00, 0x01}}},
        {"edge and level lines together",
         0x10,
         0,
         0x11,
         0xFF,
         {{kIn, 0x11, 0x11}, {kIn, 0x11, 0x10}, {kIn, 0x01, 0x00}}},
        {"masked lines stay raw", 0x01, 0, 0x01, 0x00, {{kIn, 0x01, 0x01}, {kIn, 0x00, 0x00}}},
    };
    build();
    for (const DetectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        control.reset(0);
        in.setValue(0); // back to a quiet detector input
        write(Gpio::GPIOIC, 0);
        write(Gpio::GPIOIS, c.sense);
        write(Gpio::GPIOIBE, c.bothEdges);
        write(Gpio::GPIOIEV, c.event);
        write(Gpio::GPIOIE, c.mask);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            intr.states.clear();
            mis.values.clear();
            if (step.writeTo == kIn)
                in.setValue(step.value);
            else
                write(static_cast<uint32_t>(step.writeTo), step.value);
            const uint32_t masked = step.raw & c.mask;
            EXPECT_EQ(read(Gpio::GPIORIS), step.raw);
            EXPECT_EQ(read(Gpio::GPIOMIS), masked);
            // Both outputs are driven on every evaluation, changed or not.
            EXPECT_EQ(mis.values, std::vector<uint32_t>{masked});
            EXPECT_EQ(intr.states, std::vector<int32_t>{masked != 0 ? kSet : kClear});
        }
    }
}

TEST_F(GpioTest, TheDetectorStartsFromZeroWhileInputLinesReadInitInputs)
{
    kl::Params params;
    params["init_inputs"] = "0xA5";
    build(params);
    EXPECT_EQ(read(Gpio::GPIODATA), 0xA5u);
    write(Gpio::GPIOIE, 0xFF);
    EXPECT_EQ(read(Gpio::GPIORIS), 0u);
    write(Gpio::GPIOIS, 0x02); // line 1 low-level: the detector sees 0 there
    EXPECT_EQ(read(Gpio::GPIORIS), 0x02u);
    EXPECT_EQ(intr.last(), kSet);
}

TEST_F(GpioTest, ResetBringsAnAssertedInterruptBackToClear)
{
    build();
    write(Gpio::GPIOIS, 0x01);
    write(Gpio::GPIOIEV, 0x01);
    write(Gpio::GPIOIE, 0x01);
    in.setValue(0x01);
    ASSERT_EQ(intr.last(), kSet);
    ASSERT_EQ(mis.values.back(), 0x01u);
    intr.states.clear();
    mis.values.clear();
    control.reset(0);
    EXPECT_EQ(read(Gpio::GPIOMIS), 0u);
    EXPECT_EQ(intr.states, std::vector<int32_t>{kClear}) << "no line left asserted with its status cleared";
    EXPECT_EQ(mis.values, std::vector<uint32_t>{0});
    control.reset(0);
    EXPECT_EQ(intr.states.size(), 1u) << "a released line is not driven again";
    EXPECT_EQ(mis.values.size(), 1u);
}

TEST_F(GpioTest, WritesItDoesNotTakeArePrintedOnStandardOutputWithTheInstanceName)
{
    build();
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {0x414, "gpio_0 Write register: Invalid address 0x414\n"},
        {0x418, "gpio_0 Write register: Invalid address 0x418\n"},
        {0x424, "gpio_0 Write register: Invalid address 0x424\n"},
        {0xFDC, "gpio_0 Write register: Invalid address 0xfdc\n"},
        {0xFE0, "gpio_0 Write to read only register 0xfe0.\n"},
        {0xFFC, "gpio_0 Write to read only register 0xffc.\n"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(printedBy(offset, 0xFF), text);
    EXPECT_EQ(read(Gpio::GPIORIS), 0u);
    EXPECT_EQ(read(0xFE0), 0x04u);
    EXPECT_EQ(printedBy(Gpio::GPIODIR, 0xFF), "");
    testing::internal::CaptureStdout();
    read(0x424);
    read(0xFDC);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "reads outside the table are silent";
}

TEST_F(GpioTest, TheDebugTableListsTheRegistersBeforeEtfrAndWritesLikeTheBus)
{
    build();
    gpio->registerDebug();
    ASSERT_NE(gpio->debugObject(), nullptr);
    devbench::DebugRegisters debug(*gpio->debugObject());
    EXPECT_EQ(debug.names(), (std::vector<std::string>{"GPIODATA", "GPIODIR", "GPIOIS", "GPIOIBE", "GPIOIEV", "GPIOIE",
                                                       "GPIORIS", "GPIOMIS", "GPIOIC", "GPIOAFSEL", "GPIOPeriphID0",
                                                       "GPIOPeriphID1", "GPIOPeriphID2", "GPIOPeriphID3", "GPIOTeslID0",
                                                       "GPIOTeslID1", "GPIOTeslID2", "GPIOTeslID3", "ETFR"}));
    const kl::VEXIRegisterEntry* data = debug.entry("GPIODATA");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->id, 0x3FCu);
    EXPECT_EQ(data->bitsWide, 32u);
    EXPECT_STREQ(data->description, "Data (all bits)");
    const kl::VEXIRegisterEntry* ic = debug.entry("GPIOIC");
    ASSERT_NE(ic, nullptr);
    EXPECT_EQ(ic->access, uint32_t(eslapi::VEXI_REG_READ_WRITE));
    EXPECT_EQ(debug.entry("GPIORIS")->access, uint32_t(eslapi::VEXI_REG_READ_ONLY));
    const kl::VEXIRegisterEntry* id1 = debug.entry("GPIOPeriphID1");
    ASSERT_NE(id1, nullptr);
    EXPECT_EQ(id1->id, 0xFE4u);
    EXPECT_EQ(id1->bitsWide, 8u);
    EXPECT_STREQ(id1->description, "Peripheral ID bits 8:15");
    EXPECT_STREQ(debug.entry("GPIOTeslID2")->description, "Tessel ID bits 23:16");
    EXPECT_EQ(debug.read("GPIOTeslID3"), 0xB1u);

    // A debugger write has the bus's effects: the output is sent, the detector runs.
    ASSERT_TRUE(debug.write("GPIODIR", 0xFF));
    ASSERT_TRUE(debug.write("GPIODATA", 0x5A));
    EXPECT_EQ(out.values.back(), 0x5Au);
    EXPECT_EQ(debug.read("GPIODATA"), 0x5Au);
    ASSERT_TRUE(debug.write("GPIOIS", 0x01));
    ASSERT_TRUE(debug.write("GPIOIE", 0x01));
    EXPECT_EQ(debug.read("GPIORIS"), 0x01u) << "line 0 low-level on a quiet input";
    EXPECT_EQ(intr.last(), kSet);
    EXPECT_EQ(debug.read("GPIOIC"), 0u);
    gpio->releaseDebug();
}

} // namespace

#include "plugins/murrow/SemihostCore.h"
#include "plugins/murrow/MurrowDiagnostics.h"
#include "plugins/murrow/SemihostingScModelInterface.h"
#include "tests/murrow/MurrowDoubles.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

namespace {

using murrowtest::CoreDouble;
using Call = CoreDouble::MemoryCall;

class SemihostCoreTest : public ::testing::Test {
protected:
    SemihostCoreTest() : double_(CoreDouble::make32()), core(nullptr, double_.get(), SemihostCore::kRegisters32, "cpu")
    {
        core.semihostActionRegister = double_->reg("semihostAction")->id;
        core.operationRegister = double_->reg("R0")->id;
        for (size_t i = 0; i < double_->memory.size(); ++i)
            double_->memory[i] = uint8_t(i * 7 + 1);
    }
    uint8_t at(uint64_t address) const { return double_->memory[address - CoreDouble::kBase]; }

    std::unique_ptr<CoreDouble> double_;
    SemihostCore core;
};

// Reads: the parts and their order, each part one call.
TEST_F(SemihostCoreTest, ReadsSplitIntoHeadTailAndWholeUnits)
{
    const struct {
        uint64_t address;
        uint32_t length;
        std::vector<Call> calls;
    } cases[] = {
        {0x1001, 15, {{false, 2, 0x1001, 15, 1}}},
        {0x1001, 16, {{false, 2, 0x1001, 3, 1}, {false, 2, 0x1010, 1, 1}, {false, 2, 0x1004, 3, 4}}},
        {0x1000, 16, {{false, 2, 0x1000, 4, 4}}},
        {0x1002, 20, {{false, 2, 0x1002, 2, 1}, {false, 2, 0x1014, 2, 1}, {false, 2, 0x1004, 4, 4}}},
        {0x1000, 0, {{false, 2, 0x1000, 0, 1}}},
    };
    for (const auto& c : cases) {
        double_->calls.clear();
        std::vector<uint8_t> buffer(c.length + 1, 0x11);
        core.readMemory({2, c.address}, c.length, buffer.data());
        EXPECT_EQ(double_->calls, c.calls) << c.address << "+" << c.length;
        for (uint32_t i = 0; i < c.length; ++i)
            ASSERT_EQ(buffer[i], at(c.address + i)) << i;
        EXPECT_EQ(buffer[c.length], 0x11) << "nothing past the length";
    }
    EXPECT_FALSE(double_->sideEffectsAsked);
}

TEST_F(SemihostCoreTest, ARefusedPartKeepsTheFillAndTheOthersStillRead)
{
    double_->refuse = [](const Call& call) { return call.unit == 4; };
    uint8_t buffer[16];
    testsupport::OutputCapture out;
    core.readMemory({0, 0x1001}, 16, buffer);
    EXPECT_EQ(out.stop(), "VEXI read of 3 4-byte blocks from 0x1004 returned 1, numUnitsRead 0\n");
    for (int i = 0; i < 16; ++i) {
        if (i >= 3 && i < 15)
            EXPECT_EQ(buffer[i], 0xBB) << i;
        else
            EXPECT_EQ(buffer[i], at(0x1001 + i)) << i;
    }
    EXPECT_EQ(double_->calls.size(), 3u);
}

TEST_F(SemihostCoreTest, WritesSplitAndARefusedHeadEndsTheWrite)
{
    uint8_t data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = uint8_t(0xA0 + i);
    EXPECT_EQ(core.writeMemory({0, 0x1002}, 20, data), 20u);
    EXPECT_EQ(double_->calls,
              (std::vector<Call>{{true, 0, 0x1002, 2, 1}, {true, 0, 0x1004, 4, 4}, {true, 0, 0x1014, 2, 1}}));
    EXPECT_EQ(double_->text(0x1002, 20), std::string(reinterpret_cast<char*>(data), 20));

    double_->calls.clear();
    double_->refuse = [](const Call& call) { return call.address == 0x1002; };
    testsupport::OutputCapture out;
    EXPECT_EQ(core.writeMemory({0, 0x1002}, 20, data), 0u);
    EXPECT_EQ(out.stop(), "VEXI write of first 2 bytes from 0x1002 returned 1\n"
                          "less units of data written than requested in front\n");
    EXPECT_EQ(double_->calls.size(), 1u) << "no further call";

    // A refused middle: the head counts, the tail is not tried, the core's error text is shown.
    double_->calls.clear();
    double_->refuse = [](const Call& call) { return call.unit == 4; };
    testsupport::OutputCapture middle;
    EXPECT_EQ(core.writeMemory({0, 0x1002}, 20, data), 2u);
    EXPECT_EQ(middle.stop(), "VEXI write of 4 4-byte blocks from 0x1004 returned 1\n"
                             "refused by the double. less units of data written than requested, leave early\n");
    EXPECT_EQ(double_->calls.size(), 2u);
}

TEST_F(SemihostCoreTest, ParameterWordsOfBothWidths)
{
    double_->putWords(0x1100, {0x8877665544332211ULL, 0x1234}, 8);
    EXPECT_EQ(core.readParameterWord({0, 0x1100}, 0, 4), 0x44332211u);
    EXPECT_EQ(core.readParameterWord({0, 0x1100}, 1, 4), 0x88776655u);
    EXPECT_EQ(core.readParameterWord({0, 0x1100}, 0, 8), 0x8877665544332211ULL);
    EXPECT_EQ(core.readParameterWord({0, 0x1100}, 1, 8), 0x1234u);
    EXPECT_EQ(double_->calls.back(), (Call{false, 0, 0x1108, 8, 1}));
    double_->refuse = [](const Call&) { return true; };
    testsupport::OutputCapture out;
    EXPECT_EQ(core.readParameterWord({0, 0x1100}, 0, 4), 0xBBBBBBBBu);
    out.stop();
}

TEST_F(SemihostCoreTest, StringsAreReadOneByteAtATime)
{
    double_->putString(0x1200, "hello");
    const struct {
        uint32_t maximum;
        std::string text;
        size_t reads;
    } cases[] = {{256, "hello", 6}, {1, "h", 1}, {0, "h", 1}, {3, "hel", 3}};
    for (const auto& c : cases) {
        double_->calls.clear();
        EXPECT_EQ(core.readString({1, 0x1200}, c.maximum), c.text) << c.maximum;
        EXPECT_EQ(double_->calls.size(), c.reads) << c.maximum;
        for (const Call& call : double_->calls)
            EXPECT_EQ(call.count * call.unit, 1u);
    }
}

TEST_F(SemihostCoreTest, RegisterLookupAsksInChunksOf16)
{
    const uint32_t r1 = double_->reg("R1")->id;
    EXPECT_EQ(SemihostCore::findRegisterId(double_.get(), 0xFFFFFFFF, "R1", "cpu"), r1);
    EXPECT_EQ(double_->mapStarts, (std::vector<uint32_t>{0, 16, 32}));
    double_->mapStarts.clear();
    murrow::semihostLevel = 1;
    testsupport::OutputCapture out;
    EXPECT_EQ(SemihostCore::findRegisterId(double_.get(), 0xFFFFFFFF, "X1", ""), SemihostCore::kNoRegister);
    EXPECT_EQ(SemihostCore::findRegisterId(double_.get(), 0xFFFFFFFF, "X2", "cpu7"), SemihostCore::kNoRegister);
    murrow::semihostLevel = 0;
    EXPECT_EQ(out.stop(), "A component whose name I don't know has no X1 register and told me to fail for that reason"
                          "cpu7 has no X2 register and told me to fail for that reason");
    EXPECT_EQ(double_->mapStarts, (std::vector<uint32_t>{0, 16, 32, 48, 0, 16, 32, 48}));
}

TEST_F(SemihostCoreTest, RegistersAndTheInterceptedMark)
{
    double_->set("semihostAction", 1);
    EXPECT_FALSE(core.alreadyIntercepted());
    for (uint64_t value : {0ULL, 2ULL, 0x100000001ULL - 1}) {
        double_->set("semihostAction", value);
        EXPECT_TRUE(core.alreadyIntercepted()) << value;
    }
    double_->set("semihostAction", 0x500000001ULL);
    EXPECT_FALSE(core.alreadyIntercepted()) << "only the low 32 bits count";
    core.markIntercepted(0);
    EXPECT_EQ(double_->value("semihostAction"), 2u);
    core.writeReturnValue(0xFFFFFFFFFFFFFFFFULL);
    EXPECT_EQ(core.readRegister(core.operationRegister), 0xFFFFFFFFFFFFFFFFULL);

    testsupport::OutputCapture out;
    EXPECT_EQ(core.readRegister(SemihostCore::kNoRegister), 0u);
    core.writeRegister(5, 0xAB);
    EXPECT_EQ(out.stop(), "Read from register 4294967295 failed with code 3\n"
                          "Write of ab to register 5 failed with code 3\n");
    EXPECT_FALSE(double_->sideEffectsAsked);
}

TEST_F(SemihostCoreTest, TheModelInterfaceReadsWritesAndCachesFoundRegisters)
{
    SemihostingScModelInterface model(&core, 1);
    uint8_t buffer[20];
    double_->refuse = [](const Call&) { return true; };
    testsupport::OutputCapture quiet;
    EXPECT_EQ(model.readVAddr(0x1003, buffer, 20), 0) << "0 even when the core refused";
    quiet.stop();
    EXPECT_EQ(buffer[0], 0xBB);
    EXPECT_EQ(double_->calls.size(), 3u);
    double_->refuse = nullptr;
    const uint8_t data[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(model.writeVAddr(CoreDouble::kBase + CoreDouble::kSize - 3, data, 5), 0u) << "past the memory";
    EXPECT_EQ(model.writeVAddr(0x1003, data, 5), 5u);
    EXPECT_EQ(double_->calls.back(), (Call{true, 1, 0x1003, 5, 1}));

    double_->registerReads = 0;
    double_->mapStarts.clear();
    const uint32_t r0 = double_->reg("R0")->id;
    EXPECT_EQ(model.getRegisterId("R0"), r0);
    EXPECT_EQ(model.getRegisterId("R0"), r0);
    EXPECT_EQ(double_->mapStarts.size(), 3u) << "a hit is asked once";
    EXPECT_EQ(model.getRegisterId("X9"), SemihostCore::kNoRegister);
    EXPECT_EQ(model.getRegisterId("X9"), SemihostCore::kNoRegister);
    EXPECT_EQ(double_->mapStarts.size(), 3u + 8u) << "a miss is asked every time";
    double_->set("R0", 0x42);
    EXPECT_EQ(model.readRegister(r0), 0x42u);
}

TEST(DumpBytes, RowsOf16WithTheirAddresses)
{
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(i);
    testsupport::OutputCapture out;
    dumpBytes(bytes, 20, 0x1000);
    dumpBytes(bytes, 0, 0x1000);
    EXPECT_EQ(out.stop(), "0000000000001000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
                          "0000000000001010: 10 11 12 13 \n");
}

} // namespace

// Debugger calls reach a debug object from the debugger's own thread and, for remote and JSON-RPC
// clients, from the simulation thread. Run under ThreadSanitizer these show any unguarded table.
#include "debug/VEXIBase.h"

#include "tests/debug/VEXIRegisterFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vexitest;

// Register bytes by id that any number of threads may read: nothing is counted or inserted.
class SharedRegisters {
public:
    explicit SharedRegisters(std::map<uint32_t, uint8_t> values) : values_(std::move(values)) {}

    uint32_t read(uint32_t id, uint8_t* buffer, bool)
    {
        buffer[0] = values_.at(id);
        return 0;
    }

    kl::VEXIRegisterDelegates delegates()
    {
        kl::VEXIRegisterDelegates d{};
        d.readBytes = kl::makeMemberDelegate<&SharedRegisters::read>(this);
        return d;
    }

private:
    const std::map<uint32_t, uint8_t> values_;
};

// What one debugger saw of the container: its groups, a forwarded and an own register, its features.
struct Sight {
    size_t groups = 0;
    std::vector<uint8_t> values;
    uint32_t featureGroups = 0;
};

Sight look(kl::VEXIBase& board)
{
    Sight sight;
    sight.groups = listGroups(board).size();
    eslapi::VEXIRegValue_t values[] = {valueOf(3), valueOf(0), valueOf(4)};
    uint32_t actual = 0;
    if (board.VEXIRegRead(3, values, &actual, 0) == eslapi::VEXI_STATUS_OK)
        for (uint32_t i = 0; i < actual; ++i)
            sight.values.push_back(values[i].bytes[0]);
    eslapi::VEXITargetFeatures_t features{};
    if (board.VEXIXfaceGetFeatures(&features) == eslapi::VEXI_STATUS_OK)
        sight.featureGroups = features.nrRegisterGroups;
    return sight;
}

TEST(VEXIBaseThreads, TwoDebuggersFirstQueryingAtOnceBuildTheChildTablesOnce)
{
    // Fresh objects each round: the child tables are built by whichever query comes first.
    for (int round = 0; round < 40; ++round) {
        SharedRegisters boardValues({{0, 0xB0}, {1, 0xB1}});
        SharedRegisters uartValues({{10, 0xC0}, {11, 0xC1}, {12, 0xC2}});
        kl::VEXIBase board("board", nullptr);
        kl::VEXIBase uart("uart", nullptr);
        board.AddRegister(makeEntry("B0", "Own", 0, 8), boardValues.delegates());
        board.AddRegister(makeEntry("B1", "Own", 1, 8), boardValues.delegates());
        for (uint32_t id = 10; id <= 12; ++id)
            uart.AddRegister(makeEntry(("C" + std::to_string(id - 10)).c_str(), "Regs", id, 8), uartValues.delegates());
        board.registerChild(&uart, "uart");
        board.enableChildForwarding();

        std::atomic<int> waiting{2};
        Sight seen[2];
        auto debugger = [&](int which) {
            --waiting;
            while (waiting.load() != 0) {
            }
            seen[which] = look(board);
        };
        std::thread other(debugger, 1);
        debugger(0);
        other.join();

        for (const Sight& sight : seen) {
            EXPECT_EQ(sight.groups, 2u) << "round " << round;
            EXPECT_EQ(sight.values, (std::vector<uint8_t>{0xC1, 0xB0, 0xC2})) << "round " << round;
            EXPECT_EQ(sight.featureGroups, 2u) << "round " << round;
        }
        if (::testing::Test::HasFailure())
            break;
    }
}

} // namespace

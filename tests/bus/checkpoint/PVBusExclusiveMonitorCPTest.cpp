/*
 * Runs the checkpoint of the exclusive monitor at component level, reaching it through the
 * interfaces that the component publishes instead of calling the monitor directly. Masters on a
 * bench make reservations over the bus, save() stores them in a temporary directory, and a second
 * bench restores them. The results are checked in the stored JSON, in the trace events and the
 * monitor's table, and finally by exclusive stores that either reach memory or are refused.
 */
#include "Framework/Runtime/SCXStreamInterface.h"
#include "tests/bus/PVBusExclusiveMonitorBench.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using monitorbench::Bench;
using pv::Tx_Result;

// The component's checkpoint object as the engine finds it: through the debug interfaces it publishes.
cp::CheckpointInterface* checkpointOf(PVBusExclusiveMonitor& component)
{
    // The prefix passed here becomes part of each key, so the lookup needs the full name, "board."
    // included. A component that does not publish that name gives a null pointer, which save() and
    // restore() turn into a failed test.
    kl::VEXIMap map;
    component.controlPort().populateVEXIMap(map, "board.");
    auto found = map.find("board.exclusiveMonitor_0");
    if (found == map.end())
        return nullptr;
    return static_cast<cp::CheckpointInterface*>(
        found->second->ObtainInterface(cp::CheckpointInterface::IFNAME(), 0, nullptr));
}

// Builds the parameters for a bench with a given table size; the count is passed as text.
kl::Params monitors(const char* count)
{
    kl::Params p;
    p.setText("number_of_monitors", count);
    return p;
}

class PVBusExclusiveMonitorCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/monitor_component_checkpoint_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    bool save(Bench& bench)
    {
        // EXPECT only records a null pointer and carries on, so the return line tests it again
        // before using it and reports false.
        cp::CheckpointInterface* checkpoint = checkpointOf(*bench.monitor);
        EXPECT_NE(checkpoint, nullptr);
        scx::SCXStreamInterface store(dir_, "board.exclusiveMonitor_0");
        return checkpoint != nullptr && checkpoint->save(&store);
    }
    bool restore(Bench& bench)
    {
        cp::CheckpointInterface* checkpoint = checkpointOf(*bench.monitor);
        EXPECT_NE(checkpoint, nullptr);
        scx::SCXStreamInterface store(dir_, "board.exclusiveMonitor_0");
        return checkpoint != nullptr && checkpoint->restore(&store);
    }
    // "impl" of the stream "root" as Python's json module reads it.
    std::string impl()
    {
        // Also prints the keys of the root object, so a test can check what surrounds "impl", and
        // the number of monitors, so a table's size shows without counting rows.
        const std::string script = R"(
import json, sys
with open(sys.argv[1]) as f:
    root = json.load(f)
impl = root['impl']
print(sorted(root.keys()), sorted(impl.keys()), impl['next_evict_id'], len(impl['monitors']))
for m in impl['monitors']:
    print(m['is_open'], m['master_id'], m['non_secure'], m['address'], m['access_width'])
)";
        const auto python =
            testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, dir_ + "/board.exclusiveMonitor_0-root"});
        EXPECT_TRUE(python.exited && python.exitStatus == 0) << python.err;
        return python.out;
    }

    std::string dir_;
};

TEST_F(PVBusExclusiveMonitorCheckpointTest, SavesTheTableThroughItsCheckpointInterface)
{
    Bench bench(monitors("3"));
    ASSERT_EQ(bench.addMaster(5).ldrex(0x1230, 3).status(), Tx_Result::OK);
    ASSERT_EQ(bench.addMaster(6, true).ldrex(0x2001, 0).status(), Tx_Result::OK);
    ASSERT_EQ(bench.addMaster(7).ldrex(0x40, 2).status(), Tx_Result::OK);
    ASSERT_EQ(bench.addMaster(8).ldrex(0x50, 1).status(), Tx_Result::OK); // evicts entry 0
    // Masters are indexed in the order they were added, not by id: index 1 is master 6. Its
    // successful store opens entry 1 while the other two entries stay reserved.
    ASSERT_EQ(bench.masters[1]->strex(0x2001, 1, 0).status(), Tx_Result::OK);
    ASSERT_TRUE(save(bench));
    EXPECT_EQ(impl(), "['component', 'impl', 'preconditions', 'version'] ['monitors', 'next_evict_id'] 1 3\n"
                      "False 8 False 80 2\n"
                      "True 6 True 8193 1\n"
                      "False 7 False 64 4\n");
}

TEST_F(PVBusExclusiveMonitorCheckpointTest, EightIntoFourWarnsAndRestoresTheFirstFour)
{
    {
        Bench saved;
        // Nine masters for eight entries: master 8 finds the table full and evicts entry 0, so the
        // next eviction index is 1.
        for (uint32_t id = 0; id < 9; ++id)
            ASSERT_EQ(saved.addMaster(id).ldrex(0x100 + 0x10 * id).status(), Tx_Result::OK);
        ASSERT_TRUE(save(saved));
    }
    // Matches the end of the first printed line: eviction index 1, then eight monitors.
    EXPECT_NE(impl().find(" 1 8\n"), std::string::npos);

    Bench fresh(monitors("4"));
    // Adding ids 0 to 8 in order makes index and id equal, so masters[5] below is master 5.
    for (uint32_t id = 0; id < 9; ++id)
        fresh.addMaster(id);
    auto* messages = fresh.source("CHECKPOINT_MESSAGE");
    ASSERT_NE(messages, nullptr);
    // Listens before the restore, since a warning sent earlier would be missed.
    monitortest::EventRecorder warnings(messages);
    ASSERT_TRUE(restore(fresh));
    ASSERT_EQ(warnings.raw.size(), 1u);
    EXPECT_NE(warnings.raw[0].find("Warning: Monitor configured for 4 monitors, but 8 found in checkpoint. "
                                   "Restoring first 4 monitors."),
              std::string::npos);
    // Entry 0 holds master 8 (it evicted master 0); entries 1 to 3 masters 1 to 3. Restoring pulses nothing.
    EXPECT_TRUE(fresh.cleared.states.empty());
    // One event for each entry restored, and none for the four that were left out.
    EXPECT_EQ(fresh.triggers(), (std::vector<uint64_t>{9, 9, 9, 9}));
    const uint32_t holders[] = {8, 1, 2, 3};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(fresh.monitor->monitor()->getMasterId(i), holders[i]);
    // The saved index 1 still fits a table of four and is kept.
    EXPECT_EQ(fresh.monitor->monitor()->nextEvictId(), 1u);
    // The restored reservations hold against the bus.
    EXPECT_EQ(fresh.masters[2]->strex(0x120, 7).status(), Tx_Result::OK);
    // Master 5's reservation at 0x150 was in entry 5, beyond the four restored, so its store is
    // refused and the memory there stays 0. Master 2's, at 0x100 + 2 * 0x10 = 0x120, was in entry
    // 2 and still lets its store through.
    EXPECT_EQ(fresh.masters[5]->strex(0x150, 7).status(), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(fresh.memory32(0x120), 7u);
    EXPECT_EQ(fresh.memory32(0x150), 0u);
}

} // namespace

/*
 * Saves the table of an exclusive monitor to files in a temporary directory and checks both the
 * stored JSON and what a second bus makes of it. Exclusive loads fill the table on one bus, save()
 * writes it, and impl() has Python parse the result, so the format is judged by an independent
 * reader. restore() then loads the files into a fresh bus, whose events, entries and exclusive
 * stores show which reservations came across. Further tests restore into a smaller table and from
 * a file edited by editRoot().
 */
#include "Framework/Runtime/SCXStreamInterface.h"
#include "tests/bus/ExclusiveMonitorHarness.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using monitortest::Bus;
using monitortest::Master;
namespace em = pv::ExclusiveMonitor;

class ExclusiveMonitorCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char path[] = "/tmp/monitor_checkpoint_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string root() const { return dir_ + "/board.monitor-root"; }
    // Makes a new store for each call, so save and restore share only the files under dir_. The
    // name "board.monitor" must be the same here, in restore() and in root().
    bool save(Bus& bus)
    {
        scx::SCXStreamInterface store(dir_, "board.monitor");
        return bus.monitor.checkpointInterface(&bus.context)->save(&store);
    }
    bool restore(Bus& bus)
    {
        scx::SCXStreamInterface store(dir_, "board.monitor");
        return bus.monitor.checkpointInterface(&bus.context)->restore(&store);
    }
    // "impl" as Python's json module reads it, one line.
    std::string impl()
    {
        // Sorting the keys makes the output independent of their order in the file. Python prints
        // booleans as True or False and integers in decimal, so address 0x2001 reads 8193.
        const std::string script = R"(
import json, sys
with open(sys.argv[1]) as f:
    impl = json.load(f)['impl']
print(sorted(impl.keys()), impl['next_evict_id'])
for m in impl['monitors']:
    print(sorted(m.keys()), m['is_open'], m['master_id'], m['non_secure'], m['address'], m['access_width'])
)";
        // EXPECT, because ASSERT cannot be used in a function that returns a value; on failure the
        // caller still gets whatever was printed.
        const auto python = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, root()});
        EXPECT_TRUE(python.exited && python.exitStatus == 0) << python.err;
        return python.out;
    }

    std::string dir_;
};

const std::string kKeys = "['access_width', 'address', 'is_open', 'master_id', 'non_secure']";

TEST_F(ExclusiveMonitorCheckpointTest, SavesTheTableAsJSON)
{
    em::Config config;
    config.number_of_monitors = 3;
    Bus bus(config);
    Master a(bus, 5), b(bus, 6, true), c(bus, 7), d(bus, 8);
    ASSERT_TRUE(a.ldrex(0x1230, 3).isOK());
    ASSERT_TRUE(b.ldrex(0x2001, 0).isOK());
    ASSERT_TRUE(c.ldrex(0x40, 2).isOK());
    ASSERT_TRUE(d.ldrex(0x50, 1).isOK()); // evicts entry 0
    // A successful exclusive store opens entry 1 but leaves its master, address and width in
    // place, which is why the saved row still shows them.
    ASSERT_TRUE(b.strex(0x2001, 1, 0).isOK());
    ASSERT_TRUE(save(bus));
    // The width is saved in bytes, two to the power of the size passed to ldrex: d's size 1 gives
    // 2, c's size 2 gives 4. The eviction index is 1 because d took entry 0.
    EXPECT_EQ(impl(), "['monitors', 'next_evict_id'] 1\n" + kKeys + " False 8 False 80 2\n" + kKeys +
                          " True 6 True 8193 1\n" + kKeys + " False 7 False 64 4\n");
}

TEST_F(ExclusiveMonitorCheckpointTest, RestoresReservationsWithEvents)
{
    {
        Bus saved;
        Master a(saved, 5), b(saved, 6, true);
        ASSERT_TRUE(a.ldrex(0x100, 2).isOK());
        ASSERT_TRUE(b.ldrex(0x200, 3).isOK());
        ASSERT_TRUE(save(saved));
    }
    Bus fresh;
    Master other(fresh, 9);
    ASSERT_TRUE(other.ldrex(0x900).isOK());
    // Drops the event of the load just made, so that the count below covers the restore alone.
    fresh.global->events.clear();
    ASSERT_TRUE(restore(fresh));
    // The fresh table's own reservation is dropped silently; the two restored ones announce themselves.
    ASSERT_EQ(fresh.global->events.size(), 2u);
    EXPECT_EQ(fresh.global->events[0].at("MASTER_ID"), 5u);
    EXPECT_EQ(fresh.global->events[0].at("TRIGGER"), uint64_t(em::kExclusiveLoad));
    EXPECT_EQ(fresh.global->events[1].at("WIDTH"), 8u);
    EXPECT_EQ(fresh.global->events[1].at("NS"), 1u);
    EXPECT_TRUE(fresh.owner.cleared.empty());
    EXPECT_EQ(fresh.monitor.inUseCount(), 2u);
    EXPECT_EQ(other.strex(0x900, 1).status(), pv::Tx_Result::EXCLUSIVEABORT);
    // These are new masters with the saved ids and security states; their stores succeed although
    // they never loaded on this bus.
    Master a(fresh, 5), b(fresh, 6, true);
    EXPECT_TRUE(b.strex(0x200, 1, 3).isOK());
    EXPECT_TRUE(a.strex(0x100, 1, 2).isOK());
}

TEST_F(ExclusiveMonitorCheckpointTest, EightIntoFourWarnsAndKeepsTheFirstFour)
{
    {
        Bus saved;
        std::vector<std::unique_ptr<Master>> masters;
        for (uint32_t id = 0; id < 10; ++id)
            masters.push_back(std::make_unique<Master>(saved, id));
        for (uint32_t id = 0; id < 10; ++id)
            ASSERT_TRUE(masters[id]->ldrex(0x100 + 8 * id).isOK());
        // Masters 0 to 7 fill the eight entries, then 8 evicts entry 0 and 9 evicts entry 1,
        // leaving entry 2 next in line.
        EXPECT_EQ(saved.monitor.nextEvictId(), 2u);
        ASSERT_TRUE(save(saved));
    }
    em::Config config;
    config.number_of_monitors = 4;
    Bus fresh(config);
    // The checkpoint object adds its message source to the trace it is made on.
    fresh.monitor.checkpointInterface(&fresh.context);
    auto* message = static_cast<kl::EventSourceBase*>(fresh.trace.GetTraceSource("CHECKPOINT_MESSAGE"));
    ASSERT_NE(message, nullptr);
    // The recorder must be attached before the restore, which is when the warning is sent.
    monitortest::EventRecorder messages(message);
    ASSERT_TRUE(restore(fresh));
    ASSERT_EQ(messages.raw.size(), 1u);
    EXPECT_NE(messages.raw[0].find("Warning: Monitor configured for 4 monitors, but 8 found in checkpoint. "
                                   "Restoring first 4 monitors."),
              std::string::npos);
    EXPECT_EQ(fresh.monitor.nextEvictId(), 2u);
    // Entries 0 and 1 hold masters 8 and 9, entries 2 and 3 masters 2 and 3.
    const uint32_t expected[] = {8, 9, 2, 3};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fresh.monitor.getMasterId(i), expected[i]);
        EXPECT_EQ(fresh.monitor.isExclusive(i), 1u);
    }
    EXPECT_EQ(fresh.global->events.size(), 4u);
}

} // namespace

namespace {

// Rewrites the saved "root" through Python's json module.
void editRoot(const std::string& path, const std::string& statement)
{
    // The statement sees the stored object as impl and changes it in place, so dumping root writes
    // the change back. It may span several lines, but they must start without indentation.
    const std::string script = "import json, sys\np = sys.argv[1]\nroot = json.load(open(p))\nimpl = root['impl']\n" +
                               statement + "\njson.dump(root, open(p, 'w'))\n";
    const auto python = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, path});
    ASSERT_TRUE(python.exited && python.exitStatus == 0) << python.err;
}

TEST_F(ExclusiveMonitorCheckpointTest, OddStoredValuesAreKeptInRange)
{
    {
        Bus saved;
        Master a(saved, 5);
        ASSERT_TRUE(a.ldrex(0x100, 2).isOK());
        ASSERT_TRUE(save(saved));
    }
    // An eviction index beyond the table and an access width that is no power of two up to 16.
    editRoot(root(), "impl['next_evict_id'] = 13\nimpl['monitors'][0]['access_width'] = 3");
    Bus fresh;
    ASSERT_TRUE(restore(fresh));
    // The index wraps to the table size: 13 becomes 5.
    EXPECT_EQ(fresh.monitor.nextEvictId(), 13u % 8u);
    ASSERT_EQ(fresh.global->events.size(), 1u);
    // The width of 3 comes back as 0, yet the reservation itself is kept and announced.
    EXPECT_EQ(fresh.global->events[0].at("WIDTH"), 0u);
    ASSERT_TRUE(save(fresh));
    // Saving again writes the corrected width, 0, with master 5 and address 256 (0x100) unchanged.
    // A search is enough here, since rows for the other entries are printed too.
    EXPECT_NE(impl().find(kKeys + " False 5 False 256 0\n"), std::string::npos);
}

} // namespace

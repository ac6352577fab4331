// The cluster's checkpoint: harts, run states, the private block and semihosting handles saved from
// one cluster come back in another; a bad stream restores nothing.
#include "cores/ClusterCheckpoint.h"
#include "cores/Cluster.h"
#include "runtime/core/Params.h"
#include "runtime/services/StreamInterface.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using tavcores::Cluster;
using tavcores::ClusterCheckpoint;
using tavcores::Core;
using tavcores::InterruptController;

// Named streams in memory: mode 1 writes a stream afresh, mode 0 reads it; an absent one fails.
class MemoryStore : public cp::StreamInterface {
public:
    // The tests hand the store over by pointer, so a lookup by interface name finds nothing here.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    int32_t open(const char* name, int32_t mode) override
    {
        // Checked before anything touches the map, because operator[] would create the absent
        // stream as an empty one.
        if (mode == 0 && streams.count(name) == 0)
            return -1;
        if (mode == 1)
            streams[name].clear();
        // A handle is the index of its entry. Entries are never removed, as close() does nothing,
        // so a number isn't given out twice and each open starts reading at position 0.
        open_.push_back({name, 0});
        return int32_t(open_.size() - 1);
    }
    void close(int32_t) override {}
    int32_t read(int32_t handle, void* buffer, uint32_t count) override
    {
        auto& [name, position] = open_.at(handle);
        const std::string& text = streams[name];
        // A read near the end returns the bytes that are left, and 0 at the end, so a stream cut
        // short shows up as a short count and not as an error of the store.
        const size_t n = std::min<size_t>(count, text.size() - position);
        std::memcpy(buffer, text.data() + position, n);
        position += n;
        return int32_t(n);
    }
    int32_t write(int32_t handle, const void* data, uint32_t count) override
    {
        // Writes always append and ignore the position, which only reads use; the clearing in
        // open() is what makes a second save start afresh.
        streams[open_.at(handle).first].append(static_cast<const char*>(data), count);
        return int32_t(count);
    }

    std::map<std::string, std::string> streams;

private:
    std::vector<std::pair<std::string, size_t>> open_;
};

// Guest memory for semihosting calls: one flat window at 0.
class FlatMemory : public tavcores::SemihostMemory {
public:
    bool read(uint32_t address, uint8_t* data, uint32_t length) override
    {
        // The 64-bit sum keeps an address near the top of the range from wrapping back into the
        // window.
        if (uint64_t(address) + length > sizeof bytes)
            return false;
        std::memcpy(data, bytes + address, length);
        return true;
    }
    bool write(uint32_t address, const uint8_t* data, uint32_t length) override
    {
        if (uint64_t(address) + length > sizeof bytes)
            return false;
        std::memcpy(bytes + address, data, length);
        return true;
    }
    // Lays out the argument block of a semihosting call, one 32-bit word after another from
    // address on, in the host's byte order.
    void words(uint32_t address, std::initializer_list<uint32_t> values)
    {
        for (uint32_t value : values) {
            std::memcpy(bytes + address, &value, 4);
            address += 4;
        }
    }
    uint8_t bytes[0x1000] = {};
};

// Operation numbers of the semihosting interface (SYS_OPEN, SYS_WRITE and SYS_ERRNO) and the -1
// that a failed open returns.
constexpr uint32_t kOpen = 0x01, kWrite = 0x05, kErrno = 0x13;
constexpr uint32_t kFailure = 0xFFFFFFFFu;

// Opens a file as a guest program would: the name goes to 0x100 with its terminator, and the block
// at 0x40 holds its address, the mode and its length without the terminator. Returns the new
// handle or kFailure. Of the modes used here 0 reads, 4 writes and 8 appends; for the console name
// ":tt" they select standard input, output and error.
uint32_t openFile(tavcores::Semihosting& host, FlatMemory& memory, const std::string& name, uint32_t mode)
{
    std::memcpy(memory.bytes + 0x100, name.c_str(), name.size() + 1);
    memory.words(0x40, {0x100, mode, uint32_t(name.size())});
    return host.call(kOpen, 0x40, memory).value;
}

// Returns what the call returns, the number of bytes not written: 0 is full success, and the
// length of the text means that nothing went out. The block at 0x40 is shared with openFile(), so
// each call fills it anew.
uint32_t writeText(tavcores::Semihosting& host, FlatMemory& memory, uint32_t handle, const std::string& text)
{
    std::memcpy(memory.bytes + 0x200, text.data(), text.size());
    memory.words(0x40, {handle, 0x200, uint32_t(text.size())});
    return host.call(kWrite, 0x40, memory).value;
}

// Every register offset of the private block that holds state.
std::vector<uint32_t> blockOffsets()
{
    std::vector<uint32_t> offsets;
    // Sources are numbered from 1, one above their line, so the last one is kLines itself and the
    // bound is inclusive.
    for (uint32_t source = 0; source <= InterruptController::kLines; ++source)
        offsets.push_back(InterruptController::kPriorityBase + 4 * source);
    for (uint32_t word = 0; word < 8; ++word)
        offsets.push_back(InterruptController::kPendingBase + 4 * word);
    for (uint32_t hart = 0; hart < 4; ++hart) {
        for (uint32_t word = 0; word < 8; ++word)
            offsets.push_back(InterruptController::kEnableBase + InterruptController::kEnableStride * hart + 4 * word);
        offsets.push_back(InterruptController::kThresholdBase + InterruptController::kContextStride * hart);
        offsets.push_back(InterruptController::kClaimBase + InterruptController::kContextStride * hart);
        offsets.push_back(InterruptController::kMsipBase + 4 * hart);
        offsets.push_back(InterruptController::kMtimecmpBase + 8 * hart);
        offsets.push_back(InterruptController::kMtimecmpBase + 8 * hart + 4);
    }
    return offsets;
}

// mstatus, mie, mtvec, mscratch, mepc, mcause, mtval and mip, then the low and high halves of
// mcycle and of minstret.
const uint16_t kCsrs[] = {0x300, 0x304, 0x305, 0x340, 0x341, 0x342, 0x343, 0x344, 0xB00, 0xB80, 0xB02, 0xB82};

// Holds two clusters built alike. Tests change and save a, then restore into b; because stir()
// moves a away from its reset values, equality afterwards can't come from both having just been
// built.
class ClusterCheckpointTest : public ::testing::Test {
protected:
    // Gives every core and the private block state unlike reset's.
    void stir(Cluster& cluster)
    {
        InterruptController& block = cluster.controller();
        // Steps of 7 vary the priorities: sources 1, 8, 15 and 22 get 1, 0, 7 and 6. Sources 5 and
        // 13 aren't among those visited and get theirs below.
        for (uint32_t source = 1; source <= InterruptController::kLines; source += 7)
            block.write(InterruptController::kPriorityBase + 4 * source, 4, source % 8, 0);
        block.write(InterruptController::kEnableBase + 0x80 * 1, 4, 0xF0F0F0F0, 0);
        // Bit 0 of hart 0's last enable word, which is source 224, so the far end of the enable
        // array is covered too.
        block.write(InterruptController::kEnableBase + 4 * 7, 4, 0x1, 0);
        block.write(InterruptController::kThresholdBase + 0x1000 * 2, 4, 5, 0);
        block.write(InterruptController::kMsipBase + 4 * 3, 4, 1, 0);
        // Hart 1's compare becomes 0x1234, already past at the time 0x2000 set below, so its timer
        // interrupt is up. Hart 2 gets 0x56 in the high word, which leaves its compare far in the
        // future.
        block.write(InterruptController::kMtimecmpBase + 8 * 1, 4, 0x1234, 0);
        block.write(InterruptController::kMtimecmpBase + 8 * 1 + 4, 4, 0, 0);
        block.write(InterruptController::kMtimecmpBase + 8 * 2 + 4, 4, 0x56, 0);
        block.setLine(4, true);  // source 5, claimed below
        block.setLine(12, true); // source 13, left pending
        // Source 5 outranks source 13, 3 against 2, so the claim below has to return 5 and leave
        // 13 pending.
        block.write(InterruptController::kPriorityBase + 4 * 5, 4, 3, 0);
        block.write(InterruptController::kPriorityBase + 4 * 13, 4, 2, 0);
        block.write(InterruptController::kEnableBase, 4, (1u << 5) | (1u << 13), 0);
        uint32_t claimed = 0;
        // Reading the claim register is itself the claim: from here on source 5 is in service for
        // hart 0, a state that the checkpoint has to carry as well.
        block.read(InterruptController::kClaimBase, 4, claimed, 0);
        ASSERT_EQ(claimed, 5u);
        block.updateTime(0x2000);

        for (unsigned i = 0; i < Cluster::kCores; ++i) {
            tavcores::rv::Hart& hart = cluster.core(i).hart();
            // x0 is left out because it always reads as zero. The values differ for each core and
            // register, x2 of core 1 being 0x2022, so registers or cores that were swapped would
            // show.
            for (unsigned r = 1; r < 32; ++r)
                hart.setReg(r, 0x1000u * (i + 1) + r * 0x11u);
            hart.setPc(0x80000100u + 0x40u * i);
            // Sets MIE and MPIE in mstatus; the next two writes enable the software, timer and
            // external interrupts in mie and choose vectored mode through bit 0 of mtvec.
            hart.writeCsr(0x300, 0x88);
            hart.writeCsr(0x304, 0x888);
            hart.writeCsr(0x305, 0x80000001u);
            hart.writeCsr(0x340, 0xCAFE0000u + i);
            hart.writeCsr(0x341, 0x80000222u);
            hart.writeCsr(0x342, 0x8000000Bu);
            hart.writeCsr(0x343, 0xDEAD);
            // The low half is 16 short of its wrap and the high half differs per core, so a
            // checkpoint that kept only 32 bits of the counter would not compare equal.
            hart.writeCsr(0xB00, 0xFFFFFFF0u);
            hart.writeCsr(0xB80, 7 + i);
            hart.writeCsr(0xB02, 0x100 + i);
            hart.addIdleCycles(50);
            // Multiples of 1000.25 are exact in binary, which lets expectSame() compare the sums
            // without a tolerance.
            hart.addCpi(1000.25 * (i + 1));
        }
        // Core 0 sleeps and core 2 is held, while cores 1 and 3 keep the state they were built
        // with, so one checkpoint covers several run states.
        cluster.core(0).hart().sleep();
        cluster.core(2).setHeld(true);
    }

    // Saves `from` and restores the streams into `to`.
    bool copy(Cluster& from, Cluster& to)
    {
        ClusterCheckpoint saver(nullptr, from);
        if (!saver.save(&store))
            return false;
        // A second checkpoint object bound to the target: only the streams in the store carry
        // anything across.
        ClusterCheckpoint restorer(nullptr, to);
        return restorer.restore(&store);
    }

    // Compares all state that can be seen from outside, core by core and then the private block.
    // It expects and doesn't assert, so that one run lists every difference.
    void expectSame(Cluster& a, Cluster& b)
    {
        for (unsigned i = 0; i < Cluster::kCores; ++i) {
            SCOPED_TRACE("core " + std::to_string(i));
            tavcores::rv::Hart& x = a.core(i).hart();
            tavcores::rv::Hart& y = b.core(i).hart();
            for (unsigned r = 0; r < 32; ++r)
                EXPECT_EQ(x.reg(r), y.reg(r)) << "x" << r;
            EXPECT_EQ(x.pc(), y.pc());
            for (uint16_t number : kCsrs) {
                uint32_t p = 0, q = 0;
                EXPECT_TRUE(x.readCsr(number, p));
                EXPECT_TRUE(y.readCsr(number, q));
                EXPECT_EQ(p, q) << "CSR 0x" << std::hex << number;
            }
            EXPECT_EQ(x.instructionsRetired(), y.instructionsRetired());
            EXPECT_EQ(x.cycles(), y.cycles());
            // Compared exactly: the sum has to come through the stream's text form without losing
            // a bit.
            EXPECT_EQ(x.cpiSum(), y.cpiSum());
            EXPECT_EQ(x.sleeping(), y.sleeping());
            EXPECT_EQ(a.core(i).runState(), b.core(i).runState());
            EXPECT_EQ(a.core(i).resetAddress(), b.core(i).resetAddress());
        }
        for (uint32_t offset : blockOffsets()) {
            uint32_t p = 0, q = 0;
            // peek() and not read(), because reading the claim register would claim a source and
            // so change the block under comparison. The time passed is the one stir() set.
            EXPECT_TRUE(a.controller().peek(offset, 4, p, 0x2000));
            EXPECT_TRUE(b.controller().peek(offset, 4, q, 0x2000));
            EXPECT_EQ(p, q) << "private block offset 0x" << std::hex << offset;
        }
        // The interrupt outputs to the harts are checked apart from the registers: a restore that
        // filled in the registers but left the outputs stale would pass the loop above.
        for (unsigned h = 0; h < 4; ++h)
            for (uint32_t bit :
                 {InterruptController::kSoftwareBit, InterruptController::kTimerBit, InterruptController::kExternalBit})
                EXPECT_EQ(a.controller().output(h, bit), b.controller().output(h, bit)) << "hart " << h;
    }

    MemoryStore store;
    Cluster a{"Top.css:cluster", nullptr, kl::Params()};
    Cluster b{"Top.css:cluster", nullptr, kl::Params()};
};

TEST_F(ClusterCheckpointTest, HartsRunStatesAndPrivateBlockComeBack)
{
    stir(a);
    // A reset address alone doesn't start the core: it is still waiting two lines further down,
    // and the address has to come back with it.
    a.core(1).setResetAddress(0x80000000u);
    ASSERT_EQ(a.core(0).runState(), Core::kSleeping);
    ASSERT_EQ(a.core(1).runState(), Core::kWaiting);
    ASSERT_EQ(a.core(2).runState(), Core::kHeld);
    // Raised by the msip write for hart 3; the timer output of hart 1 follows from its compare of
    // 0x1234. Both must be up here for the later comparison to mean anything.
    ASSERT_TRUE(a.controller().output(3, InterruptController::kSoftwareBit));
    ASSERT_TRUE(a.controller().output(1, InterruptController::kTimerBit));

    ASSERT_TRUE(copy(a, b));
    std::vector<std::string> names;
    // The map iterates in name order, which is why "cluster" comes before "cpu0" whatever order
    // the streams were written in.
    for (const auto& stream : store.streams)
        names.push_back(stream.first);
    EXPECT_EQ(names, (std::vector<std::string>{"cluster", "cpu0", "cpu1", "cpu2", "cpu3"}));
    expectSame(a, b);

    // The claim came back: completing it makes source 5 pending again while its line is up.
    b.controller().write(InterruptController::kClaimBase, 4, 5, 0x2000);
    uint32_t next = 0;
    // Source 13 is pending as well, but its priority of 2 loses against the 3 of source 5, so 5
    // comes first again.
    b.controller().read(InterruptController::kClaimBase, 4, next, 0x2000);
    EXPECT_EQ(next, 5u);
}

// Console handles go on on this process's console; a host file's handle comes back closed.
TEST_F(ClusterCheckpointTest, ConsoleHandlesSurviveAndHostFilesComeBackClosed)
{
    // The pipe stands for the console of the restoring process, so the test can read back what the
    // restored program prints.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    char path[] = "/tmp/clusterckptXXXXXX";
    // Only the unique name is wanted; the descriptor is closed and the program opens the file
    // itself through semihosting.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);

    FlatMemory memory;
    tavcores::Semihosting& saved = a.core(1).semihosting();
    saved.settings().commandLine = "resume --fast";
    // Handles are given out in order from 1, so the host file becomes number 2, between two
    // console handles.
    ASSERT_EQ(openFile(saved, memory, ":tt", 4), 1u); // standard output
    ASSERT_EQ(openFile(saved, memory, path, 4), 2u);
    ASSERT_EQ(openFile(saved, memory, ":tt", 0), 3u); // standard input
    tavcores::Semihosting& restored = b.core(1).semihosting();
    // Set before the restore, which must leave it alone: the descriptor belongs to this process,
    // whereas the command line comes from the streams.
    restored.settings().stdoutFd = pipeEnds[1];
    ASSERT_TRUE(copy(a, b));

    EXPECT_EQ(restored.settings().commandLine, "resume --fast");
    EXPECT_EQ(writeText(restored, memory, 1, "on"), 0u);
    char text[3] = {};
    ASSERT_EQ(::read(pipeEnds[0], text, 2), 2);
    EXPECT_STREQ(text, "on");
    EXPECT_EQ(writeText(restored, memory, 2, "lost"), 4u) << "nothing written";
    EXPECT_EQ(restored.call(kErrno, 0, memory).value, uint32_t(EBADF));
    // The numbers stay taken until the program closes them.
    EXPECT_EQ(openFile(restored, memory, ":tt", 8), 4u);
    // The host file still exists, so the program can open it again and gets a new handle.
    EXPECT_NE(openFile(restored, memory, path, 0), kFailure);

    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    std::remove(path);
}

// A stream missing, cut short or out of range fails the restore and changes nothing.
TEST_F(ClusterCheckpointTest, ABadStreamRestoresNothing)
{
    // The saved state differs from that of a new cluster, so even a partly applied stream would be
    // seen in the comparison below.
    stir(a);
    // One way to damage the streams. The lambdas capture nothing, so they convert to plain
    // function pointers.
    struct Case {
        const char* name;
        void (*spoil)(std::map<std::string, std::string>& streams);
    };
    const Case cases[] = {
        {"missing core stream", [](auto& s) { s.erase("cpu3"); }},
        {"cut short", [](auto& s) { s["cpu2"].resize(s["cpu2"].size() / 2); }},
        {"run state past the last",
         [](auto& s) {
             s["cpu3"] = std::regex_replace(s["cpu3"], std::regex("\"state\"\\s*:\\s*[0-9]+"), "\"state\": 9");
         }},
        {"three registers",
         [](auto& s) {
             s["cpu1"] = std::regex_replace(s["cpu1"], std::regex("\"x\"\\s*:\\s*\\[[^\\]]*\\]"), "\"x\": [1, 2, 3]");
         }},
        {"semihosting handle 0",
         [](auto& s) {
             // Handles start at 1, so an entry for 0 has to be refused.
             s["cpu0"] = std::regex_replace(s["cpu0"], std::regex("\"handles\"\\s*:\\s*\\[[^\\]]*\\]"),
                                            "\"handles\": [{\"handle\": 0, \"kind\": 1, \"detail\": 1}]");
         }},
    };
    ClusterCheckpoint saver(nullptr, a);
    ASSERT_TRUE(saver.save(&store));
    const auto good = store.streams;
    // The replacements above depend on this key being in the text; printing the stream shows its
    // form when it isn't.
    ASSERT_NE(good.at("cpu3").find("\"state\""), std::string::npos) << good.at("cpu3");
    char path[] = "/tmp/clusterckptXXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New clusters for each case, so that one failed restore can't hide or cause a difference
        // in the next.
        Cluster fresh{"Top.css:cluster", nullptr, kl::Params()};
        Cluster untouched{"Top.css:cluster", nullptr, kl::Params()};
        // A host file the program has open stays open.
        FlatMemory memory;
        ASSERT_EQ(openFile(fresh.core(0).semihosting(), memory, path, 4), 1u);
        store.streams = good;
        c.spoil(store.streams);
        // regex_replace returns its input unchanged when nothing matches. Caught here, that reads
        // as a case that spoiled nothing and not as a restore that wrongly accepted a bad stream.
        ASSERT_NE(store.streams, good);
        ClusterCheckpoint restorer(nullptr, fresh);
        EXPECT_FALSE(restorer.restore(&store));
        // In several cases only a later core's stream is bad. A restore that applied each stream
        // as it read it would already have changed the cores before it, and this comparison would
        // find that.
        expectSame(fresh, untouched);
        // Handle 1 still writes to the file, so the failed restore didn't close the handles the
        // target had open.
        EXPECT_EQ(writeText(fresh.core(0).semihosting(), memory, 1, "kept"), 0u);
    }
    std::remove(path);
}

} // namespace

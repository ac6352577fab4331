// The memory card's block timer on the kernel: with `p_fast_access` false each read block comes 4096
// ticks of `clk_in` (512 bytes x 8) after the command or the host's `Rx_rdy`, and each further write
// block 4096 ticks after `Tx_done`.
#include "tests/devices/ClockBench.h"

#include "devices/mmc/Mmc.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;

// A host double for the card's port. It records the tick of each block transfer in `at`, which the
// test compares with the tick at which it sent a command, `Rx_rdy` or `Tx_done`. Reads and writes
// share `at`, so it is cleared between the two phases; `first` grows with reads only and tells by
// its byte which block came.
class Host {
public:
    explicit Host(devbench::ClockBench& bench) : bench_(bench)
    {
        kl::bindMemberBehaviour<&Host::Rx>(port.Rx, this);
        kl::bindMemberBehaviour<&Host::Tx>(port.Tx, this);
    }
    bool Rx(const uint8_t* data, uint32_t length)
    {
        at.push_back(bench_.ticks());
        first.push_back(data[0]);
        EXPECT_EQ(length, 512u);
        return true;
    }
    bool Tx(uint8_t* data, uint32_t)
    {
        at.push_back(bench_.ticks());
        data[0] = 0x77;
        return true;
    }
    // The answer words start at zero and only the first is returned; the test ignores it and
    // judges the card by its transfers and its state.
    uint32_t send(int index, uint32_t argument)
    {
        uint32_t words[4] = {};
        port.cmd(static_cast<mmc_cmd_t>(index), argument, words);
        return words[0];
    }
    G::MMC_Protocol_1F port;
    std::vector<uint64_t> at;
    std::vector<uint8_t> first;

private:
    devbench::ClockBench& bench_;
};

TEST(MmcTiming, BlocksFollowTheBlockTimer)
{
    char pattern[] = "/tmp/mmc_timing_XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string image = dir + "/card.img";
    {
        // 64 KiB make 128 blocks, each starting with its own number, 0 to 127, so one byte tells
        // which block arrived.
        std::string bytes(64 << 10, '\0');
        for (size_t block = 0; block < bytes.size() / 512; ++block)
            bytes[block * 512] = static_cast<char>(block);
        // The temporary stream closes at the end of this statement, so the image is written out
        // before the card is created.
        std::ofstream(image, std::ios::binary) << bytes;
    }
    devbench::ClockBench bench(1000000);
    kl::Params params;
    params.setText("p_mmc_file", image);
    params.setText("p_fast_access", "false");
    kl::ComponentFactory* factory = G::MMC_GetFactory();
    std::unique_ptr<G::Component__MMC> card(
        static_cast<G::Component__MMC*>(factory->instantiate("board.soc:msd_mmc", bench.context(), params)));
    factory->release();
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(card->findPort("$control")));
    ASSERT_TRUE(bench.clkOut().connect(card->findPort("clk_in")));
    Host host(bench);
    ASSERT_TRUE(host.port.connect(card->findPort("mmc")));
    control.configure(params);
    control.init();
    control.interconnect();
    control.reset(0);

    host.send(3, 0x12340000);
    host.send(7, 0x12340000);
    host.send(23, 2);
    const uint64_t start = bench.ticks();
    // The argument is a byte address: 0x400 / 512 = 2, so the two blocks announced by command 23
    // are numbers 2 and 3, as `first` confirms below.
    host.send(18, 0x400);
    EXPECT_TRUE(host.at.empty()) << "no block before the timer";
    bench.advanceTicks(4095);
    EXPECT_TRUE(host.at.empty());
    bench.advanceTicks(1);
    ASSERT_EQ(host.at, std::vector<uint64_t>{start + 4096});
    // 10000 ticks span more than two block periods, so a timer that rearmed itself without
    // `Rx_rdy` would show here.
    bench.advanceTicks(10000);
    EXPECT_EQ(host.at.size(), 1u) << "the next block waits for Rx_rdy";
    const uint64_t ready = bench.ticks();
    host.port.Rx_rdy();
    // Called between clock edges: the block comes 4096 tick periods later, inside tick ready + 4096.
    bench.advanceTicks(4095);
    EXPECT_EQ(host.at.size(), 1u);
    bench.advanceTicks(2);
    ASSERT_EQ(host.at, (std::vector<uint64_t>{start + 4096, ready + 4096}));
    EXPECT_EQ(host.first, (std::vector<uint8_t>{2, 3}));
    // Command 12 cancels the waiting block.
    host.port.Rx_rdy();
    host.send(12, 0);
    bench.advanceTicks(20000);
    EXPECT_EQ(host.at.size(), 2u);
    EXPECT_EQ(card->state(), G::Component__MMC::TRANSFER);

    // A write asks for its first block at once, the next one 4096 ticks after Tx_done.
    host.at.clear();
    host.send(23, 2);
    const uint64_t write = bench.ticks();
    host.send(25, 0);
    ASSERT_EQ(host.at, std::vector<uint64_t>{write});
    const uint64_t done = bench.ticks();
    host.port.Tx_done();
    bench.advanceTicks(4095);
    EXPECT_EQ(host.at.size(), 1u);
    bench.advanceTicks(2);
    EXPECT_EQ(host.at, (std::vector<uint64_t>{write, done + 4096}));
    // The second `Tx_done` completes the count of 2, and the card is back in TRANSFER without a
    // command 12.
    host.port.Tx_done();
    EXPECT_EQ(card->state(), G::Component__MMC::TRANSFER);

    control.terminate();
    // `control` is still alive when `card.reset()` runs, so its connection is cut before the port
    // at the other end is destroyed.
    control.kl::Port::disconnect(card->findPort("$control"));
    card.reset();
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace

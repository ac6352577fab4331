#include "runtime/core/ServingWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using kl::PeerWaits;
using kl::PeerWaitsContext;

// Two simulations in one process: ending one's waits leaves the other's, on its own thread and on threads
// its servers start, and wakes only the waits of the one ended.
TEST(ServingWait, OneSimulationsEndEndsNoOtherWaits)
{
    auto first = std::make_shared<PeerWaits>();
    auto second = std::make_shared<PeerWaits>();
    std::atomic<int> firstWakes{0};
    std::atomic<int> secondWakes{0};
    bool secondServerSees = true;
    {
        PeerWaitsContext context(second);
        kl::PeerWaitWake wake([&] { ++secondWakes; });
        std::thread server(kl::withCurrentPeerWaits([&] {
            kl::PeerWaitWake serverWake([&] { ++secondWakes; });
            {
                PeerWaitsContext inner(first);
                kl::PeerWaitWake firstWake([&] { ++firstWakes; });
                first->end();
                EXPECT_TRUE(kl::peerWaitsEnded());
            }
            secondServerSees = kl::peerWaitsEnded();
        }));
        server.join();
        EXPECT_FALSE(kl::peerWaitsEnded());
        EXPECT_FALSE(secondServerSees);
        EXPECT_EQ(firstWakes.load(), 1);
        EXPECT_EQ(secondWakes.load(), 0);
        kl::endPeerWaits();
        EXPECT_TRUE(second->ended());
        EXPECT_EQ(secondWakes.load(), 1);
    }
    // A thread of no simulation has the process's waits, which neither end touched.
    EXPECT_FALSE(kl::peerWaitsEnded());
    // A new simulation's waits begin unended while another's are ended.
    auto third = std::make_shared<PeerWaits>();
    EXPECT_FALSE(third->ended());
    EXPECT_TRUE(first->ended());
    EXPECT_TRUE(second->ended());
}

// A call begun before the end is over with it; one begun while the run ends is served for the grace, and
// a peer that let it pass is not waited for again (another peer still is).
TEST(ServingWait, CallsOfTheRunsEndWaitForTheGrace)
{
    ::setenv("SELK_END_OF_RUN_GRACE", "200", 1);
    ASSERT_EQ(kl::endOfRunGraceMs(), 200u);
    PeerWaitsContext context(std::make_shared<PeerWaits>());
    const kl::PeerCallWait before;
    EXPECT_FALSE(before.over());
    kl::endPeerWaits();
    EXPECT_TRUE(before.over());
    EXPECT_FALSE(before.duringEnd());

    constexpr uint64_t kSilent = 7;
    const kl::PeerCallWait during(kSilent);
    EXPECT_TRUE(during.duringEnd());
    EXPECT_FALSE(during.over());
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!during.over() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(during.over());

    EXPECT_TRUE(kl::PeerCallWait(kSilent).over());
    EXPECT_FALSE(kl::PeerCallWait(kSilent + 1).over());
}

} // namespace

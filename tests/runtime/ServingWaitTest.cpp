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
// once the grace has passed no peer is waited for again.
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
    EXPECT_TRUE(kl::PeerCallWait(kSilent + 1).over());
}

// The calls of one end share one grace counted from its beginning: a call sent late in it waits only for
// what is left, each peer's in turn, so any number of silent peers cost one grace together.
TEST(ServingWait, TheCallsOfAnEndShareOneGraceFromItsBeginning)
{
    ::setenv("SELK_END_OF_RUN_GRACE", "200", 1);
    const auto grace = std::chrono::milliseconds(kl::endOfRunGraceMs());
    auto waits = std::make_shared<PeerWaits>();
    PeerWaitsContext context(waits);
    waits->end();
    std::this_thread::sleep_until(waits->endedAt() + grace * 3 / 4);
    const auto sent = std::chrono::steady_clock::now();
    const kl::PeerCallWait late(3);
    ASSERT_TRUE(late.duringEnd());
    const auto bound = sent + std::chrono::seconds(10);
    while (!late.over() && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, grace);
    EXPECT_GE(std::chrono::steady_clock::now(), waits->endedAt() + grace);

    // A new run's end has a grace of its own.
    waits->resume();
    waits->end();
    EXPECT_FALSE(kl::PeerCallWait(4).over());
}

// Ending the grace ends every call of the end at once, and those sent after it; it ends the waits of a run
// not yet ended too. A new run waits again.
TEST(ServingWait, EndingTheGraceEndsEveryCallOfTheEndAtOnce)
{
    ::setenv("SELK_END_OF_RUN_GRACE", "200", 1);
    auto waits = std::make_shared<PeerWaits>();
    PeerWaitsContext context(waits);
    std::atomic<int> wakes{0};
    kl::PeerWaitWake wake([&] { ++wakes; });
    const kl::PeerCallWait before(1);
    waits->endGrace();
    EXPECT_TRUE(waits->ended());
    EXPECT_TRUE(before.over());
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(kl::PeerCallWait(2).over());

    waits->resume();
    EXPECT_FALSE(waits->graceEnded());
    waits->end();
    const kl::PeerCallWait during(2);
    EXPECT_FALSE(during.over());
    waits->endGrace();
    EXPECT_TRUE(during.over());
    EXPECT_TRUE(kl::PeerCallWait(5).over());
    EXPECT_EQ(wakes.load(), 3);
}

} // namespace

#pragma once

#include "runtime/core/IdleSimulation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

// Sleeps in the scheduler's host-input sleep, with `handOver` called on another thread 100 ms into it
// (where given), and checks that the sleep ended early, answered true, exactly when `ended`.
inline void expectHostInputSleep(kl::IdleSimulationInterface& idle, bool ended,
                                 const std::function<void()>& handOver)
{
    constexpr uint32_t kSleepMs = 1500;
    std::thread other;
    if (handOver)
        other = std::thread([&handOver] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            handOver();
        });
    const auto start = std::chrono::steady_clock::now();
    const bool answered = idle.sleepUntilHostInput(kSleepMs);
    const auto slept = std::chrono::steady_clock::now() - start;
    if (other.joinable())
        other.join();
    EXPECT_EQ(answered, ended);
    if (ended)
        EXPECT_LT(slept, std::chrono::milliseconds(kSleepMs / 2));
    else
        EXPECT_GE(slept, std::chrono::milliseconds(kSleepMs - 10));
}

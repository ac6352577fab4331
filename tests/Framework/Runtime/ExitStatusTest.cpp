// The record of a simulated program's exit status: the engine publishes it for models.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXExitStatus.h"
#include "runtime/core/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace enginetest;

TEST(ExitStatus, TheEnginePublishesTheProcessRecordForModels)
{
    scx::SimulationEngine* engine = makeEngine();
    eslapi::CAInterface* registry = engine->simulationContext().getInterfaceRegistry();
    auto* found = static_cast<scx::ExitStatusInterface*>(kl::obtainComponentInterface(
        registry, scx::ExitStatusInterface::kComponentName, scx::ExitStatusInterface::IFNAME(),
        scx::ExitStatusInterface::IFREVISION(), nullptr, nullptr));
    ASSERT_EQ(found, scx::exit_status_record());
    EXPECT_EQ(scx::program_exit_status(), 0);
    found->setExitStatus(42);
    EXPECT_EQ(scx::program_exit_status(), 42);
    EXPECT_EQ(found->ObtainInterface(scx::ExitStatusInterface::IFNAME(), 1, nullptr), nullptr) << "newer revision";
}

TEST(ExitStatus, ANonZeroProgramStatusGivesANonZeroProcessStatus)
{
    const struct {
        int program;
        int process;
    } cases[] = {{0, 0},    {1, 1},    {3, 3},    {255, 255},   {256, 1},     {512, 1},      {257, 1},
                 {-256, 1}, {-1, 255}, {-255, 1}, {0x10000, 1}, {INT_MIN, 1}, {INT_MAX, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(scx::process_exit_status(c.program), c.process) << c.program;
}

} // namespace

// The record of a simulated program's exit status: the engine publishes it for models.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXExitStatus.h"
#include "runtime/core/ComponentRegistry.h"

#include <gtest/gtest.h>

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

} // namespace

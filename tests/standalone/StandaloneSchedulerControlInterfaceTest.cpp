/*
 * Constructs the control interface with registries that are present or missing and checks where
 * the scheduler can then be reached. With both registries given, it must be found through the
 * control interface itself, the checkpoint registry and the component registry, and go() called on
 * the control interface must notify the callbacks added there. With the global or component
 * registry missing, construction still succeeds and only the message on standard output differs.
 */
#include "standalone/StandaloneSchedulerControlInterface.h"

#include "runtime/core/ComponentRegistry.h"
#include "runtime/services/CheckpointInterface.h"
#include "runtime/services/JSONValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kl::v1_scheduler::SchedulerInterfaceForComponents;

// A global registry that answers "kl.ComponentRegistry" when it has one.
class GlobalRegistry : public eslapi::CAInterface {
public:
    explicit GlobalRegistry(kl::ComponentRegistry* components) : components_(components) {}
    // Names are compared as strings, not as pointers. A null components_ gives the same answer as
    // an unknown name, which is how the second test has a global registry without a component
    // registry.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::string(name) == kl::ComponentRegistry::IFNAME() ? components_ : nullptr;
    }

private:
    kl::ComponentRegistry* components_;
};

TEST(StandaloneSchedulerControlInterfaceTest, PublishesTheSchedulerAndItsViews)
{
    kl::SimpleComponentRegistry components(nullptr);
    GlobalRegistry global(&components);
    eslapi::CAInterfaceRegistry checkpoints("checkpoints", false);
    // Declared after the registries it receives, so it is destroyed before them.
    kl::StandaloneSchedulerControlInterface control(&global, &checkpoints);

    // Starts at a value other than 1, so the check below proves that the call wrote the revision.
    eslapi::if_rev_t revision = 9;
    auto* scheduler = static_cast<SchedulerInterfaceForComponents*>(
        control.ObtainInterface("kl.SchedulerInterfaceForComponents", 1, &revision));
    ASSERT_NE(scheduler, nullptr);
    EXPECT_EQ(revision, 1u);
    EXPECT_EQ(control.ObtainInterface("kl.SchedulerControlInterface", 0, nullptr),
              static_cast<eslapi::CAInterface*>(&control));
    auto* test = static_cast<kl::SchedulerTestInterface*>(control.ObtainInterface("kl.SchedulerTestInterface", 0, nullptr));
    ASSERT_NE(test, nullptr);
    // The scheduler answers through the same registry.
    EXPECT_EQ(scheduler->ObtainInterface("kl.SchedulerTestInterface", 0, nullptr), test);
    EXPECT_NE(checkpoints.ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
    auto* published = components.findComponent("scheduler");
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->ObtainInterface("kl.SchedulerControlInterface", 0, nullptr),
              static_cast<eslapi::CAInterface*>(&control));

    // The control interface drives the scheduler it published.
    struct Stops : kl::SimulationCallback {
        void notify_running() override {}
        void notify_stopped() override { ++count; }
        int count = 0;
    } stops;
    control.addSimCallback(&stops);
    EXPECT_FALSE(control.go());
    EXPECT_EQ(stops.count, 1);
    // stops lives in this scope and is destroyed before control, so it must not stay registered.
    // The next go() stops again, and the count staying at 1 shows that the removal worked.
    control.removeSimCallback(&stops);
    EXPECT_FALSE(control.go());
    EXPECT_EQ(stops.count, 1);
    EXPECT_EQ(test->getTime(), 0u);
}

TEST(StandaloneSchedulerControlInterfaceTest, RegistriesMayBeMissing)
{
    struct Case {
        bool global;
        bool components;
        const char* out;
    } cases[] = {
        {false, false,
         "StandaloneSchedulerControlInterface::StandaloneSchedulerControlInterface(): global interface registry not "
         "available: not registering scheduler component!\n"},
        {true, false,
         "StandaloneSchedulerControlInterface::StandaloneSchedulerControlInterface(): cannot get hold of global "
         "ComponentRegistry: not registering scheduler component!\n"},
    };
    for (const Case& c : cases) {
        GlobalRegistry global(nullptr);
        // Capturing starts before the constructor runs and ends after the inner block has
        // destroyed control, so anything printed at either end takes part in the comparison.
        testing::internal::CaptureStdout();
        {
            kl::StandaloneSchedulerControlInterface control(c.global ? &global : nullptr, nullptr);
            EXPECT_NE(control.ObtainInterface("kl.SchedulerInterfaceForComponents", 1, nullptr), nullptr);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    }
}

} // namespace

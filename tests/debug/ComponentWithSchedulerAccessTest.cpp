#include "debug/ComponentWithSchedulerAccess.h"

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Scheduler : kl::v1_scheduler::SchedulerInterfaceForComponents {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev, eslapi::if_rev_t*) override
    {
        return std::string(name) == IFNAME() && minRev <= IFREVISION() ? this : nullptr;
    }
    kl::v1_scheduler::Timer* createTimer(const char*, kl::v1_scheduler::TimerCallback*) override { return nullptr; }
    kl::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(kl::v1_scheduler::ThreadSignal*) override {}
    void wait(uint64_t) override {}
    void addCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(kl::v1_scheduler::SchedulerCallback*) override {}
    kl::v1_scheduler::SchedulerThread* createThread(const char*, kl::v1_scheduler::SchedulerRunnable*) override
    {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
};

// A component that offers no scheduler interface at all.
struct NotAScheduler : eslapi::CAInterface {
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

// How far the simulation is set up: each level adds the next link the look-up follows.
enum Level { NoRegistry, NoComponentRegistry, NoSchedulerComponent, NoSchedulerInterface, Complete };

class Context : public kl::SimulationContext {
public:
    explicit Context(Level level) : level_(level), components_(&interfaces_)
    {
        if (level >= NoSchedulerComponent)
            eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components_);
        if (level == NoSchedulerInterface)
            components_.registerComponent("scheduler", &notAScheduler_);
        if (level == Complete)
            components_.registerComponent("scheduler", &scheduler);
        components_.registerComponent("clock", &scheduler);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return level_ == NoRegistry ? nullptr : &interfaces_; }

    Scheduler scheduler;

private:
    Level level_;
    eslapi::CAInterfaceRegistry interfaces_{"simulation", true};
    kl::SimpleComponentRegistry components_;
    NotAScheduler notAScheduler_;
};

const char kConstructor[] = "ComponentWithSchedulerAccess::ComponentWithSchedulerAccess";

const struct {
    Level level;
    const char* reason;
} kFailures[] = {
    {NoRegistry, "global interface registry not available!"},
    {NoComponentRegistry, "global component registry not available!"},
    {NoSchedulerComponent, "global 'scheduler' component not available!"},
    {NoSchedulerInterface, "SchedulerInterfaceForComponents not available!"},
};

TEST(ComponentWithSchedulerAccess, FindsTheSchedulerSilently)
{
    Context context(Complete);
    testsupport::OutputCapture out(1);
    kl::ComponentWithSchedulerAccess component("board.clock", &context);
    EXPECT_EQ(out.stop(), "");
    EXPECT_EQ(component.getScheduler(), &context.scheduler);
    EXPECT_EQ(kl::lookupSchedulerInterface(&context, "f", "x"), &context.scheduler);
}

TEST(ComponentWithSchedulerAccess, EachMissingLinkIsReportedAndLeavesTheSchedulerNull)
{
    for (const auto& failure : kFailures) {
        Context context(failure.level);
        testsupport::OutputCapture out(1);
        kl::ComponentWithSchedulerAccess component("board.clock", &context);
        EXPECT_EQ(out.stop(), std::string("Fatal internal error: ") + kConstructor +
                                  "(instance=board.clock): " + failure.reason + "\n");
        EXPECT_EQ(component.getScheduler(), nullptr);
    }
}

TEST(ComponentWithSchedulerAccess, WithoutAContextTheComponentIsBuiltWithoutScheduler)
{
    testsupport::OutputCapture out(1);
    kl::ComponentWithSchedulerAccess component("timer0", nullptr);
    EXPECT_EQ(out.stop(), std::string("Fatal internal error: ") + kConstructor +
                              "(instance=timer0): simulation context may not be NULL!\n");
    EXPECT_EQ(component.getScheduler(), nullptr);
    EXPECT_EQ(component.getHierarchicalName(), "timer0");
}

TEST(ComponentWithSchedulerAccess, TheFreeLookUpNamesItsCaller)
{
    for (const auto& failure : kFailures) {
        Context context(failure.level);
        testsupport::OutputCapture out(1);
        EXPECT_EQ(kl::lookupSchedulerInterface(&context, "AsyncSignalFactory", "sig"), nullptr);
        EXPECT_EQ(out.stop(),
                  std::string("Fatal internal error: AsyncSignalFactory(instance=sig): ") + failure.reason + "\n");
    }
    testsupport::OutputCapture out(1);
    EXPECT_EQ(kl::lookupSchedulerInterface(nullptr, "f", "i"), nullptr);
    EXPECT_EQ(out.stop(), "Fatal internal error: f(instance=i): simulation context may not be NULL!\n");
}

} // namespace

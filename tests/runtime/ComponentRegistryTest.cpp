#include "runtime/core/CASelkInterface.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using eslapi::CAInterface;
using eslapi::CAInterfaceRegistry;
using eslapi::if_rev_t;
using kl::SimpleComponentRegistry;

class Thing : public CAInterface {
public:
    CAInterface* ObtainInterface(eslapi::if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
};

class Recorder : public kl::ComponentVisitor {
public:
    void visit(const char* name, CAInterface* iface) override { seen.emplace_back(name, iface); }
    std::vector<std::pair<std::string, CAInterface*>> seen;
};

std::vector<std::pair<std::string, CAInterface*>> visible(SimpleComponentRegistry& registry)
{
    Recorder recorder;
    registry.forEachComponent(&recorder);
    return recorder.seen;
}

TEST(SimpleComponentRegistry, RegisteringAgainReplacesTheWholeEntry)
{
    SimpleComponentRegistry registry(nullptr);
    Thing x, y;
    registry.registerComponent("svc", &x);
    EXPECT_EQ(registry.addReference("svc", 2), 2);
    registry.hideComponent("svc");

    registry.registerComponent("svc", &y);
    EXPECT_EQ(registry.findComponent("svc"), &y);
    EXPECT_EQ(registry.addReference("svc", 0), 0);
    EXPECT_EQ(visible(registry), (std::vector<std::pair<std::string, CAInterface*>>{{"svc", &y}}));
}

TEST(SimpleComponentRegistry, ReferenceCountsOnlyCount)
{
    SimpleComponentRegistry registry(nullptr);
    Thing x;
    registry.registerComponent("svc", &x);
    EXPECT_EQ(registry.addReference("svc", 2), 2);
    EXPECT_EQ(registry.addReference("svc", -1), 1);
    EXPECT_EQ(registry.addReference("svc", -3), -2);
    EXPECT_EQ(registry.findComponent("svc"), &x);

    EXPECT_EQ(registry.addReference("never", 5), 0);
    EXPECT_EQ(registry.findComponent("never"), nullptr);
    EXPECT_EQ(visible(registry).size(), 1u);

    registry.unregisterComponent("svc");
    EXPECT_EQ(registry.findComponent("svc"), nullptr);
    EXPECT_EQ(registry.addReference("svc", 1), 0);
}

TEST(SimpleComponentRegistry, HiddenEntriesAreFoundButNotVisited)
{
    SimpleComponentRegistry registry(nullptr);
    Thing a, b, c;
    registry.registerComponent("scheduler", &a);
    registry.registerComponent("SingletonRegistry", &b);
    registry.registerComponent("qtvRegistry", &c);
    registry.hideComponent("qtvRegistry");
    registry.hideComponent("missing");

    EXPECT_EQ(registry.findComponent("qtvRegistry"), &c);
    EXPECT_EQ(visible(registry), (std::vector<std::pair<std::string, CAInterface*>>{
                                     {"SingletonRegistry", &b}, {"scheduler", &a}}));
}

TEST(SimpleComponentRegistry, NullArgumentsDoNothing)
{
    SimpleComponentRegistry registry(nullptr);
    Thing x;
    registry.registerComponent(nullptr, &x);
    registry.registerComponent("svc", nullptr);
    registry.unregisterComponent(nullptr);
    registry.hideComponent(nullptr);
    registry.forEachComponent(nullptr);
    EXPECT_EQ(registry.findComponent(nullptr), nullptr);
    EXPECT_EQ(registry.findComponent("svc"), nullptr);
    EXPECT_EQ(registry.addReference(nullptr, 1), 0);
    EXPECT_TRUE(visible(registry).empty());
}

TEST(SimpleComponentRegistry, AnswersForItselfAtRevisionZeroWithoutDelegate)
{
    SimpleComponentRegistry registry(nullptr);
    struct Case {
        const char* name;
        if_rev_t minRev;
        bool found;
    } cases[] = {{"eslapi.CAInterface", 0, true},      {"kl.ComponentRegistry", 0, true},
                 {"kl.ComponentRegistry", 1, false},    {"eslapi.CAInterfaceRegistry", 0, false},
                 {"kl.componentregistry", 0, false},    {nullptr, 0, false}};
    for (const Case& c : cases) {
        if_rev_t revision = 9;
        CAInterface* result = registry.ObtainInterface(c.name, c.minRev, &revision);
        EXPECT_EQ(result, c.found ? &registry : nullptr) << (c.name ? c.name : "(null)") << " " << c.minRev;
        EXPECT_EQ(revision, c.found ? 0u : 9u);
    }
}

// The engine's arrangement: a context registry that publishes the component registry.
struct Context {
    Context() : interfaces("context", true), components(&interfaces)
    {
        interfaces.RegisterInterface("kl.ComponentRegistry", 0, &components);
    }
    CAInterfaceRegistry interfaces;
    SimpleComponentRegistry components;
};

TEST(SimpleComponentRegistry, DelegateAnswersInterfaceRequests)
{
    Context context;
    Thing extra;
    context.interfaces.RegisterInterface("kl.Extra", 3, &extra);

    EXPECT_EQ(context.components.ObtainInterface("eslapi.CAInterface", 0, nullptr), &context.interfaces);
    EXPECT_EQ(context.components.ObtainInterface("kl.ComponentRegistry", 0, nullptr), &context.components);
    if_rev_t revision = 0;
    EXPECT_EQ(context.components.ObtainInterface("kl.Extra", 2, &revision), &extra);
    EXPECT_EQ(revision, 3u);
}

TEST(ObtainComponentInterface, ReportsTheFailingStep)
{
    Context context;
    CAInterfaceRegistry scheduler("scheduler", true);
    Thing schedulerInterface;
    scheduler.RegisterInterface("kl.SchedulerInterfaceForComponents", 1, &schedulerInterface);
    context.components.registerComponent("scheduler", &scheduler);
    CAInterfaceRegistry bare("bare", true);

    struct Case {
        CAInterface* registry;
        const char* component;
        const char* ifName;
        if_rev_t minRev;
        const char* error;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0, "componentRegistryInterface pointer may not be NULL"},
        {&context.interfaces, nullptr, nullptr, 0, "componentName pointer may not be NULL"},
        {&context.interfaces, "scheduler", nullptr, 0, "ifName pointer may not be NULL"},
        {&bare, "scheduler", "kl.SchedulerInterfaceForComponents", 1, "ComponentRegistry interface not found"},
        {&context.interfaces, "Scheduler", "kl.SchedulerInterfaceForComponents", 1,
         "component not found in component registry"},
        {&context.interfaces, "scheduler", "kl.SchedulerInterfaceForComponents", 2, "interface not found"},
        {&context.interfaces, "scheduler", "kl.Other", 0, "interface not found"},
    };
    for (const Case& c : cases) {
        const char* error = "untouched";
        if_rev_t revision = 7;
        EXPECT_EQ(kl::obtainComponentInterface(c.registry, c.component, c.ifName, c.minRev, &revision, &error),
                  nullptr);
        EXPECT_STREQ(error, c.error);
        EXPECT_EQ(revision, 7u);
        EXPECT_EQ(kl::obtainComponentInterface(c.registry, c.component, c.ifName, c.minRev, nullptr, nullptr),
                  nullptr);
    }
}

TEST(ObtainComponentInterface, ReturnsTheInterfaceAndItsRevision)
{
    Context context;
    CAInterfaceRegistry scheduler("scheduler", true);
    Thing schedulerInterface;
    scheduler.RegisterInterface("kl.SchedulerInterfaceForComponents", 1, &schedulerInterface);
    context.components.registerComponent("scheduler", &scheduler);
    context.components.hideComponent("scheduler");

    const char* error = "untouched";
    if_rev_t revision = 7;
    EXPECT_EQ(kl::obtainComponentInterface(&context.components, "scheduler", "kl.SchedulerInterfaceForComponents",
                                           1, &revision, &error),
              &schedulerInterface);
    EXPECT_STREQ(error, "untouched");
    EXPECT_EQ(revision, 1u);
}

class FakeSelkAccess : public kl::CASelkInterface {
public:
    explicit FakeSelkAccess(selk::r0master::SelkConnectionInterface* connection) : connection_(connection) {}
    CAInterface* ObtainInterface(eslapi::if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
    selk::r0master::SelkConnectionInterface* getSelkInterface() override { return connection_; }

private:
    selk::r0master::SelkConnectionInterface* connection_;
};

TEST(ObtainSelkInterface, PassesOnTheGlobalInstanceConnection)
{
    int marker = 0;
    auto* connection = reinterpret_cast<selk::r0master::SelkConnectionInterface*>(&marker);
    FakeSelkAccess access(connection);
    FakeSelkAccess noInstance(nullptr);
    CAInterfaceRegistry registry("context", true);

    EXPECT_EQ(kl::obtainSelkInterface(nullptr), nullptr);
    EXPECT_EQ(kl::obtainSelkInterface(&registry), nullptr);
    registry.RegisterInterface("kl.CASelkInterface", 0, &noInstance);
    EXPECT_EQ(kl::obtainSelkInterface(&registry), nullptr);
    registry.RegisterInterface("kl.CASelkInterface", 0, &access);
    EXPECT_EQ(kl::obtainSelkInterface(&registry), connection);
}

} // namespace

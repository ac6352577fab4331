/*
 * Checks how singletons are kept per simulation by a registry that is itself a counted component
 * of that simulation. The engine holds one reference on the registry, and each entry with a
 * nonzero count of its own holds another. An entry whose count falls to zero stays findable; its
 * object is destroyed only when the registry's last reference goes. The tests drive this both on
 * the registry directly and through the functions that take a context, and watch the destruction
 * through recording deleters.
 */
#include "runtime/services/SingletonRegistry.h"

#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using kl::Registry;

// An engine's context: an interface registry publishing a component registry.
class TestContext : public kl::SimulationContext {
public:
    TestContext() : interfaces("context", true), components(&interfaces)
    {
        // Publishes the component registry in the interface registry, the one
        // getInterfaceRegistry() hands out. A plain SimulationContext lacks this, and no singleton
        // registry can be obtained from it.
        eslapi::registerInterface<kl::ComponentRegistry>(&interfaces, &components);
    }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces; }

    // Declared before components, which is constructed with its address; the reverse order of
    // destruction then also lets components go first.
    eslapi::CAInterfaceRegistry interfaces;
    kl::SimpleComponentRegistry components;
};

// Filled by the deleters through a reference, so it must outlive the registry that holds them.
struct Destroyed {
    std::vector<std::string> objects;
    int deleters = 0;
};

class RecordingDeleter : public kl::SingletonDeleter {
public:
    explicit RecordingDeleter(Destroyed& log) : log_(log) {}
    // The cast holds only for objects stored as a std::string made with new. The text is copied
    // into the log before the string is deleted.
    void destroy(void* object) override
    {
        auto* text = static_cast<std::string*>(object);
        log_.objects.push_back(*text);
        delete text;
    }
    // Counts the deleters themselves, to show that the registry also deletes the ones handed to
    // it.
    ~RecordingDeleter() override { ++log_.deleters; }

private:
    Destroyed& log_;
};

TEST(SingletonRegistry, WithoutComponentRegistryThereIsNone)
{
    kl::SimulationContext base;
    EXPECT_EQ(kl::obtainSingletonRegistry(nullptr), nullptr);
    EXPECT_EQ(kl::obtainSingletonRegistry(&base), nullptr);
    EXPECT_EQ(kl::lookupSimulationSingleton(&base, "k", true), nullptr);
    // Releasing where nothing was ever obtained must be harmless, for the registry as well as for
    // a key.
    kl::releaseSingletonRegistry(&base);
    kl::releaseSimulationSingleton(&base, "k");
}

TEST(SingletonRegistry, IsOneComponentOfTheSimulation)
{
    TestContext context;
    Registry* registry = kl::obtainSingletonRegistry(&context);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(kl::obtainSingletonRegistry(&context), registry);
    // Obtaining adds no reference: after two calls the count is still the engine's 1, and the
    // single release below removes the component.
    EXPECT_EQ(registry->referenceCount(), 1);

    EXPECT_EQ(context.components.findComponent("SingletonRegistry"), registry);
    EXPECT_EQ(registry->ObtainInterface("kl.SingletonRegistry", 0, nullptr), registry);
    EXPECT_EQ(registry->ObtainInterface("kl.SingletonRegistry", 1, nullptr), nullptr);
    auto* own = eslapi::obtainInterface<eslapi::CAInterfaceRegistryIF>(registry);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->getName(), "SingletonRegistry");

    kl::releaseSingletonRegistry(&context);
    EXPECT_EQ(context.components.findComponent("SingletonRegistry"), nullptr);
}

TEST(SingletonRegistry, EntriesHoldReferencesOnTheRegistry)
{
    TestContext context;
    Registry* registry = kl::obtainSingletonRegistry(&context);
    int object = 0;
    // The new entry begins with one reference and so adds one to the registry, 1 + 1 = 2. The null
    // deleter leaves the local object alone.
    registry->store("k", &object, nullptr);
    EXPECT_EQ(registry->referenceCount(), 2);

    // The count column is the registry's, not the entry's. The entry goes 1, 2, 1, 0, 1, 0 through
    // the steps, while the registry moves only when the entry reaches or leaves zero: 2, 2, 2, 1,
    // 2, 1.
    struct Step {
        const char* what;
        bool lookup;
        bool addReference;
        int32_t count;
    } steps[] = {
        {"plain lookup", true, false, 2},   {"second reference", true, true, 2},
        {"drop one", false, false, 2},      {"drop last", false, false, 1},
        {"revive from 0", true, true, 2},   {"drop again", false, false, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.lookup) {
            EXPECT_EQ(registry->lookup("k", s.addReference), &object);
        } else {
            registry->release("k");
        }
        EXPECT_EQ(registry->referenceCount(), s.count);
    }

    EXPECT_EQ(registry->lookup("absent", true), nullptr);
    registry->release("absent");
    EXPECT_EQ(registry->referenceCount(), 1);
    // The entry has no references left but is still found, and a lookup without a reference
    // doesn't revive it.
    EXPECT_EQ(kl::lookupSimulationSingleton(&context, "k", false), &object);
    kl::releaseSingletonRegistry(&context);
}

TEST(SingletonRegistry, FinalReleaseDestroysUnreferencedObjectsWithDeleters)
{
    TestContext context;
    Destroyed log;
    int plain = 0;
    // No registry was obtained beforehand; the first store through the context creates it, with
    // the engine's reference included.
    kl::storeSimulationSingleton(&context, "a", new std::string("a"), new RecordingDeleter(log));
    kl::storeSimulationSingleton(&context, "b", new std::string("b"), new RecordingDeleter(log));
    kl::storeSimulationSingleton(&context, "plain", &plain, nullptr);
    kl::releaseSimulationSingleton(&context, "a");
    kl::releaseSimulationSingleton(&context, "plain");
    Registry* registry = kl::obtainSingletonRegistry(&context);
    // One reference is the engine's and one is held by "b". The entries "a" and "plain" are at
    // zero, yet nothing has been destroyed.
    EXPECT_EQ(registry->referenceCount(), 2);

    // "b" is still referenced: the registry outlives the engine's release.
    kl::releaseSingletonRegistry(&context);
    EXPECT_EQ(kl::obtainSingletonRegistry(&context), registry);
    EXPECT_TRUE(log.objects.empty());

    // Takes the last reference, so "a" and "b" are destroyed together. The order between them
    // isn't fixed, hence the sorted copy; "plain" has no deleter and leaves no trace in the log.
    kl::releaseSimulationSingleton(&context, "b");
    std::vector<std::string> destroyed = log.objects;
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.deleters, 2);
    EXPECT_EQ(context.components.findComponent("SingletonRegistry"), nullptr);

    Registry* fresh = kl::obtainSingletonRegistry(&context);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->referenceCount(), 1);
    EXPECT_EQ(fresh->lookup("a", false), nullptr);
    kl::releaseSingletonRegistry(&context);
}

// A deleter whose object looks up another singleton of the same simulation while it goes.
class ReentrantDeleter : public kl::SingletonDeleter {
public:
    ReentrantDeleter(kl::SimulationContext& context, int& destroyed) : context_(context), destroyed_(destroyed) {}
    void destroy(void*) override
    {
        ++destroyed_;
        // Looks up without a reference, so this call during destruction adds none that would have
        // to be released later.
        kl::lookupSimulationSingleton(&context_, "other", false);
    }

private:
    kl::SimulationContext& context_;
    int& destroyed_;
};

TEST(SingletonRegistry, DeleterMayUseTheRegistryWhileItIsDestroyed)
{
    TestContext context;
    int destroyed = 0;
    int object = 0;
    kl::storeSimulationSingleton(&context, "k", &object, new ReentrantDeleter(context, destroyed));
    kl::releaseSimulationSingleton(&context, "k");
    kl::releaseSingletonRegistry(&context);
    // Exactly one destruction, although the deleter came back into the registry; nor does its
    // lookup leave a component behind.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(context.components.findComponent("SingletonRegistry"), nullptr);
}

TEST(SingletonRegistry, CountsStayBalancedAcrossThreads)
{
    TestContext context;
    Registry* registry = kl::obtainSingletonRegistry(&context);
    int object = 0;
    registry->store("k", &object, nullptr);

    std::vector<std::thread> users;
    for (int t = 0; t < 4; ++t) {
        users.emplace_back([registry, &object] {
            // The reference from store() stays in place throughout, so the entry's count moves
            // between 1 and 5 and never reaches zero. After 4 x 2000 balanced pairs the registry
            // must again stand at 2.
            for (int i = 0; i < 2000; ++i) {
                EXPECT_EQ(registry->lookup("k", true), &object);
                registry->release("k");
            }
        });
    }
    for (std::thread& t : users)
        t.join();
    EXPECT_EQ(registry->referenceCount(), 2);
    registry->release("k");
    kl::releaseSingletonRegistry(&context);
}

} // namespace

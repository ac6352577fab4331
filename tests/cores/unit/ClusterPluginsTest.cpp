// The cluster's side of the prefetch plug-ins: the components it publishes, the handlers it asks
// for, what it tells them and when it gives them back; the hart's data hook underneath.
#include "RvHartFixture.h"
#include "cores/Cluster.h"
#include "cores/PrefetchRegistrars.h"
#include "trace/plugins/DataPrefetchPlugin.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace tavcores;
using namespace tavcores::rv::test;

// One report from the hart's data hook. Equality covers all three fields, so comparing two vectors
// of these checks the number and order of reports as well as their contents.
struct Access {
    uint32_t address;
    uint8_t size;
    bool write;
    bool operator==(const Access& o) const { return std::tie(address, size, write) == std::tie(o.address, o.size, o.write); }
};

// Lets a failed EXPECT_EQ print accesses readably. The size is widened to unsigned because a
// uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Access& a)
{
    return out << std::hex << "{0x" << a.address << ", " << unsigned(a.size) << (a.write ? ", W}" : ", R}");
}

// Keeps each report in arrival order. The hart is given a bare pointer to it, so the log has to
// outlive any run made while it is attached.
class DataLog : public rv::DataObserver {
public:
    void dataAccessed(uint32_t address, uint8_t size, bool write) override { seen.push_back({address, size, write}); }
    std::vector<Access> seen;
};

class DataHook : public RvHart {};

// Runs one instruction per case against fixed base registers: a1 is kData + 0x10, a3 is misaligned
// at kData + 0x12 and a4 points where there is no memory. So lw with offset 4 must report kData +
// 0x14, and sw with offset -4 must report kData + 0xC. An AMO both reads and writes but is
// expected as a single write. An access that is misaligned or hits no memory leaves the log empty.
TEST_F(DataHook, LoadsStoresReservationsAndAmosThatReachMemoryAreReported)
{
    constexpr uint32_t kOutside = 0x10000000; // no memory there
    const struct {
        const char* name;
        uint32_t instruction;
        std::vector<Access> expected;
    } cases[] = {
        {"lw", lw(a0, a1, 4), {{kData + 0x14, 4, false}}},
        {"lh", lh(a0, a1, 2), {{kData + 0x12, 2, false}}},
        {"sw", sw(a2, a1, -4), {{kData + 0xC, 4, true}}},
        {"sh", sh(a2, a1, 6), {{kData + 0x16, 2, true}}},
        {"sb", sb(a2, a1, 3), {{kData + 0x13, 1, true}}},
        {"lr.w", lrw(a0, a1), {{kData + 0x10, 4, false}}},
        {"amoadd.w", amo(0x00, a0, a1, a2), {{kData + 0x10, 4, true}}},
        {"amoswap.w", amo(0x01, a0, a1, a2), {{kData + 0x10, 4, true}}},
        {"misaligned lw", lw(a0, a1, 2), {}},
        {"misaligned amo", amo(0x00, a0, a3, a2), {}},
        {"lw outside memory", lw(a0, a4, 0), {}},
        {"sw outside memory", sw(a2, a4, 0), {}},
        {"addi", addi(a0, a1, 4), {}},
    };
    for (const auto& c : cases) {
        DataLog log;
        hart.reset(kBase);
        hart.setDataObserver(&log);
        hart.setReg(a1, kData + 0x10);
        hart.setReg(a2, 7);
        hart.setReg(a3, kData + 0x12);
        hart.setReg(a4, kOutside);
        load({c.instruction});
        // The same hart runs a different instruction in each case, so whatever it kept of the
        // earlier code has to be dropped before the new one runs.
        hart.invalidateCode();
        hart.run(1);
        EXPECT_EQ(log.seen, c.expected) << c.name;
        // The log dies at the end of this iteration while the hart lives on, so the pointer is
        // taken back first.
        hart.setDataObserver(nullptr);
    }
}

// The first sc.w succeeds and writes 0 to a3. It also uses up the reservation, so the second fails
// and writes 1 to a4. Both appear in the log as 4-byte writes, which means a reported write does
// not prove that memory changed.
TEST_F(DataHook, StoreConditionalIsReportedWhetherItStoresOrNot)
{
    DataLog log;
    hart.setDataObserver(&log);
    hart.setReg(a1, kData);
    runProgram({lrw(a0, a1), scw(a3, a1, a2), scw(a4, a1, a2)}, 3);
    EXPECT_EQ(hart.reg(a3), 0u);
    EXPECT_EQ(hart.reg(a4), 1u);
    EXPECT_EQ(log.seen, (std::vector<Access>{{kData, 4, false}, {kData, 4, true}, {kData, 4, true}}));
}

// A simulation context whose interface registry holds only a component registry.
class ComponentsContext : public kl::SimulationContext {
public:
    ComponentsContext() { eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components); }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces_; }

    // Must stay declared before components, which is constructed with its address; members are
    // built in declaration order and destroyed in reverse.
    eslapi::CAInterfaceRegistry interfaces_{"simulation", true};
    kl::SimpleComponentRegistry components{&interfaces_};
};

using Log = std::vector<std::string>;

// Lower-case digits without a 0x prefix, the form the expected log strings use. A 64-bit value
// needs at most 16 digits plus the terminator, so 24 characters are enough.
std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Writes each call to the shared log and can issue one prefetch per instruction. It lives on the
// heap and deletes itself in release, so pointers to it are dead after that.
class FakeInstHandler : public InstPrefetchHandlerInterface {
public:
    FakeInstHandler(Log& log, std::string name, InstPrefetchCoreInterface* core) : log_(log), name_(std::move(name)), core_(core) {}
    void release() override
    {
        log_.push_back(name_ + " released");
        delete this;
    }
    // Logs the name, address, ISA, next address, next ISA and non-sequential flag, then whether
    // the lines of both addresses are present. For example, "P/1 80000404 1 80000406 1 0 here
    // next" is a sequential step with both lines present.
    uint64_t onInstruction(uint64_t address, uint32_t isa, uint64_t next, uint32_t nextIsa, uint8_t nonSequential,
                           uint8_t, uint32_t) override
    {
        log_.push_back(name_ + " " + hex(address) + " " + std::to_string(isa) + " " + hex(next) + " " +
                       std::to_string(nextIsa) + " " + std::to_string(nonSequential) +
                       (core_->isLinePresent(address, 0) & 0xFF ? " here" : " -") +
                       (core_->isLinePresent(next, 0) & 0xFF ? " next" : " -"));
        // Done after logging, so a handler's own entry never shows the effect of the prefetch it
        // is about to make; a later handler or a later instruction does.
        if (prefetchAt != 0)
            core_->prefetchLine(prefetchAt, 0);
        return 0;
    }
    // Zero means no prefetch. The value stays in force for every following call until the test
    // clears it.
    uint64_t prefetchAt = 0;

private:
    Log& log_;
    std::string name_;
    InstPrefetchCoreInterface* core_;
};

// Hands out logging handlers and logs its own destruction. The tests allocate it with new and
// never delete it, so a "deleted" entry shows that the cluster did.
class FakeInstPlugin : public InstPrefetchPluginInterface {
public:
    FakeInstPlugin(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    ~FakeInstPlugin() override { log_.push_back(name_ + " deleted"); }
    InstPrefetchHandlerInterface* createHandler(InstPrefetchCoreInterface* core, uint32_t depth, uint32_t context,
                                                uint32_t lineSize) override
    {
        // Taken before the push, so numbering starts at 0. With one handler made per core in core
        // order, the number is also the core's index.
        const std::string name = name_ + "/" + std::to_string(handlers.size());
        log_.push_back(name + " made " + std::to_string(depth) + " " + std::to_string(context) + " " +
                       std::to_string(lineSize));
        handlers.push_back(new FakeInstHandler(log_, name, core));
        return handlers.back();
    }
    // Lets a test reach a core's handler by index. It does not own them: the entries dangle once
    // the handlers have been released.
    std::vector<FakeInstHandler*> handlers;

private:
    Log& log_;
    std::string name_;
};

// Returns the pointer it was given on every create call, not a new object, so each instance is
// meant for a single registration. A null pointer plays a factory that has nothing to offer.
template <class I>
class FakeFactory : public kl::FactoryPluginInterface<I>::Factory {
public:
    explicit FakeFactory(I* object) : object_(object) {}
    I* create() override { return object_; }

private:
    I* object_;
};

// Looks up the component published under the plug-in interface's own name and asks it for that
// same name at revision 0. Returns null if nothing is published. The cast relies on that name
// always standing for the registrar of I.
template <class I>
kl::FactoryPluginInterface<I>* published(ComponentsContext& context)
{
    eslapi::CAInterface* component = context.components.findComponent(I::IFNAME());
    if (component == nullptr)
        return nullptr;
    return static_cast<kl::FactoryPluginInterface<I>*>(component->ObtainInterface(I::IFNAME(), 0, nullptr));
}

TEST(ClusterPlugins, BothComponentsArePublishedUntilTerminate)
{
    ComponentsContext context;
    {
        Cluster cluster("Top.css:cluster", &context, kl::Params());
        for (const char* name : {"InstPrefetchPluginInterface", "DataPrefetchPluginInterface"}) {
            eslapi::CAInterface* component = context.components.findComponent(name);
            ASSERT_NE(component, nullptr) << name;
            EXPECT_NE(component->ObtainInterface(name, 0, nullptr), nullptr) << name;
            // Only revision 0 is offered; asking for revision 1 of the same name must give null.
            EXPECT_EQ(component->ObtainInterface(name, 1, nullptr), nullptr) << name;
            EXPECT_NE(component->ObtainInterface("eslapi.CAInterface", 0, nullptr), nullptr) << name;
            EXPECT_EQ(component->ObtainInterface("CPIPluginInterface", 0, nullptr), nullptr) << name;
        }
        // The cluster object is still alive here, so the lookups below show that terminate itself
        // withdraws the components, not the destructor.
        cluster.controlPort().terminate();
        EXPECT_EQ(context.components.findComponent("InstPrefetchPluginInterface"), nullptr);
        EXPECT_EQ(context.components.findComponent("DataPrefetchPluginInterface"), nullptr);
    }
    // A cluster that never saw terminate withdraws them when it goes.
    {
        Cluster cluster("Top.css:cluster", &context, kl::Params());
        ASSERT_NE(context.components.findComponent("InstPrefetchPluginInterface"), nullptr);
    }
    EXPECT_EQ(context.components.findComponent("InstPrefetchPluginInterface"), nullptr);
}

// Drives core 1's hook by hand and reads the order of events from the log: a handler hears of an
// instruction while its line is still absent, and the line is present by the next call.
TEST(ClusterPlugins, InstructionHandlersHearEveryInstructionBeforeItsFetchFillsItsLine)
{
    ComponentsContext context;
    Log log;
    Cluster cluster("Top.css:cluster", &context, kl::Params());
    auto* registrar = published<InstPrefetchPluginInterface>(context);
    ASSERT_NE(registrar, nullptr);
    auto* plugin = new FakeInstPlugin(log, "P");
    FakeFactory<InstPrefetchPluginInterface> factory(plugin);
    // The arguments 1, 2 and 3 do not reach the handlers: each one is made with 4, 0 and 64, as
    // the log below shows.
    ASSERT_TRUE(registrar->registerFactory(&factory, 1, 2, 3));
    ASSERT_EQ(plugin->handlers.size(), Cluster::kCores);
    EXPECT_EQ(log, (Log{"P/0 made 4 0 64", "P/1 made 4 0 64", "P/2 made 4 0 64", "P/3 made 4 0 64"}));
    log.clear();

    CoreHooks& hooks = cluster.core(1).hooks();
    plugin->handlers[1]->prefetchAt = 0x80000440;
    hooks.instructionExecuted(0x80000400, 0x13, 4, 0x80000404);   // sequential
    plugin->handlers[1]->prefetchAt = 0;
    hooks.instructionExecuted(0x80000404, 0x8082, 2, 0x80000406); // compressed, sequential
    // 0x6F encodes a jump, but the flag follows the addresses: 0x8000043E + 4 is 0x80000442, so
    // this counts as sequential. The next call goes from 0x80000442 to 0x80000800 instead of
    // 0x80000446 and is flagged 1.
    hooks.instructionExecuted(0x8000043E, 0x0000006F, 4, 0x80000442); // crosses into the prefetched line
    hooks.instructionExecuted(0x80000442, 0x0000006F, 4, 0x80000800); // a jump
    hooks.instructionExecuted(0x80000800, 0, 0, 0x80000000);          // a fetch that faulted
    EXPECT_EQ(log, (Log{"P/1 80000400 1 80000404 1 0 - -", "P/1 80000404 1 80000406 1 0 here next",
                        "P/1 8000043e 1 80000442 1 0 here next", "P/1 80000442 1 80000800 1 1 here -",
                        "P/1 80000800 1 80000000 1 1 - -"}));
    auto* lines = static_cast<InstPrefetchRegistrar*>(cluster.registrar("InstPrefetchPluginInterface"))->lines(1);
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->tags().present(0x80000440));
    // The faulted fetch at 0x80000800 was reported to the handler, but with length 0 it must not
    // fill a line.
    EXPECT_FALSE(lines->tags().present(0x80000800));
    // 512 direct-mapped lines: 32 KiB further on takes the same slot.
    hooks.instructionExecuted(0x80008400, 0x13, 4, 0x80008404);
    EXPECT_FALSE(lines->tags().present(0x80000400));
    EXPECT_TRUE(lines->tags().present(0x80008400));

    log.clear();
    cluster.controlPort().terminate();
    // Handlers go first, in core order, and the plug-in that made them last.
    EXPECT_EQ(log, (Log{"P/0 released", "P/1 released", "P/2 released", "P/3 released", "P deleted"}));
    log.clear();
    // The hook itself is still callable after terminate. It must no longer reach the handlers,
    // which have deleted themselves by now.
    hooks.instructionExecuted(0x80000400, 0x13, 4, 0x80000404);
    EXPECT_TRUE(log.empty());
}

// Handlers of both plug-ins hang on the same core and are called in registration order. A's
// prefetch is therefore visible to B within the same instruction, while the fetched line is absent
// for both because it is filled only after the last handler has been told.
TEST(ClusterPlugins, TwoPluginsEachGetTheirHandlersAndShareTheLines)
{
    ComponentsContext context;
    Log log;
    Cluster cluster("Top.css:cluster", &context, kl::Params());
    auto* registrar = published<InstPrefetchPluginInterface>(context);
    auto* first = new FakeInstPlugin(log, "A");
    auto* second = new FakeInstPlugin(log, "B");
    FakeFactory<InstPrefetchPluginInterface> firstFactory(first), secondFactory(second);
    ASSERT_TRUE(registrar->registerFactory(&firstFactory, 0, 0, 0));
    ASSERT_TRUE(registrar->registerFactory(&secondFactory, 0, 0, 0));
    first->handlers[0]->prefetchAt = 0x80001000;
    log.clear();
    cluster.core(0).hooks().instructionExecuted(0x80000FC0, 0x6F, 4, 0x80001000);
    // B's handler sees the line A's handler had prefetched.
    EXPECT_EQ(log, (Log{"A/0 80000fc0 1 80001000 1 1 - -", "B/0 80000fc0 1 80001000 1 1 - next"}));
    auto* lines = static_cast<InstPrefetchRegistrar*>(cluster.registrar("InstPrefetchPluginInterface"))->lines(0);
    EXPECT_TRUE(lines->tags().present(0x80001000));
}

// A factory that creates nothing still registers successfully, but it leaves every core without a
// line store. Only a null factory pointer is refused.
TEST(ClusterPlugins, FactoriesWithoutObjectsAreAcceptedAndNullFactoriesRefused)
{
    ComponentsContext context;
    Cluster cluster("Top.css:cluster", &context, kl::Params());
    FakeFactory<InstPrefetchPluginInterface> none(nullptr);
    EXPECT_TRUE(published<InstPrefetchPluginInterface>(context)->registerFactory(&none, 0, 0, 0));
    EXPECT_FALSE(published<InstPrefetchPluginInterface>(context)->registerFactory(nullptr, 0, 0, 0));
    FakeFactory<DataPrefetchPluginInterface> noData(nullptr);
    EXPECT_TRUE(published<DataPrefetchPluginInterface>(context)->registerFactory(&noData, 0, 0, 0));
    auto* registrar = static_cast<InstPrefetchRegistrar*>(cluster.registrar("InstPrefetchPluginInterface"));
    for (unsigned i = 0; i < Cluster::kCores; ++i)
        EXPECT_EQ(registrar->lines(i), nullptr);
}

class FakeDataHandler : public DataPrefetchHandlerInterface {
public:
    FakeDataHandler(Log& log, DataPrefetchCoreInterface* core) : log_(log), core_(core) {}
    void release() override
    {
        log_.push_back("released");
        delete this;
    }
    void reset() override { log_.push_back("reset"); }
    // As the expected log shows, first carries the core number and second is 1 for a write, 0 for
    // a read. The lookup comes before any prefetch, so hit or miss describes the state the access
    // found.
    void onAccess(uint64_t first, uint64_t second, uint64_t address, uint64_t size) override
    {
        log_.push_back("access " + std::to_string(first) + " " + std::to_string(second) + " " + hex(address) + " " +
                       std::to_string(size) + (core_->lookup(address, size, 0xFFFF) ? " hit" : " miss"));
        if (prefetchAt != 0)
            core_->prefetch(prefetchAt, size, 0xFFFF);
    }
    uint64_t prefetchAt = 0;

private:
    Log& log_;
    DataPrefetchCoreInterface* core_;
};

class FakeDataPlugin : public DataPrefetchPluginInterface {
public:
    FakeDataPlugin(Log& log, uint32_t cores) : log_(log), cores_(cores) {}
    ~FakeDataPlugin() override { log_.push_back("deleted"); }
    bool bindsTo(uint32_t cluster, uint32_t subcluster, uint32_t core) override
    {
        log_.push_back("bindsTo " + std::to_string(cluster) + " " + std::to_string(subcluster) + " " +
                       std::to_string(core));
        // Bit n of cores_ stands for core n: with 0b0100, core 2 gives 0b0100 >> 2 & 1 = 1 and the
        // other cores give 0.
        return (cores_ >> core & 1) != 0;
    }
    DataPrefetchHandlerInterface* createHandler(DataPrefetchCoreInterface* core) override
    {
        log_.push_back("made, levels " + std::to_string(core->cacheLevels()));
        handlers.push_back(new FakeDataHandler(log_, core));
        return handlers.back();
    }
    std::vector<FakeDataHandler*> handlers;

private:
    Log& log_;
    uint32_t cores_;
};

// The log fixes the set-up order: cores are asked one by one, and a core that is bound gets its
// handler made and reset before the next core is asked.
TEST(ClusterPlugins, DataHandlersForBoundCoresAreResetThenToldOfEachAccessBeforeItsLineIsFilled)
{
    ComponentsContext context;
    Log log;
    Cluster cluster("Top.css:cluster", &context, kl::Params());
    auto* plugin = new FakeDataPlugin(log, 0b0100);
    FakeFactory<DataPrefetchPluginInterface> factory(plugin);
    ASSERT_TRUE(published<DataPrefetchPluginInterface>(context)->registerFactory(&factory, 0, 0, 0));
    EXPECT_EQ(log, (Log{"bindsTo 0 0 0", "bindsTo 0 0 1", "bindsTo 0 0 2", "made, levels 1", "reset",
                        "bindsTo 0 0 3"}));
    log.clear();

    cluster.core(0).hooks().dataAccessed(0x80200000, 4, false); // not bound: nobody hears
    CoreHooks& hooks = cluster.core(2).hooks();
    hooks.dataAccessed(0x80200010, 4, false);
    hooks.dataAccessed(0x8020003C, 2, true); // the same line, now filled
    // Only core 2 is bound, so its handler is entry 0, not entry 2.
    plugin->handlers[0]->prefetchAt = 0x80200080;
    hooks.dataAccessed(0x80200040, 1, true);
    plugin->handlers[0]->prefetchAt = 0;
    // Last byte of the 64-byte line that starts at 0x80200080. No access touched that line before,
    // so the hit can only come from the prefetch made during the previous call.
    hooks.dataAccessed(0x802000BF, 1, false); // the prefetched line
    EXPECT_EQ(log, (Log{"access 2 0 80200010 4 miss", "access 2 1 8020003c 2 hit", "access 2 1 80200040 1 miss",
                        "access 2 0 802000bf 1 hit"}));
    log.clear();
    cluster.controlPort().terminate();
    EXPECT_EQ(log, (Log{"released", "deleted"}));
}

TEST(ClusterPlugins, TheBuiltInDataPrefetcherIssuesAlongAStrideWalk)
{
    ComponentsContext context;
    Cluster cluster("Top.css:cluster", &context, kl::Params());
    // Its values as the plug-in gets them: bound to core 0 only.
    eslapi::VEXIParameterValue_t cores{};
    cores.parameterID = 2;
    cores.dataType = eslapi::VEXI_PARAM_INT;
    cores.intValue = 1;
    // Unlike the fakes, this object is itself the factory and lives on the stack. It is declared
    // after the cluster and so is destroyed first, but terminate has run by then.
    DataPrefetchFactoryPlugin plugin("DataPrefetch.DataPrefetch", 1, &cores);
    ASSERT_TRUE(published<DataPrefetchPluginInterface>(context)->registerFactory(&plugin, 0, 0, 0));
    auto* registrar = static_cast<DataPrefetchRegistrar*>(cluster.registrar("DataPrefetchPluginInterface"));
    ASSERT_NE(registrar->lines(0), nullptr);
    EXPECT_EQ(registrar->lines(1), nullptr);
    CoreHooks& hooks = cluster.core(0).hooks();
    // Each step of the walk misses; the hits on a hot word between them keep the miss history low
    // enough for the prefetcher to issue.
    constexpr uint32_t kWalk = 0x80200000;
    constexpr uint32_t kHot = 0x80300000;
    // The walk moves 64 bytes per step, from 0x80200000 to 0x802003C0, and touches each address
    // once.
    for (uint32_t i = 0; i < 16; ++i) {
        hooks.dataAccessed(kWalk + 64 * i, 4, false);
        for (int j = 0; j < 4; ++j)
            hooks.dataAccessed(kHot, 4, false);
    }
    // The prefetcher prints its counts during terminate, so capturing has to start before that
    // call.
    testing::internal::CaptureStdout();
    cluster.controlPort().terminate();
    const std::string out = testing::internal::GetCapturedStdout();
    unsigned issued = 0, hits = 0;
    // A result of 2 means both numbers were read. Anything else stops the test here and prints the
    // captured text, so the zero initial values are not mistaken for counts.
    ASSERT_EQ(std::sscanf(out.c_str(),
                          "DataPrefetch.DataPrefetch: %u prefetches issued\n"
                          "DataPrefetch.DataPrefetch: %u hits detected on recent prefetches\n",
                          &issued, &hits),
              2)
        << out;
    EXPECT_GT(issued, 0u);
    // The stream the walk trained ran ahead of it, and the walk hit what it had prefetched.
    EXPECT_GT(hits, 0u);
}

} // namespace

// The built-in plug-ins' templates (factory, instance, registration with the cluster's component)
// and the instruction prefetcher on a fake core.
#include "runtime/BuildVersion.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "tests/support/OutputCapture.h"
#include "trace/plugins/DataPrefetchPlugin.h"
#include "trace/plugins/InstPrefetchPlugin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using Registration = kl::FactoryPluginInterface<InstPrefetchPluginInterface>;

// The cluster's side of the registration: keeps the factory it was given.
class FakeRegistrar : public Registration {
public:
    // With offer set to false this behaves like a component that exists but lacks the wanted
    // interface.
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t*) override
    {
        return offer && std::string(ifName) == IFNAME() && minRev == 0 ? this : nullptr;
    }
    bool registerFactory(Factory* f, uint32_t major, uint32_t minor, uint32_t patch) override
    {
        // The factory and version are kept even when the answer is a refusal.
        factory = f;
        version = {major, minor, patch};
        return accept;
    }
    bool offer = true;
    bool accept = true;
    Factory* factory = nullptr;
    std::vector<uint32_t> version;
};

// Fetches the factory at revision 1, the one this entry point answers to. The cast is needed
// because interfaces are handed out as plain CAInterface pointers.
QTV::v1::PluginFactory* instPrefetchFactory()
{
    return static_cast<QTV::v1::PluginFactory*>(InstPrefetchGetCAInterface()->ObtainInterface("PluginFactory0", 1, nullptr));
}

TEST(BuiltInPlugins, FactoryAndInstanceAnswerOnlyTheirRevisions)
{
    eslapi::CAInterface* entry = InstPrefetchGetCAInterface();
    // Preset so that the checks show the lookup writes back the revision it provides.
    eslapi::if_rev_t revision = 99;
    EXPECT_EQ(entry->ObtainInterface("PluginFactory0", 2, nullptr), nullptr);
    EXPECT_NE(entry->ObtainInterface("PluginFactory0", 1, &revision), nullptr);
    EXPECT_EQ(revision, 1u);
    EXPECT_NE(entry->ObtainInterface("eslapi.CAInterface", 0, &revision), nullptr);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(entry->ObtainInterface("eslapi.CAInterface", 1, nullptr), nullptr);
    // Instances are a separate object: this interface is found on what Instantiate() returns, not
    // on the entry point.
    EXPECT_EQ(entry->ObtainInterface("PluginInstance0", 0, nullptr), nullptr);

    QTV::v1::PluginFactory* factory = instPrefetchFactory();
    EXPECT_STREQ(factory->GetType(), "InstPrefetch");
    EXPECT_EQ(factory->GetNumberOfParameters(), 0u);
    // A null array is refused even though there are no parameters to fill in.
    EXPECT_EQ(factory->GetParameterInfos(nullptr), eslapi::VEXI_STATUS_IllegalArgument);

    eslapi::CAInterface* made = factory->Instantiate("InstPrefetch.I", 0, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ObtainInterface("PluginInstance0", 1, nullptr), nullptr);
    auto* instance = static_cast<QTV::v0::PluginInstance*>(made->ObtainInterface("PluginInstance0", 0, &revision));
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->GetName(), "InstPrefetch.I");
    // The instance is given up through Release(), not with delete.
    instance->Release();
}

TEST(BuiltInPlugins, RegistrationWithTheClustersComponent)
{
    // The order matters: setups from NotCompatible onwards put the registrar into the component
    // registry.
    enum Setup { NoRegistry, NoComponentRegistry, NoComponent, NotCompatible, Refused, Accepted };
    struct Case {
        Setup setup;
        eslapi::VEXIReturn_t status;
        const char* err;
    };
    // A simulation without the cluster's component is not an error: registration succeeds
    // silently. The other failures return an error status and print one line that starts with the
    // instance name.
    const Case cases[] = {
        {NoRegistry, eslapi::VEXI_STATUS_IllegalArgument, "InstPrefetch.I: ERROR - NULL CAInterface simulation pointer registered\n"},
        {NoComponentRegistry, eslapi::VEXI_STATUS_IllegalArgument,
         "InstPrefetch.I: ERROR - Required simulation interface is not available\n"},
        {NoComponent, eslapi::VEXI_STATUS_OK, ""},
        {NotCompatible, eslapi::VEXI_STATUS_GeneralError,
         "InstPrefetch.I: ERROR - Simulation InstPrefetchPluginInterface is not compatible\n"},
        {Refused, eslapi::VEXI_STATUS_GeneralError,
         "InstPrefetch.I: ERROR - Failed to register factory through InstPrefetchPluginInterface\n"},
        {Accepted, eslapi::VEXI_STATUS_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        FakeRegistrar registrar;
        // The two switches separate a component without the interface from one that has it but
        // rejects the factory.
        registrar.offer = c.setup != NotCompatible;
        registrar.accept = c.setup != Refused;
        kl::SimpleComponentRegistry components(nullptr);
        if (c.setup >= NotCompatible)
            components.registerComponent("InstPrefetchPluginInterface", &registrar);
        eslapi::CAInterfaceRegistry simulation("simulation", false);
        if (c.setup != NoComponentRegistry)
            simulation.RegisterInterface("kl.ComponentRegistry", 0, &components);

        auto* instance = static_cast<QTV::v0::PluginInstance*>(
            instPrefetchFactory()->Instantiate("InstPrefetch.I", 0, nullptr)->ObtainInterface("PluginInstance0", 0, nullptr));
        // Descriptor 2 is captured just around the call, so the text must have gone to standard
        // error, and the empty strings prove silence.
        testsupport::OutputCapture err(2);
        EXPECT_EQ(instance->RegisterSimulation(c.setup == NoRegistry ? nullptr : &simulation), c.status);
        EXPECT_EQ(err.stop(), c.err);
        if (c.setup == Accepted) {
            ASSERT_NE(registrar.factory, nullptr);
            EXPECT_EQ(registrar.version, (std::vector<uint32_t>{TOLVEX_RELEASE_VERSION_MAJOR, TOLVEX_RELEASE_VERSION_MINOR,
                                                                TOLVEX_RELEASE_VERSION_BUILD}));
            // The caller owns what create() returns. It is destroyed at the end of this block,
            // before the instance is released.
            std::unique_ptr<InstPrefetchPluginInterface> plugin(registrar.factory->create());
            EXPECT_NE(plugin, nullptr);
        }
        instance->Release();
    }
}

// A core's instruction side: the lines it holds and the requests it got.
class FakeCore : public InstPrefetchCoreInterface {
public:
    // The high byte is set in both answers: only the low byte tells presence.
    uint64_t isLinePresent(uint64_t address, uint32_t context) override
    {
        contexts.insert(context);
        // Looks up the exact address without rounding to a line, so tests list each address the
        // handler will ask for.
        return present.count(address) != 0 ? 0x1A5 : 0x100;
    }
    void prefetchLine(uint64_t address, uint32_t context) override
    {
        // A request does not make the line present, so the same line can be requested again.
        contexts.insert(context);
        requests.push_back(address);
    }
    std::set<uint64_t> present;
    std::vector<uint64_t> requests;
    std::set<uint32_t> contexts;
};

TEST(InstPrefetch, LookAheadRequestsTheLineThenTheMissingOnesWithinDepth)
{
    FakeCore core;
    core.present = {0x1040};
    // Arguments after the core are the depth, the context and the line size.
    InstPrefetchHandler handler(&core, 2, 9, 64);
    // Depth 2 looks at 0x1040 and 0x1080 beyond the first line. 0x1040 is present and skipped, and
    // the result is the address after the window: 0x1000 + 3 * 64 = 0x10C0.
    EXPECT_EQ(handler.prefetchAhead(0x1000), 0x10C0u);
    EXPECT_EQ(core.requests, (std::vector<uint64_t>{0x1000, 0x1080}));
    // Queries and requests alike carry the context given to the constructor.
    EXPECT_EQ(core.contexts, std::set<uint32_t>{9});
}

TEST(InstPrefetch, FrontierFollowsTheInstruction)
{
    struct Case {
        const char* what;
        uint64_t address;
        uint32_t isa;
        uint64_t next;
        uint32_t nextIsa;
        // With 1 the new frontier comes from the next address; with 0 it is the instruction's own
        // address plus its size.
        uint8_t nonSequential;
        uint64_t frontier;
    };
    // Traced: 0x8002 + 2 is 0x8004 for 16-bit code. For 32-bit code 0x8002 is first rounded down
    // to 0x8000, and 4 more give 0x8004 again. A branch to 0x9003 is rounded down to 0x9000 when
    // the next code is 32-bit, but stays at 0x9003 for byte code.
    const Case cases[] = {
        {"sequential 16-bit", 0x8002, 1, 0x8004, 1, 0, 0x8004},
        {"32-bit aligned first", 0x8002, 0, 0x8006, 0, 0, 0x8004},
        {"taken branch aligned by the next code", 0x8000, 0, 0x9003, 0, 1, 0x9000},
        {"byte code is not aligned", 0x8000, 0, 0x9003, 2, 1, 0x9003},
        {"flag off ignores the next address", 0x8000, 0, 0x9000, 0, 0, 0x8004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCore core;
        // The handler has to be freed with release(), hence the custom deleter. It goes on working
        // after the temporary plug-in that created it is gone.
        std::unique_ptr<InstPrefetchHandlerInterface, void (*)(InstPrefetchHandlerInterface*)> handler(
            InstPrefetchPlugin().createHandler(&core, 4, 0, 64), [](InstPrefetchHandlerInterface* h) { h->release(); });
        // Nothing is present: the result is the look-ahead from the new frontier.
        EXPECT_EQ(handler->onInstruction(c.address, c.isa, c.next, c.nextIsa, c.nonSequential, 0, 0),
                  c.frontier + 5 * 64);
        ASSERT_FALSE(core.requests.empty());
        // Counted from the end, because catching up with the instruction may have made requests
        // before the five of the final look-ahead.
        EXPECT_EQ(core.requests[core.requests.size() - 5], c.frontier);
    }
}

TEST(InstPrefetch, PresentFrontierLineAnswersTheQueryAndRequestsNothingMore)
{
    FakeCore core;
    InstPrefetchHandler handler(&core, 2, 0, 64);
    // Both 0x8000 and 0x8004 are listed because the handler asks for the frontier itself, 0x8000 +
    // 4, and the fake does not round it to a line.
    core.present = {0x8000, 0x8004, 0x8040, 0x8080, 0x80C0};
    // With the frontier present the result is the core's own answer, high byte included, rather
    // than the end of a look-ahead.
    EXPECT_EQ(handler.onInstruction(0x8000, 0, 0x8004, 0, 0, 0, 0), 0x1A5u);
    EXPECT_TRUE(core.requests.empty());
}

TEST(InstPrefetch, CatchUpWalkVisitsTheLinesUpToTheAddress)
{
    FakeCore core;
    InstPrefetchHandler handler(&core, 1, 0, 64);
    core.present = {0x1000, 0x1004};
    // Puts the frontier at 0x1004; the requests made on the way are dropped so that only the next
    // call is checked.
    handler.onInstruction(0x1000, 0, 0x1004, 0, 0, 0, 0);
    core.requests.clear();
    // Two lines on without the flag: the walk fills the missing line on the way, then the
    // look-ahead from the new frontier follows.
    handler.onInstruction(0x1080, 0, 0x1084, 0, 0, 0, 0);
    // The first two addresses continue from the old frontier 0x1004 in steps of 64. The last two
    // are the look-ahead at depth 1 from the new frontier, 0x1080 + 4. 0x1084 appears twice
    // because the fake never marks a requested line as present.
    EXPECT_EQ(core.requests, (std::vector<uint64_t>{0x1044, 0x1084, 0x1084, 0x10C4}));
}

TEST(InstPrefetch, FarJumpMovesTheFrontierInsteadOfWalking)
{
    FakeCore core;
    InstPrefetchHandler handler(&core, 4, 0, 64);
    // One look-ahead at depth 4 makes five requests, so the limit below leaves room for two of
    // them.
    handler.onInstruction(0x100000, 0, 0x100004, 0, 0, 0, 0);
    // From frontier 0 a walk would request some 16000 lines.
    EXPECT_LE(core.requests.size(), 2u * 5u);
    // The first request is already at the jump's target, with nothing from the old frontier.
    EXPECT_EQ(core.requests.front(), 0x100000u);
}

TEST(InstPrefetch, NoHandlerForLineSizeZero)
{
    FakeCore core;
    // No line step can be formed from a size of 0, so the caller has to expect null here.
    EXPECT_EQ(InstPrefetchPlugin().createHandler(&core, 4, 0, 0), nullptr);
}

// A core's data side: lines it holds (filled on a miss, or by a prefetch) and the prefetches it got.
class FakeDataCore : public DataPrefetchCoreInterface {
public:
    uint32_t cacheLevels() override { return levels; }
    bool lookup(uint64_t address, uint64_t, uint32_t level) override
    {
        // The handler must pass this level in every lookup, whatever number of levels the core
        // has.
        EXPECT_EQ(level, 0xFFFFu);
        // Rounds down to a 64-byte line: 0x1048 belongs to 0x1040.
        const bool hit = held.count(address & ~uint64_t(63)) != 0;
        // Goes by exact address, not by line, and counts each repeated access again.
        if (hit && prefetched.count(address) != 0)
            ++prefetchHits;
        // A miss fills the line, so the next access to it hits.
        held.insert(address & ~uint64_t(63));
        return hit;
    }
    void prefetch(uint64_t address, uint64_t size, uint32_t level) override
    {
        prefetches.push_back({address, level});
        sizes.insert(size);
        prefetched.insert(address);
        held.insert(address & ~uint64_t(63));
    }
    ~FakeDataCore() override {}
    uint32_t levels = 1;
    std::set<uint64_t> held;
    // Never shrinks, unlike a handler's memory of recent prefetches.
    std::set<uint64_t> prefetched;
    std::vector<std::pair<uint64_t, uint32_t>> prefetches;
    std::set<uint64_t> sizes;
    int prefetchHits = 0;
};

eslapi::VEXIParameterValue_t intValue(uint32_t id, int64_t value)
{
    return {id, eslapi::VEXI_PARAM_INT, value, ""};
}

// The plug-in object a cluster would get, made through the built-in's factory like the engine does.
std::unique_ptr<DataPrefetchPluginInterface> dataPrefetchPlugin(const std::vector<eslapi::VEXIParameterValue_t>& values)
{
    auto* factory = static_cast<QTV::v1::PluginFactory*>(DataPrefetchGetCAInterface()->ObtainInterface("PluginFactory0", 1, nullptr));
    // An empty list is passed as a null pointer with a count of 0.
    auto* made = factory->Instantiate("DataPrefetch.D", static_cast<uint32_t>(values.size()),
                                      values.empty() ? nullptr : values.data());
    // Goes down to the concrete class so that create() can be called directly, without registering
    // with a cluster first.
    auto* instance = static_cast<DataPrefetchFactoryPlugin*>(
        static_cast<QTV::v0::PluginInstance*>(made->ObtainInterface("PluginInstance0", 0, nullptr)));
    std::unique_ptr<DataPrefetchPluginInterface> plugin(instance->create());
    // The plug-in object stays usable after the instance that created it has been released.
    instance->Release();
    return plugin;
}

struct Handler {
    // Resets the handler before the first access and releases it at the end of the scope. Tests
    // declare the core and the plug-in earlier, so both outlive it.
    explicit Handler(DataPrefetchHandlerInterface* h) : handler(h) { handler->reset(); }
    ~Handler()
    {
        if (handler != nullptr)
            handler->release();
    }
    void access(uint64_t address) { handler->onAccess(0, 0, address, 8); }
    DataPrefetchHandlerInterface* handler;
};

TEST(DataPrefetch, FactoryDescribesElevenInitTimeParameters)
{
    auto* factory = static_cast<QTV::v1::PluginFactory*>(DataPrefetchGetCAInterface()->ObtainInterface("PluginFactory0", 1, nullptr));
    ASSERT_NE(factory, nullptr);
    EXPECT_STREQ(factory->GetType(), "DataPrefetch");
    ASSERT_EQ(factory->GetNumberOfParameters(), 11u);
    // GetParameterInfos() gets no size, so the array must hold as many entries as
    // GetNumberOfParameters() reports.
    std::vector<eslapi::VEXIParameterInfo_t> infos(11);
    EXPECT_EQ(factory->GetParameterInfos(infos.data()), eslapi::VEXI_STATUS_OK);
    const std::vector<std::pair<uint32_t, const char*>> expected = {
        {9973, "history_length"}, {9976, "history_threshold"}, {9974, "lfb_entries"}, {9975, "pf_count"},
        {9979, "pf_tracker_count"}, {9980, "pf_initial_number"}, {9977, "mbs_expire"}, {9978, "prefetch_all_levels"},
        {0, "cluster"}, {1, "subcluster"}, {2, "cores"}};
    // The position in the list is checked too: the two checks after the loop rely on index 7 being
    // "prefetch_all_levels" and index 10 being "cores".
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(infos[i].id, expected[i].first);
        EXPECT_STREQ(infos[i].name, expected[i].second);
        EXPECT_EQ(infos[i].isRunTime, 0u);
    }
    EXPECT_EQ(infos[7].dataType, eslapi::VEXI_PARAM_BOOL);
    EXPECT_EQ(infos[10].defaultValue, 0xFFFF);
}

TEST(DataPrefetch, BindsToTheClusterSubclusterAndCoreBits)
{
    struct Case {
        std::vector<eslapi::VEXIParameterValue_t> values;
        uint32_t cluster, subcluster, core;
        bool binds;
    };
    // Value 2 is a bit mask of cores: 0x10 has bit 4 set, so core 4 binds and core 5 does not.
    // Core 68 binds as well because the number wraps before it selects a bit (68 = 64 + 4).
    // Cluster and subcluster have to match too. With no values nothing binds, so the described
    // default of 0xFFFF is not applied by the plug-in itself.
    const Case cases[] = {
        {{intValue(2, 0xFFFF)}, 0, 0, 5, true},
        {{intValue(2, 0x10)}, 0, 0, 5, false},
        {{intValue(2, 0x10)}, 0, 0, 4, true},
        {{intValue(2, 0x10)}, 0, 0, 68, true},
        {{intValue(0, 1), intValue(2, 0xFFFF)}, 0, 0, 4, false},
        {{intValue(0, 1), intValue(2, 0xFFFF)}, 1, 0, 4, true},
        {{intValue(1, 2), intValue(2, 0xFFFF)}, 0, 1, 4, false},
        {{}, 0, 0, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dataPrefetchPlugin(c.values)->bindsTo(c.cluster, c.subcluster, c.core), c.binds)
            << c.cluster << "." << c.subcluster << "." << c.core;
}

TEST(DataPrefetch, ThirdMissOnAStrideStartsAStreamThatPrefetchesOnTheNextAccess)
{
    FakeDataCore core;
    auto plugin = dataPrefetchPlugin({});
    {
        Handler h(plugin->createHandler(&core));
        h.access(0x1000);
        h.access(0x1040);
        // The second equal step of 0x40 confirms the stride, but this miss only starts the stream.
        h.access(0x1080);
        EXPECT_TRUE(core.prefetches.empty());
        // The line is held by now, so this access hits and lets the stream issue 0x1080 + 0x40 =
        // 0x10C0.
        h.access(0x1080);
        EXPECT_EQ(core.prefetches, (std::vector<std::pair<uint64_t, uint32_t>>{{0x10C0, 0xFFFF}}));
        // The prefetch takes over the size of the access.
        EXPECT_EQ(core.sizes, std::set<uint64_t>{8});
    }
}

TEST(DataPrefetch, StreamStopsAtThePageEnd)
{
    FakeDataCore core;
    auto plugin = dataPrefetchPlugin({});
    Handler h(plugin->createHandler(&core));
    for (uint64_t a : {0x1F00, 0x1F40, 0x1F80})
        h.access(a);
    // Six more hits give the stream every chance to go on. After 0x1FC0 the next address would be
    // 0x2000, in the next 4 KB page, so nothing follows.
    for (int i = 0; i < 6; ++i)
        h.access(0x1F80);
    EXPECT_EQ(core.prefetches, (std::vector<std::pair<uint64_t, uint32_t>>{{0x1FC0, 0xFFFF}}));
}

TEST(DataPrefetch, TooManyRecentMissesHoldThePrefetchBack)
{
    FakeDataCore core;
    auto plugin = dataPrefetchPlugin({});
    Handler h(plugin->createHandler(&core));
    // The same three misses as in the stride test above, so a stream is ready to prefetch.
    h.access(0x1000);
    h.access(0x1040);
    h.access(0x1080);
    // A fourth miss: four misses in the history are above the threshold of 3.
    h.access(0x9000);
    EXPECT_TRUE(core.prefetches.empty());
}

TEST(DataPrefetch, StrideWalkStatisticsMatchTheCoresView)
{
    struct Case {
        const char* what;
        std::vector<eslapi::VEXIParameterValue_t> values;
        uint32_t levels;
        bool prefetches; // a learnt stride outlives an expiry of 1 only on back-to-back misses
    };
    // Values outside the descriptions' ranges are clamped: 0 to the minimum, 100000 to the maximum.
    const Case cases[] = {
        {"defaults", {}, 1, true},
        {"every level", {{9978, eslapi::VEXI_PARAM_BOOL, 1, ""}}, 3, true},
        {"below the minimum", {intValue(9973, 0), intValue(9976, 0), intValue(9974, 0), intValue(9975, 0),
                               intValue(9979, 0), intValue(9980, 0), intValue(9977, 0)}, 1, false},
        {"above the maximum", {intValue(9973, 100000), intValue(9976, 100000), intValue(9974, 100000),
                               intValue(9975, 100000), intValue(9979, 100000), intValue(9980, 100000),
                               intValue(9977, 100000)}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDataCore core;
        core.levels = c.levels;
        auto plugin = dataPrefetchPlugin(c.values);
        // The statistics are printed when the handler is released, so the capture has to span the
        // whole inner block.
        testsupport::OutputCapture out(1);
        {
            // 8-byte steps: the first access of a line misses unless a prefetch brought it in.
            Handler h(plugin->createHandler(&core));
            // 2048 accesses over 256 lines, eight to a line.
            for (uint64_t a = 0x10000; a < 0x14000; a += 8)
                h.access(a);
        }
        const std::string printed = out.stop();
        // With every level enabled one prefetch reaches the core once per level, while the
        // handler's statistics count it once.
        const size_t issued = core.prefetches.size() / c.levels;
        unsigned long long printedIssued = 0, printedHits = 0;
        ASSERT_EQ(std::sscanf(printed.c_str(),
                              "DataPrefetch.D: %llu prefetches issued\nDataPrefetch.D: %llu hits detected on recent "
                              "prefetches\n",
                              &printedIssued, &printedHits),
                  2)
            << printed;
        // sscanf is loose about white space and ignores what follows the last number; this
        // comparison pins the exact text.
        EXPECT_EQ(printed, "DataPrefetch.D: " + std::to_string(printedIssued) + " prefetches issued\nDataPrefetch.D: " +
                               std::to_string(printedHits) + " hits detected on recent prefetches\n");
        EXPECT_EQ(issued > 0, c.prefetches);
        EXPECT_EQ(printedIssued, issued);
        EXPECT_EQ(printedHits > 0, c.prefetches);
        // The handler knows only recent prefetches while the fake remembers all of them, so the
        // fake's count is an upper bound.
        EXPECT_LE(printedHits, static_cast<unsigned long long>(core.prefetchHits));
        // With three levels the calls come in groups for levels 0, 1 and 2; otherwise each call
        // names 0xFFFF.
        for (size_t i = 0; i < core.prefetches.size(); ++i)
            EXPECT_EQ(core.prefetches[i].second, c.levels == 1 ? 0xFFFFu : uint32_t(i % c.levels));
    }
}

} // namespace

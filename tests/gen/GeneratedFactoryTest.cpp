// Generated factories: the lazily built pre-order record list, path look-up, filtered appends with
// shared-owned blocks, outside records that are null or empty, and release.
#include "debug/ComponentDescription.h"
#include "gen/GeneratedComponentTypes.h"
#include "gen/ParameterFiltersCSS.h"
#include "tests/gen/GeneratedStandIns.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

struct Release {
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};
using FactoryPtr = std::unique_ptr<kl::ComponentFactory, Release>;

gen::ComponentFactoryBase& base(FactoryPtr& factory)
{
    return dynamic_cast<gen::ComponentFactoryBase&>(*factory);
}

std::vector<std::string> paths(kl::ComponentFactory& factory)
{
    std::vector<std::string> result;
    for (uint32_t i = 0; i < factory.getTargetInfoCount(); ++i)
        result.push_back(factory.getTargetInfo(i)->instancePath);
    return result;
}

std::vector<std::string> parameterNames(const kl::ComponentInfoRecord& record)
{
    std::vector<std::string> result;
    for (uint32_t i = 0; i < record.parameterCount; ++i)
        result.push_back(record.parameterInfos[i].name);
    return result;
}

// A library-like factory: a fixed list of record pointers, some of which may be null.
class RawFactory : public kl::BasicComponentFactory {
public:
    explicit RawFactory(std::vector<const kl::ComponentInfoRecord*> records) : records_(std::move(records)) {}
    void release() override { delete this; }
    uint32_t getTargetInfoCount() override { return static_cast<uint32_t>(records_.size()); }
    const kl::ComponentInfoRecord* getTargetInfo(uint32_t index) override
    {
        return index < records_.size() ? records_[index] : nullptr;
    }
    kl::ComponentBase* instantiate(const std::string&, kl::SimulationContext*, const kl::Params&) override
    {
        return nullptr;
    }

private:
    std::vector<const kl::ComponentInfoRecord*> records_;
};

// A parent that only collects records.
class Holder : public kl::BasicComponentFactory {
public:
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string&, kl::SimulationContext*, const kl::Params&) override
    {
        return nullptr;
    }
};

TEST(GeneratedFactory, TheComputeSubsystemListsItsSubtreeInPreOrder)
{
    standin::Board board(standin::computeSubsystemChildren());
    FactoryPtr factory(G::Halvane_48_CSS_GetFactory());
    const std::vector<std::string> expected = {"",
                                               "cluster",
                                               "cluster.cpu0",
                                               "busdecoder",
                                               "l2cc",
                                               "l2cc.cache_handler",
                                               "exclusiveMonitor_0",
                                               "sysCrtlRegs",
                                               "sysCrtlRegs.pvbusslave",
                                               "sysID",
                                               "refCounter",
                                               "periphClockDivider",
                                               "genericWatchdog",
                                               "genericTimer_0",
                                               "rtc",
                                               "uart_0",
                                               "uart_0.busslave",
                                               "uart_1",
                                               "uart_1.busslave",
                                               "terminal_0",
                                               "terminal_1",
                                               "trng",
                                               "reservedMem"};
    EXPECT_EQ(paths(*factory), expected);
    EXPECT_EQ(board.log.factoriesLive, 0u) << "each child factory is released after its records are taken";
}

TEST(GeneratedFactory, TheOwnRecordComesFirstAndEndsWithTheClosingEntry)
{
    standin::Board board(standin::computeSubsystemChildren());
    FactoryPtr factory(G::Halvane_48_CSS_GetFactory());
    const kl::ComponentInfoRecord* own = factory->getTargetInfo(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, factory->findComponentInfo(""));
    EXPECT_EQ(own->instancePath, "");
    EXPECT_STREQ(own->targetInfo->targetName, "Halvane_48_CSS");
    EXPECT_STREQ(own->targetInfo->instanceName, "");
    EXPECT_STREQ(own->targetInfo->version, "unreleased");
    EXPECT_STREQ(own->targetInfo->description, "Halvane-48 Compute Subsystem");
    EXPECT_STREQ(own->targetInfo->componentType, "System");
    EXPECT_EQ(own->targetInfo->numberOfParameters, 1u);
    EXPECT_FALSE(own->targetInfo->executesSoftware);
    ASSERT_EQ(own->parameterCount, 1u);
    const eslapi::VEXIParameterInfo_t& diagnostics = own->parameterInfos[0];
    EXPECT_EQ(diagnostics.id, 0x10000000u);
    EXPECT_STREQ(diagnostics.name, "diagnostics");
    EXPECT_EQ(diagnostics.dataType, eslapi::VEXI_PARAM_INT);
    EXPECT_EQ(diagnostics.minValue, 0);
    EXPECT_EQ(diagnostics.maxValue, 4);
    EXPECT_STREQ(diagnostics.description, "Diagnostics");
    const eslapi::VEXIParameterInfo_t& closing = own->parameterInfos[1];
    EXPECT_EQ(closing.id, 0u);
    EXPECT_STREQ(closing.name, "");
    EXPECT_EQ(closing.dataType, eslapi::VEXI_PARAM_BOOL);
    EXPECT_EQ(closing.isRunTime, 1u);
    EXPECT_EQ(closing.maxValue, -1);
    EXPECT_STREQ(closing.defaultString, "0");

    EXPECT_EQ(factory->getTargetInfo(factory->getTargetInfoCount()), nullptr);
    EXPECT_EQ(factory->getTargetInfo(0xFFFFFFFF), nullptr);
}

TEST(GeneratedFactory, VersionsCategoriesAndCountsFollowEachTypesTable)
{
    struct Expected {
        kl::ComponentFactory* (*getter)();
        const char* type;
        const char* category;
        bool releaseVersion;
        uint32_t parameters;
        uint32_t children;
    };
    const Expected types[] = {
        {G::Halvane_48_CSS_GetFactory, "Halvane_48_CSS", "System", false, 1, 17},
        {G::Halvane_48_SysCrtlRegs_GetFactory, "Halvane_48_SysCrtlRegs", "Peripheral", false, 5, 2},
        {G::Halvane_48_SysID_GetFactory, "Halvane_48_SysID", "Peripheral", false, 9, 2},
        {G::MemoryMappedGenericTimer_GetFactory, "MemoryMappedGenericTimer", "Peripheral", false, 5, 17},
        {G::MemoryMappedGenericWatchdog_GetFactory, "MemoryMappedGenericWatchdog", "Peripheral", false, 3, 2},
        {G::KX202_RTC_GetFactory, "KX202_RTC", "SystemIP", true, 2, 2},
        {G::KX206_L2CC_GetFactory, "KX206_L2CC", "SystemIP", true, 11, 1},
        {G::WarningMemory_GetFactory, "WarningMemory", "Peripheral", true, 6, 1},
        {G::Halvane_48_SoC_GetFactory, "Halvane_48_SoC", "System", false, 1, 29},
        {G::KX201_Uart_GetFactory, "KX201_Uart", "SystemIP", true, 13, 3},
        {G::KX204_GPIO_GetFactory, "KX204_GPIO", "SystemIP", true, 1, 1},
        {G::TRNG_GetFactory, "TRNG", "Peripheral", false, 1, 3},
    };
    // Every child type answers with one record, so the list is the own record and one per child.
    standin::Board board({});
    gen::ChildFactoryOverride oneRecordEach([&](const std::string& type) {
        return new standin::Factory(type, {{"", {}}}, board.log);
    });
    for (const Expected& e : types) {
        SCOPED_TRACE(e.type);
        FactoryPtr factory(e.getter());
        ASSERT_EQ(factory->getTargetInfoCount(), 1 + e.children);
        const eslapi::VEXITargetInfo_t* info = factory->getTargetInfo(0)->targetInfo;
        EXPECT_STREQ(info->targetName, e.type);
        EXPECT_STREQ(info->componentType, e.category);
        EXPECT_STREQ(info->version, e.releaseVersion ? kl::releaseVersion() : "unreleased");
        EXPECT_EQ(info->numberOfParameters, e.parameters);
        EXPECT_EQ(factory->getTargetInfo(0)->parameterCount, e.parameters);
    }
}

TEST(GeneratedFactory, FactoriesOfOneTypeOnSeveralThreadsShareOneOwnRecord)
{
    gen::ChildFactoryOverride none([](const std::string&) { return new RawFactory({}); });
    std::vector<const eslapi::VEXITargetInfo_t*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            FactoryPtr factory(G::KX204_GPIO_GetFactory());
            seen[i] = factory->getTargetInfo(0)->targetInfo;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (const eslapi::VEXITargetInfo_t* info : seen) {
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info, seen[0]);
    }
    EXPECT_STREQ(seen[0]->targetName, "KX204_GPIO");
}

TEST(GeneratedFactory, FindTargetInfoMatchesTheWholePathExactly)
{
    standin::Board board(standin::computeSubsystemChildren());
    FactoryPtr factory(G::Halvane_48_CSS_GetFactory());
    auto& css = base(factory);
    const kl::ComponentInfoRecord* slave = css.findTargetInfo("uart_0.busslave");
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->instancePath, "uart_0.busslave");
    EXPECT_EQ(parameterNames(*slave), std::vector<std::string>{"size"});
    EXPECT_NE(slave, css.findTargetInfo("uart_1.busslave"));
    for (const char* miss : {"uart_0.busslave.", "UART_0.busslave", "uart_0.BusSlave", "busslave", ".uart_0", "x"})
        EXPECT_EQ(css.findTargetInfo(miss), nullptr) << miss;
}

TEST(GeneratedFactory, OfTwoRecordsWithOnePathTheFirstIsFound)
{
    gen::ChildFactoryOverride none([](const std::string&) { return new RawFactory({}); });
    const eslapi::VEXITargetInfo_t first(0, "First", "", "1", "", "Core", 0, false, 0, "", 0, "", false);
    const eslapi::VEXITargetInfo_t second(0, "Second", "", "1", "", "Core", 0, false, 0, "", 0, "", false);
    const kl::ComponentInfoRecord a{&first, 0, nullptr, "core"};
    const kl::ComponentInfoRecord b{&second, 0, nullptr, "core"};
    FactoryPtr css(G::Halvane_48_CSS_GetFactory());
    FactoryPtr library(new RawFactory({&a, &b}));
    base(css).addChildComponentInfosUnfiltered(library.get(), "lib", true);
    ASSERT_EQ(css->getTargetInfoCount(), 3u);
    EXPECT_EQ(css->findComponentInfo("lib.core"), css->getTargetInfo(1));
    EXPECT_STREQ(css->findComponentInfo("lib.core")->targetInfo->targetName, "First");
}

TEST(GeneratedFactory, TheListIsBuiltOnceOnFirstUse)
{
    standin::Board board(standin::computeSubsystemChildren());
    FactoryPtr factory(G::Halvane_48_CSS_GetFactory());
    EXPECT_EQ(board.log.factoriesMade, 0u) << "nothing is built before the first query";
    const kl::ComponentInfoRecord* first = factory->findComponentInfo("rtc");
    const uint32_t made = board.log.factoriesMade;
    EXPECT_EQ(made, 17u);
    EXPECT_EQ(factory->findComponentInfo("rtc"), first);
    EXPECT_EQ(factory->getTargetInfoCount(), 23u);
    EXPECT_EQ(board.log.factoriesMade, made);

    FactoryPtr second(G::Halvane_48_CSS_GetFactory());
    EXPECT_EQ(second->getTargetInfo(0)->targetInfo, factory->getTargetInfo(0)->targetInfo)
        << "a type's own blocks are built once per process";
}

TEST(GeneratedFactory, FilteredChildrenShowTheParentsViewOfTheirParameters)
{
    standin::Board board(standin::computeSubsystemChildren());
    FactoryPtr factory(G::Halvane_48_CSS_GetFactory());
    const kl::ComponentInfoRecord* cluster = factory->findComponentInfo("cluster");
    EXPECT_EQ(parameterNames(*cluster), (std::vector<std::string>{"cpu0.semihosting-heap_base", "cluster_id"}));
    EXPECT_EQ(cluster->targetInfo->numberOfParameters, 2u);
    EXPECT_EQ(cluster->parameterInfos[0].defaultValue, 0x80080000);
    EXPECT_EQ(cluster->parameterInfos[0].id, 2u) << "the child's own id stays";
    const kl::ComponentInfoRecord* core = factory->findComponentInfo("cluster.cpu0");
    EXPECT_EQ(core->parameterInfos[0].defaultValue, 0x80080000) << "a descendant is looked up under its path";
    EXPECT_EQ(parameterNames(*factory->findComponentInfo("l2cc")), std::vector<std::string>{"ASSOCIATIVITY"});
    EXPECT_EQ(parameterNames(*factory->findComponentInfo("refCounter")), std::vector<std::string>{"diagnostics"});
    EXPECT_EQ(parameterNames(*factory->findComponentInfo("periphClockDivider")), std::vector<std::string>{"mul"});
    EXPECT_EQ(parameterNames(*factory->findComponentInfo("genericTimer_0")), std::vector<std::string>{"num_timers"});
    EXPECT_EQ(parameterNames(*factory->findComponentInfo("reservedMem")), std::vector<std::string>{"warn_on_reads"});
    EXPECT_EQ(parameterNames(*factory->findComponentInfo("sysCrtlRegs.pvbusslave")), std::vector<std::string>{"size"})
        << "a grandchild is filtered by its own parent only";
}

TEST(GeneratedFactory, AnEmptyFilterSharesTheChildsBlocks)
{
    gen::ChildFactoryOverride none([](const std::string&) { return new RawFactory({}); });
    standin::Log log;
    FactoryPtr css(G::Halvane_48_CSS_GetFactory());
    FactoryPtr child(new standin::Factory("T", {{"", {"a", "b"}}, {"sub", {"c"}}}, log));
    const gen::FilterTable emptyTable{"child", "T", "Halvane_48_CSS", {}};
    gen::TableParameterFilter empty(emptyTable);
    base(css).addChildComponentInfos(child.get(), "child", true, &empty);

    EXPECT_EQ(css->findComponentInfo("child")->targetInfo, child->getTargetInfo(0)->targetInfo);
    EXPECT_EQ(css->findComponentInfo("child")->parameterInfos, child->getTargetInfo(0)->parameterInfos);
    EXPECT_EQ(css->findComponentInfo("child.sub")->targetInfo, child->getTargetInfo(1)->targetInfo);
}

TEST(GeneratedFactory, AnAllFilteredRecordIsStillAppendedWithNoParameters)
{
    gen::ChildFactoryOverride none([](const std::string&) { return new RawFactory({}); });
    standin::Log log;
    FactoryPtr css(G::Halvane_48_CSS_GetFactory());
    FactoryPtr child(
        new standin::Factory("WarningMemory", {{"", {"abort_on_reads", "warning", "abort_on_writes"}}}, log));
    gen::TableParameterFilter filter(gen::filters::kReservedMemOfCSS);
    base(css).addChildComponentInfos(child.get(), "reservedMem", true, &filter);

    const kl::ComponentInfoRecord* record = css->findComponentInfo("reservedMem");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parameterCount, 0u);
    EXPECT_EQ(record->parameterInfos, nullptr);
    EXPECT_EQ(record->targetInfo->numberOfParameters, 0u);
    EXPECT_NE(record->targetInfo, child->getTargetInfo(0)->targetInfo) << "the filtered record has its own block";
    EXPECT_STREQ(record->targetInfo->targetName, "WarningMemory");
}

TEST(GeneratedFactory, OutsideRecordsThatAreNullOrWithoutParametersAreReadSafely)
{
    gen::ChildFactoryOverride none([](const std::string&) { return new RawFactory({}); });
    const eslapi::VEXITargetInfo_t info(0, "Lib", "", "1", "", "Core", 3, true, 0, "", 0, "", false);
    const kl::ComponentInfoRecord root{&info, 3, nullptr, ""};
    const kl::ComponentInfoRecord core{&info, 0, nullptr, "core0"};
    const gen::FilterTable* filters[] = {nullptr, &gen::filters::kClusterOfCSS};
    for (const gen::FilterTable* table : filters) {
        SCOPED_TRACE(table != nullptr ? "filtered" : "unfiltered");
        FactoryPtr css(G::Halvane_48_CSS_GetFactory());
        FactoryPtr library(new RawFactory({&root, nullptr, &core}));
        std::unique_ptr<gen::TableParameterFilter> filter(table ? new gen::TableParameterFilter(*table) : nullptr);
        base(css).addChildComponentInfos(library.get(), "lib", true, filter.get());
        EXPECT_EQ(paths(*css), (std::vector<std::string>{"", "lib", "lib.core0"}));
        EXPECT_EQ(css->findComponentInfo("lib")->parameterCount, 0u);
    }

    FactoryPtr css(G::Halvane_48_CSS_GetFactory());
    FactoryPtr empty(new RawFactory({}));
    base(css).addChildComponentInfosUnfiltered(empty.get(), "nothing", true);
    EXPECT_EQ(paths(*css), std::vector<std::string>{""}) << "a child without records appends nothing";
}

TEST(GeneratedFactory, RecordsCopiedIntoAParentOutliveTheFactoryTheyCameFrom)
{
    standin::Board board(standin::computeSubsystemChildren());
    FactoryPtr parent(new Holder);
    auto& holder = static_cast<kl::BasicComponentFactory&>(*parent);
    std::weak_ptr<const void> filteredBlocks;
    {
        FactoryPtr css(G::Halvane_48_CSS_GetFactory());
        holder.addChildComponentInfos(css.get(), "css", true);
        filteredBlocks = css->findComponentInfo("l2cc")->sharedBlocks;
    }
    EXPECT_FALSE(filteredBlocks.expired()) << "the parent's copy holds the filtered blocks";
    const kl::ComponentInfoRecord* l2cc = holder.findComponentInfo("css.l2cc");
    ASSERT_NE(l2cc, nullptr);
    EXPECT_EQ(parameterNames(*l2cc), std::vector<std::string>{"ASSOCIATIVITY"});
    const kl::ComponentInfoRecord* slave = holder.findComponentInfo("css.uart_0.busslave");
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(parameterNames(*slave), std::vector<std::string>{"size"});
    EXPECT_STREQ(slave->targetInfo->targetName, "KX201_Uart");
    parent.reset();
    EXPECT_TRUE(filteredBlocks.expired()) << "the last copy frees them";
}

TEST(GeneratedFactory, ListBuildsAndReleasesLeaveNothingBehind)
{
    standin::Board board(standin::computeSubsystemChildren());
    std::vector<std::weak_ptr<const void>> blocks;
    for (int i = 0; i < 1000; ++i) {
        FactoryPtr factory(G::Halvane_48_CSS_GetFactory());
        ASSERT_EQ(factory->getTargetInfoCount(), 23u);
        if (i % 100 == 0)
            for (uint32_t r = 0; r < factory->getTargetInfoCount(); ++r)
                if (factory->getTargetInfo(r)->sharedBlocks)
                    blocks.push_back(factory->getTargetInfo(r)->sharedBlocks);
    }
    EXPECT_FALSE(blocks.empty());
    for (const auto& block : blocks)
        EXPECT_TRUE(block.expired());
    EXPECT_EQ(board.log.factoriesLive, 0u);
}

TEST(GeneratedFactory, InstantiateMakesTheTypesComponent)
{
    standin::Board board({{"PVBusSlave", {{"", {"size"}}}}});
    FactoryPtr factory(G::WarningMemory_GetFactory());
    std::unique_ptr<kl::ComponentBase> memory(factory->instantiate("board:mem", nullptr, kl::Params()));
    ASSERT_NE(dynamic_cast<G::Component__WarningMemory*>(memory.get()), nullptr);
    EXPECT_EQ(memory->getName(), "mem");
    EXPECT_EQ(board.log.factoriesMade, 2u) << "the child bus slave's factory, and the own listing's";
}

} // namespace

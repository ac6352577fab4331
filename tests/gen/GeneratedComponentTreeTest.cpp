// The compute subsystem and the SoC built from their getters with every real child factory this
// build has (the processor cluster from the processor-model library, bus decoders and slaves, the
// bus cache, clock dividers and timers, the generated peripherals); stand-ins for the rest.
#include "gen/GeneratedComponentTypes.h"
#include "tests/gen/GeneratedStandIns.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

struct Release {
    void operator()(kl::ComponentFactory* factory) const { factory->release(); }
};
using FactoryPtr = std::unique_ptr<kl::ComponentFactory, Release>;

// Types whose factories are not part of this build yet.
standin::Board missingChildren()
{
    return standin::Board({
        {"PVBusExclusiveMonitor", {{"", {"number_of_monitors"}}}},
        {"MemoryMappedCounterModule", {{"", {"base_frequency", "diagnostics"}}}},
        {"TelnetTerminal", {{"", {"start_port"}}}},
        {"KX205_MCI", {{"", {}}}},
        {"MMC", {{"", {}}}},
        {"SMSC_91C111", {{"", {}}}},
        {"HostBridgeComponent", {{"", {}}}},
    });
}

const eslapi::VEXIParameterInfo_t* findParameter(const kl::ComponentInfoRecord& record, const std::string& name)
{
    for (uint32_t i = 0; i < record.parameterCount; ++i)
        if (name == record.parameterInfos[i].name)
            return &record.parameterInfos[i];
    return nullptr;
}

TEST(GeneratedComponentTree, TheComputeSubsystemsListShowsItsChildrenThroughItsFilters)
{
    standin::Board board = missingChildren();
    FactoryPtr factory(G::Halvane_48_CSS_GetFactory());

    const kl::ComponentInfoRecord* cluster = factory->findComponentInfo("cluster");
    ASSERT_NE(cluster, nullptr);
    EXPECT_EQ(findParameter(*cluster, "PERIPHBASE"), nullptr);
    for (int core = 0; core < 4; ++core) {
        const std::string path = "cluster.cpu" + std::to_string(core);
        const kl::ComponentInfoRecord* record = factory->findComponentInfo(path);
        ASSERT_NE(record, nullptr) << path;
        const eslapi::VEXIParameterInfo_t* heapBase = findParameter(*record, "semihosting-heap_base");
        ASSERT_NE(heapBase, nullptr) << path;
        EXPECT_EQ(heapBase->defaultValue, 0x80080000 + core * 0x400000) << path;
        EXPECT_STREQ(heapBase->description, "Virtual address of heap base");
    }

    const std::vector<std::pair<const char*, const char*>> hidden = {
        {"l2cc", "REGFILEBASE"},       {"genericWatchdog", "NONSECURE"},  {"genericTimer_0", "frame_security"},
        {"reservedMem", "warning"},    {"reservedMem", "abort_on_reads"}, {"reservedMem", "abort_on_writes"},
        {"periphClockDivider", "div"},
    };
    for (const auto& [path, name] : hidden) {
        const kl::ComponentInfoRecord* record = factory->findComponentInfo(path);
        ASSERT_NE(record, nullptr) << path;
        EXPECT_EQ(findParameter(*record, name), nullptr) << path << "." << name;
        EXPECT_EQ(record->targetInfo->numberOfParameters, record->parameterCount) << path;
    }
    EXPECT_EQ(factory->findComponentInfo("l2cc")->parameterCount, 10u);
    EXPECT_NE(findParameter(*factory->findComponentInfo("reservedMem"), "read_data"), nullptr);
    EXPECT_EQ(factory->findComponentInfo("uart_0")->parameterCount, 13u);
    EXPECT_EQ(factory->findComponentInfo("sysID")->parameterCount, 9u);
}

TEST(GeneratedComponentTree, BuildingAndDeletingTheComputeSubsystemAndTheSoC)
{
    standin::Board board = missingChildren();
    for (auto getter : {&G::Halvane_48_CSS_GetFactory, &G::Halvane_48_SoC_GetFactory}) {
        FactoryPtr factory(getter());
        testsupport::OutputCapture quiet;
        std::unique_ptr<kl::ComponentBase> top(factory->instantiate("top:unit", nullptr, kl::Params()));
        quiet.stop();
        auto& component = dynamic_cast<gen::GeneratedComponentBase&>(*top);
        for (uint32_t i = 0; i < component.childCount(); ++i) {
            ASSERT_NE(component.children()[i], nullptr);
            EXPECT_EQ(component.children()[i]->getName(), component.typeTable().children[i].name);
        }
    }
    EXPECT_EQ(board.log.factoriesLive, 0u);
}

} // namespace

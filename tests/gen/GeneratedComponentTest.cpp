// The generated component base on the compute subsystem with stand-in children: children made in
// declaration order from the table with their sub-parameters, pinned values and filter defaults; the
// own record's parameters; properties; teardown order.
#include "gen/GeneratedComponentTypes.h"
#include "tests/gen/GeneratedStandIns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

const std::vector<std::string> kComputeChildren = {
    "cluster",         "busdecoder",     "l2cc",       "exclusiveMonitor_0",
    "sysCrtlRegs",     "sysID",          "refCounter", "periphClockDivider",
    "genericWatchdog", "genericTimer_0", "rtc",        "uart_0",
    "uart_1",          "terminal_0",     "terminal_1", "trng",
    "reservedMem"};

std::unique_ptr<kl::ComponentBase> makeCompute(const kl::Params& params)
{
    kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
    std::unique_ptr<kl::ComponentBase> css(factory->instantiate("top.css", nullptr, params));
    factory->release();
    return css;
}

std::vector<std::string> eventsStartingWith(const standin::Log& log, const std::string& prefix)
{
    std::vector<std::string> names;
    for (const std::string& event : log.events)
        if (event.compare(0, prefix.size(), prefix) == 0)
            names.push_back(event.substr(prefix.size()));
    return names;
}

TEST(GeneratedComponent, ChildrenAreMadeInDeclarationOrderUnderThePathAndAColon)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto css = makeCompute(kl::Params());
    auto* component = dynamic_cast<G::Component__Halvane_48_CSS*>(css.get());
    ASSERT_NE(component, nullptr);

    EXPECT_EQ(eventsStartingWith(board.log, "new "), kComputeChildren);
    ASSERT_EQ(component->childCount(), kComputeChildren.size());
    for (uint32_t i = 0; i < component->childCount(); ++i)
        EXPECT_EQ(component->children()[i]->getName(), kComputeChildren[i]);
    EXPECT_EQ(board.log.params.count("top.css:uart_0"), 1u);
    EXPECT_EQ(component->getTypeName(), "Halvane_48_CSS");
    EXPECT_EQ(board.log.factoriesLive, 0u) << "every child factory is released";
}

TEST(GeneratedComponent, PinnedValuesReplaceTheUsersAndFilterDefaultsFillOnlyAbsentNames)
{
    standin::Board board(standin::computeSubsystemChildren());
    kl::Params params;
    params.setText("cluster.PERIPHBASE", "0x10000000");
    params.setText("cluster.cpu2.semihosting-heap_base", "0x90000000");
    params.setText("cluster.cpu3.semihosting-stack_limit", "");
    params.setText("uart_0.out_file", "uart.txt");
    params.setText("reservedMem.warning", "mine");
    auto css = makeCompute(params);

    const kl::Params& cluster = board.log.params.at("top.css:cluster");
    EXPECT_EQ(cluster.value("PERIPHBASE"), "469762048");
    EXPECT_EQ(cluster.value("cpu2.semihosting-heap_base"), "0x90000000");
    EXPECT_EQ(cluster.value("cpu3.semihosting-stack_limit"), "") << "an empty value given stays empty";
    EXPECT_EQ(cluster.value("cpu0.semihosting-heap_base"), std::to_string(0x80080000));
    EXPECT_EQ(cluster.value("cpu2.semihosting-stack_base"), std::to_string(0x80B80000));
    EXPECT_EQ(cluster.value("cpu3.semihosting-heap_limit"), std::to_string(0x80D80000));

    EXPECT_EQ(board.log.params.at("top.css:l2cc").value("REGFILEBASE"), "469827584");
    const kl::Params& counter = board.log.params.at("top.css:refCounter");
    EXPECT_EQ(counter.value("readonly_is_WI"), "1");
    EXPECT_EQ(counter.value("base_frequency"), "100000000");
    EXPECT_EQ(counter.value("use_real_time"), "0");
    EXPECT_EQ(counter.value("non_arch_start_at_default"), "1");
    EXPECT_EQ(board.log.params.at("top.css:periphClockDivider").value("div"), "2");
    EXPECT_EQ(board.log.params.at("top.css:genericWatchdog").value("NONSECURE"), "1");
    EXPECT_EQ(board.log.params.at("top.css:genericTimer_0").value("frame_security"), "N");
    const kl::Params& reserved = board.log.params.at("top.css:reservedMem");
    EXPECT_EQ(reserved.value("warning"), "Access to AP's reserved memory region");
    EXPECT_EQ(reserved.value("abort_on_reads"), "1");
    EXPECT_EQ(reserved.value("abort_on_writes"), "1");

    const kl::Params& uart0 = board.log.params.at("top.css:uart_0");
    EXPECT_EQ(uart0.value("out_file"), "uart.txt");
    std::string absent;
    EXPECT_FALSE(board.log.params.at("top.css:uart_1").getText("out_file", absent));
    EXPECT_FALSE(board.log.params.at("top.css:busdecoder").getText("PERIPHBASE", absent));
}

TEST(GeneratedComponent, OwnParametersComeFromTheOwnRecordAndAreClampedWhenStored)
{
    standin::Board board(standin::computeSubsystemChildren());
    kl::Params params;
    params.setText("diagnostics", "7");
    auto css = makeCompute(params);
    auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);

    ASSERT_NE(component.parameterName(0x10000000), nullptr);
    EXPECT_EQ(*component.parameterName(0x10000000), "diagnostics");
    EXPECT_EQ(component.parameterName(0x10000001), nullptr);
    uint64_t value = 0;
    EXPECT_EQ(component.parameter_read_func(0x10000000, &value), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(value, 4u);
}

TEST(GeneratedComponent, TheTypesPropertiesAreTheCommonKeysAndItsOwnThree)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto css = makeCompute(kl::Params());
    const auto& properties = dynamic_cast<G::Component__Halvane_48_CSS&>(*css).properties();

    EXPECT_EQ(properties.size(), 27u);
    const std::map<std::string, std::string> expected = {
        {"component_name", "Halvane_48_CSS"},
        {"component_type", "System"},
        {"description", "Halvane-48 Compute Subsystem"},
        {"default_view", "auto"},
        {"dso_safe", "1"},
        {"expose_extern_sub_component_vexi", "1"},
        {"has_vexi", "1"},
        {"has_implicit_clk_in", "1"},
        {"version", "unreleased"},
        {"mtdomains", ""},
        {"hidden", "0"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_EQ(properties.count(key), 1u) << key;
        EXPECT_EQ(properties.at(key), value) << key;
    }
}

TEST(GeneratedComponent, AChildTypeWithoutAFactoryFailsTheConstructionAndLeavesNothing)
{
    auto children = standin::computeSubsystemChildren();
    children.erase("TelnetTerminal");
    standin::Board board(children);
    kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
    EXPECT_THROW(factory->instantiate("css", nullptr, kl::Params()), std::runtime_error);
    factory->release();
    // Every child made before the failing one is deleted again.
    EXPECT_EQ(eventsStartingWith(board.log, "new ").size(), eventsStartingWith(board.log, "delete ").size());
    EXPECT_EQ(board.log.factoriesLive, 0u);
}

TEST(GeneratedComponent, ChildrenAreDeletedFirstToLastAfterEveryPortOfTheParent)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto css = makeCompute(kl::Params());
    auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);
    for (uint32_t i = 0; i < component.childCount(); ++i)
        ASSERT_EQ(component.childControl(i).init.connectedTo().size(), 1u) << "child control port " << i;
    board.log.events.clear();
    css.reset();

    EXPECT_EQ(eventsStartingWith(board.log, "delete "), kComputeChildren);
    for (const std::string& child : kComputeChildren)
        EXPECT_EQ(board.log.controlLinksAtDelete.at(child), 0u) << child << " was still reachable from its parent";
}

TEST(GeneratedComponent, ADeletedTreeLeavesOutsidePortsReachingOnlySurvivors)
{
    standin::Board board(standin::computeSubsystemChildren());
    standin::Child survivor("outside:survivor", kl::Params(), board.log);
    IoT_Halvane_48_NMS::Signal_1F outside;
    {
        auto css = makeCompute(kl::Params());
        auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);
        outside.connect(component.children()[11]->findPort("in"));
        outside.connect(&survivor.in());
        board.log.events.clear();
        outside.setValue(kl::Signal::State(0));
        EXPECT_EQ(eventsStartingWith(board.log, "signal "), (std::vector<std::string>{"uart_0", "survivor"}));
    }
    board.log.events.clear();
    outside.setValue(kl::Signal::State(0));
    EXPECT_EQ(eventsStartingWith(board.log, "signal "), std::vector<std::string>{"survivor"});
}

TEST(GeneratedComponent, TheThreadDomainWrapperDeletesItsComponentOnce)
{
    standin::Board board({{"PVBusSlave", {{"", {"size"}}}}});
    auto* wrapper = new G::MT::Component__WarningMemory("board:mem", nullptr, kl::Params());
    ASSERT_NE(wrapper->wrapped(), nullptr);
    EXPECT_EQ(wrapper->getName(), "mem");
    EXPECT_EQ(wrapper->getTypeName(), "WarningMemory");
    delete wrapper;
    EXPECT_EQ(eventsStartingWith(board.log, "delete "), std::vector<std::string>{"busslave"});
}

} // namespace

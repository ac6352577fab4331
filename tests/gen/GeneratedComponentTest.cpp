// The generated component base on the compute subsystem with stand-in children: children made in
// declaration order from the table with their sub-parameters, pinned values and filter defaults; the
// own record's parameters; properties; teardown order.
#include "gen/GeneratedComponentTypes.h"
#include "tests/gen/DestructionRecorder.h"
#include "tests/gen/GeneratedStandIns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

// Serves as the expected order of construction, of the child indexes and of deletion. Other tests
// also rely on positions in it: uart_0 is index 11.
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

// Keeps the order of the log and cuts the prefix off, so "new uart_0" filtered by "new " gives
// uart_0 and can be compared with a plain list of child names.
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
    // The index in the component must match the table's order too, not just the order in which the
    // children were made.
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
    // Three kinds of input are mixed here: values for names the parent pins (PERIPHBASE and
    // warning), values for names that only have a filter default (the semihosting ones), and a
    // plain value that is passed through (out_file).
    params.setText("cluster.PERIPHBASE", "0x10000000");
    params.setText("cluster.cpu2.semihosting-heap_base", "0x90000000");
    params.setText("cluster.cpu3.semihosting-stack_limit", "");
    params.setText("uart_0.out_file", "uart.txt");
    params.setText("reservedMem.warning", "mine");
    auto css = makeCompute(params);

    // A child sees its names without its own prefix: cluster.cpu2.semihosting-heap_base arrives as
    // cpu2.semihosting-heap_base.
    const kl::Params& cluster = board.log.params.at("top.css:cluster");
    // The pinned value wins over the user's 0x10000000. It arrives as decimal text: 469762048 is
    // 0x1C000000.
    EXPECT_EQ(cluster.value("PERIPHBASE"), "469762048");
    // A value from the user keeps its spelling, here hexadecimal, while defaults filled in by the
    // filter arrive in decimal, as the to_string comparisons below show.
    EXPECT_EQ(cluster.value("cpu2.semihosting-heap_base"), "0x90000000");
    EXPECT_EQ(cluster.value("cpu3.semihosting-stack_limit"), "") << "an empty value given stays empty";
    EXPECT_EQ(cluster.value("cpu0.semihosting-heap_base"), std::to_string(0x80080000));
    EXPECT_EQ(cluster.value("cpu2.semihosting-stack_base"), std::to_string(0x80B80000));
    EXPECT_EQ(cluster.value("cpu3.semihosting-heap_limit"), std::to_string(0x80D80000));

    EXPECT_EQ(board.log.params.at("top.css:l2cc").value("REGFILEBASE"), "469827584");
    // Nobody set these, so they show that pinned values are added when the user is silent. Bools
    // arrive as the texts 1 and 0.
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
    // A parameter reaches only the child it names: the file given for uart_0 is not seen by
    // uart_1, and the cluster's pinned base is not seen by the bus decoder. getText returns false
    // for an absent name, which keeps it apart from an empty value.
    EXPECT_FALSE(board.log.params.at("top.css:uart_1").getText("out_file", absent));
    EXPECT_FALSE(board.log.params.at("top.css:busdecoder").getText("PERIPHBASE", absent));
}

TEST(GeneratedComponent, OwnParametersComeFromTheOwnRecordAndAreClampedWhenStored)
{
    standin::Board board(standin::computeSubsystemChildren());
    kl::Params params;
    // Above the maximum of 4 on purpose. The constructor limits the value on this type, although
    // the accessor test for the board rows shows a later write of 7 being kept as it is.
    params.setText("diagnostics", "7");
    auto css = makeCompute(params);
    auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);

    // Stops the test before the pointer is followed. An id without a parameter gives null, as the
    // line for 0x10000001 checks.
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

    // The count guards the whole set: a key added or lost fails here, even though only eleven of
    // the 27 are compared by value below.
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
        // Has to be an assertion that ends the test, as at would throw for a missing key.
        ASSERT_EQ(properties.count(key), 1u) << key;
        EXPECT_EQ(properties.at(key), value) << key;
    }
}

// A parent whose last child names a type no factory makes.
constexpr gen::ChildRow kOrphanChildren[] = {
    {"busdecoder", "PVBusDecoder", nullptr, {}},
    {"uart_0", "KX201_Uart", nullptr, {}},
    {"uart_1", "KX201_Uart", nullptr, {}},
    {"missing", "NoSuchComponentType", nullptr, {}},
};
// Passed to GeneratedComponent as a template argument, which needs an object with static storage.
// A table local to the test would not do.
constexpr gen::TypeTable kOrphanParent{
    "OrphanParent", "System", "",    gen::VersionText::Unreleased, {}, kOrphanChildren,
    false,          false,    false, gen::VersionText::Release,    0};

TEST(GeneratedComponent, AChildTypeWithoutAFactoryFailsTheConstructionAndLeavesNothing)
{
    standin::Board board(standin::computeSubsystemChildren());
    // When the constructor throws, the language frees the memory from new, so there is no pointer
    // to delete. The failing child is the last of four, which leaves three finished ones to be
    // cleaned up.
    EXPECT_THROW(new gen::GeneratedComponent<kOrphanParent>("top.parent", nullptr, kl::Params()), std::runtime_error);
    // Every child made before the failing one is deleted again.
    EXPECT_EQ(eventsStartingWith(board.log, "new ").size(), 3u);
    // Compares only the numbers. Together with the three creations above it shows that no child
    // outlives the failed parent.
    EXPECT_EQ(eventsStartingWith(board.log, "new ").size(), eventsStartingWith(board.log, "delete ").size());
    EXPECT_EQ(board.log.factoriesLive, 0u);
}

TEST(GeneratedComponent, ChildrenAreDeletedFirstToLastAfterEveryPortOfTheParent)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto css = makeCompute(kl::Params());
    auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);
    // Sets the starting point: each child is linked to its parent exactly once. The zero links
    // checked at deletion then mean that the teardown removed them, not that they were never
    // there.
    for (uint32_t i = 0; i < component.childCount(); ++i)
        ASSERT_EQ(component.childControl(i).init.connectedTo().size(), 1u) << "child control port " << i;
    // Drops the events of construction, so that only the teardown is left to compare.
    board.log.events.clear();
    css.reset();

    EXPECT_EQ(eventsStartingWith(board.log, "delete "), kComputeChildren);
    for (const std::string& child : kComputeChildren)
        EXPECT_EQ(board.log.controlLinksAtDelete.at(child), 0u) << child << " was still reachable from its parent";
}

// One sequence of the parent's ports going and its children's deletions: the addressable port, the
// child control ports last child first, the type's own ports last declared first, then the children.
TEST(GeneratedComponent, DestructionGoesAddressablePortChildControlsOwnPortsThenChildren)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto css = makeCompute(kl::Params());
    auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);
    testgen::DestructionRecorder recorder(board.log.events);
    const uint32_t last = component.childCount() - 1;
    ASSERT_NE(component.addressablePort(), nullptr);
    recorder.watch(*component.addressablePort(), "addressable");
    // The first and the last control port are enough to tell the direction in which the ports are
    // destroyed.
    recorder.watch(component.childControl(0), "control first");
    recorder.watch(component.childControl(last), "control last");
    // Own ports in declaration order: "sysrsreq" comes before "acp_s".
    recorder.watch(*component.findPort("sysrsreq"), "sysrsreq");
    recorder.watch(*component.findPort("acp_s"), "acp_s");
    board.log.events.clear();
    // Destroys the component by hand while the recorder is still alive. At the end of the scope
    // the recorder would go first, as it was declared later, and its watched ports would outlive
    // it.
    css.reset();

    // Both pairs of ports appear in reverse: the last control port before the first, and acp_s
    // before sysrsreq, which is declared earlier. The children follow in forward order.
    std::vector<std::string> expected = {"port addressable", "port control last", "port control first",
                                         "port acp_s", "port sysrsreq"};
    for (const std::string& child : kComputeChildren)
        expected.push_back("delete " + child);
    std::vector<std::string> seen;
    // Lets only port and deletion events through, so other entries in the shared log do not
    // disturb the comparison.
    for (const std::string& event : board.log.events)
        if (event.compare(0, 5, "port ") == 0 || event.compare(0, 7, "delete ") == 0)
            seen.push_back(event);
    EXPECT_EQ(seen, expected);
}

// The same order in a device model whose own ports are members of the device's class.
TEST(GeneratedComponent, ADeviceDropsItsChildControlBeforeItsOwnBusPortAndThenItsChild)
{
    standin::Board board({{"PVBusSlave", {{"", {"size"}}}}});
    kl::ComponentFactory* factory = G::WarningMemory_GetFactory();
    std::unique_ptr<kl::ComponentBase> memory(factory->instantiate("board:mem", nullptr, kl::Params()));
    factory->release();
    auto& component = dynamic_cast<G::Component__WarningMemory&>(*memory);
    testgen::DestructionRecorder recorder(board.log.events);
    recorder.watch(component.childControl(0), "control");
    recorder.watch(*component.findPort("pvbus"), "pvbus");
    board.log.events.clear();
    memory.reset();

    // The list is compared unfiltered, so these three events must be all that the device's
    // teardown logs.
    EXPECT_EQ(board.log.events, (std::vector<std::string>{"port control", "port pvbus", "delete busslave"}));
}

TEST(GeneratedComponent, ADeletedTreeLeavesOutsidePortsReachingOnlySurvivors)
{
    standin::Board board(standin::computeSubsystemChildren());
    // Declared outside the inner block, along with the outside port, so that both remain when the
    // compute subsystem is destroyed at the end of that block.
    standin::Child survivor("outside:survivor", kl::Params(), board.log);
    IoT_Halvane_48_NMS::Signal_1F outside;
    {
        auto css = makeCompute(kl::Params());
        auto& component = dynamic_cast<G::Component__Halvane_48_CSS&>(*css);
        // Index 11 is uart_0. The signal is expected to reach the connected ports in the order of
        // these two calls.
        outside.connect(component.children()[11]->findPort("in"));
        outside.connect(&survivor.in());
        board.log.events.clear();
        outside.setValue(kl::Signal::State(0));
        EXPECT_EQ(eventsStartingWith(board.log, "signal "), (std::vector<std::string>{"uart_0", "survivor"}));
    }
    board.log.events.clear();
    // The port of the deleted uart_0 must have unlinked itself by now. Otherwise this call would
    // go through a connection to a destroyed object.
    outside.setValue(kl::Signal::State(0));
    EXPECT_EQ(eventsStartingWith(board.log, "signal "), std::vector<std::string>{"survivor"});
}

TEST(GeneratedComponent, TheThreadDomainWrapperDeletesItsComponentOnce)
{
    standin::Board board({{"PVBusSlave", {{"", {"size"}}}}});
    kl::ComponentFactory* factory = G::WarningMemory_GetFactory();
    auto* wrapper =
        new G::MT::Component__WarningMemory(factory, kl::MTDomainConfig(), "", "board:mem", nullptr, kl::Params());
    // The wrapper has made its component by now and does not need the factory any more.
    factory->release();
    ASSERT_NE(wrapper->wrapped(), nullptr);
    EXPECT_EQ(wrapper->getName(), "mem");
    EXPECT_EQ(wrapper->getTypeName(), "WarningMemory");
    delete wrapper;
    // The only child of the wrapped component is deleted exactly once. No entry would mean that
    // the wrapper leaked its component, and two that it was deleted twice.
    EXPECT_EQ(eventsStartingWith(board.log, "delete "), std::vector<std::string>{"busslave"});
}

// One row for each generated type. The first children are only the start of the list, while the
// count covers all of them, so 29 children can be checked with six names.
struct TypeCase {
    kl::ComponentFactory* (*getter)();
    const char* category;
    const char* description;
    std::vector<std::string> firstChildren;
    uint32_t childCount;
    bool addressablePort;
    // The number of children that have a parameter filter, not the number of entries in the
    // filters.
    uint32_t filters;
};

TEST(GeneratedComponent, EveryTypeIsBuiltFromItsTable)
{
    const TypeCase types[] = {
        {G::Halvane_48_CSS_GetFactory,
         "System",
         "Halvane-48 Compute Subsystem",
         {"cluster", "busdecoder"},
         17,
         true,
         7},
        {G::Halvane_48_SysCrtlRegs_GetFactory,
         "Peripheral",
         "Halvane_48 System Control Registers",
         {"busdecoder", "pvbusslave"},
         2,
         true,
         1},
        {G::Halvane_48_SysID_GetFactory,
         "Peripheral",
         "Halvane_48 System ID Registers",
         {"busdecoder", "pvbusslave"},
         2,
         true,
         1},
        {G::MemoryMappedGenericTimer_GetFactory,
         "Peripheral",
         "TAV Generic Timer",
         {"busctlbase", "busbase0", "busbase1"},
         17,
         false,
         17},
        {G::MemoryMappedGenericWatchdog_GetFactory,
         "Peripheral",
         "TAV Generic Watchdog",
         {"busctlbase", "busrefbase"},
         2,
         false,
         2},
        {G::KX202_RTC_GetFactory, "SystemIP", "TAV Tessel Real Time Clock(KX202)", {"busslave", "timer"}, 2, false, 1},
        {G::KX206_L2CC_GetFactory,
         "SystemIP",
         "TAV Tessel Level 2 Cache Controller (KX206)",
         {"cache_handler"},
         1,
         false,
         1},
        {G::WarningMemory_GetFactory,
         "Peripheral",
         "Memory that prints warnings, and RAZ/WIs or aborts",
         {"busslave"},
         1,
         false,
         0},
        {G::Halvane_48_SoC_GetFactory,
         "System",
         "Halvane-48 on-chip peripherals model",
         {"busdecoder", "uart_2", "uart_3", "uart_4", "uart_5", "terminal_2"},
         29,
         true,
         1},
        {G::KX201_Uart_GetFactory,
         "SystemIP",
         "TAV Tessel UART(KX201)",
         {"busslave", "clk_divider", "timer"},
         3,
         false,
         1},
        {G::KX204_GPIO_GetFactory,
         "SystemIP",
         "TAV Tessel General Purpose Input/Output(KX204)",
         {"busslave"},
         1,
         false,
         1},
        {G::TRNG_GetFactory,
         "Peripheral",
         "True Random Number Generator",
         {"busdecoder", "pvbusslave", "timer"},
         3,
         true,
         1},
    };
    standin::Board board({});
    // Answers for each type name with a factory whose single record has no parameters, so the
    // types can be built without describing their children one by one. The board is declared
    // before it because the factories write to the board's log.
    gen::ChildFactoryOverride everyChild([&](const std::string& type) {
        return new standin::Factory(type, {{"", {}}}, board.log);
    });
    for (const TypeCase& t : types) {
        kl::ComponentFactory* factory = t.getter();
        std::unique_ptr<kl::ComponentBase> made(factory->instantiate("top:unit", nullptr, kl::Params()));
        factory->release();
        // All types are checked through the common base, so a getter that returns something else
        // throws std::bad_cast here.
        auto& component = dynamic_cast<gen::GeneratedComponentBase&>(*made);
        SCOPED_TRACE(component.getTypeName());
        EXPECT_EQ(component.properties().at("component_name"), component.getTypeName());
        EXPECT_EQ(component.properties().at("component_type"), t.category);
        EXPECT_EQ(component.properties().at("description"), t.description);
        // Ends the test on a wrong count, before the loop below uses the index of a child that may
        // not exist.
        ASSERT_EQ(component.childCount(), t.childCount);
        for (uint32_t i = 0; i < t.firstChildren.size(); ++i)
            EXPECT_EQ(component.children()[i]->getName(), t.firstChildren[i]);
        EXPECT_EQ(component.addressablePort() != nullptr, t.addressablePort);
        uint32_t filters = 0;
        for (uint32_t i = 0; i < component.childCount(); ++i)
            filters += component.childFilter(i) != nullptr ? 1 : 0;
        EXPECT_EQ(filters, t.filters);
    }
    // Checked once after all types: none of them may keep a child factory.
    EXPECT_EQ(board.log.factoriesLive, 0u);
}

// The value is given as the text a user would write, and stored is what the parameter holds after
// construction.
struct StoredCase {
    kl::ComponentFactory* (*getter)();
    const char* name;
    const char* given;
    uint32_t id;
    uint64_t stored;
};

TEST(GeneratedComponent, ConstructorsStoreTheirParametersClampedAndAtTheirWidth)
{
    // Shows how text becomes a stored value. A count outside its range moves to the nearest limit:
    // num_timers 0 becomes 1 and num_cores 9 becomes 4. An 8-bit field keeps the low bits, so
    // 0x1234 leaves 0x34, and a 32-bit one turns 0x100000005 into 5, while the 64-bit read_data
    // keeps it whole. An empty text for num_cores ends up as 4.
    const StoredCase cases[] = {
        {G::MemoryMappedGenericTimer_GetFactory, "cntel0acr_implemented", "0x1FF", 0x1000002E, 0xFF},
        {G::MemoryMappedGenericTimer_GetFactory, "num_timers", "0", 0x1000002D, 1},
        {G::MemoryMappedGenericTimer_GetFactory, "bypass_ctlbase", "true", 0x1000002F, 1},
        {G::MemoryMappedGenericWatchdog_GetFactory, "product_id", "0x1234", 0x10000030, 0x34},
        {G::WarningMemory_GetFactory, "read_data", "0x100000005", 0x1000003F, 0x100000005},
        {G::WarningMemory_GetFactory, "warn_on_reads", "false", 0x1000003D, 0},
        {G::Halvane_48_SysID_GetFactory, "soc_id", "0x100000005", 0x1000004B, 5},
        {G::Halvane_48_SysCrtlRegs_GetFactory, "num_cores", "9", 0x10000045, 4},
        {G::Halvane_48_SysCrtlRegs_GetFactory, "num_cores", "", 0x10000045, 4},
        {G::KX201_Uart_GetFactory, "baud_rate", "115200", 0x1000004E, 115200},
        {G::KX202_RTC_GetFactory, "RTCDR_reset_value", "77", 0x10000040, 77},
        {G::KX202_RTC_GetFactory, "RTCDR_use_current_time", "false", 0x10000041, 0},
        {G::KX204_GPIO_GetFactory, "init_inputs", "0x5", 0x1000005A, 5},
    };
    standin::Board board({});
    gen::ChildFactoryOverride everyChild([&](const std::string& type) {
        return new standin::Factory(type, {{"", {}}}, board.log);
    });
    for (const StoredCase& c : cases) {
        kl::Params params;
        params.setText(c.name, c.given);
        kl::ComponentFactory* factory = c.getter();
        std::unique_ptr<kl::ComponentBase> made(factory->instantiate("top:unit", nullptr, params));
        factory->release();
        auto& component = dynamic_cast<gen::GeneratedComponentBase&>(*made);
        // A negative row means that the type has no such id. The check has to come before the row
        // is used as an index.
        const int32_t row = component.parameterIndex(c.id);
        ASSERT_GE(row, 0) << c.name;
        EXPECT_EQ(component.loadInteger(row), c.stored) << component.getTypeName() << "." << c.name << " = " << c.given;
        // The write-back's id comes from the name look-up: case-sensitive, 0xFFFFFFFF for the empty name.
        EXPECT_EQ(component.parameterIdByName(c.name), c.id) << c.name;
        EXPECT_EQ(component.parameterIdByName(""), 0xFFFFFFFFu);
        // A name that is unknown but not empty gives 0, so the two kinds of failed look-up can be
        // told apart.
        EXPECT_EQ(component.parameterIdByName(std::string(c.name) + "_"), 0u);
        // A debugger reads the same value.
        component.registerDebug();
        eslapi::VEXIParameterValue_t value{};
        value.parameterID = c.id;
        // The request has to name a data type that fits the row. None of the cases is a text
        // parameter, so bool and integer cover them all.
        value.dataType = component.typeTable().parameters[static_cast<uint32_t>(row)].kind == gen::ParameterKind::Bool
                             ? eslapi::VEXI_PARAM_BOOL
                             : eslapi::VEXI_PARAM_INT;
        uint32_t count = 0;
        ASSERT_EQ(component.debugObject()->VEXIGetParameterValues(1, &count, &value), eslapi::VEXI_STATUS_OK) << c.name;
        // The integer field is read for bools too, and it must be wide enough to return
        // 0x100000005 without loss.
        EXPECT_EQ(static_cast<uint64_t>(value.intValue), c.stored) << c.name;
        // Undoes the registration before the component is destroyed at the end of this round.
        component.releaseDebug();
    }
}

TEST(GeneratedComponent, TextParametersAreStoredByTheTypesThatStoreThem)
{
    standin::Board board({});
    gen::ChildFactoryOverride everyChild([&](const std::string& type) {
        return new standin::Factory(type, {{"", {}}}, board.log);
    });
    // One set serves all three types: each finds its own parameter by name, and the names meant
    // for the other two do not stop its construction.
    kl::Params params;
    params.setText("frame_security", "N");
    params.setText("warning", "mine");
    params.setText("out_file", "uart.txt");
    // Each entry pairs a factory getter with the id of one text parameter and the text expected
    // under it. The id is turned into a row index before the text is loaded.
    const std::vector<std::pair<kl::ComponentFactory* (*)(), std::pair<uint32_t, std::string>>> cases = {
        {G::MemoryMappedGenericTimer_GetFactory, {0x10000029, "N"}},
        {G::KX201_Uart_GetFactory, {0x10000051, "uart.txt"}},
        // Not through the write function: the warning memory's model reads its own text.
        {G::WarningMemory_GetFactory, {0x1000002C, "mine"}},
    };
    for (const auto& [getter, expected] : cases) {
        kl::ComponentFactory* factory = getter();
        std::unique_ptr<kl::ComponentBase> made(factory->instantiate("top:unit", nullptr, params));
        factory->release();
        auto& component = dynamic_cast<gen::GeneratedComponentBase&>(*made);
        EXPECT_EQ(component.loadText(component.parameterIndex(expected.first)), expected.second)
            << component.getTypeName();
    }
}

} // namespace

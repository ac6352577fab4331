// The top component on stand-in children: its parameters and their accessors, the values it pins on
// its children, its factory's records, its wiring, the reset button's path and its teardown.
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "tests/gen/GeneratedStandIns.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using kl::Signal;

class TopTest : public ::testing::Test {
protected:
    // The handler is bound before build() connects the port, so messages sent during init() are
    // recorded as well.
    TopTest() { kl::bindMemberBehaviour<&TopTest::onMessage>(control.message, this); }
    ~TopTest() override { destroy(); }

    // Goes the way a simulator would: factory, instance, control connection, init. The factory is
    // released as soon as the instance exists. The log's events are cleared at the end, so tests
    // see what happens after init, but the recorded parameters and the messages are kept. A failed
    // ASSERT_TRUE leaves this function and not the calling test.
    void build(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::IoT_Halvane_48_GetFactory();
        top.reset(static_cast<G::Component__IoT_Halvane_48*>(factory->instantiate("IoT_Halvane_48", nullptr, params)));
        factory->release();
        ASSERT_TRUE(control.connect(top->findPort("$control")));
        control.init();
        log().events.clear();
    }
    // Does nothing when there is no top, so a test may call it and the destructor may call it
    // again. The control port is disconnected while the top still exists, because findPort() needs
    // a live component.
    void destroy()
    {
        if (top == nullptr)
            return;
        // The qualified name calls the Port version of disconnect directly, whatever the derived
        // protocol class declares under the same name.
        control.kl::Port::disconnect(top->findPort("$control"));
        top.reset();
    }

    standin::Log& log() { return children.log; }
    // The log files a child's parameters under the parent's name, a colon and the child's name,
    // for example "IoT_Halvane_48:css". The result refers into the log, so it must not be kept
    // across a clear of log().params.
    const kl::Params& childParams(const std::string& child) { return log().params.at("IoT_Halvane_48:" + child); }
    // The marker survives when getText() finds nothing, which tells a parameter that was not
    // passed down from one passed as an empty string.
    std::string childParam(const std::string& child, const std::string& name)
    {
        std::string text = "<unset>";
        childParams(child).getText(name, text);
        return text;
    }
    // Returns a reference, so an unknown name has to end in an exception; there is no null result
    // for the caller to test.
    kl::ComponentBase& child(const std::string& name)
    {
        for (kl::ComponentBase* component : top->children())
            if (component->getName() == name)
                return *component;
        throw std::runtime_error(name);
    }
    // A negative index picks the look-up for a single port, and zero or above picks one line of a
    // port array. The cast is unchecked and the pointer is dereferenced at once, so the name must
    // belong to a published signal port.
    G::Signal_1F& signalOf(const std::string& childName, const std::string& port, int index = -1)
    {
        kl::ComponentBase& component = child(childName);
        return *static_cast<G::Signal_1F*>(index < 0 ? component.findPort(port) : component.findPort(port, index));
    }

    // Level and text are joined into one string, so a single vector comparison covers severity,
    // wording and order. Level 1 with text "abc" is stored as "1 abc".
    void onMessage(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }

    // Declared first and so destroyed last: deleting the top writes to the log held in here.
    standin::PortedBoard children{standin::topChildren()};
    kl::KLControlProtocol control;
    std::vector<std::string> messages;
    std::unique_ptr<G::Component__IoT_Halvane_48> top;
};

kl::Params withParams(const std::map<std::string, std::string>& values)
{
    kl::Params params;
    for (const auto& [name, value] : values)
        params.setText(name, value);
    return params;
}

TEST_F(TopTest, DiagnosticsIsClampedBeforeItIsPassedDown)
{
    struct Case {
        const char* given;
        uint32_t stored;
    };
    // The accepted range is 0 to 4: 7 is stored as 4 and -1 as 0, while 3 and 0 pass unchanged.
    // The children must get the clamped number, and visDashboard must get no diagnostics value
    // whatsoever.
    for (const Case& c : {Case{"7", 4}, Case{"-1", 0}, Case{"3", 3}, Case{"0", 0}}) {
        SCOPED_TRACE(c.given);
        build(withParams({{"diagnostics", c.given}}));
        EXPECT_EQ(top->diagnostics(), c.stored);
        for (const char* name : {"css", "soc", "board"})
            EXPECT_EQ(childParam(name, "diagnostics"), std::to_string(c.stored)) << name;
        EXPECT_EQ(childParam("visDashboard", "diagnostics"), "<unset>");
        // Destroying here lets the next round connect the control port to a fresh top. The
        // parameters need their own clear, since build() empties just the events and a value left
        // from this round could otherwise satisfy the next one.
        destroy();
        log().params.clear();
    }
}

TEST_F(TopTest, ParameterAccessorsByIdClampDiagnosticsAndReportUnknownIds)
{
    build();
    struct Write {
        uint32_t id;
        int64_t value;
        eslapi::VEXIReturn_t status;
        uint64_t readBack;
    };
    // Values travel as raw 64-bit words, so -1 arrives as all ones. Reading back 0 shows that the
    // component takes it as signed; an unsigned reading would have clamped it to 4. The second
    // parameter is a flag, so writing 2 reads back as 1.
    const Write writes[] = {
        {0x10000000, 7, eslapi::VEXI_STATUS_OK, 4}, {0x10000000, -1, eslapi::VEXI_STATUS_OK, 0},
        {0x10000000, 2, eslapi::VEXI_STATUS_OK, 2}, {0x10000000, INT64_MIN, eslapi::VEXI_STATUS_OK, 0},
        {0x10000001, 2, eslapi::VEXI_STATUS_OK, 1}, {0x10000001, 0, eslapi::VEXI_STATUS_OK, 0},
    };
    for (const Write& w : writes) {
        SCOPED_TRACE(testing::Message() << std::hex << w.id << " " << std::dec << w.value);
        const uint64_t value = static_cast<uint64_t>(w.value);
        EXPECT_EQ(top->parameter_write_func(w.id, &value), w.status);
        // 99 is not among the expected values, so a read that reports success without storing a
        // result fails the comparison.
        uint64_t read = 99;
        EXPECT_EQ(top->parameter_read_func(w.id, &read), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(read, w.readBack);
    }

    const uint64_t seven = 7;
    testsupport::OutputCapture out(1);
    EXPECT_EQ(top->parameter_write_func(0x10000002, &seven), eslapi::VEXI_STATUS_GeneralError);
    uint64_t read = 0;
    EXPECT_EQ(top->parameter_read_func(0x10000008, &read), eslapi::VEXI_STATUS_GeneralError);
    std::string text;
    EXPECT_EQ(top->parameter_read_string_func(0x10000000, text), eslapi::VEXI_STATUS_GeneralError);
    EXPECT_EQ(top->parameter_write_string_func(0x10000001, "x"), eslapi::VEXI_STATUS_GeneralError);
    // A null pointer gives a different status from an unknown id. The write uses an id that the
    // component does not have and still gets IllegalArgument, so the pointer is checked before the
    // id. The text compared below has four lines for the four earlier calls, so the two null calls
    // print nothing.
    EXPECT_EQ(top->parameter_read_func(0x10000000, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(top->parameter_write_func(0x10000005, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(out.stop(),
              "error: Component__IoT_Halvane_48::parameter_write_func: undefined parameter id '0x10000002'\n"
              "error: Component__IoT_Halvane_48::parameter_read_func: undefined parameter id '0x10000008'\n"
              "error: Component__IoT_Halvane_48::parameter_read_string_func: undefined parameter id '0x10000000'\n"
              "error: Component__IoT_Halvane_48::parameter_write_string_func: undefined parameter id "
              "'0x10000001'\n");
    // The last accepted write to this parameter stored 0. Had the 7 sent to the unknown id landed
    // here, it would show as 4.
    EXPECT_EQ(top->diagnostics(), 0u);
}

TEST_F(TopTest, PinnedValuesWinOverTheUsersAndOtherChildParametersPassThrough)
{
    // The user's values for platform_name, cluster0_name and num_cps must lose to the pinned ones,
    // and board.diagnostics loses to the top's own value of 0. The others get through with the
    // child's name cut off: "css.cluster.cluster_id" reaches css as "cluster.cluster_id".
    build(withParams({{"disable_visualisation", "1"},
                      {"board.platform_name", "X"},
                      {"board.cpu_clk_frequency", "450000000"},
                      {"board.diagnostics", "1"},
                      {"visDashboard.num_cps", "3"},
                      {"visDashboard.cluster0_name", "Other"},
                      {"visDashboard.window_title", "Mine"},
                      {"css.cluster.cluster_id", "2"}}));
    EXPECT_TRUE(top->visualisationDisabled());
    const std::map<std::string, std::map<std::string, std::string>> expected = {
        {"css", {{"diagnostics", "0"}, {"cluster.cluster_id", "2"}}},
        {"soc", {{"diagnostics", "0"}}},
        {"board", {{"diagnostics", "0"}, {"platform_name", "Halvane-48"}, {"cpu_clk_frequency", "450000000"}}},
        {"visDashboard",
         {{"disable_visualisation", "1"},
          {"css_spec", "Halvane-48"},
          {"cluster0_name", "Pellix-K2"},
          {"scp_name", "No SCP"},
          {"num_cps", "1"},
          {"display_poreset_button", "1"},
          {"window_title", "Mine"}}},
    };
    for (const auto& [name, values] : expected)
        for (const auto& [parameter, value] : values)
            EXPECT_EQ(childParam(name, parameter), value) << name << "." << parameter;
}

TEST_F(TopTest, VisualisationIsStillCreatedAndEnabledByDefault)
{
    build();
    EXPECT_FALSE(top->visualisationDisabled());
    EXPECT_EQ(childParam("visDashboard", "disable_visualisation"), "0");
    std::vector<std::string> names;
    for (kl::ComponentBase* component : top->children())
        names.push_back(component->getName());
    // The order is part of the check. It is the creation order, and the control calls and the
    // teardown go through the children in the same sequence.
    EXPECT_EQ(names, (std::vector<std::string>{"css", "soc", "board", "visDashboard"}));
}

// The factory's records: the own one, then each child's through its filter, without the ten hidden.
TEST_F(TopTest, FactoryRecordsListTheTwoOwnParametersAndHideTheTenPinned)
{
    kl::ComponentFactory* factory = G::IoT_Halvane_48_GetFactory();
    // One record for the top and six for its children and their subcomponents. This is an ASSERT
    // because the lines below index into the records.
    ASSERT_EQ(factory->getTargetInfoCount(), 7u);
    const kl::ComponentInfoRecord* own = factory->getTargetInfo(0);
    EXPECT_EQ(own->instancePath, "");
    EXPECT_STREQ(own->targetInfo->targetName, "IoT_Halvane_48");
    EXPECT_STREQ(own->targetInfo->instanceName, "");
    EXPECT_STREQ(own->targetInfo->version, "unreleased");
    EXPECT_STREQ(own->targetInfo->description, "Top level component of the Halvane-48 platform model");
    EXPECT_STREQ(own->targetInfo->componentType, "System");
    EXPECT_EQ(own->targetInfo->numberOfParameters, 2u);
    ASSERT_EQ(own->parameterCount, 2u);
    const eslapi::VEXIParameterInfo_t& diagnostics = own->parameterInfos[0];
    EXPECT_EQ(diagnostics.id, 0x10000000u);
    EXPECT_STREQ(diagnostics.name, "diagnostics");
    EXPECT_EQ(diagnostics.dataType, eslapi::VEXI_PARAM_INT);
    EXPECT_STREQ(diagnostics.description, "Diagnostics");
    EXPECT_EQ(diagnostics.isRunTime, 0u);
    EXPECT_EQ(diagnostics.minValue, 0);
    EXPECT_EQ(diagnostics.maxValue, 4);
    EXPECT_EQ(diagnostics.defaultValue, 0);
    EXPECT_STREQ(diagnostics.defaultString, "0");
    const eslapi::VEXIParameterInfo_t& visualisation = own->parameterInfos[1];
    EXPECT_EQ(visualisation.id, 0x10000001u);
    EXPECT_STREQ(visualisation.name, "disable_visualisation");
    EXPECT_EQ(visualisation.dataType, eslapi::VEXI_PARAM_BOOL);
    EXPECT_STREQ(visualisation.description, "Enable/disable visualisation");
    // The flag has no bounds of its own in its record, unlike diagnostics with 0 to 4. Reducing a
    // written 2 to 1 is done by the accessor.
    EXPECT_EQ(visualisation.minValue, INT64_MIN);
    EXPECT_EQ(visualisation.maxValue, INT64_MAX);
    EXPECT_EQ(visualisation.defaultValue, 0);
    EXPECT_STREQ(visualisation.defaultString, "false");

    // A child whose parameters are hidden keeps its record with an empty list, as css and soc do.
    // The ten hidden ones are diagnostics on css, soc and board, platform_name on board, and six
    // on visDashboard. They are the values pinned or passed down by the top.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"css", {}},
        {"css.cluster", {"PERIPHBASE", "cluster_id"}},
        {"soc", {}},
        {"soc.uart_2", {"baud_rate"}},
        {"board", {"cpu_clk_frequency"}},
        {"visDashboard", {"window_title"}},
    };
    std::vector<std::pair<std::string, std::vector<std::string>>> records;
    for (uint32_t i = 1; i < factory->getTargetInfoCount(); ++i) {
        const kl::ComponentInfoRecord* record = factory->getTargetInfo(i);
        std::vector<std::string> names;
        for (uint32_t p = 0; p < record->parameterCount; ++p)
            names.push_back(record->parameterInfos[p].name);
        // The count inside the target info has to shrink together with the filtered list, or a
        // reader that trusts it would run past the end.
        EXPECT_EQ(record->targetInfo->numberOfParameters, record->parameterCount) << record->instancePath;
        // Names and paths are copied into strings here, because the comparison happens after the
        // factory is released.
        records.emplace_back(record->instancePath, names);
    }
    factory->release();
    EXPECT_EQ(records, expected);
}

TEST_F(TopTest, EveryListedConnectionIsMadeWithChildrenThatPublishTheirPorts)
{
    build();
    EXPECT_EQ(top->unwiredConnections(), std::vector<std::string>{});
    // The button's two ends stay unpublished: only the control port is found on the top.
    EXPECT_EQ(top->lookupPort("poreset_in"), nullptr);
    EXPECT_EQ(top->lookupPort("poreset_out"), nullptr);
    EXPECT_NE(top->lookupPort("$control"), nullptr);
}

TEST_F(TopTest, PropertiesNameTheTopComponent)
{
    build();
    const std::map<std::string, std::string> expected = {
        {"component_name", "IoT_Halvane_48"},
        {"component_type", "System"},
        {"description", "Top level component of the Halvane-48 platform model"},
        {"version", "unreleased"},
        {"executes_software", "0"},
        {"has_vexi", "1"},
        {"no_such_key", ""},
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ(control.getProperty(key), value) << key;
}

TEST_F(TopTest, BoardAndSoCInterruptLinesBothReachTheComputeSubsystemLine)
{
    build();
    // The board sets the line and the SoC clears it, so the two logged events can be told apart by
    // source. Comparing the whole log also shows that no other line or child was driven.
    for (int line : {0, 37, 223}) {
        SCOPED_TRACE(line);
        log().events.clear();
        signalOf("board", "interrupts", line).setValue(Signal::Set);
        signalOf("soc", "interrupts", line).setValue(Signal::Clear);
        const std::string name = "signal css.interrupts[" + std::to_string(line) + "]";
        EXPECT_EQ(log().events, (std::vector<std::string>{name + " Set", name + " Clear"}));
    }
}

TEST_F(TopTest, SystemResetRequestReachesTheSoC)
{
    build();
    // The signal is raised on the port of css that sends it and is logged by the port of soc that
    // receives it. A single event means that nothing else listens.
    signalOf("css", "sysrsreq").setValue(Signal::Set);
    EXPECT_EQ(log().events, std::vector<std::string>{"signal soc.sysrsreq Set"});
}

TEST_F(TopTest, ResetButtonReachesOnlyTheComputeSubsystemAndReportsFromDiagnosticsTwo)
{
    struct Case {
        int diagnostics;
        std::vector<std::string> messages;
    };
    // Levels 1 and 2 sit on both sides of the reporting threshold, and 4 is the highest level. The
    // signal must be forwarded in each case, so the events expected below do not depend on the
    // level. The leading "1 " of a message is the level added by onMessage().
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2,
         {"1 IoT_Halvane_48: 1: Power-On Reset button Set\n\n",
          "1 IoT_Halvane_48: 1: Power-On Reset button Clear\n\n"}},
        {4,
         {"1 IoT_Halvane_48: 1: Power-On Reset button Set\n\n",
          "1 IoT_Halvane_48: 1: Power-On Reset button Clear\n\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostics);
        // build() does not empty this list, so without the clear the messages of level 2 would be
        // counted again at level 4.
        messages.clear();
        build(withParams({{"diagnostics", std::to_string(c.diagnostics)}}));
        signalOf("visDashboard", "poreset").setValue(Signal::Set);
        signalOf("visDashboard", "poreset").setValue(Signal::Clear);
        EXPECT_EQ(log().events, (std::vector<std::string>{"signal css.poreset Set", "signal css.poreset Clear"}));
        EXPECT_EQ(messages, c.messages);
        destroy();
    }
}

TEST_F(TopTest, PortsNotPublishedByAChildAreRecordedAsUnwired)
{
    std::map<std::string, standin::PortedType> types = standin::topChildren();
    auto& visualisation = types["Visualisation"].ports;
    // Removes the port by name, so its place in the list does not matter. The pop_back() below
    // does depend on sysrsreq being the last port of its type.
    visualisation.erase(std::remove_if(visualisation.begin(), visualisation.end(),
                                       [](const standin::PortSpec& p) { return p.name == "clock_50Hz"; }),
                        visualisation.end());
    types["Halvane_48_SoC"].ports.pop_back(); // sysrsreq
    standin::PortedBoard partial(types);
    kl::ComponentFactory* factory = G::IoT_Halvane_48_GetFactory();
    // The ports are looked up during instantiate(), so the capture has to surround that call.
    // build() offers no place for it, which is why the top is created by hand here.
    testsupport::OutputCapture out(1);
    std::unique_ptr<G::Component__IoT_Halvane_48> built(
        static_cast<G::Component__IoT_Halvane_48*>(factory->instantiate("IoT_Halvane_48", nullptr, kl::Params())));
    const std::string printed = out.stop();
    factory->release();
    // The order is that in which the top makes its connections, not the order of its children:
    // visDashboard is created last but is listed first.
    EXPECT_EQ(built->unwiredConnections(), (std::vector<std::string>{"visDashboard.clock_50Hz", "soc.sysrsreq"}));
    // The child's look-up reports each missing port.
    EXPECT_NE(printed.find("findPort() failed for 'clock_50Hz' in IoT_Halvane_48.visDashboard"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("findPort() failed for 'sysrsreq' in IoT_Halvane_48.soc"), std::string::npos) << printed;
}

TEST_F(TopTest, ControlCallsReachTheChildrenInOrderAndTeardownDeletesThemFirstToLast)
{
    build();
    control.configure(withParams({{"board.x", "1"}}));
    control.reset(0);
    kl::CAInterfaceMap map;
    control.populateVEXIMap(map, "");
    EXPECT_EQ(map.count("IoT_Halvane_48"), 1u);
    EXPECT_NE(map.at("IoT_Halvane_48"), nullptr);
    control.terminate();
    destroy();
    // The list begins with configure because build() cleared the events of init. Deletion runs in
    // creation order, the same direction as the other calls, and not in reverse.
    const std::vector<std::string> expected = {
        "configure css", "configure soc", "configure board", "configure visDashboard",
        "reset css",     "reset soc",     "reset board",     "reset visDashboard",
        "terminate css", "terminate soc", "terminate board", "terminate visDashboard",
        "delete css",    "delete soc",    "delete board",    "delete visDashboard"};
    EXPECT_EQ(log().events, expected);
    // Each child must have lost its control connection before it is deleted, so that no link to a
    // dead port remains.
    for (const auto& [name, links] : log().controlLinksAtDelete)
        EXPECT_EQ(links, 0u) << name;
    EXPECT_EQ(log().factoriesLive, 0u);
}

} // namespace

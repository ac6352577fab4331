/*
 * Checks how a component's thread-domain properties become a kl::MTDomainConfig, and how that
 * configuration decides whether a factory is called directly. The configuration tests build a
 * Configured, whose constructor does the whole run from property table to released messages; the
 * tests then only compare the config and the sink. Expected parser text comes from running the
 * real parser on the same input, so those tests pin the lines around it and not its wording. The
 * creation tests mostly fill the config by hand, and the last one joins both halves.
 */
#include "tests/runtime/GeneratedComponentFixture.h"

#include "runtime/core/ComponentFactory.h"
#include "runtime/core/MTDomainConfig.h"
#include "runtime/core/MTDomainCreation.h"
#include "runtime/services/ConfigParsers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fixture::Generated;
using fixture::Messages;
using fixture::MessageSink;

// A component whose thread-domain properties are the given texts (null: absent).
struct Configured {
    // The constructor does all the work, so a test can look at the results as soon as the object
    // exists. Null leaves a property out of the table, while "" puts it there with an empty text;
    // these are different inputs and both are tested.
    Configured(const char* instanceName, const char* toolConfig, const char* domains,
               const kl::Params& params = kl::Params())
    {
        std::vector<KilnMakeComponent::PropertyEntry> table;
        if (toolConfig != nullptr)
            table.push_back({"mtdomains_tool_config", toolConfig, 0});
        if (domains != nullptr)
            table.push_back({"mtdomains", domains, 0});
        // Only table.data() is passed on, without a length, so this entry with a null name marks
        // the end. It also gives data() a real entry to point at when both properties are absent.
        table.push_back({nullptr, nullptr, 0});
        component = std::make_unique<Generated>(instanceName, nullptr, params, table.data());
        // The sink has to be attached before the messages are released, or there would be nothing
        // to compare. Releasing once, after the whole read, is what lets the faults of both
        // properties arrive as a single message.
        sink.attachTo(*component);
        component->readMTDomainConfig(config);
        component->releaseMessages();
    }

    std::unique_ptr<Generated> component;
    MessageSink sink;
    kl::MTDomainConfig config;
};

// Gives the text the parser itself writes for this input. Tests append it to their expected
// messages, so a change in the parser's wording does not break them, while a change in the heading
// or the quoted text does.
std::string parserReport(const std::string& text)
{
    std::vector<kl::NameArgumentItem> items;
    std::ostringstream report;
    kl::parseNameArgumentList(text, items, &report, 0, kl::kNoPosition);
    return report.str();
}

TEST(MTDomainConfig, EmptyOrAbsentPropertiesReportNothing)
{
    const std::pair<const char*, const char*> cases[] = {{nullptr, nullptr}, {"", ""}, {" ", nullptr}};
    for (const auto& [toolConfig, domains] : cases) {
        Configured c("top:c", toolConfig, domains);
        EXPECT_FALSE(c.config.error);
        EXPECT_TRUE(c.config.toolSettings.empty());
        EXPECT_TRUE(c.sink.received.empty());
        EXPECT_FALSE(c.component->hasPriorErrors());
    }
}

TEST(MTDomainConfig, ToolSettingsComeFromTheSubstitutedText)
{
    kl::Params params;
    params.setText("LAT", "3");
    Configured c("top:c", "tool(no_wrap), latency(${LAT})", "d0(), d1()", params);
    EXPECT_FALSE(c.config.error);
    EXPECT_EQ(c.config.toolConfig, "tool(no_wrap), latency(${LAT})");
    EXPECT_EQ(c.config.substitutedToolConfig, "tool(no_wrap), latency(3)");
    ASSERT_EQ(c.config.toolSettings.size(), 2u);
    EXPECT_EQ(c.config.toolSettings[0].name, "tool");
    // Positions are offsets into the substituted text, counted from 0: "tool(" puts no_wrap at 5,
    // "tool(no_wrap), " is 15 characters long, and "latency(" then puts the 3 at 15 + 8 = 23.
    EXPECT_EQ(c.config.toolSettings[0].position, 0u);
    EXPECT_EQ(c.config.toolSettings[0].arguments, (std::vector<std::pair<std::string, uint64_t>>{{"no_wrap", 5}}));
    EXPECT_EQ(c.config.toolSettings[1].name, "latency");
    EXPECT_EQ(c.config.toolSettings[1].position, 15u);
    EXPECT_EQ(c.config.toolSettings[1].arguments, (std::vector<std::pair<std::string, uint64_t>>{{"3", 23}}));
    EXPECT_TRUE(c.sink.received.empty());
}

TEST(MTDomainConfig, UnresolvedReferencesGetOneHeadingAndACaretEach)
{
    Configured c("top.css:uart_0", "tool(${A}), x($B)", nullptr);
    EXPECT_TRUE(c.config.error);
    EXPECT_TRUE(c.component->hasPriorErrors());
    // The colon of the instance name is reported as a dot. Each caret stands under the first
    // letter of the unresolved name, after the four-space indent: A is at offset 7 of the text, so
    // 11 spaces, and B at offset 15, so 19 spaces.
    EXPECT_EQ(c.sink.received, (Messages{{"top.css.uart_0: Couldn't substitute parameters into mtdomains_tool_config:-\n"
                                          "    tool(${A}), x($B)\n"
                                          "           ^--- HERE\n"
                                          "                   ^--- HERE\n",
                                          -1}}));
    // A failed substitution does not stop the parse, so settings can be filled in although error
    // is set. Code that uses them has to look at error first.
    EXPECT_EQ(c.config.toolSettings.size(), 2u);
}

TEST(MTDomainConfig, ParseFailureShowsTheSubstitutedTextOnlyWhenItDiffers)
{
    {
        // There is nothing to substitute in this text, so it is quoted once and the parser's
        // report follows directly.
        Configured c("top:c", "tool(no_wrap) latency", nullptr);
        EXPECT_TRUE(c.config.error);
        EXPECT_EQ(c.sink.received, (Messages{{"top.c: Couldn't parse the mtdomains_tools_config property:-\n"
                                              "    tool(no_wrap) latency\n" +
                                                  parserReport("tool(no_wrap) latency"),
                                              -1}}));
        // The complete item before the fault is kept.
        ASSERT_EQ(c.config.toolSettings.size(), 1u);
        EXPECT_EQ(c.config.toolSettings[0].name, "tool");
    }
    {
        kl::Params params;
        params.setText("T", "no_wrap");
        Configured c("top:c", "tool($T) x", nullptr, params);
        // $T became no_wrap, so both texts are quoted, and the report belongs to the second one,
        // which the parser was given.
        EXPECT_EQ(c.sink.received, (Messages{{"top.c: Couldn't parse the mtdomains_tools_config property:-\n"
                                              "    tool($T) x\n"
                                              "which after substituting parameters is:-\n"
                                              "    tool(no_wrap) x\n" +
                                                  parserReport("tool(no_wrap) x"),
                                              -1}}));
    }
}

TEST(MTDomainConfig, DomainsThatDoNotParseAreReportedUnderEachComponentsName)
{
    // Two components carry the same bad text, so a report given only the first time, or one that
    // kept the first name, would show up here.
    Configured first("top:a", nullptr, "garbage");
    Configured second("top:b", nullptr, "garbage");
    const std::string body = "Having difficulty parsing the mtdomains property:-\n"
                             "    garbage\n" +
                             parserReport("garbage") + "\n";
    EXPECT_TRUE(first.config.error);
    EXPECT_EQ(first.sink.received, (Messages{{"top.a: " + body, -1}}));
    EXPECT_EQ(second.sink.received, (Messages{{"top.b: " + body, -1}}));
}

TEST(MTDomainConfig, DomainNamesAreCheckedForUnresolvedReferences)
{
    kl::Params params;
    params.setText("N", "1");
    // Only N has a value, so $N gets no caret. M is at offset 11 and Q at offset 19, which with
    // the indent gives 15 and 23 spaces.
    Configured c("top:c", nullptr, "d$N(x), e${M}(y), $Q()", params);
    EXPECT_TRUE(c.config.error);
    EXPECT_EQ(c.sink.received, (Messages{{"top.c: Substituting parameters into domain names in the mtdomain property failed:-\n"
                                          "    d$N(x), e${M}(y), $Q()\n"
                                          "               ^--- HERE\n"
                                          "                       ^--- HERE\n",
                                          -1}}));
}

TEST(MTDomainConfig, BothPropertiesAreExaminedIntoOneMessage)
{
    Configured c("top:c", "tool(${A})", "garbage");
    // The component's name stands once at the front, and the second heading follows without it.
    ASSERT_EQ(c.sink.received.size(), 1u);
    EXPECT_EQ(c.sink.received[0].first, "top.c: Couldn't substitute parameters into mtdomains_tool_config:-\n"
                                        "    tool(${A})\n"
                                        "           ^--- HERE\n"
                                        "Having difficulty parsing the mtdomains property:-\n"
                                        "    garbage\n" +
                                            parserReport("garbage") + "\n");
}

// Creates plain components and counts them.
class Factory : public kl::BasicComponentFactory {
public:
    // Nothing to free: the tests keep their factories on the stack.
    void release() override {}
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        lastInstanceName = instanceName;
        lastContext = context;
        lastParams = params;
        // The caller owns the new component; the tests delete it through result.created.
        return new kl::ComponentWithPorts(instanceName);
    }
    std::string lastInstanceName;
    kl::SimulationContext* lastContext = nullptr;
    kl::Params lastParams;
};

kl::MTDomainToolSetting setting(const char* name, std::vector<const char*> arguments)
{
    kl::MTDomainToolSetting result;
    result.name = name;
    // The position is left at 0, since the creation cases differ only in names and arguments.
    for (const char* argument : arguments)
        result.arguments.emplace_back(argument, 0);
    return result;
}

enum Outcome { Creates, CreatesNothing, Throws };

struct CreationCase {
    const char* label;
    bool error;
    const char* domain;
    std::vector<kl::MTDomainToolSetting> settings;
    Outcome outcome;
};

TEST(MTDomainCreation, CreatesDirectlyOnlyForPlainConfigurationsAndNoWrap)
{
    // The rows show the order of the decisions. An error flag or an empty domain creates at once,
    // before the settings matter, which is why a tool without argument does not throw there.
    // Otherwise the first setting named exactly "tool" decides alone: no_wrap creates, another
    // argument or no such setting creates nothing, and a missing argument throws.
    const CreationCase cases[] = {
        {"error flag", true, "d", {setting("tool", {"threaded"})}, Creates},
        {"no domain", false, "", {setting("tool", {"threaded"})}, Creates},
        {"no_wrap", false, "d", {setting("latency", {"3"}), setting("tool", {"no_wrap"})}, Creates},
        {"first tool wins", false, "d", {setting("tool", {"threaded"}), setting("tool", {"no_wrap"})}, CreatesNothing},
        {"no tool", false, "d", {setting("latency", {"3"})}, CreatesNothing},
        {"other tool", false, "d", {setting("tool", {"threaded"})}, CreatesNothing},
        {"name is exact", false, "d", {setting("Tool", {"no_wrap"})}, CreatesNothing},
        {"tool without argument", false, "d", {setting("tool", {})}, Throws},
        {"first tool without argument", false, "d", {setting("tool", {}), setting("tool", {"no_wrap"})}, Throws},
        {"tool without argument, error flag", true, "d", {setting("tool", {})}, Creates},
        {"tool without argument, no domain", false, "", {setting("tool", {})}, Creates},
    };
    for (const CreationCase& c : cases) {
        Factory factory;
        kl::MTDomainConfig config;
        config.error = c.error;
        config.toolSettings = c.settings;
        fixture::Context context;
        kl::Params params;
        params.setText("p", "1");
        if (c.outcome == Throws) {
            EXPECT_THROW(createComponentForThreadDomain(&factory, config, c.domain, "top:x", &context, params),
                         std::out_of_range)
                << c.label;
            // The name is still empty, so the exception came before the factory was called.
            EXPECT_EQ(factory.lastInstanceName, "") << c.label;
            continue;
        }
        const kl::MTDomainCreation result =
            createComponentForThreadDomain(&factory, config, c.domain, "top:x", &context, params);
        EXPECT_FALSE(result.flag) << c.label;
        // This also holds when nothing was created: both pointers are then null.
        EXPECT_EQ(result.forwardTo, result.created) << c.label;
        EXPECT_EQ(result.created != nullptr, c.outcome == Creates) << c.label;
        if (result.created != nullptr) {
            EXPECT_EQ(factory.lastInstanceName, "top:x") << c.label;
            EXPECT_EQ(factory.lastContext, &context) << c.label;
            EXPECT_EQ(factory.lastParams.value("p"), "1") << c.label;
        }
        delete result.created;
    }
}

TEST(MTDomainCreation, AConfigurationReadFromProperties)
{
    kl::Params params;
    params.setText("LAT", "3");
    // LAT has a value, so error stays false and it is the no_wrap argument, with a domain given,
    // that leads to creation.
    Configured c("top:c", "tool(no_wrap), latency(${LAT})", nullptr, params);
    Factory factory;
    const kl::MTDomainCreation result = createComponentForThreadDomain(&factory, c.config, "domain", "top:x", nullptr,
                                                                       kl::Params());
    ASSERT_NE(result.created, nullptr);
    delete result.created;
}

} // namespace

// The parameter listings: rows of the text form, objects of the JSON form (read back by Python's json
// module) and whole listings of an engine with a parameter board. No kernel runs here.
#include "tests/Framework/Runtime/ParameterBoard.h"
#include "tests/Framework/Runtime/PluginDoubles.h"

#include "Framework/Runtime/scx_simconfig.h"
#include "runtime/services/JSONValue.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/OutputCapture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using Info = eslapi::VEXIParameterInfo_t;

const char* const kHeader = "# Parameters:\n"
                            "# instance.parameter=value       #(type, mode) default = 'def value' : description : "
                            "[min..max]\n"
                            "#------------------------------------------------------------------------------\n";
const char* const kDashes = "#------------------------------------------------------------------------------\n";

std::string row(const Info& info, const std::string& value)
{
    std::ostringstream out;
    scx::format_parameter_row(out, info, value);
    return out.str();
}

std::string spaces(size_t n)
{
    return std::string(n, ' ');
}

struct RowCase {
    const char* what;
    Info info;
    const char* value;
    std::string expected;
};

TEST(ParameterListing, TextRowsLineUpInTheirColumns)
{
    const std::string longName(60, 'n');
    const RowCase cases[] = {
        {"int: value as given, default in hexadecimal",
         {0, "board.cpu.count", eslapi::VEXI_PARAM_INT, "A number", 0, 0, 1000, 16, ""},
         "255",
         "board.cpu.count=255" + spaces(33) + "  # (int   , init-time) default = '0x10'   : A number\n"},
        {"bool default true is '1', the value as the engine gives it",
         {0, "verbose", eslapi::VEXI_PARAM_BOOL, "A switch", 1, 0, 1, 1, ""},
         "true",
         "verbose=true" + spaces(40) + "  # (bool  , run-time ) default = '1'      : A switch\n"},
        {"bool default false",
         {0, "quiet", eslapi::VEXI_PARAM_BOOL, "Quiet", 0, 0, 1, 0, ""},
         "0",
         "quiet=0" + spaces(45) + "  # (bool  , init-time) default = '0'      : Quiet\n"},
        {"string default is its text; a long default is not cut",
         {0, "path", eslapi::VEXI_PARAM_STRING, "A path", 0, 0, 0, 0, "/a/longer/path"},
         "",
         "path=" + spaces(47) + "  # (string, init-time) default = '/a/longer/path' : A path\n"},
        {"a name=value over 52 characters pushes the row right",
         {0, "", eslapi::VEXI_PARAM_INT, "Wide", 0, 0, 0, -1, ""},
         "1",
         "=1" + spaces(50) + "  # (int   , init-time) default = '0xffffffffffffffff' : Wide\n"},
        {"invalid type",
         {0, "odd", eslapi::VEXI_PARAM_INVALID, "Odd", 0, 0, 0, 0, ""},
         "x",
         "odd=x" + spaces(47) + "  # ((invalid), init-time) default = ''       : Odd\n"},
        {"unknown type",
         {0, "odder", static_cast<eslapi::VEXIParameterType_t>(9), "", 0, 0, 0, 0, ""},
         "",
         "odder=" + spaces(46) + "  # ((error), init-time) default = ''       : \n"},
    };
    for (const RowCase& c : cases)
        EXPECT_EQ(row(c.info, c.value), c.expected) << c.what;

    Info wide{0, "", eslapi::VEXI_PARAM_STRING, "D", 0, 0, 0, 0, "d"};
    eslapi::copyTextField(wide.name, longName.c_str());
    EXPECT_EQ(row(wide, "v"), longName + "=v  # (string, init-time) default = 'd'      : D\n");
}

TEST(ParameterListing, DescriptionLinesContinueAtColumn97)
{
    const Info info{0, "p", eslapi::VEXI_PARAM_INT, "first line\nsecond line\nthird", 0, 0, 9, 3, ""};
    const std::string text = row(info, "3");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0].find("first line"), 97u);
    const std::string indent = spaces(52) + "  #  " + spaces(37) + " : ";
    EXPECT_EQ(lines[1], indent + "second line");
    EXPECT_EQ(lines[2], indent + "third");
}

TEST(ParameterListing, RowsLeaveTheStreamsFormatAsItWas)
{
    std::ostringstream out;
    out << std::right;
    scx::format_parameter_row(out, Info{0, "p", eslapi::VEXI_PARAM_INT, "d", 0, 0, 9, 3, ""}, "3");
    out.width(4);
    out << 7;
    EXPECT_EQ(out.str().substr(out.str().size() - 4), "   7");
}

kl::JSONValue jsonOf(const Info& info, const std::string& value)
{
    kl::JSONValue object = kl::JSONValue::makeObject();
    scx::parameter_to_json(object, info, value);
    return object;
}

TEST(ParameterListing, JsonObjectsCarryTypeModeAndHexadecimalIntegers)
{
    kl::JSONValue object = jsonOf({0, "board.count", eslapi::VEXI_PARAM_INT, "A number", 1, 0, 999, 16, ""}, "255");
    std::vector<std::string> keys;
    for (auto it = object.objectBegin(); it != object.objectEnd(); ++it)
        keys.push_back(it->first);
    EXPECT_EQ(keys, (std::vector<std::string>{"data_type", "default_value", "description", "mode", "parameter_name",
                                              "value"}));
    EXPECT_EQ(object.at("value").asString(), "0xff");
    EXPECT_EQ(object.at("default_value").asString(), "0x10");
    EXPECT_EQ(object.at("mode").asString(), "run-time ");
    EXPECT_EQ(object.at("data_type").asString(), "int");
    EXPECT_EQ(object.at("parameter_name").asString(), "board.count");

    struct ValueCase {
        Info info;
        const char* value;
        const char* expected;
    };
    const ValueCase cases[] = {
        {{0, "n", eslapi::VEXI_PARAM_INT, "", 0, 0, 0, 0, ""}, "-1", "0xffffffffffffffff"},
        {{0, "n", eslapi::VEXI_PARAM_INT, "", 0, 0, 0, 0, ""}, "12abc", "0xc"},
        {{0, "n", eslapi::VEXI_PARAM_INT, "", 0, 0, 0, 0, ""}, "9223372036854775807", "0x7fffffffffffffff"},
        {{0, "b", eslapi::VEXI_PARAM_BOOL, "", 0, 0, 1, 1, ""}, "true", "true"},
        {{0, "s", eslapi::VEXI_PARAM_STRING, "", 0, 0, 0, 0, "x"}, "255", "255"},
    };
    for (const ValueCase& c : cases)
        EXPECT_EQ(jsonOf(c.info, c.value).at("value").asString(), c.expected) << c.value;
    EXPECT_EQ(jsonOf(cases[3].info, "").at("mode").asString(), "init-time");
    EXPECT_EQ(jsonOf(cases[3].info, "").at("default_value").asString(), "1");
}

TEST(ParameterListing, AnIntegerThatIsNoNumberKeepsItsTextAfterTheErrorText)
{
    const Info info{0, "n", eslapi::VEXI_PARAM_INT, "", 0, 0, 0, 0, ""};
    for (const char* text : {"abc", "", "99999999999999999999", "-99999999999999999999"}) {
        testsupport::OutputCapture err(2);
        const kl::JSONValue object = jsonOf(info, text);
        EXPECT_EQ(err.stop(), "Error: Value could not be converted to hex equivalent") << text;
        EXPECT_EQ(object.at("value").asString(), text);
    }
}

// The engine's board with its int, bool and string parameters, a plug-in parameter and a name
// the board and a plug-in share.
scx::SimulationEngine* engineWithParameters()
{
    plugintest::installFakeManager();
    plugintest::managerLog().infos = {
        {0, "TRACE.probe.depth", eslapi::VEXI_PARAM_INT, "Depth", 1, 0, 0, 3, ""},
        {0, "greeting", eslapi::VEXI_PARAM_STRING, "Plug-in text", 0, 0, 0, 0, "from plug-in"},
    };
    paramtest::makeBoard();
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    engine->setSingleSubsystemMode(true);
    EXPECT_TRUE(engine->setParameter("TRACE.probe.depth", "-1"));
    EXPECT_TRUE(engine->setParameter("count", "16"));
    return engine;
}

TEST(ParameterListing, TheTextListingOrdersTheEnginesParametersByName)
{
    engineWithParameters();
    std::ostringstream out;
    scx::print_parameter_list(out, false);
    const std::string text = out.str();
    ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text;
    ASSERT_GE(text.size(), std::string(kDashes).size());
    EXPECT_EQ(text.substr(text.size() - std::string(kDashes).size()), kDashes);

    std::vector<std::string> names;
    std::istringstream in(text.substr(std::string(kHeader).size()));
    for (std::string line; std::getline(in, line);)
        if (line[0] != '#')
            names.push_back(line.substr(0, line.find('=')));
    EXPECT_EQ(names, (std::vector<std::string>{"TRACE.probe.depth", "count", "cpu.clock", "cpu.model", "greeting",
                                               "verbose"}));
    EXPECT_NE(text.find("count=16" + spaces(44) + "  # (int   , init-time) default = '0x7'    : A number\n"),
              std::string::npos)
        << text;
    // Listed once: the engine's first description (the board's) with the engine's value (the plug-in's).
    EXPECT_NE(text.find("greeting=from plug-in" + spaces(31) + "  # (string, init-time) default = 'hello'  : A text\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Plug-in text"), std::string::npos);
}

TEST(ParameterListing, WithoutParametersBothFormsAreEmpty)
{
    enginetest::makeEngine();
    std::ostringstream text;
    scx::print_parameter_list(text, false);
    EXPECT_EQ(text.str(), std::string(kHeader) + kDashes);
    std::ostringstream json;
    scx::print_parameter_list(json, true);
    EXPECT_EQ(json.str(), "{\n    \"parameter_list\" : []\n}");
}

// Reads the listing with Python's json module and prints what the test checks, one fact a line.
const char* const kReadBack = R"(
import json, sys
text = open(sys.argv[1]).read()
doc = json.loads(text, object_pairs_hook=lambda pairs: pairs)
print([k for k, _ in doc])
entries = dict(doc)['parameter_list']
print([k for k, _ in entries[0]])
for entry in entries:
    e = dict(entry)
    print('%s|%s|%s|%s|%s' % (e['parameter_name'], e['data_type'], e['mode'], e['value'], e['default_value']))
indents = sorted(set(len(l) - len(l.lstrip(' ')) for l in text.splitlines()))
print(indents)
)";

TEST(ParameterListing, TheJsonListingReadsBackWithPython)
{
    engineWithParameters();
    char path[] = "/tmp/parameter_listXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path, std::ios::binary);
        scx::print_parameter_list(out, true);
    }
    const testsupport::ChildResult result = testsupport::runProgram("/usr/bin/env", {"python3", "-c", kReadBack, path});
    std::remove(path);
    ASSERT_TRUE(result.exited && result.exitStatus == 0) << result.err;
    EXPECT_EQ(result.out, "['parameter_list']\n"
                          "['data_type', 'default_value', 'description', 'mode', 'parameter_name', 'value']\n"
                          "TRACE.probe.depth|int|run-time |0xffffffffffffffff|0x3\n"
                          "count|int|init-time|0x10|0x7\n"
                          "cpu.clock|int|run-time |0x64|0x64\n"
                          "cpu.model|string|init-time|m0|m0\n"
                          "greeting|string|init-time|from plug-in|hello\n"
                          "verbose|bool|run-time |1|1\n"
                          "[0, 4, 8]\n");
}

} // namespace

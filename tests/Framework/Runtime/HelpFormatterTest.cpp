// The option help layout on a small record table: name column width, short forms, value
// texts, hidden and keyed help, continuation lines; and the help-text helpers.
#include "Framework/Runtime/ScxHelpText.h"
#include "Framework/Runtime/scx_simconfig.h"

#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scx::OptionRecord;

// The hidden "secret" sets the name column: 14 wide, descriptions from column 20.
const OptionRecord kRecords[] = {
    {"alpha", 0, nullptr, 'a', "Alpha switch"},
    {"output", 1, nullptr, 'o',
     "Output file\x01"
     "FILE"},
    {"cpulimit", 1, nullptr, 'l', "Stop after N seconds.\nThe time is host CPU time.\x01N"},
    {"dump", 1, nullptr, 300, "Dump a region"},
    {"stats", 0, nullptr, '+', "Print statistics"},
    {"a-long-option-without-help", 1, nullptr, 'n', nullptr},
    {"secret", 1, nullptr, 's', "@Hidden setting\x01VALUE"},
    {"keyed", 0, nullptr, 'k', "%dev%Developer switch"},
    {"layout", 0, nullptr, '9', "First line\n@From column one\nIndented line"},
    {nullptr, 0, nullptr, 0, nullptr},
};

std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

const std::string ALPHA = "-a, --alpha" + blanks(9) + "Alpha switch\n";
const std::string OUTPUT = "-o, --output FILE   Output file\n";
const std::string CPULIMIT =
    "-l, --cpulimit N    Stop after N seconds.\n" + blanks(20) + "The time is host CPU time.\n";
const std::string DUMP = "    --dump ARG      Dump a region\n";
const std::string STATS = "    --stats" + blanks(9) + "Print statistics\n";
const std::string NO_HELP = "-n, --a-long-option-without-help ARG  (no help)\n";
const std::string SECRET = "-s, --secret VALUE  Hidden setting\n";
const std::string KEYED = "-k, --keyed" + blanks(9) + "Developer switch\n";
const std::string LAYOUT =
    "-9, --layout" + blanks(8) + "First line\nFrom column one\n" + blanks(20) + "Indented line\n";

struct Printed {
    std::string text;
    int result;
};

Printed printHelp(const char* usage, const char* extra, bool showHidden, const char* key)
{
    testsupport::OutputCapture capture;
    const int result = scx::print_option_help(usage, kRecords, extra, showHidden, key);
    return {capture.stop(), result};
}

TEST(HelpFormatter, HelpShowsTheVisibleOptionsBetweenUsageAndExtraText)
{
    const Printed printed = printHelp("Usage: prog [OPTION]...\n", "Extra one\nExtra two", false, nullptr);
    EXPECT_EQ(printed.text, "Usage: prog [OPTION]...\n\n" + ALPHA + OUTPUT + CPULIMIT + DUMP + STATS + LAYOUT +
                                "Extra one\nExtra two\n\n");
    EXPECT_EQ(printed.result, 1);
}

TEST(HelpFormatter, HiddenHelpAddsHiddenOptionsAndThoseWithoutHelp)
{
    EXPECT_EQ(printHelp(nullptr, nullptr, true, nullptr).text,
              ALPHA + OUTPUT + CPULIMIT + DUMP + STATS + NO_HELP + SECRET + LAYOUT + "\n");
}

TEST(HelpFormatter, AKeyedHelpIsShownOnlyWithItsKey)
{
    EXPECT_EQ(printHelp(nullptr, nullptr, false, "dev").text,
              ALPHA + OUTPUT + CPULIMIT + DUMP + STATS + KEYED + LAYOUT + "\n");
    EXPECT_EQ(printHelp(nullptr, nullptr, false, "de").text, ALPHA + OUTPUT + CPULIMIT + DUMP + STATS + LAYOUT + "\n");
}

TEST(HelpFormatter, AnEmptyTablePrintsOnlyUsageAndExtraText)
{
    const OptionRecord none[] = {{nullptr, 0, nullptr, 0, nullptr}};
    testsupport::OutputCapture capture;
    scx::print_option_help("Usage\n", none, "Extra", true, nullptr);
    EXPECT_EQ(capture.stop(), "Usage\n\nExtra\n\n");
}

TEST(HelpText, PreparationDropsTheHiddenMarkAndResolvesTheKey)
{
    const struct {
        const char* help;
        const char* key;
        std::string shown;
    } cases[] = {
        {nullptr, nullptr, ""},
        {"plain", "k", "plain"},
        {"@hidden", nullptr, "hidden"},
        {"@@twice", nullptr, "@twice"},
        {"%k%keyed", "k", "keyed"},
        {"%k%keyed", nullptr, ""},
        {"%k%keyed", "kk", ""},
        {"%kk%keyed", "k", ""},
        {"@%k%hidden keyed", "k", "hidden keyed"},
        {"%%empty key", "", "empty key"},
        {"%no second mark", nullptr, "%no second mark"},
        {"50% of %x%", nullptr, "50% of %x%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scx::prepareHelpText(c.help, c.key), c.shown) << (c.help ? c.help : "(null)");
}

TEST(HelpText, ReplaceAllCountsAndDoesNotRescanReplacements)
{
    const struct {
        std::string text, from, to, result;
        size_t count;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 3},
        {"a\nb\n", "\n", "\n  ", "a\n  b\n  ", 2},
        {"a\n  @b", "\n  @", "\n", "a\nb", 1},
        {"abc", "x", "y", "abc", 0},
        {"abc", "", "y", "abc", 0},
        {"", "a", "b", "", 0},
    };
    for (auto c : cases) {
        EXPECT_EQ(scx::replaceAll(c.text, c.from, c.to), c.count) << c.result;
        EXPECT_EQ(c.text, c.result);
    }
}

} // namespace

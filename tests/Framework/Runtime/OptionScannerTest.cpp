// The command-line scanner against glibc's getopt_long on the same records, and its messages.
#include "Framework/Runtime/OptionScanner.h"
#include "Framework/Runtime/ScxCommandLine.h"

#include <gtest/gtest.h>

#include <getopt.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using scx::OptionRecord;
using scx::OptionScanError;
using scx::OptionScanner;
using Strings = std::vector<std::string>;

// The front end's own options in registration order, with a subsystem registered.
const std::vector<OptionRecord>& boardOptionList()
{
    static const std::vector<OptionRecord> list = [] {
        scx::registerCommandLineOptions(true);
        std::vector<OptionRecord> records = scx::activeOptions();
        scx::clearActiveOptions();
        return records;
    }();
    return list;
}
const OptionRecord* const kBoardRecords = boardOptionList().data();

// Some of the same options, none of them a subsystem's.
const OptionRecord kBareRecords[] = {
    {"vexi-log", 0, nullptr, 'L', nullptr},
    {"vexi-server", 0, nullptr, 'S', nullptr},
    {"cpulimit", 1, nullptr, 0, nullptr},
    {"help", 0, nullptr, 'h', nullptr},
    {"list-params", 0, nullptr, 'l', nullptr},
    {"dump-params", 0, nullptr, 15, nullptr},
    {"output", 1, nullptr, 'o', nullptr},
    {"break", 1, nullptr, 'b', nullptr},
    {"dump", 1, nullptr, 5, nullptr},
    {"quiet", 0, nullptr, 'q', nullptr},
    {"application", 1, nullptr, 'a', nullptr},
    {"disable-analytics", 0, nullptr, 12, nullptr},
    {"hhelp", 0, nullptr, 129, nullptr},
    {"simlimit", 1, nullptr, 131, nullptr},
    {"selk-port-range", 1, nullptr, 133, nullptr},
    {"selk-port", 1, nullptr, 134, nullptr},
    {nullptr, 0, nullptr, 0, nullptr},
};

enum class ErrorClass { None, MissingValue, Other };

// What a scan yields, in the terms both scanners share.
struct Outcome {
    ErrorClass error = ErrorClass::None;
    int errorCode = 0; // getopt's optopt: the letter, the long option's code, or 0
    std::vector<std::pair<int, std::string>> options;
    Strings positional;
};

std::string describe(const Outcome& outcome)
{
    std::string text = "error " + std::to_string(static_cast<int>(outcome.error)) + "/" +
                       std::to_string(outcome.errorCode) + " options";
    for (const auto& option : outcome.options)
        text += " [" + std::to_string(option.first) + "=" + option.second + "]";
    text += " positional";
    for (const auto& argument : outcome.positional)
        text += " [" + argument + "]";
    return text;
}

struct ArgumentVector {
    explicit ArgumentVector(const Strings& arguments) : storage{"tolvex_system"}
    {
        storage.insert(storage.end(), arguments.begin(), arguments.end());
        for (std::string& argument : storage)
            pointers.push_back(&argument[0]);
        pointers.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(storage.size()); }

    Strings storage;
    std::vector<char*> pointers;
};

Outcome glibcScan(const OptionRecord* records, const Strings& arguments)
{
    std::vector<option> longOptions;
    for (const OptionRecord* record = records; record->name != nullptr; ++record)
        longOptions.push_back({record->name, record->has_arg, record->flag, record->val});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // A leading ":" makes a missing value answer ':' and keeps glibc quiet about it.
    const std::string shortOptions = ":" + OptionScanner(records).shortOptions();

    ArgumentVector argv(arguments);
    Outcome outcome;
    optind = 0;
    opterr = 0;
    for (;;) {
        const int code =
            getopt_long(argv.argc(), argv.pointers.data(), shortOptions.c_str(), longOptions.data(), nullptr);
        if (code == -1)
            break;
        if (code == '?' || code == ':') {
            outcome.error = code == ':' ? ErrorClass::MissingValue : ErrorClass::Other;
            // Nothing is acted on after an error: only the error itself is compared.
            outcome.errorCode = optopt;
            outcome.options.clear();
            return outcome;
        }
        outcome.options.emplace_back(code, optarg != nullptr ? optarg : "");
    }
    for (int index = optind; index < argv.argc(); ++index)
        outcome.positional.push_back(argv.pointers[index]);
    return outcome;
}

Outcome ourScan(const OptionRecord* records, const Strings& arguments)
{
    ArgumentVector argv(arguments);
    const scx::OptionScanResult result = OptionScanner(records).scan(argv.argc(), argv.pointers.data());
    Outcome outcome;
    switch (result.error) {
    case OptionScanError::None: break;
    case OptionScanError::MissingLongValue:
    case OptionScanError::MissingShortValue: outcome.error = ErrorClass::MissingValue; break;
    default: outcome.error = ErrorClass::Other; break;
    }
    if (!result.ok()) {
        EXPECT_TRUE(result.options.empty());
        EXPECT_TRUE(result.positional.empty());
        // getopt names the letter of a short error and the code of a long option it found.
        if (result.error == OptionScanError::InvalidShortOption || result.error == OptionScanError::MissingShortValue) {
            outcome.errorCode = static_cast<unsigned char>(result.letter);
        } else if (result.error == OptionScanError::MissingLongValue ||
                   result.error == OptionScanError::UnexpectedLongValue) {
            const std::string text = result.argument.substr(2, result.argument.find('=') - 2);
            const OptionRecord* exact = nullptr;
            const OptionRecord* beginning = nullptr;
            for (const OptionRecord* record = records; record->name != nullptr; ++record) {
                if (exact == nullptr && text == record->name)
                    exact = record;
                else if (beginning == nullptr && std::string(record->name).rfind(text, 0) == 0)
                    beginning = record;
            }
            const OptionRecord* found = exact != nullptr ? exact : beginning;
            outcome.errorCode = found != nullptr ? found->val : -1;
        }
        return outcome;
    }
    for (const scx::ScannedOption& option : result.options)
        outcome.options.emplace_back(option.record->val, option.value);
    outcome.positional = result.positional;
    return outcome;
}

struct OracleCase {
    const OptionRecord* records;
    Strings arguments;
};

const std::vector<OracleCase> kOracleCases = {
    {kBoardRecords, {}},
    {kBoardRecords, {"app.elf"}},
    {kBoardRecords, {"-a", "app.elf", "-b", "0x1000"}},
    {kBoardRecords, {"-aapp.elf", "-bcpu0=0x1000"}},
    {kBoardRecords, {"-ii"}},
    {kBoardRecords, {"-i", "-i", "-iiL"}},
    {kBoardRecords, {"-ia", "x.elf", "-iax.elf"}},
    {kBoardRecords, {"-qC", "a.b=1", "-Cc.d=2", "--parameter=e.f=3", "--parameter", "g.h=\"x y\""}},
    {kBoardRecords, {"--dump=f@0x0,4", "--dump", "g@0x10,8"}},
    {kBoardRecords, {"--dump-p"}},
    {kBoardRecords, {"--du"}},
    {kBoardRecords, {"--du=x"}},
    {kBoardRecords, {"--dump-params=1"}},
    {kBoardRecords, {"--dump"}},
    {kBoardRecords, {"--cpu=5", "--cy", "100", "--cpi-file", "classes.txt"}},
    {kBoardRecords, {"--cp=5"}},
    {kBoardRecords, {"--cpulimit=", "--timelimit="}},
    {kBoardRecords, {"--cpulimit"}},
    {kBoardRecords, {"x.elf", "-q", "y.elf", "--stat", "z.elf", "-o", "out.txt", "w.elf"}},
    {kBoardRecords, {"--", "-x", "--help"}},
    {kBoardRecords, {"a.elf", "--", "b.elf", "-q"}},
    {kBoardRecords, {"-q", "a.elf", "--", "--", "b.elf"}},
    {kBoardRecords, {"--bogus"}},
    {kBoardRecords, {"--bogus=3"}},
    {kBoardRecords, {"-x"}},
    {kBoardRecords, {"-qx", "a.elf"}},
    {kBoardRecords, {"-a"}},
    {kBoardRecords, {"-ia"}},
    {kBoardRecords, {"-q", "--output"}},
    {kBoardRecords, {"-a", "--"}},
    {kBoardRecords, {"--application", "--help", "-b", "-q"}},
    {kBoardRecords, {"-"}},
    {kBoardRecords, {"", "-q", "-", "x"}},
    {kBoardRecords, {"--=x"}},
    {kBoardRecords, {"--h"}},
    {kBoardRecords, {"--he", "--hh"}},
    {kBoardRecords, {"--s"}},
    {kBoardRecords, {"--selk-port", "70000", "--selk-port-r=1:2"}},
    {kBoardRecords, {"--selk-p", "1"}},
    {kBoardRecords, {"--help", "--bogus"}},
    {kBoardRecords, {"--trace-plugin", "x.so", "--help"}},
    {kBoardRecords, {"--list-params", "-C", "no.such=1"}},
    {kBoardRecords, {"--data", "f@0x0", "-b", "0x1000", "--start=cpu*=0x8000"}},
    {kBoardRecords, {"-h", "extra", "--shutdown-on-release", "--simlimit", "2.5"}},
    {kBoardRecords, {"--skip-value-check", "--disable-analytics", "--allow-debug-plugin", "-DRp"}},
    {kBoardRecords, {"-S", "-I", "-A", "-T", "10", "-T20"}},
    {kBoardRecords, {"--list", "x"}},
    {kBoardRecords, {"--list-i", "--list-r", "--list-m", "--check", "--vexi-l"}},
    {kBoardRecords, {"--vexi"}},
    {kBoardRecords, {"-f", "-q", "-s", "dir", "-rdir"}},
    {kBoardRecords, {"--output=", "-o", ""}},
    {kBoardRecords, {"-q-"}},
    {kBoardRecords, {"--help=1"}},
    {kBareRecords, {"-ii"}},
    {kBareRecords, {"--s"}},
    {kBareRecords, {"--selk-p", "1"}},
    {kBareRecords, {"--data", "f@0x0"}},
    {kBareRecords, {"--d"}},
    {kBareRecords, {"--c=1", "--h", "x"}},
    {kBareRecords, {"-a", "app.elf", "y", "--dump-p"}},
};

TEST(OptionScanner, GivesWhatGlibcGetoptLongGivesOnTheSameRecords)
{
    // glibc keeps options in front only while the variable is unset.
    unsetenv("POSIXLY_CORRECT");
    for (const OracleCase& entry : kOracleCases) {
        std::string line;
        for (const std::string& argument : entry.arguments)
            line += "'" + argument + "' ";
        const Outcome expected = glibcScan(entry.records, entry.arguments);
        const Outcome actual = ourScan(entry.records, entry.arguments);
        EXPECT_EQ(describe(actual), describe(expected)) << "arguments: " << line;
    }
}

TEST(OptionScanner, MovesPositionalArgumentsBehindTheOptionsInTheirOrder)
{
    struct Case {
        Strings arguments;
        std::vector<std::pair<std::string, std::string>> options; // long name, value
        Strings positional;
    };
    const std::vector<Case> cases = {
        {{"x.elf", "-q", "y.elf", "-a", "z.elf", "w.elf"},
         {{"quiet", ""}, {"application", "z.elf"}},
         {"x.elf", "y.elf", "w.elf"}},
        // "-" alone is an argument, not an empty cluster; "--" ends the options.
        {{"-", "-q", "--", "-b", "--", "--help"}, {{"quiet", ""}}, {"-", "-b", "--", "--help"}},
        // A value in the next argument is taken whatever it looks like.
        {{"-a", "--", "--output", "-q", "tail"}, {{"application", "--"}, {"output", "-q"}}, {"tail"}},
        {{"-iiaa.elf", "--dump=f@0x0,4", "--dump-p"},
         {{"selk-log", ""}, {"selk-log", ""}, {"application", "a.elf"}, {"dump", "f@0x0,4"}, {"dump-params", ""}},
         {}},
    };
    const OptionScanner scanner(kBoardRecords);
    for (const Case& entry : cases) {
        ArgumentVector argv(entry.arguments);
        const scx::OptionScanResult result = scanner.scan(argv.argc(), argv.pointers.data());
        ASSERT_TRUE(result.ok()) << result.errorMessage("tolvex_system");
        std::vector<std::pair<std::string, std::string>> options;
        for (const scx::ScannedOption& option : result.options)
            options.emplace_back(option.record->name, option.value);
        EXPECT_EQ(options, entry.options);
        EXPECT_EQ(result.positional, entry.positional);
    }
}

TEST(OptionScanner, ReportsEachErrorWithTheArgumentAsTyped)
{
    struct Case {
        Strings arguments;
        OptionScanError error;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-q", "--bogus=3", "a.elf"},
         OptionScanError::UnrecognizedOption,
         "tolvex_system: unrecognized option `--bogus=3'\n"},
        {{"--du=f@0x0,4"}, OptionScanError::AmbiguousOption, "tolvex_system: option `--du=f@0x0,4' is ambiguous\n"},
        {{"--=x"}, OptionScanError::AmbiguousOption, "tolvex_system: option `--=x' is ambiguous\n"},
        {{"--out"}, OptionScanError::MissingLongValue, "tolvex_system: option `--out' requires an argument\n"},
        {{"--dump-p=yes"},
         OptionScanError::UnexpectedLongValue,
         "tolvex_system: option `--dump-p=yes' doesn't allow an argument\n"},
        {{"--help="},
         OptionScanError::UnexpectedLongValue,
         "tolvex_system: option `--help=' doesn't allow an argument\n"},
        {{"-iqx"}, OptionScanError::InvalidShortOption, "tolvex_system: invalid option -- x\n"},
        {{"-qi", "-o"}, OptionScanError::MissingShortValue, "tolvex_system: option requires an argument -- o\n"},
        // The first error is the one reported; the scan stops there.
        {{"--help", "-x", "--bogus"}, OptionScanError::InvalidShortOption, "tolvex_system: invalid option -- x\n"},
        // Texts of the command line are never read as a format.
        {{"--%s%n"}, OptionScanError::UnrecognizedOption, "tolvex_system: unrecognized option `--%s%n'\n"},
    };
    const OptionScanner scanner(kBoardRecords);
    for (const Case& entry : cases) {
        ArgumentVector argv(entry.arguments);
        const scx::OptionScanResult result = scanner.scan(argv.argc(), argv.pointers.data());
        EXPECT_EQ(result.error, entry.error) << entry.message;
        EXPECT_FALSE(result.ok());
        EXPECT_EQ(result.errorMessage("tolvex_system"), entry.message);
    }
}

TEST(OptionScanner, NamesNoErrorOnASuccessfulScan)
{
    ArgumentVector argv({"-q"});
    const scx::OptionScanResult result = OptionScanner(kBoardRecords).scan(argv.argc(), argv.pointers.data());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.errorMessage("tolvex_system"), "");
}

TEST(OptionScanner, HandsBackTheRecordItFoundWithItsHelp)
{
    const OptionRecord records[] = {
        {"config-file", 1, nullptr, 'f',
         "load model parameters from configuration file FILE\x01"
         "FILE"},
        {"quiet", 0, nullptr, 'q', "run quiet, suppress informational output"},
        {nullptr, 0, nullptr, 0, nullptr},
    };
    ArgumentVector argv({"--con", "a.cfg", "-q", "-fb.cfg"});
    const scx::OptionScanResult result = OptionScanner(records).scan(argv.argc(), argv.pointers.data());
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.options.size(), 3u);
    EXPECT_EQ(result.options[0].record, &records[0]);
    EXPECT_EQ(result.options[0].value, "a.cfg");
    EXPECT_EQ(result.options[1].record, &records[1]);
    EXPECT_EQ(result.options[2].record, &records[0]);
    EXPECT_EQ(result.options[2].value, "b.cfg");
}

TEST(OptionScanner, TakesARecordListedTwiceAsOneName)
{
    const OptionRecord records[] = {
        {"plugin", 1, nullptr, 9, nullptr},
        {"quiet", 0, nullptr, 'q', nullptr},
        {"plugin", 1, nullptr, 9, nullptr},
        {nullptr, 0, nullptr, 0, nullptr},
    };
    ArgumentVector argv({"--plug=x.so", "--pl", "y.so"});
    const scx::OptionScanResult result = OptionScanner(records).scan(argv.argc(), argv.pointers.data());
    ASSERT_TRUE(result.ok()) << result.errorMessage("p");
    ASSERT_EQ(result.options.size(), 2u);
    EXPECT_EQ(result.options[0].value, "x.so");
    EXPECT_EQ(result.options[1].value, "y.so");
}

TEST(OptionScanner, ReadsShortFormsOnlyFromPrintableCodes)
{
    EXPECT_EQ(OptionScanner(kBoardRecords).shortOptions(), "LSIiAhKlo:C:PpRT:b:qf:a:s:r:D");
    EXPECT_EQ(OptionScanner(kBareRecords).shortOptions(), "LShlo:b:qa:");
    EXPECT_FALSE(scx::isShortOptionCode(32));
    EXPECT_TRUE(scx::isShortOptionCode(33));
    EXPECT_TRUE(scx::isShortOptionCode(126));
    EXPECT_FALSE(scx::isShortOptionCode(127));
    // A letter whose byte is the code of a non-printable option is not that option.
    const OptionRecord records[] = {{"list-instances", 0, nullptr, 2, nullptr}, {nullptr, 0, nullptr, 0, nullptr}};
    ArgumentVector argv({"-\x02"});
    EXPECT_EQ(OptionScanner(records).scan(argv.argc(), argv.pointers.data()).error,
              OptionScanError::InvalidShortOption);
}

TEST(OptionScanner, CopesWithEmptyTablesAndArgumentVectors)
{
    const OptionRecord empty[] = {{nullptr, 0, nullptr, 0, nullptr}};
    ArgumentVector argv({"a.elf", "-q"});
    const scx::OptionScanResult result = OptionScanner(empty).scan(argv.argc(), argv.pointers.data());
    EXPECT_EQ(result.error, OptionScanError::InvalidShortOption);
    EXPECT_EQ(OptionScanner(nullptr).scan(0, nullptr).positional, Strings());
    char* none[] = {nullptr};
    EXPECT_TRUE(OptionScanner(kBoardRecords).scan(0, none).ok());
}

TEST(OptionScanner, ProgramNameAndTryLine)
{
    const std::vector<std::pair<const char*, std::string>> names = {
        {"/opt/tolvex/bin/tolvex_system", "tolvex_system"},
        {"tolvex_system", "tolvex_system"},
        {"./run", "run"},
        {"dir/", ""},
        {nullptr, ""},
    };
    for (const auto& entry : names)
        EXPECT_EQ(scx::optionProgramName(entry.first), entry.second) << (entry.first ? entry.first : "null");
    EXPECT_EQ(scx::optionTryHelpLine("tolvex_system"), "Try 'tolvex_system --help' for more information.\n");
}

} // namespace

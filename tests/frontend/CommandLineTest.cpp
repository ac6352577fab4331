// The option parser on a recording target: what the engine is asked, in which order, and what
// the user is told. Each case runs in a process of its own.
#include "Framework/Runtime/ScxCommandLine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

std::string hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

std::string flag(bool on)
{
    return on ? "1" : "0";
}

// Records every request as one line; refuses parameters named "no.such".
class RecordingTarget : public scx::CommandLineTarget {
public:
    size_t subsystemCount() override { return subsystems; }
    void addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven, int thread) override
    {
        add("break(" + instance + "," + hex(address) + "," + flag(threadGiven) + "," + std::to_string(thread) + ")");
    }
    void setStartAddress(const std::string& instance, uint64_t address) override
    {
        add("start(" + instance + "," + hex(address) + ")");
    }
    void dumpMemory(const std::string& instance, const std::string& file, const std::string& space, uint64_t address,
                    uint64_t size) override
    {
        add("dump(" + instance + "," + file + "," + space + "," + hex(address) + "," + hex(size) + ")");
    }
    void selkPortRange(uint16_t minimum, uint16_t maximum) override
    {
        add("ports(" + std::to_string(minimum) + "," + std::to_string(maximum) + ")");
    }
    void skipValueCheck() override { add("skipValueCheck"); }
    void loadPlugin(const std::string& spec) override { add("plugin(" + spec + ")"); }
    void loadConfigurationFile(const std::string& file) override { add("config(" + file + ")"); }
    bool setParameter(const std::string& name, const std::string& value) override
    {
        add("param(" + name + "=" + value + ")");
        return name != "no.such";
    }
    void printParameterList(std::ostream& out, bool json) override
    {
        add(json ? "listing(json)" : "listing(text)");
        out << (json ? "{}\n" : "# Parameters:\n");
    }
    void setQuiet(bool on) override { later("quiet", on); }
    void setRestoreDirectory(const std::string& d) override { add("restore(" + d + ")"); }
    void setSaveDirectory(const std::string& d) override { add("save(" + d + ")"); }
    void listInstances(const std::string& f) override { add("listInstances(" + f + ")"); }
    void listRegisters(const std::string& f) override { add("listRegisters(" + f + ")"); }
    void checkRegisters(const std::string& f) override { add("checkRegisters(" + f + ")"); }
    void listMemory(const std::string& f) override { add("listMemory(" + f + ")"); }
    void loadApplicationToTarget(const std::string& i, const std::string& f) override
    {
        add("app(" + i + "," + f + ")");
    }
    void loadApplication(const std::string& f) override { add("app(" + f + ")"); }
    void loadDataToTarget(const std::string& i, const std::string& f, const std::string& a) override
    {
        add("data(" + i + "," + f + "," + a + ")");
    }
    void loadData(const std::string& f, const std::string& a) override { add("data(" + f + "," + a + ")"); }
    void debugServer(bool server, bool run, bool plugin) override
    {
        if (server || run || plugin)
            add("debugServer(" + flag(server) + "," + flag(run) + "," + flag(plugin) + ")");
    }
    void vexiLog(bool on) override { later("vexiLog", on); }
    void portNumberPrinting(bool on) override { later("portNumber", on); }
    void selkServer(bool on) override { later("selkServer", on); }
    void selkLogLevel(uint32_t count) override
    {
        if (count != 0)
            add("selkLog(" + std::to_string(count) + ")");
    }
    void shutdownOnRelease(bool on) override { later("shutdownOnRelease", on); }
    void cpuLimit(double s) override
    {
        if (s != -1)
            add("cpuLimit(" + number(s) + ")");
    }
    void timeLimit(double s) override
    {
        if (s != -1)
            add("timeLimit(" + number(s) + ")");
    }
    void cycleLimit(uint64_t c) override { add("cycleLimit(" + std::to_string(c) + ")"); }
    void simulatedTimeLimit(double s) override { add("simLimit(" + number(s) + ")"); }
    void doAnalytics() override { add("analytics"); }
    void statisticsPrinting(bool on) override { later("stat", on); }

    size_t subsystems = 1;
    Calls calls;

private:
    void add(const std::string& call) { calls.push_back(call); }
    // The switches every run hands over are recorded only when on.
    void later(const char* name, bool on)
    {
        if (on)
            add(name);
    }
    static std::string number(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }
};

struct Outcome {
    int status;
    Calls calls;
    std::string out;
    std::string err;
};

Outcome parse(std::vector<std::string> args, size_t subsystems = 1)
{
    args.insert(args.begin(), "/opt/tolvex/bin/tolvex_system");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    RecordingTarget target;
    target.subsystems = subsystems;
    testsupport::OutputCapture out(1);
    testsupport::OutputCapture err(2);
    const int status = scx::processCommandLine(static_cast<int>(args.size()), argv.data(), "extra\n", true, target);
    Outcome outcome{status, target.calls, "", ""};
    outcome.err = err.stop();
    outcome.out = out.stop();
    return outcome;
}

// The fixed phase always ends with these.
Calls withTail(Calls calls, bool analytics = true)
{
    if (analytics)
        calls.push_back("analytics");
    return calls;
}

const std::string P = "tolvex_system: ";

// A scratch directory holding two readable files, "app.elf" and "data.bin", as the current directory.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        char pattern[] = "/tmp/cmdline-XXXXXX";
        path_ = ::mkdtemp(pattern);
        old_ = ::get_current_dir_name();
        EXPECT_EQ(::chdir(path_.c_str()), 0);
        std::ofstream("app.elf") << "x";
        std::ofstream("data.bin") << "x";
        std::ofstream("params.cfg") << "a=1\n";
        ::mkdir("dir", 0700);
    }
    ~ScratchDirectory()
    {
        EXPECT_EQ(::chdir(old_), 0);
        std::free(old_);
        std::system(("rm -rf " + path_).c_str());
    }

private:
    std::string path_;
    char* old_;
};

struct Case {
    std::vector<std::string> args;
    int status;
    Calls calls;
    std::string err;
};

void check(const Case& c)
{
    ScratchDirectory scratch;
    const Outcome outcome = parse(c.args);
    std::string joined;
    for (const std::string& arg : c.args)
        joined += arg + " ";
    EXPECT_EQ(outcome.status, c.status) << joined;
    EXPECT_EQ(outcome.calls, c.calls) << joined;
    EXPECT_EQ(outcome.err, c.err) << joined;
}

TEST(CommandLine, CurrentInstanceRules)
{
    const Case cases[] = {
        {{"-a", "app.elf", "-b", "0x1000"}, -1, withTail({"break(,0x1000,0,0)", "app(app.elf)"}), ""},
        {{"-a", "cpu0=app.elf", "-b", "0x1000"}, -1, withTail({"break(cpu0,0x1000,0,0)", "app(cpu0,app.elf)"}), ""},
        {{"--data", "data.bin@0x0", "-b", "0x1000"}, -1, withTail({"break(*,0x1000,0,0)", "data(data.bin,0x0)"}), ""},
        {{"--dump", "cpu1=f@0x10,4", "--start", "0x20", "--dump", "g@1,2", "--start", "0x30"},
         -1,
         withTail({"dump(cpu1,f,,0x10,0x4)", "start(cpu1,0x20)", "dump(,g,,0x1,0x2)", "start(,0x30)"}),
         ""},
        {{"-b", "c2=3:0x40", "--start", "0x8", "-a", "app.elf", "-b", "010"},
         -1,
         withTail({"break(c2,0x40,1,3)", "start(c2,0x8)", "break(c2,0x8,0,0)", "app(app.elf)"}),
         ""},
        {{"--dump", "c=f@S:0x10,0x20"}, -1, withTail({"dump(c,f,S,0x10,0x20)"}), ""},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(CommandLine, ApplicationsAndDataForAllOrNamedTargets)
{
    const Case cases[] = {
        {{"-a", "*=app.elf", "-a", "*.*=app.elf", "-a", "cpu*=app.elf"},
         -1,
         withTail({"app(cpu*,app.elf)", "app(app.elf)", "app(app.elf)"}),
         ""},
        {{"--data", "*=data.bin@1", "--data", "*.*=data.bin@2", "--data", "=data.bin@3", "--data", "c=data.bin@M:4"},
         -1,
         withTail({"data(c,data.bin,M:4)", "data(data.bin,1)", "data(data.bin,2)", "data(data.bin,3)"}),
         ""},
        // Positional arguments come after the options' applications, with a notice when both are given.
        {{"app.elf", "-a", "app.elf", "--", "-x"},
         1,
         {"app(app.elf)", "app(app.elf)"},
         P + "command line parameter 'app.elf' is appended to parameters specified by option --application\n" + P +
             "command line parameter '-x' is appended to parameters specified by option --application\n" + P +
             "'-x': application file not found\n"},
        {{"app.elf", "app.elf"}, -1, withTail({"app(app.elf)", "app(app.elf)"}), ""},
        {{"-a", "nothere.elf"}, 1, {}, P + "'nothere.elf': application file not found\n"},
        {{"-a", "c=dir"}, 1, {}, P + "'dir': application file not found\n"},
        {{"--data", "missing@0"}, 1, {}, P + "'missing': data file not found\n"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(CommandLine, ArgumentFormErrors)
{
    const Case cases[] = {
        {{"--data", "f"}, 1, {}, P + "--data: no address value is given.\n"},
        {{"--data", "f@S:"}, 1, {}, P + "--data: no address value is given.\n"},
        {{"--dump", "f"}, 1, {}, P + "--dump: no address and size is given\n"},
        {{"--dump", "f@"}, 1, {}, P + "--dump: no address value is given\n"},
        {{"--dump", "f@0x10"}, 1, {}, P + "--dump: no size value is given\n"},
        {{"--dump", "f@zz,4"}, 1, {}, P + "--dump: invalid address value zz\n"},
        {{"--dump", "f@1,4k"}, 1, {}, P + "--dump: invalid size value 4k\n"},
        {{"-b", "t:0x10"}, 1, {}, P + "--break: invalid thread ID t\n"},
        {{"-b", "0x10g"}, 1, {}, P + "--break: invalid address value 0x10g\n"},
        {{"--start", "c=0x"}, 1, {}, P + "--start: invalid address value 0x\n"},
        {{"-C", "a.b"}, 1, {}, P + "--parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n"},
        {{"-f", "nothere.cfg"}, 1, {}, P + "--config-file: file nothere.cfg does not exist\n"},
        {{"--config-file="}, 1, {}, P + "--config-file: option requires file argument\n"},
        {{"--output="}, 1, {}, P + "--output: option requires file argument\n"},
        {{"--save", "app.elf"}, 1, {}, P + "The input argument provided is not a directory\n"},
        {{"--restore="}, 1, {}, P + "--restore option requires checkpoint directory argument\n"},
        {{"--save="}, 1, {}, P + "--save option requires checkpoint directory argument\n"},
        {{"--selk-port", "12a"}, 1, {}, P + "--selk-port: invalid value.\n"},
        {{"--selk-port-range", "100"}, 1, {}, P + "--selk-port-range: invalid format. Range should be MIN:MAX\n"},
        {{"--selk-port-range", "x:100"}, 1, {}, P + "--selk-port-range: invalid MIN value.\n"},
        {{"--selk-port-range", "100:y"}, 1, {}, P + "--selk-port-range: invalid MAX value.\n"},
        {{"--cpulimit", "1s"}, 1, {}, P + "--cpulimit: invalid value.\n"},
        {{"--cyclelimit", "1.5"}, 1, {}, P + "--cyclelimit: invalid value.\n"},
        {{"-T", "x"}, 1, {}, P + "--timelimit: invalid value.\n"},
        {{"--simlimit", "2e"}, 1, {}, P + "--simlimit: invalid value.\n"},
        // A number beyond 64 bits is refused rather than cut to the largest one.
        {{"--cyclelimit", "18446744073709551616"}, 1, {}, P + "--cyclelimit: invalid value.\n"},
        {{"-b", "0x10000000000000000"}, 1, {}, P + "--break: invalid address value 0x10000000000000000\n"},
        {{"--plugin", "nothere.so"}, 1, {}, P + "'nothere.so': plug-in not found with path: nothere.so\n"},
        {{"--plugin", "P|a=1|x=gone.so"}, 1, {}, P + "'P|a=1|x=gone.so': plug-in not found with path: gone.so\n"},
        {{"-C", "no.such=1"}, 1, {"param(no.such=1)"}, "--parameter: parameter no.such not set\n"},
        // A CPI file name may not carry the plug-in list's separators.
        {{"--cpi-file", "a;b"}, 1, {}, P + "--cpi-file: a CPI file name must not contain ';' or '|': a;b\n"},
        {{"--cpi-file", "a|b=c"}, 1, {}, P + "--cpi-file: a CPI file name must not contain ';' or '|': a|b=c\n"},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(CommandLine, ValuesAndNowActions)
{
    const Case cases[] = {
        {{"-C", "a.b=\"x y\"", "-C", "a.c='", "-C", "a.d='q'", "-C", "a.e=\"z'", "-C", "a.f=v=w"},
         -1,
         withTail({"param(a.b=x y)", "param(a.c=')", "param(a.d=q)", "param(a.e=\"z')", "param(a.f=v=w)"}),
         ""},
        {{"--selk-port", "70000", "--selk-port-range", "5000:5010", "--selk-port=", "--selk-port", "99999999999"},
         -1,
         withTail({"ports(4464,4464)", "ports(5000,5010)", "ports(0,0)", "ports(65535,65535)"}),
         ""},
        {{"--cpi-file", "cpi.txt"},
         -1,
         withTail({"plugin(|cpi_file=cpi.txt|CPIPerClass=<<internal><CPIPerClass>>)"}),
         ""},
        {{"--plugin", "<<internal><X>>", "--trace-plugin", "T=app.elf", "--trace-plugin", "app.elf", "-f",
          "params.cfg"},
         -1,
         withTail({"plugin(<<internal><X>>)", "plugin(T=app.elf)", "plugin(app.elf)", "config(params.cfg)"}),
         P + "--trace-plugin is deprecated. Use --plugin instead.\n"},
        {{"-ii", "-i", "--skip-value-check", "-P"},
         -1,
         withTail({"skipValueCheck", "selkLog(3)"}),
         P + "--prefix has been removed. Use semihosting-prefix parameter instead.\n"},
        {{"--restore", "dir", "--save=dir", "-q", "--stat", "--shutdown-on-release", "-o", "x", "--list-instances",
          "--list-regs", "--check-regs", "--list-memory", "--vexi-log"},
         -1,
         {"quiet", "restore(dir)", "save(dir)", "listInstances(x)", "checkRegisters(x)", "listMemory(x)", "vexiLog",
          "shutdownOnRelease", "stat"},
         ""},
        {{"--list-regs", "--disable-analytics"}, -1, {"listRegisters()"}, ""},
        {{"--cpulimit=", "--timelimit", "0"}, -1, withTail({"cpuLimit(0)", "timeLimit(0)"}), ""},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(CommandLine, LimitAndServerRules)
{
    const std::string cpuIgnored =
        P + "command line option --cpulimit is ignored because it is greater than --timelimit\n";
    const Case cases[] = {
        {{"--cpulimit", "20", "--timelimit", "10"}, -1, withTail({"timeLimit(10)"}), cpuIgnored},
        {{"--cpulimit", "20"}, -1, withTail({"cpuLimit(20)"}), ""},
        {{"--cpulimit", "5", "-T", "10"}, -1, withTail({"cpuLimit(5)", "timeLimit(10)"}), ""},
        {{"--cyclelimit", "100", "--simlimit", "0.5"}, -1, withTail({"cycleLimit(100)", "simLimit(0.5)"}), ""},
        {{"-I", "--cyclelimit", "100", "--simlimit", "1"},
         -1,
         withTail({"selkServer"}),
         P + "command line option --cyclelimit ignored because --selk-server option specified\n" + P +
             "command line option --simlimit ignored because --selk-server option specified\n"},
        {{"-I", "-S", "--cyclelimit", "100"},
         -1,
         withTail({"debugServer(1,0,0)", "selkServer"}),
         P + "command line option --cyclelimit ignored because --vexi-server option specified\n"},
        {{"-S", "-D", "-R"},
         -1,
         withTail({"debugServer(1,1,0)"}),
         P + "command line option --allow-debug-plugin ignored because --vexi-server option specified\n"},
        {{"-D", "--simlimit", "3"},
         -1,
         withTail({"debugServer(0,0,1)"}),
         P + "command line option --simlimit ignored because --allow-debug-plugin option specified\n"},
        {{"-p"},
         -1,
         withTail({"portNumber"}),
         P + "command line option --print-port-number ignored because no --vexi-server or --selk-server option "
             "specified\n"},
        {{"-p", "-I"}, -1, withTail({"portNumber", "selkServer"}), ""},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(CommandLine, SelkAllowRemoteStartsTheServerAndAllowsRemoteConnections)
{
    ::unsetenv("SELK_ALLOW_REMOTE_CONNECTION");
    check({{"-A"}, -1, withTail({"selkServer"}), ""});
    ASSERT_NE(std::getenv("SELK_ALLOW_REMOTE_CONNECTION"), nullptr);
    EXPECT_STREQ(std::getenv("SELK_ALLOW_REMOTE_CONNECTION"), "1");
}

TEST(CommandLine, ScanErrorsActOnNothingAndSetKeepConsole)
{
    const std::string tryLine = "Try 'tolvex_system --help' for more information.\n";
    const Case cases[] = {
        {{"-b", "1", "--bogus"}, 1, {}, P + "unrecognized option `--bogus'\n" + tryLine},
        {{"--du"}, 1, {}, P + "option `--du' is ambiguous\n" + tryLine},
        {{"--help=1"}, 1, {}, P + "option `--help=1' doesn't allow an argument\n" + tryLine},
        {{"-x"}, 1, {}, P + "invalid option -- x\n" + tryLine},
        {{"-Q5000"}, 1, {}, P + "invalid option -- Q\n" + tryLine},
        {{"-o"}, 1, {}, P + "option requires an argument -- o\n" + tryLine},
        {{"--output"}, 1, {}, P + "option `--output' requires an argument\n" + tryLine},
        {{"--help", "--bogus"}, 1, {}, P + "unrecognized option `--bogus'\n" + tryLine},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(CommandLine, DumpNamedInFullWinsOverItsLongerNeighbour)
{
    check({{"--dump=f@0x0,4", "--dump", "g@0x0,4"}, -1, withTail({"dump(,f,,0x0,0x4)", "dump(,g,,0x0,0x4)"}), ""});
    ScratchDirectory scratch;
    const Outcome outcome = parse({"--dump-p"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls, Calls{"listing(json)"});
    std::ifstream json("parameter_list.json");
    EXPECT_TRUE(json.is_open());
}

TEST(CommandLine, ListingsSeeTheSettingsAndEndTheRun)
{
    ScratchDirectory scratch;
    Outcome outcome = parse({"-l", "-C", "a.b=1", "-S"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.calls, (Calls{"param(a.b=1)", "listing(text)"}));
    EXPECT_EQ(outcome.out, "# Parameters:\n");

    outcome = parse({"-l", "-o", "list.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "");
    std::ifstream list("list.txt");
    std::string line;
    std::getline(list, line);
    EXPECT_EQ(line, "# Parameters:");

    outcome = parse({"-l", "-o", "dir/none/list.txt"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, P + "--output: cannot open file for writing 'dir/none/list.txt'\n");

    ::chmod("dir", 0500);
    ASSERT_EQ(::chdir("dir"), 0);
    outcome = parse({"--dump-params"});
    ASSERT_EQ(::chdir(".."), 0);
    ::chmod("dir", 0700);
    EXPECT_EQ(outcome.status, 0);
    if (::geteuid() != 0) {
        EXPECT_EQ(outcome.err, P + "--output: cannot open file for writing 'parameter_list.json'\n");
    }

    outcome = parse({"-l", "-C", "no.such=1"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.calls, Calls{"param(no.such=1)"});
}

TEST(CommandLine, SubsystemOptionsNeedASubsystem)
{
    ScratchDirectory scratch;
    for (const char* option :
         {"--selk-server", "-i", "-A", "--save=dir", "--restore=dir", "--data=f@0", "-D", "--cpi-file=x"}) {
        const Outcome outcome = parse({option}, 0);
        EXPECT_EQ(outcome.status, 1) << option;
        EXPECT_NE(outcome.err.find("Try 'tolvex_system --help'"), std::string::npos) << option;
    }
    EXPECT_EQ(parse({"--simlimit=1", "--selk-port=7"}, 0).status, -1);
}

TEST(CommandLine, TheActiveListFollowsTheRegistrationOrder)
{
    parse({});
    const std::vector<scx::OptionRecord>& list = scx::activeOptions();
    ASSERT_EQ(list.size(), 43u);
    const char* const names[] = {"vexi-log",
                                 "vexi-server",
                                 "selk-server",
                                 "selk-log",
                                 "selk-allow-remote",
                                 "cpulimit",
                                 "cyclelimit",
                                 "help",
                                 "keep-console",
                                 "list-instances",
                                 "list-params",
                                 "dump-params",
                                 "list-regs",
                                 "check-regs",
                                 "list-memory",
                                 "output",
                                 "parameter",
                                 "prefix",
                                 "print-port-number",
                                 "run",
                                 "stat",
                                 "timelimit",
                                 "break",
                                 "start",
                                 "dump",
                                 "quiet",
                                 "config-file",
                                 "plugin",
                                 "trace-plugin",
                                 "application",
                                 "skip-value-check",
                                 "save",
                                 "restore",
                                 "disable-analytics",
                                 "hhelp",
                                 "shutdown-on-release",
                                 "simlimit",
                                 "selk-port-range",
                                 "selk-port",
                                 "data",
                                 "allow-debug-plugin",
                                 "cpi-file"};
    for (size_t i = 0; i < 42; ++i)
        EXPECT_STREQ(list[i].name, names[i]) << i;
    EXPECT_EQ(list[42].name, nullptr);
    EXPECT_EQ(list[42].val, 0);
    EXPECT_STREQ(list[28].help, "load trace plugin FILE\x01"
                                "FILE (DEPRECATED: use --plugin)");
    EXPECT_EQ(list[30].help[0], '@');
    parse({}, 0);
    EXPECT_EQ(scx::activeOptions().size(), 43u - 8u);
}

TEST(CommandLine, PluginPaths)
{
    const std::pair<const char*, const char*> cases[] = {
        {"lib.so", "lib.so"},
        {"Name=dir/lib.so", "dir/lib.so"},
        {"a=b=c", "c"},
        {"|x=1|dir/lib.so", "dir/lib.so"},
        {"|cpi_file=a|CPIPerClass=<<internal><CPIPerClass>>", "<<internal><CPIPerClass>>"},
        {"a|b", "a|b"},
    };
    for (const auto& [spec, path] : cases)
        EXPECT_EQ(scx::pluginPath(spec), path) << spec;
}

} // namespace

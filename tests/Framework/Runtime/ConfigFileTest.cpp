// The configuration-file reader: cases written by config_file_cases.py, each loaded in a
// child process whose report handler prints what the engine reported.
#include "tests/Framework/Runtime/ParameterBoard.h"

#include "Framework/Runtime/SCXConfigurationFile.h"
#include "tests/support/ChildProcess.h"

#include <csignal>
#include <cstdarg>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <tuple>

namespace {

using namespace paramtest;

// Prints the parameters set and every error and fatal report, one per line.
class PrintingReports : public scx::scx_report_handler_if {
public:
    void set_verbosity_level(int) override {}
    int get_verbosity_level() const override { return 500; }
    void info(const char*, const char*, int, const char*, ...) override {}
    void warning(const char*, const char*, int, const char*, ...) override {}
    void message(int level, const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        const std::string text = format_(format, args);
        va_end(args);
        // The engine's trace of each assignment: setParameter('name', 'value').
        const std::string head = "setParameter('";
        if (level == 500 && std::string(type) == "SimulationEngine" && text.compare(0, head.size(), head) == 0) {
            const size_t split = text.find("', '", head.size());
            std::printf("set %s=%s\n", text.substr(head.size(), split - head.size()).c_str(),
                        text.substr(split + 4, text.size() - split - 6).c_str());
        }
    }
    void error(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        std::printf("error %s: %s\n", type, format_(format, args).c_str());
        va_end(args);
    }
    void fatal(const char* type, const char*, int, const char* format, ...) override
    {
        va_list args;
        va_start(args, format);
        std::printf("fatal %s: %s\n", type, format_(format, args).c_str());
        va_end(args);
        std::fflush(stdout);
    }

private:
    static std::string format_(const char* format, va_list args)
    {
        char buffer[4096];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        return buffer;
    }
};

// What loading the file printed, and "exit N"; with stopped, a termination signal came first.
std::string load(const std::string& path, bool stopped = false)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &term, &previous);
    testsupport::ChildResult result = testsupport::runInChild([&] {
        if (stopped)
            std::raise(SIGTERM);
        makeBoard();
        static PrintingReports printing;
        scx::setReportHandler(&printing);
        scx::getSimulationEngine()->setSingleSubsystemMode(true);
        scx::getSimulationEngine()->loadConfigurationFile(path);
        std::fflush(stdout);
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_TRUE(result.exited) << result.err;
    // The engine's end at exit may print the kernel's own notices.
    std::istringstream lines(result.out);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("set ", 0) == 0 || line.rfind("error ", 0) == 0 || line.rfind("fatal ", 0) == 0)
            kept += line + "\n";
    return kept + "exit " + std::to_string(result.exitStatus) + "\n";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/tolvex-cfg-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

TEST(ConfigFile, CasesFromThePythonTable)
{
    TempDir dir;
    const std::string script = std::string(TOLVEX_TEST_GOLDEN_DIR) + "/../config_file_cases.py";
    testsupport::ChildResult made = testsupport::runProgram("/usr/bin/python3", {script, dir.path});
    ASSERT_TRUE(made.exited && made.exitStatus == 0) << made.err;
    std::istringstream names(made.out);
    std::string name;
    int cases = 0;
    while (names >> name) {
        const std::string file = dir.path + "/" + name + ".cfg";
        const std::string expected = replaceAll(readFile(dir.path + "/" + name + ".expected"), "{file}", file);
        EXPECT_EQ(load(file), expected) << name;
        ++cases;
    }
    EXPECT_EQ(cases, 5);
}

TEST(ConfigFile, AFileThatCannotBeReadIsFatal)
{
    TempDir dir;
    for (const std::string& path : {dir.path + "/missing.cfg", dir.path}) {
        EXPECT_EQ(load(path), "error configuration file error: " + path + ": Opening file\n" +
                                  "fatal configuration file error: " + path + ": Error(s) occured when reading\n" +
                                  "exit 1\n");
    }
}

// Lines are read one at a time up to a bound: a longer one is a fault that ends the read, and a 16 GiB
// file of one line of NUL bytes is refused there, with the reader's memory small.
TEST(ConfigFile, ALineLongerThanTheBoundEndsTheRead)
{
    TempDir dir;
    const std::string longest = dir.path + "/longest.cfg";
    std::ofstream(longest) << "#" << std::string(65535, 'x') << "\nboard.greeting=1\n";
    EXPECT_EQ(load(longest), "set board.greeting=1\nexit 0\n");
    const std::string tooLong = dir.path + "/long.cfg";
    std::ofstream(tooLong) << "board.greeting=1\n" << std::string(65537, 'x') << "\nboard.greeting=2\n";
    const std::string huge = dir.path + "/huge.cfg";
    std::ofstream{huge};
    ASSERT_EQ(::truncate(huge.c_str(), off_t(16) << 30), 0);
    for (const auto& [path, line, set] : {std::tuple<std::string, int, std::string>{tooLong, 2, "set board.greeting=1\n"},
                                          std::tuple<std::string, int, std::string>{huge, 1, ""}}) {
        EXPECT_EQ(load(path), set + "error configuration file error: " + path + ":" + std::to_string(line) +
                                  ": Line longer than 65536 characters\n" + "fatal configuration file error: " +
                                  path + ": Error(s) occured when reading\n" + "exit 1\n");
    }
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "kilobytes resident";
}

// A termination signal that came before or during the read fails it: the file counts as not read.
TEST(ConfigFile, ATerminationSignalFailsTheRead)
{
    TempDir dir;
    const std::string path = dir.path + "/stopped.cfg";
    std::ofstream(path) << "board.greeting=1\n";
    EXPECT_EQ(load(path, true), "error configuration file error: " + path + ":1: I/O error while reading\n" +
                                    "fatal configuration file error: " + path + ": Error(s) occured when reading\n" +
                                    "exit 1\n");
    EXPECT_EQ(load(path), "set board.greeting=1\nexit 0\n");
}

TEST(ConfigFile, AnEmptyFileNameDoesNothing)
{
    EXPECT_EQ(load(""), "exit 0\n");
}

TEST(ConfigFile, ValuesLoadedFromAFileReachTheBoard)
{
    TempDir dir;
    const std::string path = dir.path + "/board.cfg";
    std::ofstream(path) << "board.greeting = \"from file\"\nboard.cpu.clock=300 # run-time\n";
    scx::ExportedVirtualSubsystem* board = makeBoard();
    scx::getSimulationEngine()->loadConfigurationFile(path);
    EXPECT_EQ(board->params().value("greeting"), "from file");
    std::string value;
    ASSERT_TRUE(board->getParameter("cpu.clock", value));
    EXPECT_EQ(value, "300");
}

// The line rules on their own: (line, result, name, value).
TEST(ConfigFile, LineRules)
{
    struct Case {
        const char* line;
        scx::ConfigurationLine result;
        const char* name;
        const char* value;
    };
    using L = scx::ConfigurationLine;
    const Case cases[] = {
        {"", L::Blank, "", ""},
        {" \t\v\f\r", L::Blank, "", ""},
        {"  # only a comment = x", L::Blank, "", ""},
        {"a=b", L::Assignment, "a", "b"},
        {"a = 'b'", L::Assignment, "a", "b"},
        {"a = \"b'", L::Assignment, "a", "\"b'"},
        {"a = '", L::Assignment, "a", "'"},
        {"a = ''", L::Assignment, "a", ""},
        {"a = \"x\" y\"", L::Assignment, "a", "x\" y"},
        {"a==", L::Assignment, "a", "="},
        {"a=", L::Assignment, "a", ""},
        {"a", L::MissingEquals, "", ""},
        {"=b", L::MissingName, "", ""},
        {" \t = b", L::MissingName, "", ""},
    };
    std::string name;
    std::string value;
    // A NUL byte ends nothing: the value keeps it.
    ASSERT_EQ(scx::parseConfigurationLine(std::string("a=\0b", 4), name, value), L::Assignment);
    EXPECT_EQ(value, std::string("\0b", 2));
    for (const Case& c : cases) {
        EXPECT_EQ(scx::parseConfigurationLine(c.line, name, value), c.result) << c.line;
        if (c.result == L::Assignment) {
            EXPECT_EQ(name, c.name) << c.line;
            EXPECT_EQ(value, c.value) << c.line;
        }
    }
}

} // namespace

#include "bus/WriteSnooper.h"
#include "runtime/platform/HostPageMapping.h"
#include "tests/bus/ProcessScenario.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace snoop = kl::WriteSnooper_MT_AS;

#define SNOOPER_SCENARIO(name) PROCESS_SCENARIO(WriteSnooperScenario, name)

testsupport::ChildResult runScenario(const std::string& name, std::vector<std::string> env)
{
    return processscenario::run("WriteSnooperScenario", name, std::move(env));
}

bool scenarioPassed(const testsupport::ChildResult& result)
{
    return processscenario::passed(result);
}

uint8_t* newPage()
{
    return static_cast<uint8_t*>(kl::mmap::allocate(snoop::kPageSize, kl::mmap::READ_WRITE));
}

uint64_t addressOf(const void* p)
{
    return reinterpret_cast<uint64_t>(p);
}

const std::string kUnsupportedTail = "'\nThis value is unsupported.  Values 0..3 are supported.\n";
const std::string kDeprecatedTail = "'\nThe functionality this enables is deprecated.\n";
const std::string kWarningHead = "WARNING: Environment variable 'KORROW_WRITE_SNOOPER' set to '";

SNOOPER_SCENARIO(ReportEnabled)
{
    std::cout << "enabled=" << snoop::isEnabled() << " mask=" << std::hex
              << snoop::WriteSnooperSingleton::instance()->slotMask << std::endl;
}

TEST(WriteSnooper, EnvironmentGivesTheWarningsAndTheMode)
{
    struct Case {
        std::vector<std::string> env;
        std::string err;
        bool enabled;
    };
    const Case cases[] = {
        {{}, "", false},
        {{"KORROW_WRITE_SNOOPER=4"}, kWarningHead + "4" + kUnsupportedTail, false},
        {{"KORROW_WRITE_SNOOPER=-1"}, kWarningHead + "-1" + kUnsupportedTail, false},
        {{"KORROW_WRITE_SNOOPER=1x"}, kWarningHead + "1x" + kUnsupportedTail, false},
        {{"KORROW_WRITE_SNOOPER="}, kWarningHead + kUnsupportedTail, false},
        // The unsupported-value warning is printed whatever NO_WARN says.
        {{"KORROW_WRITE_SNOOPER=4", "KORROW_WRITE_SNOOPER_NO_WARN=1"}, kWarningHead + "4" + kUnsupportedTail, false},
        {{"KORROW_WRITE_SNOOPER=1"}, kWarningHead + "1" + kDeprecatedTail, true},
        {{"KORROW_WRITE_SNOOPER=0x3"}, kWarningHead + "0x3" + kDeprecatedTail, true},
        {{"KORROW_WRITE_SNOOPER=0"}, kWarningHead + "0" + kDeprecatedTail, false},
        {{"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1"}, "", true},
        {{"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=YES"}, "", true},
        {{"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=0"}, kWarningHead + "1" + kDeprecatedTail, true},
        {{"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=maybe"}, kWarningHead + "1" + kDeprecatedTail, true},
    };
    for (const Case& c : cases) {
        const auto result = runScenario("ReportEnabled", c.env);
        const std::string label = c.env.empty() ? "(unset)" : c.env[0];
        ASSERT_TRUE(scenarioPassed(result)) << label << result.out << result.err;
        EXPECT_EQ(result.err, c.err) << label;
        EXPECT_NE(result.out.find(std::string("enabled=") + (c.enabled ? "1" : "0")), std::string::npos) << label;
    }
}

TEST(WriteSnooper, TableSizeComesFromItsVariableWhenInRange)
{
    const struct {
        const char* value;
        const char* mask;
    } cases[] = {{"3", "fffff"}, {"28", "fffff"},  {"", "fffff"},  {"12x", "fffff"},
                 {"4", "0"},     {"27", "7fffff"}, {"0x10", "fff"}};
    for (const auto& c : cases) {
        const auto result =
            runScenario("ReportEnabled", {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1",
                                          std::string("KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=") + c.value});
        ASSERT_TRUE(scenarioPassed(result)) << c.value << result.out << result.err;
        const std::string mask = "mask=" + std::string(c.mask) + "\n";
        EXPECT_NE(result.out.find(mask), std::string::npos) << c.value << result.out;
        EXPECT_EQ(result.err, "") << c.value;
    }
}

TEST(WriteSnooper, UnderADebuggerTheWarningNamesTheDebuggerSetting)
{
    const char* gdb = "/usr/bin/gdb";
    if (access(gdb, X_OK) != 0)
        GTEST_SKIP() << "no debugger installed";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const char* asan = std::getenv("ASAN_OPTIONS");
    const auto result = testsupport::runProgram(
        gdb,
        {"-q", "-batch", "-ex", "handle SIGSEGV nostop noprint pass", "-ex", "run", "--args", self,
         "--gtest_filter=WriteSnooperScenario.ReportEnabled"},
        {std::string(processscenario::kVariable) + "=1", "KORROW_WRITE_SNOOPER=1",
         std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0"});
    ASSERT_TRUE(result.exited) << result.out << result.err;
    if (result.out.find("enabled=1") == std::string::npos)
        GTEST_SKIP() << "the debugger cannot run programs here: " << result.out << result.err;
    EXPECT_NE(result.err.find(kWarningHead + "1" + kDeprecatedTail +
                              "\n"
                              "WARNING: The WriteSnooper signal handler is enabled. It is recommended\n"
                              "         that signal handling in the attached debugger is reconfigured.\n"
                              "         In gdb ensure that SIGSEGV does not stop the program:\n"
                              "         handle SIGSEGV nostop noprint pass\n"
                              "\n"
                              "         NOTE: The WriteSnooper can be disabled by setting the environment\n"
                              "         variable KORROW_WRITE_SNOOPER=0. This warning can be hidden\n"
                              "         by setting the environment variable KORROW_WRITE_SNOOPER_NO_WARN=1\n"
                              "\n"),
              std::string::npos)
        << result.err;

    // Silenced by NO_WARN.
    const auto quiet = testsupport::runProgram(
        gdb, {"-q", "-batch", "-ex", "run", "--args", self, "--gtest_filter=WriteSnooperScenario.ReportEnabled"},
        {std::string(processscenario::kVariable) + "=1", "KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=on",
         std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0"});
    EXPECT_EQ(quiet.err.find("WARNING"), std::string::npos) << quiet.err;
}

SNOOPER_SCENARIO(TableCannotBeAllocated)
{
    // Room for a little more than the process holds now, far less than the 128 MiB table.
    unsigned long long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    ASSERT_NE(statm, nullptr);
    ASSERT_EQ(std::fscanf(statm, "%llu", &pages), 1);
    std::fclose(statm);
    const rlim_t limit = rlim_t(pages) * 4096 + (32u << 20);
    const struct rlimit bound = {limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &bound), 0);
    snoop::isEnabled();
    std::cout << "survived" << std::endl;
}

TEST(WriteSnooper, ATableThatCannotBeAllocatedEndsTheProcessWithItsError)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unbounded address space";
#endif
    const auto result =
        runScenario("TableCannotBeAllocated", {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1",
                                               "KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=27"});
    EXPECT_FALSE(result.exited) << result.out << result.err;
    EXPECT_EQ(result.signal, SIGABRT);
    EXPECT_EQ(result.out.find("survived"), std::string::npos);
    EXPECT_EQ(result.err, "ERROR - WriteSnooper: Failed to allocate enough memory for WriteSnooper.\n"
                          "You can control the size through the environment variable:-\n"
                          "    KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES\n"
                          " [errno=12]\n");
}

SNOOPER_SCENARIO(OffAlwaysChanged)
{
    uint8_t* page = newPage();
    ASSERT_FALSE(snoop::isEnabled());
    snoop::WriteQuery query = snoop::watchPage(addressOf(page) + 100);
    EXPECT_EQ(query.page, addressOf(page));
    EXPECT_TRUE(query.changed());
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
    snoop::rewatch(query, addressOf(page));
    EXPECT_TRUE(query.changed());
    EXPECT_FALSE(snoop::WriteQuery::neverChanging(0).changed());
    EXPECT_TRUE(snoop::WriteQuery::alwaysChanged(0).changed());
    snoop::unwatchPage(addressOf(page));
    page[0] = 1;
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
}

TEST(WriteSnooper, OffWatchesNothingAndEveryQueryReportsAChange)
{
    for (const char* mode : {"KORROW_WRITE_SNOOPER=0", "KORROW_WRITE_SNOOPER=7"}) {
        const auto result = runScenario("OffAlwaysChanged", {mode, "KORROW_WRITE_SNOOPER_NO_WARN=1"});
        EXPECT_TRUE(scenarioPassed(result)) << mode << result.out << result.err;
    }
}

SNOOPER_SCENARIO(WriteFromAnotherThread)
{
    uint8_t* page = newPage();
    ASSERT_TRUE(snoop::isEnabled());
    snoop::WriteQuery query = snoop::watchPage(addressOf(page) + 0x123);
    EXPECT_FALSE(query.changed());
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
    // A second watcher shares the slot and sees the same sequence.
    snoop::WriteQuery second = snoop::watchPage(addressOf(page));
    EXPECT_EQ(second.seqId, query.seqId);

    std::thread writer([page] { page[77] = 0x5A; });
    writer.join();
    EXPECT_EQ(page[77], 0x5A);
    EXPECT_TRUE(query.changed());
    EXPECT_TRUE(second.changed());
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
    // Further writes go straight through.
    page[78] = 1;

    snoop::rewatch(query, addressOf(page));
    EXPECT_FALSE(query.changed());
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
    // Rewatching an unchanged query keeps it.
    const int64_t seq = query.seqId;
    snoop::rewatch(query, addressOf(page) + 8);
    EXPECT_EQ(query.seqId, seq);

    // The last watcher leaving makes the page writable and advances the sequence.
    snoop::unwatchPage(addressOf(page));
    EXPECT_TRUE(query.changed());
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
    page[79] = 2;

    // Rewatching to page 0 drops the watch.
    snoop::rewatch(query, addressOf(page));
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
    snoop::rewatch(query, 0);
    EXPECT_FALSE(query.changed());
    EXPECT_EQ(query.page, 0u);
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(page, snoop::kPageSize));
}

TEST(WriteSnooper, AWriteFromAnyThreadIsSeenAndLeavesThePageWritable)
{
    const auto result =
        runScenario("WriteFromAnotherThread", {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1"});
    EXPECT_TRUE(scenarioPassed(result)) << result.out << result.err;
}

SNOOPER_SCENARIO(ConcurrentWatchAndWrite)
{
    constexpr int kPages = 6;
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    std::vector<uint8_t*> pages;
    for (int i = 0; i < kPages; ++i)
        pages.push_back(newPage());
    std::atomic<int> unseen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            snoop::WriteQuery query = snoop::watchPage(addressOf(pages[t % kPages]));
            for (int r = 0; r < kRounds; ++r) {
                uint8_t* page = pages[(t + r / 3) % kPages];
                snoop::rewatch(query, addressOf(page));
                static_cast<volatile uint8_t*>(page)[t * 8 + (r & 7)] = uint8_t(r);
                // A write to a watched page is always seen by its watcher.
                if (!query.changed())
                    ++unseen;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(unseen.load(), 0);
    for (uint8_t* page : pages)
        static_cast<volatile uint8_t*>(page)[4095] = 1;
}

TEST(WriteSnooper, ThreadsWatchingAndWritingSharedPagesAlwaysSeeTheirWrites)
{
    for (const char* size :
         {"KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=5", "KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=12"}) {
        const auto result =
            runScenario("ConcurrentWatchAndWrite", {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1", size});
        EXPECT_TRUE(scenarioPassed(result)) << size << result.out << result.err;
    }
}

SNOOPER_SCENARIO(OneSlotEvicts)
{
    uint8_t* first = newPage();
    uint8_t* second = newPage();
    snoop::WriteQuery a = snoop::watchPage(addressOf(first));
    ASSERT_EQ(snoop::WriteSnooperSingleton::instance()->slotMask, 0u);
    EXPECT_FALSE(a.changed());
    snoop::WriteQuery b = snoop::watchPage(addressOf(second));
    EXPECT_TRUE(a.changed());
    EXPECT_FALSE(b.changed());
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(first, snoop::kPageSize));
    EXPECT_FALSE(kl::platform::pagesAreReadWrite(second, snoop::kPageSize));
    // Writing the evicted page is an ordinary write.
    first[0] = 1;
    EXPECT_FALSE(b.changed());
    second[0] = 1;
    EXPECT_TRUE(b.changed());
}

TEST(WriteSnooper, ASingleSlotTableEvictsThePreviousPage)
{
    const auto result = runScenario("OneSlotEvicts", {"KORROW_WRITE_SNOOPER=2", "KORROW_WRITE_SNOOPER_NO_WARN=1",
                                                      "KORROW_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES=4"});
    EXPECT_TRUE(scenarioPassed(result)) << result.out << result.err;
}

// The fault handler installed before the snooper's: the snooper passes on what it does not take.
volatile uint64_t foreignPage = 0;
volatile int previousCalls = 0;

bool noRetryRecordFor(uint64_t page)
{
    for (volatile uint64_t& record : snoop::WriteSnooperSingleton::instance()->retryRecords)
        if (record != 0 && (record & snoop::kPageMask) == page)
            return false;
    return true;
}

void installCountingHandler(void (*handler)(int, siginfo_t*, void*))
{
    struct sigaction action {};
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = handler;
    sigaction(SIGSEGV, &action, nullptr);
}

uint8_t* protectedForeignPage()
{
    uint8_t* page = newPage();
    kl::mmap::protect(page, snoop::kPageSize, kl::mmap::READ);
    foreignPage = addressOf(page);
    return page;
}

SNOOPER_SCENARIO(ForeignWriteDies)
{
    uint8_t* watched = newPage();
    snoop::WriteQuery query = snoop::watchPage(addressOf(watched));
    uint8_t* page = protectedForeignPage();
    std::cout << "writing" << std::endl;
    *static_cast<volatile uint8_t*>(page + 10) = 1;
    std::cout << "survived" << std::endl;
    (void)query;
}

TEST(WriteSnooper, AForeignWriteIsResumedThenTakesItsOrdinaryCourse)
{
    const auto result = runScenario("ForeignWriteDies", {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1"});
    EXPECT_FALSE(result.exited) << result.out << result.err;
    EXPECT_EQ(result.signal, SIGSEGV);
    EXPECT_NE(result.out.find("writing"), std::string::npos);
    EXPECT_EQ(result.out.find("survived"), std::string::npos);
}

SNOOPER_SCENARIO(ForeignWritePassedOn)
{
    installCountingHandler([](int, siginfo_t* info, void*) {
        ++previousCalls;
        const uint64_t page = addressOf(info->si_addr) & snoop::kPageMask;
        // The record that counted the resumed attempts is given up before the fault is passed on.
        if (page != foreignPage || !noRetryRecordFor(page))
            _exit(70);
        kl::mmap::protect(reinterpret_cast<void*>(page), snoop::kPageSize, kl::mmap::READ_WRITE);
    });
    uint8_t* watched = newPage();
    snoop::WriteQuery query = snoop::watchPage(addressOf(watched));
    uint8_t* page = protectedForeignPage();
    static_cast<volatile uint8_t*>(page)[10] = 1;
    EXPECT_EQ(previousCalls, 1);
    EXPECT_EQ(page[10], 1);
    EXPECT_FALSE(query.changed());

    // A record already at 24 attempts allows one more resume before the fault is passed on.
    kl::mmap::protect(page, snoop::kPageSize, kl::mmap::READ);
    snoop::WriteSnooperSingleton::instance()->retryRecords[3] = addressOf(page) | 24;
    static_cast<volatile uint8_t*>(page)[11] = 2;
    EXPECT_EQ(previousCalls, 2);
    EXPECT_TRUE(noRetryRecordFor(addressOf(page)));
}

TEST(WriteSnooper, AForeignFaultReachesThePreviousHandlerAfterItsRetries)
{
    const auto result =
        runScenario("ForeignWritePassedOn", {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1"});
    EXPECT_TRUE(scenarioPassed(result)) << result.out << result.err;
}

void writeFirstPage()
{
    static volatile uintptr_t address = 8;
    *reinterpret_cast<volatile uint8_t*>(address) = 1;
}

SNOOPER_SCENARIO(RetriesCounted)
{
    uint8_t* watched = newPage();
    snoop::WriteQuery query = snoop::watchPage(addressOf(watched));
    uint8_t* foreign = protectedForeignPage();
    // The handler's answers for one page that keeps faulting: 25 resumes, then the fault is passed on.
    for (int attempt = 1; attempt <= 25; ++attempt)
        ASSERT_TRUE(snoop::handleWriteFault(addressOf(foreign) + 5)) << attempt;
    EXPECT_FALSE(snoop::handleWriteFault(addressOf(foreign) + 5));
    EXPECT_TRUE(noRetryRecordFor(addressOf(foreign)));
    // Counting starts again afterwards.
    EXPECT_TRUE(snoop::handleWriteFault(addressOf(foreign)));
    // A watched page is taken at once: writable again, its watchers told.
    EXPECT_TRUE(snoop::handleWriteFault(addressOf(watched) + 7));
    EXPECT_TRUE(query.changed());
    EXPECT_TRUE(kl::platform::pagesAreReadWrite(watched, snoop::kPageSize));
}

TEST(WriteSnooper, AForeignFaultIsResumedExactly25Times)
{
    const auto result = runScenario("RetriesCounted", {"KORROW_WRITE_SNOOPER=3", "KORROW_WRITE_SNOOPER_NO_WARN=1"});
    EXPECT_TRUE(scenarioPassed(result)) << result.out << result.err;
}

SNOOPER_SCENARIO(FirstPageFault)
{
    installCountingHandler([](int, siginfo_t* info, void*) {
        // Not taken: no retry record was made for it.
        _exit(addressOf(info->si_addr) == 8 && noRetryRecordFor(0) ? 77 : 78);
    });
    uint8_t* watched = newPage();
    snoop::WriteQuery query = snoop::watchPage(addressOf(watched));
    (void)query;
    writeFirstPage();
}

SNOOPER_SCENARIO(FirstPageFaultDies)
{
    uint8_t* watched = newPage();
    snoop::WriteQuery query = snoop::watchPage(addressOf(watched));
    (void)query;
    writeFirstPage();
}

TEST(WriteSnooper, AFaultInTheFirstPageIsNeverTaken)
{
    const std::vector<std::string> on = {"KORROW_WRITE_SNOOPER=1", "KORROW_WRITE_SNOOPER_NO_WARN=1"};
    const auto passed = runScenario("FirstPageFault", on);
    ASSERT_TRUE(passed.exited) << passed.out << passed.err;
    EXPECT_EQ(passed.exitStatus, 77);
    const auto died = runScenario("FirstPageFaultDies", on);
    EXPECT_FALSE(died.exited);
    EXPECT_EQ(died.signal, SIGSEGV);
}

TEST(WriteSnooper, SlotIndexFollowsTheHash)
{
    // The hash spreads neighbouring pages; the index always lies under the mask.
    EXPECT_EQ(snoop::slotIndex(0x1000, 0), 0u);
    uint64_t hits[16] = {};
    for (uint64_t page = 0; page < 1024; ++page) {
        const uint64_t index = snoop::slotIndex(page << 12, 0xF);
        ASSERT_LT(index, 16u);
        ++hits[index];
    }
    for (uint64_t count : hits)
        EXPECT_GT(count, 32u);
}

} // namespace

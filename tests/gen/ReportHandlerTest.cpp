/*
 * Runs the report handler through filtering, formatting, queueing and exit, with each scenario in
 * a child process whose exit status carries the verdict back to the parent. The environment has to
 * be set before the handler is created, which is why runScenario does both and then calls the
 * body. Synchronous scenarios mostly replace SystemC's display with a recorder and inspect the
 * reports as data. Asynchronous ones keep the real display and look at its text, either in the
 * child's collected output or through a buffer put under std::cout. That buffer can block its
 * writers, which lets a scenario fix the moment at which the worker gets on.
 */
#include "gen/scx_report_handler.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Env = std::vector<std::pair<const char*, const char*>>;

// The handler reads the environment once per process, and exit steps run only when a
// process ends: every scenario runs in a child of its own, whose expectations decide
// its exit status.
testsupport::ChildResult runScenario(const Env& env, const std::function<void(scx::scx_report_handler_if&)>& body)
{
    return testsupport::runInChild([&] {
        // This happens inside the child, so the parent's environment stays unchanged and no
        // setting leaks into the next scenario.
        for (const auto& variable : env)
            setenv(variable.first, variable.second, 1);
        scx::scx_report_handler_if* handler = scx::create_report_handler();
        body(*handler);
        // The body has returned, so its local objects are gone, and std::exit now runs the
        // registered exit steps. Leaving through _exit would skip them, and with them the advice
        // and the queued reports that some tests look for.
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    });
}

// Expectations that fail in the child are printed there, so its output is attached to the parent's
// message. A child ended by a signal is told apart from one that exited with a failure.
void expectPassed(const testsupport::ChildResult& result)
{
    EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.out << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

// Holds copies of the texts, because the report passed to a display handler need not outlive that
// call.
struct Recorded {
    sc_core::sc_severity severity;
    std::string type;
    std::string msg;
    std::string file;
    int line;
};

// Has no lock of its own: the scenarios that use it report from a single thread. The one with
// several threads counts with an atomic instead.
std::vector<Recorded> g_recorded;

// Stands in for SystemC's display: keeps what reached SystemC's handler and acts on nothing.
void recordReport(const sc_core::sc_report& report, const sc_core::sc_actions&)
{
    g_recorded.push_back({report.get_severity(), report.get_msg_type(), report.get_msg(), report.get_file_name(),
                          report.get_line_number()});
}

void recordReports()
{
    // Called from within a scenario's body, so it takes the place of whatever display handler was
    // installed when the report handler was created.
    sc_core::sc_report_handler::set_handler(recordReport);
    g_recorded.clear();
}

// Stands in for the standard output of C++ (where SystemC displays reports): keeps
// what is written and which thread wrote it, and can hold every writer, so that a
// scenario can keep the worker inside a display.
class CapturedCout : public std::streambuf {
public:
    // rdbuf returns the buffer it replaces, and the destructor puts that one back so that
    // std::cout does not keep pointing at a destroyed object.
    CapturedCout() : saved_(std::cout.rdbuf(this)) {}
    ~CapturedCout() override { std::cout.rdbuf(saved_); }

    // Takes effect on the next write: a writer then blocks inside append until release. Nobody
    // needs waking here, as setting the flag can only make threads wait.
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        // One condition variable serves both the held writers and a caller in waitFor, so all of
        // them have to be woken to check their own condition.
        changed_.notify_all();
    }

    // The output once it holds the text; empty when it did not come in time.
    std::string waitFor(const std::string& text)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The lock is given up during the wait, otherwise no writer could add the text being
        // waited for. The limit of 20 seconds turns a missing report into a failed expectation
        // instead of a hang.
        const bool seen =
            changed_.wait_for(lock, std::chrono::seconds(20), [&] { return text_.find(text) != std::string::npos; });
        return seen ? text_ : std::string();
    }

    // Does not block while writers are held, since they give up the mutex as they wait. It can
    // therefore show that nothing has come out yet.
    std::string text()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

    // The thread that wrote the text in one piece; none when nobody did.
    std::thread::id writerOf(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each write is searched by itself, so a text that was spread over two writes is not
        // found. With several matches the earliest writer is returned.
        for (const auto& piece : pieces_)
            if (piece.second.find(text) != std::string::npos)
                return piece.first;
        return std::thread::id();
    }

protected:
    // The buffer sets up no area of its own, so single characters arrive here one by one. An
    // end-of-file argument carries no character, and not_eof turns it into a value that still
    // signals success.
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            const char ch = static_cast<char>(c);
            append(&ch, 1);
        }
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        append(s, static_cast<size_t>(n));
        return n;
    }

private:
    void append(const char* s, size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The wait comes before the text is stored, so a held write leaves no trace in text_ or
        // pieces_ until it is released.
        changed_.wait(lock, [this] { return !held_; });
        text_.append(s, n);
        pieces_.emplace_back(std::this_thread::get_id(), std::string(s, n));
        changed_.notify_all();
    }

    std::streambuf* saved_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::string text_;
    std::vector<std::pair<std::thread::id, std::string>> pieces_;
};

// Each search starts behind the previous match, so other output may lie in between but one
// occurrence cannot serve twice. In "a b a" the list {"a", "a"} is found and {"b", "b"} is not.
bool inOrder(const std::string& out, const std::vector<std::string>& texts)
{
    size_t from = 0;
    for (const std::string& text : texts) {
        const size_t at = out.find(text, from);
        if (at == std::string::npos)
            return false;
        from = at + text.size();
    }
    return true;
}

const char* const kAdvice =
    "Info: /TAV/Tessaline/deprecated: You can turn off warnings about\n"
    "              Tessaline deprecated features by placing this method call\n"
    "              as the first statement in your sc_main() function:\n"
    "\n"
    "  sc_core::sc_report_handler::set_actions(scx::SCX_ID_QZ_DEPRECATION, sc_core::SC_DO_NOTHING);\n";

enum class Call { Info, Message };

// For Info rows the level is not passed on and appears only in the failure text.
struct VerbosityCase {
    int verbosity;
    Call call;
    int level;
    bool reachesSystemC;
};

TEST(ReportHandlerTest, VerbosityDecidesWhichInformationIsReported)
{
    // All rows fit one rule: the verbosity must be at least 200, and a message's level must not
    // exceed it. So 300 lets level 300 through and stops 301, while 199 stops even level 199. An
    // info behaves like a message of level 200.
    const VerbosityCase cases[] = {
        {200, Call::Info, 0, true},       {200, Call::Message, 500, false}, {200, Call::Message, 200, true},
        {200, Call::Message, 100, true},  {500, Call::Message, 500, true},  {500, Call::Info, 0, true},
        {150, Call::Message, 100, false}, {150, Call::Info, 0, false},      {199, Call::Message, 199, false},
        {300, Call::Message, 300, true},  {300, Call::Message, 301, false}, {0, Call::Message, 0, false},
    };
    expectPassed(runScenario({}, [&](scx::scx_report_handler_if& handler) {
        EXPECT_EQ(handler.get_verbosity_level(), 200);
        recordReports();
        for (const VerbosityCase& c : cases) {
            handler.set_verbosity_level(c.verbosity);
            EXPECT_EQ(handler.get_verbosity_level(), c.verbosity);
            // SystemC keeps a level of its own, and the two have to move together, or it would
            // filter by a different limit than the handler reports.
            EXPECT_EQ(sc_core::sc_report_handler::get_verbosity_level(), c.verbosity);
            g_recorded.clear();
            if (c.call == Call::Info)
                handler.info("type", "file.cpp", 12, "value %d", 7);
            else
                handler.message(c.level, "type", "file.cpp", 12, "value %d", 7);
            // An assertion, because the lines below read the first entry. When it fails the body
            // returns early and the child still exits with status 1.
            ASSERT_EQ(g_recorded.size(), c.reachesSystemC ? 1u : 0u)
                << "verbosity " << c.verbosity << (c.call == Call::Info ? " info" : " message ") << c.level;
            if (c.reachesSystemC) {
                EXPECT_EQ(g_recorded[0].severity, sc_core::SC_INFO);
                EXPECT_EQ(g_recorded[0].msg, "value 7");
            }
        }
    }));
}

TEST(ReportHandlerTest, WarningsErrorsAndFatalErrorsAreReportedAtAnyVerbosity)
{
    expectPassed(runScenario({}, [](scx::scx_report_handler_if& handler) {
        // The recorder carries out no actions. With SystemC's default actions the error would
        // throw and the fatal error would abort the child before the three could be compared.
        recordReports();
        handler.set_verbosity_level(0);
        handler.warning("w-type", "w.cpp", 1, "w %s", "one");
        handler.error("e-type", "e.cpp", 2, "e %s", "two");
        handler.fatal("f-type", "f.cpp", 3, "f %s", "three");
        ASSERT_EQ(g_recorded.size(), 3u);
        const sc_core::sc_severity severities[] = {sc_core::SC_WARNING, sc_core::SC_ERROR, sc_core::SC_FATAL};
        const char* const types[] = {"w-type", "e-type", "f-type"};
        const char* const texts[] = {"w one", "e two", "f three"};
        const char* const files[] = {"w.cpp", "e.cpp", "f.cpp"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(g_recorded[i].severity, severities[i]);
            EXPECT_EQ(g_recorded[i].type, types[i]);
            EXPECT_EQ(g_recorded[i].msg, texts[i]);
            EXPECT_EQ(g_recorded[i].file, files[i]);
            EXPECT_EQ(g_recorded[i].line, i + 1);
        }
    }));
}

TEST(ReportHandlerTest, VerbosityLevelFromTheEnvironment)
{
    // Leading blanks are skipped and reading stops at the first character that is no digit, so
    // "150x" gives 150. Without any digit the level is 0, not the 200 that applies when the
    // variable is absent.
    const std::pair<const char*, int> cases[] = {{"500", 500}, {"  300", 300}, {"abc", 0}, {"150x", 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        expectPassed(runScenario({{"QZ_SCX_VERBOSITY_LEVEL", c.first}}, [&](scx::scx_report_handler_if& handler) {
            EXPECT_EQ(handler.get_verbosity_level(), c.second);
            recordReports();
            handler.message(500, "trace", "t.cpp", 1, "traced");
            // A trace at level 500 gets through only for the first case, which shows that the
            // level from the environment really filters and is not merely returned.
            EXPECT_EQ(g_recorded.size(), c.second >= 500 ? 1u : 0u);
        }));
    }
}

TEST(ReportHandlerTest, LongTextsReachSystemCWhole)
{
    expectPassed(runScenario({}, [](scx::scx_report_handler_if& handler) {
        recordReports();
        // The first three lengths lie around 1024: a text of 1023 characters fills 1024 bytes with
        // its ending zero, and 1024 characters no longer fit. The last, 1114111, is the longest
        // text that stays whole.
        for (size_t length : {1022u, 1023u, 1024u, 5000u, 0x10FFFFu}) {
            const std::string text(length, 'a');
            g_recorded.clear();
            handler.warning("long", "l.cpp", 1, "%s", text.c_str());
            ASSERT_EQ(g_recorded.size(), 1u);
            EXPECT_EQ(g_recorded[0].msg, text) << "length " << length;
        }
        // The arguments are read a second time for a text that filled the small buffer.
        const std::string head(1100, 'b');
        g_recorded.clear();
        handler.info("long", "l.cpp", 1, "%s|%d|%s", head.c_str(), 42, "tail");
        ASSERT_EQ(g_recorded.size(), 1u);
        // The number and the last text follow the long one in the argument list, so they come out
        // right only if the second formatting pass starts again at the first argument.
        EXPECT_EQ(g_recorded[0].msg, head + "|42|tail");

        const std::string tooLong(0x110000 + 10, 'c');
        g_recorded.clear();
        handler.warning("long", "l.cpp", 1, "%s", tooLong.c_str());
        ASSERT_EQ(g_recorded.size(), 1u);
        // The text has 1114122 characters and is cut to 1114111, losing its last 11. It is still
        // reported, once.
        EXPECT_EQ(g_recorded[0].msg, std::string(0x10FFFF, 'c'));
    }));
}

// A null file or type becomes "(unknown)", while a null format gives an empty message just like an
// empty one. The recorder builds strings from these pointers, so a null that got through to it
// would not be harmless.
TEST(ReportHandlerTest, MissingNamesAndFormatsGiveFixedTexts)
{
    expectPassed(runScenario({}, [](scx::scx_report_handler_if& handler) {
        recordReports();
        handler.warning("type", nullptr, 5, "text");
        handler.warning("type", "f.cpp", 5, nullptr);
        handler.warning("type", "f.cpp", 5, "");
        handler.warning(nullptr, "f.cpp", 5, "text");
        ASSERT_EQ(g_recorded.size(), 4u);
        EXPECT_EQ(g_recorded[0].file, "(unknown)");
        EXPECT_EQ(g_recorded[0].msg, "text");
        EXPECT_EQ(g_recorded[1].msg, "");
        EXPECT_EQ(g_recorded[2].msg, "");
        EXPECT_EQ(g_recorded[3].type, "(unknown)");
    }));
}

// Goes to runInChild directly, because runScenario would create the handler before the threads
// start and leave nothing to compete for.
TEST(ReportHandlerTest, ConcurrentFirstCallsCreateOneHandler)
{
    expectPassed(testsupport::runInChild([] {
        std::vector<std::thread> threads;
        // The vector has its full size before the first thread starts, and each thread writes only
        // its own element, so no lock is needed. The joins come before the elements are read.
        std::vector<scx::scx_report_handler_if*> handlers(8, nullptr);
        for (size_t i = 0; i < handlers.size(); ++i)
            threads.emplace_back([&handlers, i] { handlers[i] = scx::create_report_handler(); });
        for (std::thread& thread : threads)
            thread.join();
        for (scx::scx_report_handler_if* handler : handlers)
            EXPECT_EQ(handler, handlers[0]);
        EXPECT_NE(handlers[0], nullptr);
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }));
}

// The limit watcher and the servers report beside the simulation thread; each report reaches
// SystemC whole, and SystemC's table of message types stays sound.
TEST(ReportHandlerTest, ReportsFromSeveralThreadsAtOnceEachReachSystemC)
{
    expectPassed(runScenario({}, [](scx::scx_report_handler_if& handler) {
        // Static, so that the lambda below can use it without a capture. Only a lambda without
        // captures converts to the plain function pointer that set_handler takes.
        static std::atomic<int> reached{0};
        sc_core::sc_report_handler::set_handler(
            [](const sc_core::sc_report&, const sc_core::sc_actions&) { reached.fetch_add(1); });
        constexpr int kThreads = 4;
        constexpr int kReports = 300;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&handler, t] {
                for (int i = 0; i < kReports; ++i) {
                    // A type of its own for each report: each one enters SystemC's table.
                    const std::string type = "threads/" + std::to_string(t) + "/" + std::to_string(i);
                    handler.warning(type.c_str(), "t.cpp", i, "report %d of thread %d", i, t);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        // 4 threads with 300 reports each give 1200 calls. A lost report makes the number smaller
        // and a repeated one makes it larger.
        EXPECT_EQ(reached.load(), kThreads * kReports);
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < kReports; ++i) {
                const std::string type = "threads/" + std::to_string(t) + "/" + std::to_string(i);
                // SystemC counts per message type even with the display replaced. As no type is
                // used twice, each count has to be exactly 1, and a damaged table would show as a
                // missing or wrong entry.
                ASSERT_EQ(sc_core::sc_report_handler::get_count(type.c_str()), 1) << type;
            }
        }
    }));
}

struct DeprecationCase {
    const char* setting; // QZ_SCX_DEPRECATION_WARNINGS, or none
    bool warn;
    bool shown; // the warning and then the advice appear
};

TEST(ReportHandlerTest, DeprecationAdviceAtExitUnlessSilenced)
{
    // Without the variable or with "1", a warning is shown and the advice follows. The values "0",
    // "-2" and "abc" silence both. The last row has no warning, so there is no reason for advice
    // either.
    const DeprecationCase cases[] = {
        {nullptr, true, true}, {"1", true, true},    {"0", true, false},
        {"-2", true, false},   {"abc", true, false}, {nullptr, false, false},
    };
    for (const DeprecationCase& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "(not set)") + (c.warn ? " warned" : " not warned"));
        Env env;
        if (c.setting)
            env.push_back({"QZ_SCX_DEPRECATION_WARNINGS", c.setting});
        // The recorder is not installed here: the real display has to write to the child's output,
        // where the parent can still read what the exit step adds after the body is over.
        const testsupport::ChildResult result = runScenario(env, [&](scx::scx_report_handler_if& handler) {
            if (c.warn)
                handler.warning(scx::SCX_ID_QZ_DEPRECATION, "d.cpp", 1, "old feature used");
        });
        expectPassed(result);
        if (c.shown) {
            // The advice is matched as one piece, including its line breaks and indentation, and
            // only behind the warning.
            EXPECT_TRUE(inOrder(result.out, {"Warning: /TAV/Tessaline/deprecated: old feature used", kAdvice}))
                << result.out;
        } else {
            EXPECT_EQ(result.out.find("old feature used"), std::string::npos) << result.out;
            EXPECT_EQ(result.out.find("You can turn off"), std::string::npos) << result.out;
        }
    }
}

TEST(ReportHandlerTest, AsyncReportsAreDisplayedInTheOrderOfEachThread)
{
    constexpr int kThreads = 4;
    constexpr int kReports = 100;
    const testsupport::ChildResult result =
        runScenario({{"QZ_SCX_ENABLE_ASYNC_REPORT", ""}}, [](scx::scx_report_handler_if& handler) {
            // Shows that the queue is in use: in this mode SystemC's display handler is no longer
            // its default one.
            EXPECT_NE(sc_core::sc_report_handler::get_handler(), &sc_core::sc_report_handler::default_handler);
            handler.info("order", "o.cpp", 1, "first");
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&handler, t] {
                    for (int i = 0; i < kReports; ++i)
                        handler.warning("order", "o.cpp", 1, "thread %d report %d;", t, i);
                });
            for (std::thread& thread : threads)
                thread.join();
        });
    expectPassed(result);
    // The threads may interleave in any way, so the order is checked for each thread alone. The
    // child has ended by now, so reports still queued when the body returned must have been
    // displayed during exit.
    for (int t = 0; t < kThreads; ++t) {
        std::vector<std::string> texts;
        // The semicolon ends the number: without it, "report 1" would also be found inside "report
        // 10" and a missing report could go unnoticed.
        for (int i = 0; i < kReports; ++i)
            texts.push_back("thread " + std::to_string(t) + " report " + std::to_string(i) + ";");
        EXPECT_TRUE(inOrder(result.out, texts)) << "thread " << t;
    }
}

TEST(ReportHandlerTest, AsyncLimitOfOneHoldsTheNextPusherUntilTheWorkerTakesAReport)
{
    // A limit of "0" or a text without digits has to act like "1". A queue with no room at all
    // would hold up the very first report.
    for (const char* limit : {"1", "0", "x"}) {
        SCOPED_TRACE(limit);
        const Env env = {{"QZ_SCX_ENABLE_ASYNC_REPORT", "1"}, {"QZ_SCX_ASYNC_REPORT_MAX_SIZE", limit}};
        expectPassed(runScenario(env, [](scx::scx_report_handler_if& handler) {
            CapturedCout out;
            // Has to come before the first report, so that the worker is caught inside its
            // display. The worker then holds the first report, the second fills the queue, and the
            // third finds no room.
            out.hold();
            handler.info("limit", "l.cpp", 1, "first");
            // Waits, if need be, until the worker has taken the first report.
            handler.info("limit", "l.cpp", 1, "second");
            std::atomic<bool> thirdPushed{false};
            std::thread third([&] {
                handler.info("limit", "l.cpp", 1, "third");
                thirdPushed = true;
            });
            // Gives the third thread time to get past the limit if it could. On a slow machine the
            // check below may prove less, but it cannot fail wrongly, since a thread that has not
            // started has not pushed either.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_FALSE(thirdPushed.load()) << "the queue of one holds the second report";
            EXPECT_EQ(out.text(), "");
            // Must come before the join: the third thread can finish only after the worker has
            // moved on and made room.
            out.release();
            third.join();
            const std::string text = out.waitFor("Info: limit: third");
            EXPECT_TRUE(inOrder(text, {"Info: limit: first", "Info: limit: second", "Info: limit: third"})) << text;
            // The text was written by another thread, so the report really went through the
            // worker.
            EXPECT_NE(out.writerOf("Info: limit: first"), std::this_thread::get_id());
        }));
    }
}

// While the worker is held, four reports are handed over, the second of which throws when it is
// carried out. Once released, the worker displays up to that one and ends, and the two behind it
// are left for the next thread that reports.
TEST(ReportHandlerTest, AReportThatThrowsEndsTheWorkerAndLaterReportsAreDisplayedOnTheReportingThread)
{
    expectPassed(runScenario({{"QZ_SCX_ENABLE_ASYNC_REPORT", "1"}}, [](scx::scx_report_handler_if& handler) {
        CapturedCout out;
        // A warning does not throw by default, so this type is given the action explicitly,
        // together with its display.
        sc_core::sc_report_handler::set_actions("stopper", sc_core::SC_DISPLAY | sc_core::SC_THROW);
        out.hold();
        handler.info("held", "h.cpp", 1, "worker busy");
        bool thrown = false;
        try {
            handler.warning("stopper", "s.cpp", 1, "last for the worker");
        } catch (const sc_core::sc_report& report) {
            // The exception reaches the caller although the worker is still held and has displayed
            // nothing. Comparing the text makes sure it belongs to this report.
            thrown = std::strcmp(report.get_msg(), "last for the worker") == 0;
        }
        EXPECT_TRUE(thrown) << "the throw is not delayed by the queue";
        handler.info("queued", "q.cpp", 1, "behind the stopper 1");
        handler.info("queued", "q.cpp", 1, "behind the stopper 2");
        out.release();
        // Waits for the worker's last output before going on. An assertion, since the identity of
        // its writer is taken from that text next.
        ASSERT_FALSE(out.waitFor("last for the worker").empty());
        const std::thread::id worker = out.writerOf("last for the worker");
        EXPECT_NE(worker, std::this_thread::get_id());

        // The worker has ended: this report brings out the queued ones, then itself, before it returns.
        handler.info("later", "l.cpp", 1, "after the worker");
        // Reads without waiting, because the call above has to have written everything itself by
        // the time it returned.
        const std::string text = out.text();
        EXPECT_TRUE(inOrder(text, {"Info: held: worker busy", "Warning: stopper: last for the worker",
                                   "behind the stopper 1", "behind the stopper 2", "Info: later: after the worker"}))
            << text;
        // The leftover reports were written by the reporting thread, ahead of the new one, so
        // their order survives the end of the worker.
        EXPECT_EQ(out.writerOf("behind the stopper 1"), std::this_thread::get_id());
        EXPECT_EQ(out.writerOf("after the worker"), std::this_thread::get_id());

        thrown = false;
        try {
            // An error throws by SystemC's default actions, and it still does so now that reports
            // are carried out on this thread. The warning after it shows that such a throw does
            // not stop later reports.
            handler.error("failure", "f.cpp", 1, "thrown synchronously");
        } catch (const sc_core::sc_report&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
        handler.warning("later", "l.cpp", 1, "still displayed");
        EXPECT_EQ(out.writerOf("Warning: later: still displayed"), std::this_thread::get_id());
    }));
}

// Stands in for the rest of the exit once the handler's own step has returned.
void reportExitAndLeave()
{
    // Written straight to descriptor 2, so it depends neither on std::cout, which is still
    // captured at this point, nor on any stream's buffer. One byte less than the array leaves out
    // the ending zero.
    const char text[] = "handler destroyed\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(0);
}

TEST(ReportHandlerTest, ExitDoesNotWaitForAWorkerStuckInItsOutput)
{
    const testsupport::ChildResult result = testsupport::runInChild([] {
        // Exit steps run in the reverse order of their registration. Registered before the handler
        // exists, this one runs after the handler's own step, so its text proves that the step
        // returned.
        std::atexit(reportExitAndLeave);
        setenv("QZ_SCX_ENABLE_ASYNC_REPORT", "1", 1);
        scx::scx_report_handler_if* handler = scx::create_report_handler();
        // Nobody lets the worker out of its first display.
        CapturedCout out;
        // std::exit does not destroy local objects, so the buffer stays in place and the worker
        // stays blocked throughout the exit. That is the situation under test.
        out.hold();
        handler->info("stuck", "s.cpp", 1, "held for good");
        handler->info("stuck", "s.cpp", 1, "queued behind");
        std::exit(0);
    });
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitStatus, 0);
    // An exit that waited for the worker would never get as far as this text.
    EXPECT_NE(result.err.find("handler destroyed"), std::string::npos) << result.err;
}

} // namespace

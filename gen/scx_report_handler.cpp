/*
 * Formats printf-style messages and passes them to SystemC's report handler; an environment
 * variable moves the display and logging to a worker thread. The variadic calls share one function
 * that formats the text and reports it under one lock, after which SystemC looks up the actions
 * and calls the installed handler. In asynchronous mode that handler queues a copy of the report
 * for output and carries out the other actions, such as a throw, on the reporting thread. The
 * single instance is created on demand and deleted at exit, where the default handler is put back
 * before the worker is stopped.
 */
#include "gen/scx_report_handler.h"

#include "runtime/services/QZEnvironmentVariables.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace scx {

const char* const SCX_ID_QZ_DEPRECATION = "/TAV/Tessaline/deprecated";

namespace {

constexpr size_t kSmallBufferSize = 1024;
constexpr size_t kLargeBufferSize = 0x110000;
constexpr int kInfoVerbosity = sc_core::SC_MEDIUM;
constexpr size_t kDefaultAsyncQueueSize = 4096;
// At exit the worker may finish the queue as long as it keeps taking entries.
constexpr uint32_t kWorkerStallMilliseconds = 2000;
constexpr sc_core::sc_actions kOutputActions = sc_core::SC_LOG | sc_core::SC_DISPLAY;
// One of these bits is enough to make an entry the worker's last: SC_DISPLAY | SC_THROW ends it,
// SC_LOG | SC_DISPLAY does not.
constexpr sc_core::sc_actions kLastActions = sc_core::SC_THROW | sc_core::SC_STOP | sc_core::SC_ABORT;

const char* const kDeprecationAdvice =
    "You can turn off warnings about\n"
    "              Tessaline deprecated features by placing this method call\n"
    "              as the first statement in your sc_main() function:\n"
    "\n"
    "  sc_core::sc_report_handler::set_actions(scx::SCX_ID_QZ_DEPRECATION, sc_core::SC_DO_NOTHING);\n";

// A decimal setting as atoi reads it (a text that is not a number reads as 0),
// held to the range of int instead of overflowing.
int readDecimalSetting(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// Ends a variable argument list also when SystemC throws the report.
struct ArgumentsEnd {
    va_list& args;
    ~ArgumentsEnd() { va_end(args); }
};

bool readEnvironment(const char* name, std::string& value)
{
    return QZEnvironmentVariables::try_get_env(name, value, true);
}

// Process-wide: constant-initialised, so still usable while the process exits.
std::mutex g_instanceMutex;
// Guarded by g_instanceMutex; null again once destroyAtExit has taken it.
scx_report_handler* g_instance = nullptr;
// What the asynchronous handler, a plain function for SystemC, pushes to.
std::atomic<scx_report_handler::ActiveObject*> g_active{nullptr};

bool isLastReport(const scx_report_handler::report_t& entry)
{
    return (entry.actions & kLastActions) != 0;
}

void displayReport(scx_report_handler::report_t& entry)
{
    // Masked to output, since asyncHandler runs the other actions on the reporting thread. The
    // stop entry has no report and shows nothing.
    if (entry.report)
        sc_core::sc_report_handler::default_handler(*entry.report, entry.actions & kOutputActions);
    entry.report.reset();
}

void destroyAtExit()
{
    scx_report_handler* handler;
    {
        std::lock_guard<std::mutex> lock(g_instanceMutex);
        handler = g_instance;
        g_instance = nullptr;
    }
    // Deleted outside the lock: the destructor waits for the worker and reports once more, and a
    // call of create_report_handler from there would block on this mutex.
    delete handler;
}

} // namespace

scx_report_handler::scx_report_handler()
{
    std::string value;
    // Both "0" and a text without a number silence the warnings; "1" leaves them on.
    if (readEnvironment("QZ_SCX_DEPRECATION_WARNINGS", value) && readDecimalSetting(value) <= 0)
        sc_core::sc_report_handler::set_actions(SCX_ID_QZ_DEPRECATION, sc_core::SC_DO_NOTHING);
    if (readEnvironment("QZ_SCX_VERBOSITY_LEVEL", value))
        sc_core::sc_report_handler::set_verbosity_level(readDecimalSetting(value));
    if (readEnvironment("QZ_SCX_ENABLE_ASYNC_REPORT", value)) {
        size_t limit = kDefaultAsyncQueueSize;
        if (readEnvironment("QZ_SCX_ASYNC_REPORT_MAX_SIZE", value)) {
            const int setting = readDecimalSetting(value);
            // Settings of 1, 0 and below all give a queue of one entry; 2 and above are taken as
            // they are.
            limit = setting < 2 ? 1 : static_cast<size_t>(setting);
        }
        // The worker must exist before g_active points to it, and g_active must be set before
        // SystemC can call the handler.
        active_ = new ActiveObject(limit, isLastReport, displayReport);
        g_active.store(active_);
        sc_core::sc_report_handler::set_handler(&scx_report_handler::asyncHandler);
    }
}

scx_report_handler::~scx_report_handler()
{
    sc_core::sc_report_handler::set_handler(&sc_core::sc_report_handler::default_handler);
    if (active_ != nullptr) {
        g_active.store(nullptr);
        // SC_STOP only marks the entry as the last one here: without a report nothing is executed.
        // If the worker had already ended after a throwing report, this entry stays in the queue
        // and displayLeftovers drops it.
        if (active_->stopAndJoin(report_t{nullptr, sc_core::SC_STOP}, kWorkerStallMilliseconds)) {
            displayLeftovers(*active_);
            delete active_;
        }
        active_ = nullptr;
    }
    if (sc_core::sc_report_handler::get_count(SCX_ID_QZ_DEPRECATION) > 0)
        sc_core::sc_report_handler::report(sc_core::SC_INFO, SCX_ID_QZ_DEPRECATION, kDeprecationAdvice, __FILE__,
                                           __LINE__);
}

void scx_report_handler::asyncHandler(const sc_core::sc_report& report, const sc_core::sc_actions& actions)
{
    ActiveObject* active = g_active.load();
    // The report is copied because SystemC's reference ends with this call. push waits while the
    // queue is full and returns false once it is closed.
    if (active == nullptr || !active->queue().push(report_t{std::make_unique<sc_core::sc_report>(report), actions})) {
        // The worker has ended: what it left comes first, then this report in full.
        if (active != nullptr)
            displayLeftovers(*active);
        sc_core::sc_report_handler::default_handler(report, actions);
        return;
    }
    // For SC_LOG | SC_DISPLAY | SC_THROW the worker logs and displays, and this thread throws.
    const sc_core::sc_actions immediate = actions & ~kOutputActions;
    if (immediate != 0)
        sc_core::sc_report_handler::default_handler(report, immediate);
}

void scx_report_handler::displayLeftovers(ActiveObject& active)
{
    for (report_t& entry : active.queue().takeAll())
        displayReport(entry);
}

void scx_report_handler::set_verbosity_level(int level)
{
    sc_core::sc_report_handler::set_verbosity_level(level);
}

int scx_report_handler::get_verbosity_level() const
{
    return sc_core::sc_report_handler::get_verbosity_level();
}

void scx_report_handler::report(sc_core::sc_severity severity, const char* msg_type, const char* file, int line,
                                const char* format, va_list args)
{
    char small[kSmallBufferSize] = {};
    const char* text = small;
    std::vector<char> large;
    if (format != nullptr && *format != '\0') {
        // The first vsnprintf uses up args, so a second formatting needs its own copy.
        va_list again;
        va_copy(again, args);
        std::vsnprintf(small, sizeof small, format, args);
        // A full small buffer may have cut the text: format it again with room for any text.
        if (std::char_traits<char>::length(small) == kSmallBufferSize - 1) {
            // A text of exactly 1023 characters also gets here and comes out the same; one beyond
            // 1114111 is cut.
            large.assign(kLargeBufferSize, '\0');
            std::vsnprintf(large.data(), large.size(), format, again);
            text = large.data();
        }
        va_end(again);
    }
    const char* unknown = "(unknown)";
    // SystemC's message table is not for several threads: the limit watcher and the servers report
    // beside the simulation thread. Recursive, for a handler that reports in turn.
    static std::recursive_mutex reporting;
    // Held through the handler as well, so a reporter that waits for room in the queue holds back
    // the others. A throwing report releases it on the way out.
    std::lock_guard<std::recursive_mutex> lock(reporting);
    sc_core::sc_report_handler::report(severity, msg_type != nullptr ? msg_type : unknown, text,
                                       file != nullptr ? file : unknown, line);
}

void scx_report_handler::info(const char* msg_type, const char* file, int line, const char* format, ...)
{
    if (get_verbosity_level() < kInfoVerbosity)
        return;
    va_list args;
    va_start(args, format);
    ArgumentsEnd end{args};
    report(sc_core::SC_INFO, msg_type, file, line, format, args);
}

void scx_report_handler::message(int level, const char* msg_type, const char* file, int line, const char* format, ...)
{
    // The level is used only here; the report itself goes out as plain SC_INFO.
    if (get_verbosity_level() < level)
        return;
    va_list args;
    va_start(args, format);
    ArgumentsEnd end{args};
    report(sc_core::SC_INFO, msg_type, file, line, format, args);
}

void scx_report_handler::warning(const char* msg_type, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ArgumentsEnd end{args};
    report(sc_core::SC_WARNING, msg_type, file, line, format, args);
}

void scx_report_handler::error(const char* msg_type, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ArgumentsEnd end{args};
    report(sc_core::SC_ERROR, msg_type, file, line, format, args);
}

void scx_report_handler::fatal(const char* msg_type, const char* file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ArgumentsEnd end{args};
    report(sc_core::SC_FATAL, msg_type, file, line, format, args);
}

scx_report_handler_if* create_report_handler()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    if (g_instance == nullptr) {
        g_instance = new scx_report_handler();
        std::atexit(destroyAtExit);
    }
    return g_instance;
}

} // namespace scx

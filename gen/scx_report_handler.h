#pragma once

#include "gen/TxActiveObject.h"
#include "gen/scx_report_handler_if.h"

#include <systemc>

#include <cstdarg>
#include <memory>

namespace scx {

// Message type of deprecation warnings; users silence it through SystemC's actions.
extern const char* const SCX_ID_QZ_DEPRECATION;

// Formats the bridge's and the engine's messages and hands them to SystemC's report
// handler, so that SystemC's verbosity, actions and counters apply to them.
class scx_report_handler : public scx_report_handler_if {
public:
    // One SystemC report waiting for display and logging; no report in the stop entry.
    struct report_t {
        std::unique_ptr<sc_core::sc_report> report;
        sc_core::sc_actions actions = 0;
    };
    // The worker thread and its bounded queue of reports.
    using ActiveObject = TxActiveObject<report_t, TxSharedQueue<report_t>>;

    // Reads the environment; with asynchronous reporting starts the worker and
    // installs the asynchronous handler in SystemC. Reports that come after the
    // worker has ended (it ends after a report that throws, stops or aborts) are
    // handled on the reporting thread again.
    scx_report_handler();
    // Puts SystemC's default handler back, lets the worker finish what is queued
    // and advises how to silence deprecation warnings when there were any.
    ~scx_report_handler() override;
    scx_report_handler(const scx_report_handler&) = delete;
    scx_report_handler& operator=(const scx_report_handler&) = delete;

    void set_verbosity_level(int level) override;
    int get_verbosity_level() const override;
    void info(const char* msg_type, const char* file, int line, const char* format, ...) override;
    void message(int level, const char* msg_type, const char* file, int line, const char* format, ...) override;
    void warning(const char* msg_type, const char* file, int line, const char* format, ...) override;
    void error(const char* msg_type, const char* file, int line, const char* format, ...) override;
    void fatal(const char* msg_type, const char* file, int line, const char* format, ...) override;

private:
    static void asyncHandler(const sc_core::sc_report& report, const sc_core::sc_actions& actions);
    static void displayLeftovers(ActiveObject& active);
    static void report(sc_core::sc_severity severity, const char* msg_type, const char* file, int line,
                       const char* format, va_list args);

    // Owned; left alive for a worker that did not end in time at destruction.
    ActiveObject* active_ = nullptr;
};

// The process's one report handler, created on the first call (concurrent first
// calls create it once) and destroyed at process exit.
scx_report_handler_if* create_report_handler();

} // namespace scx

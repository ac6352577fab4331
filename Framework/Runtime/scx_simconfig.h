#pragma once

#include "Framework/Runtime/OptionScanner.h"

#include <iosfwd>
#include <string>

namespace eslapi {
struct VEXIParameterInfo_t;
}

namespace kl {
class JSONValue;
}

namespace scx {

class scx_report_handler_if;
class scx_simcontrol_if;

// The report handler recorded by scx_initialize. Without one the process ends with
// a fatal message and status 1.
scx_report_handler_if* getReportHandler();
void setReportHandler(scx_report_handler_if* handler);

// Set by the board module's constructor; the usage report shows it.
void setPrebuiltPlatform(bool on);
bool prebuiltPlatform();

// The text both getters print before ending the process.
extern const char* const SCX_NOT_INITIALIZED_TEXT;
[[noreturn]] void exitNotInitialized();

// ---- start-up ----
// Records the controller's report handler, reports the run-time switches and creates the
// process's one engine. Ends the process on a null controller or handler.
void scx_initialize(const std::string& name, scx_simcontrol_if* controller);

// ---- command line ----
// Parses the command line and applies it to the engine; returns when the simulation is to
// run, else ends the process (0 after help and listings, 1 after errors).
void scx_parse_command_line(int argc, char** argv, const char* help_extra, bool install_ctrl_handler);

// The active option list: records looked up by name and appended, then the end record.
void register_option(const char* name, bool search_second);
void finish_option_table();

// ---- help ----
// Prints the usage, one line per shown option and the extra text; returns the last printf's result.
int print_option_help(const char* usage, const OptionRecord* options, const char* extra, bool show_hidden,
                      const char* key);

// ---- parameter listings ----
void print_parameter_list(std::ostream& out, bool json);
void format_parameter_row(std::ostream& out, const eslapi::VEXIParameterInfo_t& info, const std::string& value);
void parameter_to_json(kl::JSONValue& object, const eslapi::VEXIParameterInfo_t& info, const std::string& value);

// ---- console control and exit hooks ----
// Process-wide flags shared by the parser, the console handler and the exit hooks.
void setQuietConsole(bool on);
bool quietConsole();
void setKeepConsole(bool on);
bool keepConsole();

// The end of the run has begun: a console event from now on ends its waits for peers at once.
void noteRunEnding();

// The console control handler (code 0 Ctrl-C, 1 Ctrl-Break, 2 close, 6 shutdown): the first
// event asks the simulation to stop (at once ending the waits of an end already under way), a later
// one ends the process at once.
bool console_ctrl_handler(int code);
// Blocks the console signals in the calling thread; called first in sc_main, before any thread
// exists, so that every later thread inherits the mask and one signal thread takes them.
void blockConsoleSignals();
// Starts delivering console events to console_ctrl_handler.
void installConsoleControlHandler();
void removeConsoleControlHandler();
// Registers the keep-console prompt, then the Ctrl-C exit hook (they run in reverse order).
void registerExitHooks();
void wait_for_key_at_exit();

} // namespace scx

#pragma once

#include <string>

namespace scx {

class scx_report_handler_if;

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

} // namespace scx

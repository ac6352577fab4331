#pragma once

#include "gen/scx_report_handler_if.h"

namespace scx {

// The process's one report handler, created on the first call (concurrent first
// calls create it once) and destroyed at process exit.
scx_report_handler_if* create_report_handler();

} // namespace scx

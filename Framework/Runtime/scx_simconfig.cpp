/*
 * Holds the process-wide report handler and forwards the prebuilt-platform flag to the frontend.
 * setReportHandler must run before the first getReportHandler, which otherwise ends the process.
 */
#include "Framework/Runtime/scx_simconfig.h"
#include "frontend/StandalonePlatform.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace scx {

const char* const SCX_NOT_INITIALIZED_TEXT =
    "simulation not properly initialized: did you forget to call scx_initialize()?";

namespace {
std::atomic<scx_report_handler_if*> g_reportHandler{nullptr};
} // namespace

// Does not return, so getReportHandler never hands out a null pointer. std::exit still runs the
// registered exit handlers.
void exitNotInitialized()
{
    std::cerr << "Fatal: " << SCX_NOT_INITIALIZED_TEXT << std::endl;
    std::exit(1);
}

scx_report_handler_if* getReportHandler()
{
    scx_report_handler_if* handler = g_reportHandler.load();
    if (handler == nullptr)
        exitNotInitialized();
    return handler;
}

void setReportHandler(scx_report_handler_if* handler)
{
    g_reportHandler.store(handler);
}

// The flag is the usage-analytics client's standalone-platform flag; it is never cleared.
void setPrebuiltPlatform(bool on)
{
    // Passing false does nothing, so it cannot undo an earlier true.
    if (on)
        kl::markStandalonePlatform();
}

bool prebuiltPlatform()
{
    return kl::isStandalonePlatform();
}

} // namespace scx

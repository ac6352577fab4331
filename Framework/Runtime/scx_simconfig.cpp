#include "Framework/Runtime/scx_simconfig.h"

#include <atomic>
#include <cstdlib>
#include <iostream>

namespace scx {

const char* const SCX_NOT_INITIALIZED_TEXT =
    "simulation not properly initialized: did you forget to call scx_initialize()?";

namespace {
std::atomic<scx_report_handler_if*> g_reportHandler{nullptr};
std::atomic<bool> g_prebuiltPlatform{false};
} // namespace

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

void setPrebuiltPlatform(bool on)
{
    g_prebuiltPlatform.store(on);
}

bool prebuiltPlatform()
{
    return g_prebuiltPlatform.load();
}

} // namespace scx

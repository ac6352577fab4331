#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"

namespace scx {

bool SimulationEngine::recordDebugServer(const std::string& type, const std::string& value)
{
    if (analytics_ != nullptr)
        return kl::sendAnalyticsEvent(analytics_.get(), type, value);
    pendingAnalytics_.emplace_back(type, value);
    return true;
}

void SimulationEngine::doAnalytics()
{
    const std::string platform = getName();
    // Validation platforms report nothing; their events stay queued.
    if (platform.find("Validation_") != std::string::npos)
        return;
    getReportHandler()->message(500, "SimulationEngine", __FILE__, __LINE__, "doAnalytics()");
    kl::Analytics::create(analytics_, platform);
    // The queue is kept: a second call hands the same events to its new holder.
    for (const auto& [type, value] : pendingAnalytics_)
        kl::sendAnalyticsEvent(analytics_.get(), type, value);
}

} // namespace scx

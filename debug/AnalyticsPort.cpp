#include "debug/AnalyticsPort.h"

#include "runtime/core/ComponentBase.h"

namespace kl {

AnalyticsPort::AnalyticsPort()
{
    addBehaviour("track_data", &track_data);
}

// The connector is a member: it unlinks itself as it is destroyed.
AnalyticsPort::~AnalyticsPort() = default;

bool trackAnalytics(ComponentBase& component, const std::string& category, const std::string& detail)
{
    Port* target = component.lookupPort("$analytics");
    if (target == nullptr)
        return false;
    AnalyticsPort reporter;
    if (!reporter.connect(target))
        return false;
    const bool result = !reporter.track_data.isUnbound() && reporter.track_data(category, detail);
    reporter.disconnect(target);
    return result;
}

} // namespace kl

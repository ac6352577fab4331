#pragma once

#include "runtime/core/Port.h"

#include <string>

namespace kl {

class ComponentBase;

// The port through which usage events (a type and a value) reach the engine's "$analytics" port;
// the engine binds "track_data", a reporter connects a port of this class to it.
class AnalyticsPort : public Port {
public:
    AnalyticsPort();
    ~AnalyticsPort() override;

    SlaveConnector<bool(const std::string&, const std::string&)> track_data;
};

// Reports one event to whatever serves the component's "$analytics" port, through a temporary port.
// False when the component has no such port or nothing serves it.
bool trackAnalytics(ComponentBase& component, const std::string& category, const std::string& detail);

} // namespace kl

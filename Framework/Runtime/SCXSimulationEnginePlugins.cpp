#include "Framework/Runtime/SCXSimulationEngine.h"

namespace scx {

void SimulationEngine::loadPlugin(const std::string&) {}

bool SimulationEngine::setParameter(const std::string&, const std::string&)
{
    return false;
}

bool SimulationEngine::getParameter(const std::string&, std::string&)
{
    return false;
}

std::vector<eslapi::VEXIParameterInfo_t> SimulationEngine::getParameterInfos()
{
    return {};
}

std::map<std::string, std::string> SimulationEngine::getParameterValues()
{
    return {};
}

void SimulationEngine::getParameterResourceInfos(std::vector<selk::r0master::ResourceInfo>&) {}

void SimulationEngine::loadConfigurationFile(const std::string&) {}

} // namespace scx

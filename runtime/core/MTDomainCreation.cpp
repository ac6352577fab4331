#include "runtime/core/MTDomainCreation.h"

#include "runtime/core/ComponentFactory.h"

namespace {

const char* const kToolSettingName = "tool";
const char* const kNoWrapTool = "no_wrap";

} // namespace

kl::MTDomainCreation createComponentForThreadDomain(kl::ComponentFactory* factory, const kl::MTDomainConfig& config,
                                                    const std::string& threadDomainName,
                                                    const std::string& instanceName, kl::SimulationContext* context,
                                                    const kl::Params& params)
{
    const bool plain = config.error || threadDomainName.empty();
    std::string tool;
    if (!plain) {
        for (const kl::MTDomainToolSetting& setting : config.toolSettings) {
            if (setting.name != kToolSettingName)
                continue;
            // Without an argument: std::out_of_range, before anything is created.
            tool = setting.arguments.at(0).first;
            break;
        }
    }
    kl::MTDomainCreation result;
    if (plain || tool == kNoWrapTool) {
        result.created = factory->instantiate(instanceName, context, params);
        result.forwardTo = result.created;
    }
    return result;
}

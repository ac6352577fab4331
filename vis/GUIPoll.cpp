#include "vis/GUIPoll.h"

#include "vis/GUIPollDescription.h"

namespace {

class GUIPollFactory : public kl::BasicComponentFactory {
public:
    GUIPollFactory() { addComponentInfo(guiPollDescription().entry(), ""); }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*,
                                   const kl::Params& params) override
    {
        return new GUIPoll(instanceName, params);
    }
};

} // namespace

GUIPoll::GUIPoll(const std::string& instanceName, const kl::Params&)
    : kl::ComponentWithPorts(instanceName.substr(instanceName.rfind(':') + 1))
{
    publishPeerPort("$control", &control_);
    publishPeerPort("gui_callback", &gui_callback_);
}

GUIPoll::~GUIPoll() = default;

std::string GUIPoll::getTypeName() const
{
    return "GUIPoll";
}

kl::ComponentFactory* GUIPoll_GetFactory()
{
    return new GUIPollFactory();
}

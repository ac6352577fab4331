#include "devices/mci/Mci.h"

#include "devices/kit/ComponentWiring.h"

namespace IoT_Halvane_48_NMS {

Component__KX205_MCI::Component__KX205_MCI(const char* instanceName, kl::SimulationContext* context,
                                           const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    for (unsigned i = 0; i < MCIINTR_.size(); ++i)
        publishPeerPort("MCIINTR", &MCIINTR_[i], i);
    publishPeerPort("mmc_m", &mmc_m_);
    publishPeerPort("pvbus", &pvbus_);

    kl::ComponentBase* busslave = children().empty() ? nullptr : children()[0];
    dev::joinChild(pvbus_, busslave, "pvbus_s");
    if (kl::Port* device = dev::childPort(busslave, "device"))
        device->connect(&device_);
}

Component__KX205_MCI::~Component__KX205_MCI() = default;

uint32_t Component__KX205_MCI::fifoDepth() const
{
    return static_cast<uint32_t>(loadInteger(static_cast<uint32_t>(parameterIndex(gen::param::kx205_fifo_depth.id))));
}

} // namespace IoT_Halvane_48_NMS

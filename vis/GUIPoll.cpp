#include "vis/GUIPoll.h"

#include "runtime/core/Params.h"
#include "vis/GUIPollDescription.h"

namespace {

class GUIPollFactory : public kl::BasicComponentFactory {
public:
    GUIPollFactory() { addComponentInfo(guiPollDescription().entry(), ""); }
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        return new GUIPoll(instanceName, context, params);
    }
};

} // namespace

GUIPoll::GUIPoll(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params)
    : kl::Component(instanceName, context), updateSignal_("updateCallback", context)
{
    publishPeerPort("gui_callback", &gui_callback_);
    kl::bindMemberBehaviour<&GUIPoll::update>(updateCallback_.signal, this);
    updateCallback_.connect(&updateSignal_.asyncCallback());
    kl::bindMemberBehaviour<&GUIPoll::idle>(controlPort().idle, this);
    kl::bindMemberBehaviour<&GUIPoll::terminate>(controlPort().terminate, this);
    kl::bindMemberBehaviour<&GUIPoll::init>(controlPort().init, this);
    params["delay_ms"].getUnsignedLong(delayMs_);
    params["has_gui"].get(hasGui_);
    wake_.create(false, false);
}

GUIPoll::~GUIPoll()
{
    if (thread_.joinable() && !stopRequested_)
        terminate();
}

std::string GUIPoll::getTypeName() const
{
    return "GUIPoll";
}

void GUIPoll::init()
{
    if (hasGui_ && !thread_.joinable())
        thread_ = std::thread(&GUIPoll::pollLoop, this);
}

void GUIPoll::pollLoop()
{
    while (!stopRequested_) {
        // At most one request is queued, so a slow simulation thread is never flooded.
        if (!updatePending_.exchange(true))
            updateSignal_.signal();
        updateDue_ = true;
        wake_.waitFor(delayMs_);
    }
}

void GUIPoll::update()
{
    updatePending_ = false;
    updateDue_ = false;
    gui_callback_.gui_callback();
}

void GUIPoll::idle()
{
    if (updateDue_.exchange(false))
        gui_callback_.gui_callback();
}

void GUIPoll::terminate()
{
    stopRequested_ = true;
    wake_.set();
    if (hasGui_ && thread_.joinable())
        thread_.join();
}

kl::ComponentFactory* GUIPoll_GetFactory()
{
    return new GUIPollFactory();
}

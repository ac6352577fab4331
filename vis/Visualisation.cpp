#include "vis/Visualisation.h"

#include "runtime/core/TypedConnector.h"

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kSetupFailedText =
    ":: Visualisation setup failed - the model will run with the Visualisation window disabled\n";

// The tick ports 0 to 3 of a cluster tell how many cores its status entry shows.
constexpr uint32_t kCountedTickPorts = 4;

} // namespace

Component__Visualisation::Component__Visualisation(const char* instanceName, kl::SimulationContext* context,
                                                   const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    kl::bindMemberBehaviour<&Component__Visualisation::gui_callback>(guiCallback_.gui_callback, this);

    publishPeerPort("clock_50Hz", &clock_50Hz_);
    publishPeerPort("touch_screen", &touch_screen_);
    publishPeerPort("lcd_layout", &lcd_layout_);
    publishPeerPort("lcd", &lcd_);
    for (unsigned i = 0; i < cluster0_ticks_.size(); ++i)
        publishPeerPort("cluster0_ticks", &cluster0_ticks_[i], i);
    for (unsigned i = 0; i < cluster1_ticks_.size(); ++i)
        publishPeerPort("cluster1_ticks", &cluster1_ticks_[i], i);
    publishPeerPort("scp_ticks", &scp_ticks_);
    publishPeerPort("mcp_ticks", &mcp_ticks_);
    publishPeerPort("poreset", &poreset_);
    publishPeerPort("keyboard", &keyboard_);
    publishPeerPort("mouse", &mouse_);

    join(childPort("idler", "gui_callback"), &guiCallback_);
    join(&clock_50Hz_, childPort("timer", "clk_in"));
    join(childPort("timer", "timer_callback"), &timerCallback_);
    join(&recorder_, childPort("recorder", "control"));
    join(&cluster0_ticks_[0], childPort("recorder", "ticks"));
    join(&timerControl_, childPort("timer", "timer_control"));
}

Component__Visualisation::~Component__Visualisation() = default;

ClusterState& Component__Visualisation::statusEntry(uint32_t entry)
{
    switch (entry) {
    case kClusterEntry0: return cluster0_;
    case kClusterEntry1: return cluster1_;
    case kScpEntry: return scp_;
    default: return mcp_;
    }
}

bool Component__Visualisation::ownBool(const gen::ParameterIdRow& id) const
{
    return loadInteger(static_cast<uint32_t>(parameterIndex(id.id))) != 0;
}

const std::string& Component__Visualisation::ownText(const gen::ParameterIdRow& id) const
{
    return loadText(static_cast<uint32_t>(parameterIndex(id.id)));
}

int32_t Component__Visualisation::ownInteger(const gen::ParameterIdRow& id) const
{
    return static_cast<int32_t>(loadInteger(static_cast<uint32_t>(parameterIndex(id.id))));
}

void Component__Visualisation::setUpCluster(ClusterState& entry, int32_t index, size_t ports,
                                            InstructionCount_1F* ticks, const gen::ParameterIdRow& name)
{
    uint32_t connected = 0;
    for (size_t i = 0; i < ports && i < kCountedTickPorts; ++i)
        if (!ticks[i].getValue.isUnbound())
            ++connected;
    if (connected == 0)
        return;
    entry.init(index, connected, ownText(name).c_str(), ownInteger(gen::param::diagnostics));
    ++activeClusters_;
}

void Component__Visualisation::modelInit()
{
    GeneratedComponent::modelInit();
    const int32_t diagnostics = ownInteger(gen::param::diagnostics);
    activeClusters_ = 0;
    setUpCluster(cluster0_, 0, cluster0_ticks_.size(), cluster0_ticks_.data(), gen::param::cluster0_name);
    setUpCluster(cluster1_, 1, cluster1_ticks_.size(), cluster1_ticks_.data(), gen::param::cluster1_name);
    scp_.init(0, 1, ownText(gen::param::scp_name).c_str(), diagnostics);
    if (ownInteger(gen::param::num_cps) > 1)
        mcp_.init(0, 1, ownText(gen::param::mcp_name).c_str(), diagnostics);
    windowFailed_ = false;
    if (ownBool(gen::param::disable_visualisation))
        return;
    // No window system is built in: the window cannot be made.
    messagef(Warning, "%s%s", getInstancePath().c_str(), kSetupFailedText);
    windowFailed_ = true;
}

} // namespace IoT_Halvane_48_NMS

#include "vis/VisEventRecorder.h"

namespace IoT_Halvane_48_NMS {

Component__VisEventRecorder::Component__VisEventRecorder(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    publishPeerPort("ticks", &ticks_);
    publishPeerPort("control", &control_);

    join(childPort("masterClock", "clk_out"), childPort("playbackDivider", "clk_in"));
    join(childPort("playbackDivider", "clk_out"), childPort("playbackTimer", "clk_in"));
    join(childPort("masterClock", "clk_out"), childPort("recordingDivider", "clk_in"));
    join(childPort("recordingDivider", "clk_out"), childPort("recordingTimer", "clk_in"));
    join(childPort("playbackTimer", "timer_callback"), &playbackCallback_);
    join(childPort("recordingTimer", "timer_callback"), &recordingCallback_);
    join(&recordingTimerControl_, childPort("recordingTimer", "timer_control"));
    join(&playbackTimerControl_, childPort("playbackTimer", "timer_control"));
    join(&rateControl_, childPort("playbackDivider", "rate"));
}

Component__VisEventRecorder::~Component__VisEventRecorder() = default;

} // namespace IoT_Halvane_48_NMS

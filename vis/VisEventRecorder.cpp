#include "vis/VisEventRecorder.h"

#include "vis/ChildWiring.h"

namespace IoT_Halvane_48_NMS {

Component__VisEventRecorder::Component__VisEventRecorder(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    publishPeerPort("ticks", &ticks_);
    publishPeerPort("control", &control_);

    vis::ChildWiring wiring(*this);
    wiring.connect("masterClock", "clk_out", "playbackDivider", "clk_in");
    wiring.connect("playbackDivider", "clk_out", "playbackTimer", "clk_in");
    wiring.connect("masterClock", "clk_out", "recordingDivider", "clk_in");
    wiring.connect("recordingDivider", "clk_out", "recordingTimer", "clk_in");
    wiring.connectToOwn("playbackTimer", "timer_callback", playbackCallback_);
    wiring.connectToOwn("recordingTimer", "timer_callback", recordingCallback_);
    wiring.connectFromOwn(recordingTimerControl_, "recordingTimer", "timer_control");
    wiring.connectFromOwn(playbackTimerControl_, "playbackTimer", "timer_control");
    wiring.connectFromOwn(rateControl_, "playbackDivider", "rate");
}

Component__VisEventRecorder::~Component__VisEventRecorder() = default;

} // namespace IoT_Halvane_48_NMS

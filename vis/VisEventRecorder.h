#pragma once

#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"

namespace IoT_Halvane_48_NMS {

// The visualisation's event recorder: its parameters, its two clock chains off one master clock, the
// instruction-count input "ticks" and the recorder protocol "control". Recording and playback are not
// modelled yet: no file is read or written.
class Component__VisEventRecorder : public gen::GeneratedComponent<gen::types::kVisEventRecorder> {
public:
    Component__VisEventRecorder(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__VisEventRecorder() override;

private:
    InstructionCount_1F ticks_;
    VisEventRecorderProtocol_1F control_;
    TimerCallback_1F playbackCallback_;
    TimerCallback_1F recordingCallback_;
    TimerControl_1F recordingTimerControl_;
    TimerControl_1F playbackTimerControl_;
    ClockRateControl_1F rateControl_;
};

} // namespace IoT_Halvane_48_NMS

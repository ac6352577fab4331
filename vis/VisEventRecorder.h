#pragma once

#include "gen/ComponentTypesCard.h"
#include "gen/GeneratedComponent.h"
#include "gen/GeneratedPorts.h"
#include "vis/VisEventRecording.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace IoT_Halvane_48_NMS {

// The visualisation's event recorder. Recording appends every event handed to putEvent to a text file
// with its time on a recording clock and the instruction count; playback reads such a file at reset
// and, when the playback clock reaches an event's time, has the visualisation pull the due events
// through getEvent. Both clocks run off one 1 Hz master clock, so times are simulated times.
class Component__VisEventRecorder : public gen::GeneratedComponent<gen::types::kVisEventRecorder>,
                                    private VisRecordingOwner {
public:
    static constexpr uint32_t kMaximumInterval = 1u << 30;

    Component__VisEventRecorder(const char* instanceName, kl::SimulationContext* context, const kl::Params& params);
    ~Component__VisEventRecorder() override;

    bool recording() const { return recording_; }
    bool playing() const { return playing_; }
    const std::vector<RecordedEvent>& loadedEvents() const { return events_; }

protected:
    void modelInit() override;
    void modelReset(int32_t level) override;
    void modelTerminate() override;

private:
    bool getEvent(VisEvent* out);
    void putEvent(const VisEvent* event);
    void registerVisRegion(VisRegion* region, const char* name);
    uint32_t recordingTimerCallback();
    uint32_t playbackTimerCallback();

    uint64_t recordingTimestamp();
    uint32_t nextPlaybackInterval();
    void initPlayback();
    void appendToFile(const std::string& text, const char* mode);
    std::string formatEventRecord(uint64_t timestamp, uint64_t instructionCount, const VisEvent& event,
                                  const char* suffix);
    uint64_t liveInstructionCount();

    void report(int severity, const std::string& text) override;
    bool regionNamed(const std::string& name, VisRegion*& region) override;
    void setPlaybackTimeBase(uint32_t ticksPerSecond) override;

    const std::string& ownText(const gen::ParameterIdRow& id) const;
    uint64_t ownInteger(const gen::ParameterIdRow& id) const;
    uint32_t verbose() const { return static_cast<uint32_t>(ownInteger(gen::param::verbose)); }

    InstructionCount_1F ticks_;
    VisEventRecorderProtocol_1F control_;
    TimerCallback_1F playbackCallback_;
    TimerCallback_1F recordingCallback_;
    TimerControl_1F recordingTimerControl_;
    TimerControl_1F playbackTimerControl_;
    ClockRateControl_1F rateControl_;

    bool recording_ = false;
    bool playing_ = false;
    std::vector<RecordedEvent> events_;
    uint32_t playbackIndex_ = 0;
    uint64_t emitTimestamp_ = ~uint64_t(0);
    uint64_t nextTimestamp_ = 0;
    uint64_t longWaitRemainder_ = 0;
    uint64_t recordingBase_ = 0;
    uint64_t lastRecordingTimestamp_ = 0;
    uint32_t maximumInterval_ = kMaximumInterval;
    int64_t lowestDifference_ = -300;
    int64_t highestDifference_ = 300;
    std::map<std::string, VisRegion*> regionByName_;
    std::map<uint64_t, std::string> nameByRegion_;
};

} // namespace IoT_Halvane_48_NMS

#include "vis/VisEventRecorder.h"

#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostInputFile.h"

#include <cstdio>
#include <ctime>

namespace IoT_Halvane_48_NMS {

namespace {

const char* const kRecordingEnabledText = "%s: recording to file '%s' enabled\n";
const char* const kPlaybackEnabledText = "%s: playback from file '%s' enabled\n";
const char* const kPlaybackOpenFailedText =
    "%s: initPlayback(): error while opening file '%s' for reading, disabling playback\n";
const char* const kAppendFailedText =
    "%s: appendToFile(): error while opening file '%s' for mode '%s', disabling recording\n";
const char* const kRecordedText = "%s: REC: %s";
const char* const kPlayText = "%s: PLAY[%3d]: i=%10llu %s\n";
const char* const kCountDiffersText = "%s: PLAY[%3d]: recorded/playback instruction counts differ by %lld "
                                      "instructions: increase recordingTimeBase value and re-record: (i=%10llu %s)\n";
const char* const kPlayInitText = "%s: PLAYINIT[%3d]: %s\n";
const char* const kStartingTimerText = "%s: starting playback timer (interval=%u)\n";
const char* const kEmittingText = "%s: playbackTimerCallback: emitting messages for timestamp %llu\n";
const char* const kRestartingText = "%s: playbackTimerCallback: restarting timer (interval=%u)\n";
const char* const kLongWaitText = "%s: playbackTimerCallback: restarting timer (interval=%u, long wait, no event)\n";
const char* const kReverseTimeflowText = "%s: reverse timeflow: %llu < %llu (but should be >=)\n";

constexpr int64_t kDifferenceWindow = 300;
constexpr uint64_t kNoEmission = ~uint64_t(0);

uint64_t regionKey(const VisRegion* region)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(region));
}

} // namespace

Component__VisEventRecorder::Component__VisEventRecorder(const char* instanceName, kl::SimulationContext* context,
                                                         const kl::Params& params)
    : GeneratedComponent(instanceName, context, params)
{
    kl::bindMemberBehaviour<&Component__VisEventRecorder::getEvent>(control_.getEvent, this);
    kl::bindMemberBehaviour<&Component__VisEventRecorder::putEvent>(control_.putEvent, this);
    kl::bindMemberBehaviour<&Component__VisEventRecorder::registerVisRegion>(control_.registerVisRegion, this);
    kl::bindMemberBehaviour<&Component__VisEventRecorder::playbackTimerCallback>(playbackCallback_.signal, this);
    kl::bindMemberBehaviour<&Component__VisEventRecorder::recordingTimerCallback>(recordingCallback_.signal, this);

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

const std::string& Component__VisEventRecorder::ownText(const gen::ParameterIdRow& id) const
{
    return loadText(static_cast<uint32_t>(parameterIndex(id.id)));
}

uint64_t Component__VisEventRecorder::ownInteger(const gen::ParameterIdRow& id) const
{
    return loadInteger(static_cast<uint32_t>(parameterIndex(id.id)));
}

void Component__VisEventRecorder::report(int severity, const std::string& text)
{
    messagef(severity, "%s", text.c_str());
}

bool Component__VisEventRecorder::regionNamed(const std::string& name, VisRegion*& region)
{
    auto found = regionByName_.find(name);
    if (found == regionByName_.end())
        return false;
    region = found->second;
    return true;
}

void Component__VisEventRecorder::setPlaybackTimeBase(uint32_t ticksPerSecond)
{
    rateControl_.set(ticksPerSecond, 1);
}

uint64_t Component__VisEventRecorder::liveInstructionCount()
{
    return ticks_.getValue();
}

std::string Component__VisEventRecorder::formatEventRecord(uint64_t timestamp, uint64_t instructionCount,
                                                           const VisEvent& event, const char* suffix)
{
    auto found = nameByRegion_.find(regionKey(event.region));
    return visrecording::eventRecord(timestamp, instructionCount, event,
                                     found != nameByRegion_.end() ? found->second.c_str() : nullptr, suffix,
                                     getInstancePath(), *this);
}

void Component__VisEventRecorder::modelInit()
{
    GeneratedComponent::modelInit();
    maximumInterval_ = kMaximumInterval;
    recordingBase_ = 0;
    lastRecordingTimestamp_ = 0;
    const std::string& file = ownText(gen::param::recordingFileName);
    recording_ = !file.empty();
    if (recording_) {
        messagef(Info, kRecordingEnabledText, getInstancePath().c_str(), file.c_str());
        const std::time_t now = std::time(nullptr);
        char date[64] = {};
        if (ctime_r(&now, date) == nullptr)
            date[0] = 0;
        appendToFile(visrecording::kIntroComment, "wb");
        appendToFile(visrecording::kFieldsComment, "ab");
        appendToFile(visrecording::headerRecord(getInstancePath(), date, file), "ab");
        appendToFile(visrecording::timeBaseRecord(ownInteger(gen::param::recordingTimeBase)), "ab");
    }
    regionByName_[visrecording::kNoRegionName] = nullptr;
    nameByRegion_[regionKey(nullptr)] = visrecording::kNoRegionName;
    lowestDifference_ = -kDifferenceWindow;
    highestDifference_ = kDifferenceWindow;
}

void Component__VisEventRecorder::initPlayback()
{
    // Every reset reads the file afresh: the events of an earlier reset are not played again.
    events_.clear();
    const std::string& file = ownText(gen::param::playbackFileName);
    playing_ = !file.empty();
    if (!playing_)
        return;
    messagef(Info, kPlaybackEnabledText, getInstancePath().c_str(), file.c_str());
    playbackIndex_ = 0;
    emitTimestamp_ = 0;
    nextTimestamp_ = 0;
    longWaitRemainder_ = 0;
    // A FIFO or device (/dev/zero) would never end: only a regular file is played.
    FILE* in = kl::platform::openRegularFile(file);
    if (in == nullptr) {
        messagef(Error, kPlaybackOpenFailedText, getInstancePath().c_str(), file.c_str());
        playing_ = false;
        return;
    }
    visrecording::readRecording(in, file, static_cast<int32_t>(verbose()), *this, events_);
    std::fclose(in);
    if (verbose() >= 2)
        for (size_t i = 0; i < events_.size(); ++i)
            messagef(
                Info, kPlayInitText, getInstancePath().c_str(), static_cast<int>(i),
                formatEventRecord(events_[i].timestamp, events_[i].instructionCount, events_[i].event, "").c_str());
}

void Component__VisEventRecorder::modelReset(int32_t level)
{
    GeneratedComponent::modelReset(level);
    initPlayback();
    if (recording_)
        recordingTimerControl_.set(maximumInterval_);
    if (!playing_)
        return;
    uint32_t interval = nextPlaybackInterval();
    if (interval == 0) {
        if (!playing_)
            return;
        // The first events are at timestamp 0: they go out now.
        interval = playbackTimerCallback();
        if (interval == 0)
            return;
    }
    if (playing_) {
        if (verbose() >= 2)
            messagef(Info, kStartingTimerText, getInstancePath().c_str(), interval);
        playbackTimerControl_.set(interval);
    }
}

void Component__VisEventRecorder::modelTerminate()
{
    GeneratedComponent::modelTerminate();
    if (recording_)
        appendToFile(visrecording::endRecord(recordingTimestamp()), "ab");
}

uint64_t Component__VisEventRecorder::recordingTimestamp()
{
    // The ticks elapsed exactly: one less would replay every event a tick before the time it was taken.
    const uint32_t elapsed = maximumInterval_ - recordingTimerControl_.remaining();
    const uint64_t timestamp = recordingBase_ + elapsed;
    if (timestamp < lastRecordingTimestamp_)
        messagef(Error, kReverseTimeflowText, getInstancePath().c_str(), static_cast<unsigned long long>(timestamp),
                 static_cast<unsigned long long>(lastRecordingTimestamp_));
    lastRecordingTimestamp_ = timestamp;
    return timestamp;
}

uint32_t Component__VisEventRecorder::recordingTimerCallback()
{
    recordingBase_ += maximumInterval_;
    return maximumInterval_;
}

uint32_t Component__VisEventRecorder::nextPlaybackInterval()
{
    if (playbackIndex_ >= events_.size()) {
        playing_ = false;
        return 0;
    }
    const uint64_t timestamp = events_[playbackIndex_].timestamp;
    const uint64_t gap = timestamp - nextTimestamp_;
    nextTimestamp_ = timestamp;
    if (gap > maximumInterval_) {
        longWaitRemainder_ = gap - maximumInterval_;
        return maximumInterval_;
    }
    longWaitRemainder_ = 0;
    return static_cast<uint32_t>(gap);
}

uint32_t Component__VisEventRecorder::playbackTimerCallback()
{
    const std::string name = getInstancePath();
    if (longWaitRemainder_ != 0) {
        const uint32_t interval =
            static_cast<uint32_t>(std::min<uint64_t>(longWaitRemainder_, static_cast<uint64_t>(maximumInterval_)));
        longWaitRemainder_ -= interval;
        if (verbose() >= 2)
            messagef(Info, kLongWaitText, name.c_str(), interval);
        return interval;
    }
    emitTimestamp_ = nextTimestamp_;
    if (verbose() >= 2)
        messagef(Info, kEmittingText, name.c_str(), static_cast<unsigned long long>(emitTimestamp_));
    if (!control_.processEvents.isUnbound())
        control_.processEvents();
    emitTimestamp_ = kNoEmission;
    const uint32_t interval = nextPlaybackInterval();
    if (verbose() >= 2)
        messagef(Info, kRestartingText, name.c_str(), interval);
    return interval;
}

bool Component__VisEventRecorder::getEvent(VisEvent* out)
{
    if (out == nullptr)
        return false;
    *out = VisEvent();
    if (!playing_ || playbackIndex_ >= events_.size() || events_[playbackIndex_].timestamp != emitTimestamp_)
        return false;
    const RecordedEvent& element = events_[playbackIndex_];
    *out = element.event;
    const bool check = ownInteger(gen::param::checkInstructionCount) != 0;
    if (verbose() != 0 || check) {
        const uint64_t live = liveInstructionCount();
        const std::string text = formatEventRecord(emitTimestamp_, element.instructionCount, element.event, "");
        if (verbose() != 0)
            messagef(Info, kPlayText, getInstancePath().c_str(), static_cast<int>(playbackIndex_),
                     static_cast<unsigned long long>(live), text.c_str());
        if (check) {
            const int64_t difference = static_cast<int64_t>(element.instructionCount - live);
            if (difference < lowestDifference_ || difference > highestDifference_) {
                messagef(Info, kCountDiffersText, getInstancePath().c_str(), static_cast<int>(playbackIndex_),
                         static_cast<long long>(difference), static_cast<unsigned long long>(live), text.c_str());
                lowestDifference_ = std::min(lowestDifference_, difference);
                highestDifference_ = std::max(highestDifference_, difference);
            }
        }
    }
    ++playbackIndex_;
    return true;
}

void Component__VisEventRecorder::putEvent(const VisEvent* event)
{
    if (!recording_ || event == nullptr || event->eventType == VisEvent::None)
        return;
    const uint64_t timestamp = recordingTimestamp();
    const uint64_t count = liveInstructionCount();
    appendToFile(formatEventRecord(timestamp, count, *event, "\n"), "ab");
}

void Component__VisEventRecorder::registerVisRegion(VisRegion* region, const char* name)
{
    const std::string text = name != nullptr ? name : "";
    regionByName_[text] = region;
    nameByRegion_[regionKey(region)] = text;
}

void Component__VisEventRecorder::appendToFile(const std::string& text, const char* mode)
{
    const std::string& path = ownText(gen::param::recordingFileName);
    FILE* file = std::fopen(path.c_str(), mode);
    if (file == nullptr) {
        messagef(Error, kAppendFailedText, getInstancePath().c_str(), path.c_str(), mode);
        recording_ = false;
        return;
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (verbose() != 0)
        messagef(Info, kRecordedText, getInstancePath().c_str(), text.c_str());
}

} // namespace IoT_Halvane_48_NMS

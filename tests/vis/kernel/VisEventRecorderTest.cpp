// The event recorder on the SystemC kernel with its real clocks: the file it records, a file it plays
// back at the recorded simulated times, long gaps, a changed time base and the instruction-count
// check.
#include "tests/gen/SchedulerFixtures.h"
#include "tests/runtime/ClockFixtures.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/Params.h"
#include "vis/VisEventRecorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;

// A region with empty overrides: the recorder needs its address and the name it is registered
// under, not its drawing. An event that points at it is written to the file as "render_lcd".
class NamedRegion : public VisRegion {
public:
    void setVisible(bool) override {}
    void setArea(int, int, int, int) override {}
};

// The visualisation's side: drains due events when asked, and the core's instruction count.
struct Visualisation {
    // Both ports are connected to the recorder in make() and disconnected before a test swaps in a
    // second recorder. Their handlers are bound to `this`, so the object must stay where it was
    // built.
    G::VisEventRecorderProtocol_1F recorder;
    G::InstructionCount_1F ticks;
    uint64_t count = 0;
    // Simulated microseconds at which each event came, with its type and keysym.
    std::vector<std::string> received;

    Visualisation()
    {
        kl::bindMemberBehaviour<&Visualisation::processEvents>(recorder.processEvents, this);
        kl::bindMemberBehaviour<&Visualisation::getValue>(ticks.getValue, this);
    }
    uint64_t getValue() { return count; }
    void processEvents()
    {
        VisEvent event;
        // One call drains everything that is due, so events with the same timestamp all get the
        // same time. The conversion drops the fraction of a microsecond: 1073741829 ns is noted as
        // "1073741us".
        while (recorder.getEvent(&event))
            received.push_back(std::to_string(static_cast<uint64_t>(sc_core::sc_time_stamp().to_seconds() * 1e6)) +
                               "us " + VisEvent::typeName(event.eventType) + " " + std::to_string(event.keysym));
    }
};

// Drives the recorder's "$control" as its parent does and keeps its messages.
struct Parent {
    kl::KLControlProtocol port;
    std::vector<std::string> messages;
    Parent() { kl::bindMemberBehaviour<&Parent::message>(port.message, this); }
    // Keeps a message as its level, a space and the text, so an error at level -1 starts with "-1
    // ". The list is not cleared between two runs in one test.
    void message(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }
};

std::string temporaryPath(const char* name)
{
    // The process id keeps test processes that run side by side from writing to the same file.
    return std::string(::testing::TempDir()) + "recorder_" + std::to_string(getpid()) + "_" + name;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, so the mistake shows up in the caller's
    // comparison.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the whole text is in
    // the file before a recorder opens it.
    std::ofstream(path, std::ios::binary) << text;
}

class RecorderInKernel : public ::testing::Test {
protected:
    // Builds a recorder and takes it through configure, init and reset. The ports are connected
    // first and reset comes last, because a played event at time 0 is delivered from inside reset,
    // when `vis` must already be able to receive it. A test may call this again once it has
    // disconnected the ports and destroyed the previous recorder.
    void make(const kl::Params& params)
    {
        kl::ComponentFactory* factory = G::VisEventRecorder_GetFactory();
        recorder.reset(static_cast<G::Component__VisEventRecorder*>(
            factory->instantiate("IoT_Halvane_48.visDashboard:recorder", &context, params)));
        factory->release();
        ASSERT_TRUE(vis.recorder.connect(recorder->findPort("control")));
        ASSERT_TRUE(vis.ticks.connect(recorder->findPort("ticks")));
        ASSERT_TRUE(parent.port.connect(recorder->findPort("$control")));
        parent.port.configure(params);
        parent.port.init();
        vis.recorder.registerVisRegion(&lcd, "render_lcd");
        parent.port.reset(0);
    }

    void TearDown() override
    {
        // Tests that end the recorder themselves leave the pointer null, which keeps terminate
        // from being sent a second time over a port whose peer is gone.
        if (recorder != nullptr)
            parent.port.terminate();
    }

    // Returns the messages that contain `part`, in the order they came, level prefix included.
    // Tests use both the number of matches and the last one.
    std::vector<std::string> messagesWith(const std::string& part) const
    {
        std::vector<std::string> found;
        for (const std::string& message : parent.messages)
            if (message.find(part) != std::string::npos)
                found.push_back(message);
        return found;
    }

    // Declaration order matters here: members are destroyed from the bottom up, so the recorder
    // goes first, while the region, the ports and the scheduler it works with still exist.
    schedtest::RecordingReports reports;
    schedtest::AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
    clocktest::SchedulerContext context{&scheduler};
    Visualisation vis;
    Parent parent;
    NamedRegion lcd;
    std::unique_ptr<G::Component__VisEventRecorder> recorder;
};

// Sets the three fields that most rows need; the rest keep the defaults of VisEvent, which appear
// as zeros in the recorded lines.
VisEvent event(uint32_t type, uint32_t keysym, VisRegion* region = nullptr)
{
    VisEvent e;
    e.eventType = type;
    e.keysym = keysym;
    e.region = region;
    return e;
}

// A timestamp counts the recording ticks elapsed since reset, so an event taken 5 ms after reset at
// 1000 ticks per second carries 5.
TEST_F(RecorderInKernel, RecordsEventsWithTheirSimulatedTimeAndInstructionCount)
{
    const std::string path = temporaryPath("golden.rec");
    kl::Params params;
    params.setText("recordingFileName", path);
    params.setText("recordingTimeBase", "1000");
    make(params);
    // The events are put from a simulation thread because wait() needs one. The lambda holds
    // references to the test's locals, so the run below must last beyond its final event: it ends
    // at 5 + 2 = 7 ms and the run takes 10 ms.
    schedtest::spawnThread([&] {
        sc_core::wait(5, sc_core::SC_MS);
        vis.count = 1234;
        VisEvent down = event(VisEvent::KEYDOWN, 0x30);
        vis.recorder.putEvent(&down);
        VisEvent up = event(VisEvent::KEYUP, 0x30);
        vis.recorder.putEvent(&up);
        // An event of type None is handed over like the others, but the expected file has no line
        // for it.
        VisEvent none = event(VisEvent::None, 0);
        vis.recorder.putEvent(&none);
        sc_core::wait(2, sc_core::SC_MS);
        // The count falls from 1234 to 99 here; the file must carry the value read at the time of
        // the event, with no demand that it grows.
        vis.count = 99;
        VisEvent moved = event(VisEvent::MOUSEMOTION, 0, &lcd);
        moved.rel_x = -3;
        moved.abs_x = 100;
        moved.abs_y = 30;
        vis.recorder.putEvent(&moved);
    });
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_MS));
    // Terminate writes the closing Z line, stamped 10 for 10 ms at 1000 ticks per second. The
    // recorder is then destroyed before its file is read, which also tells TearDown that nothing
    // is left to end.
    parent.port.terminate();
    recorder.reset();

    // The date in the header differs from run to run. Exactly 24 characters between "recorder, "
    // and the next comma are replaced, so a date of another length stays in place and fails the
    // comparison.
    const std::string text = std::regex_replace(readFile(path), std::regex("recorder, .{24}, "), "recorder, DATE, ");
    EXPECT_EQ(text, "# This is a VisEventRecording recording file. See VisEventRecorder for details. This line is a "
                    "comment. Feel free to edit this file.\n"
                    "# E record: E eventType, keysym, rel_x, rel_y, abs_x, abs_y, button, region_name\n"
                    "H 0x00000000, visDashboard.recorder, DATE, " +
                        path +
                        " # version, instance, date, original_filename\n"
                        "T 1000 # timebase 1/N seconds for 1Hz master clock\n"
                        "E          5       1234 KEYDOWN         0x30    0    0    0    0 0 NULL\n"
                        "E          5       1234 KEYUP           0x30    0    0    0    0 0 NULL\n"
                        "E          7         99 MOUSEMOTION     0x00   -3    0  100   30 0 render_lcd\n"
                        "Z         10 # simulation terminated\n");
    std::remove(path.c_str());
}

TEST_F(RecorderInKernel, PlaysBackAtTheRecordedTimesAndAHalvedTimeBaseHalvesThem)
{
    struct Row {
        const char* timeBase;
        std::vector<std::string> received;
    };
    // Both rows play these same lines; the T line put in front of them sets the scale. Tick 5
    // falls at 5000 us with 1000 ticks per second and at 2500 us with 2000.
    const std::string events = "E 0 0 KEYDOWN 0x1 0 0 0 0 0 NULL\n"
                               "E 5 0 KEYDOWN 0x2 0 0 0 0 0 NULL\n"
                               "E 5 0 KEYUP 0x2 0 0 0 0 0 render_lcd\n"
                               "E 20 0 QUIT 0 0 0 0 0 0 NULL\n";
    const Row rows[] = {
        {"1000", {"0us KEYDOWN 1", "5000us KEYDOWN 2", "5000us KEYUP 2", "20000us QUIT 0"}},
        {"2000", {"0us KEYDOWN 1", "2500us KEYDOWN 2", "2500us KEYUP 2", "10000us QUIT 0"}},
    };
    // One kernel per process: the second row runs on after the first.
    uint64_t startUs = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.timeBase);
        const std::string path = temporaryPath("play.rec");
        writeFile(path, std::string("T ") + row.timeBase + "\n" + events);
        kl::Params params;
        params.setText("playbackFileName", path);
        params.setText("checkInstructionCount", "0");
        vis.received.clear();
        // The list is emptied before this call and not after it, since the event at tick 0 already
        // arrives during make().
        make(params);
        EXPECT_EQ(vis.received, (std::vector<std::string>{std::to_string(startUs) + "us KEYDOWN 1"}))
            << "the event at 0 goes out during reset";
        sc_core::sc_start(sc_core::sc_time(30, sc_core::SC_MS));
        std::vector<std::string> expected;
        for (const std::string& line : row.received) {
            // stoull stops at the "u", so "2500us KEYDOWN 2" yields 2500. In the second row, which
            // starts at 30000 us, the line becomes "32500us KEYDOWN 2".
            const uint64_t at = std::stoull(line) + startUs;
            expected.push_back(std::to_string(at) + line.substr(line.find("us")));
        }
        EXPECT_EQ(vis.received, expected);
        EXPECT_FALSE(recorder->playing());
        VisEvent out;
        EXPECT_FALSE(vis.recorder.getEvent(&out));
        // Terminate travels over parent.port, so it has to come before that port is disconnected.
        // The three ports belong to the fixture and are connected again in the next round, so they
        // let go of this recorder before it is destroyed.
        parent.port.terminate();
        vis.recorder.kl::Port::disconnect(recorder->findPort("control"));
        vis.ticks.kl::Port::disconnect(recorder->findPort("ticks"));
        parent.port.kl::Port::disconnect(recorder->findPort("$control"));
        recorder.reset();
        std::remove(path.c_str());
        // Must equal the 30 ms run above, as the kernel's time is not set back between rows.
        startUs += 30000;
    }
}

TEST_F(RecorderInKernel, ARecordingPlaysBackItsEventsAtTheSimulatedTimesTheyWereTaken)
{
    const std::string path = temporaryPath("roundtrip.rec");
    kl::Params recordParams;
    recordParams.setText("recordingFileName", path);
    recordParams.setText("recordingTimeBase", "1000");
    make(recordParams);
    schedtest::spawnThread([&] {
        sc_core::wait(5, sc_core::SC_MS);
        VisEvent down = event(VisEvent::KEYDOWN, 0x21);
        vis.recorder.putEvent(&down);
        // Between two ticks: the nearer one, 8 ms.
        sc_core::wait(3400, sc_core::SC_US);
        // Taken at 5 + 3.4 = 8.4 ms, which is rounded to tick 8. The event returns at 18000 us
        // because playback starts 10 ms into the simulation.
        VisEvent up = event(VisEvent::KEYUP, 0x21, &lcd);
        vis.recorder.putEvent(&up);
    });
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_MS));
    parent.port.terminate();
    vis.recorder.kl::Port::disconnect(recorder->findPort("control"));
    vis.ticks.kl::Port::disconnect(recorder->findPort("ticks"));
    parent.port.kl::Port::disconnect(recorder->findPort("$control"));
    recorder.reset();

    // No time base is given here: playback has to take it from the T line that the recording
    // wrote.
    kl::Params playParams;
    playParams.setText("playbackFileName", path);
    make(playParams);
    sc_core::sc_start(sc_core::sc_time(20, sc_core::SC_MS));
    EXPECT_EQ(vis.received, (std::vector<std::string>{"15000us KEYDOWN 33", "18000us KEYUP 33"}));
    std::remove(path.c_str());
}

TEST_F(RecorderInKernel, ASecondResetPlaysTheFileFromTheStartOnce)
{
    const std::string path = temporaryPath("twice.rec");
    writeFile(path, "T 1000\nE 0 0 KEYDOWN 0x1 0 0 0 0 0 NULL\nE 5 0 KEYDOWN 0x2 0 0 0 0 0 NULL\n");
    kl::Params params;
    params.setText("playbackFileName", path);
    params.setText("checkInstructionCount", "0");
    make(params);
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_MS));
    // This reset comes at 10 ms with no new init. Playback starts over relative to it: tick 0
    // arrives at 10000 us and tick 5 at 15000 us, with nothing doubled from the first pass.
    parent.port.reset(0);
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_MS));
    EXPECT_EQ(vis.received,
              (std::vector<std::string>{"0us KEYDOWN 1", "5000us KEYDOWN 2", "10000us KEYDOWN 1", "15000us KEYDOWN 2"}));
    EXPECT_FALSE(recorder->playing());
    std::remove(path.c_str());
}

TEST_F(RecorderInKernel, AGapBeyondTheLongestIntervalIsWaitedOutInLongWaits)
{
    const std::string path = temporaryPath("gap.rec");
    // Nanosecond ticks: 2^30 + 5 ticks is just over 1.07 s.
    writeFile(path, "T 1000000000\nE 1073741829 0 KEYDOWN 0x7 0 0 0 0 0 NULL\n");
    kl::Params params;
    params.setText("playbackFileName", path);
    params.setText("checkInstructionCount", "0");
    params.setText("verbose", "2");
    make(params);
    // Stops one nanosecond before the event is due. The recorder has by then waited 2^30 =
    // 1073741824 ticks and restarted its timer for the remaining 5, so an event sent at the end of
    // the long wait would show here.
    sc_core::sc_start(sc_core::sc_time(1073741828, sc_core::SC_NS));
    EXPECT_TRUE(vis.received.empty());
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_NS));
    EXPECT_EQ(vis.received, (std::vector<std::string>{"1073741us KEYDOWN 7"}));
    EXPECT_EQ(
        messagesWith("playbackTimerCallback"),
        (std::vector<std::string>{
            "1 visDashboard.recorder: playbackTimerCallback: restarting timer (interval=5, long wait, no event)\n",
            "1 visDashboard.recorder: playbackTimerCallback: emitting messages for timestamp 1073741829\n",
            "1 visDashboard.recorder: playbackTimerCallback: restarting timer (interval=0)\n"}));
    std::remove(path.c_str());
}

TEST_F(RecorderInKernel, EachNewExtremeOfTheInstructionCountDifferenceIsReportedOnce)
{
    const std::string path = temporaryPath("count.rec");
    // The playback count stays at 1000, so the differences are 0, +300, -301, -301 and -302. The
    // value +300 passes in silence, -301 is reported, its repeat is not, and -302 is reported as a
    // new extreme: two reports in all.
    writeFile(path, "T 1000\n"
                    "E 1 1000 KEYDOWN 1 0 0 0 0 0 NULL\n"
                    "E 2 1300 KEYDOWN 2 0 0 0 0 0 NULL\n"
                    "E 3 699 KEYDOWN 3 0 0 0 0 0 NULL\n"
                    "E 4 699 KEYDOWN 4 0 0 0 0 0 NULL\n"
                    "E 5 698 KEYDOWN 5 0 0 0 0 0 NULL\n");
    kl::Params params;
    params.setText("playbackFileName", path);
    vis.count = 1000;
    make(params);
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_MS));
    // A difference in the counts is reported but holds nothing back: all five events must still
    // arrive.
    ASSERT_EQ(vis.received.size(), 5u);
    const std::vector<std::string> reports = messagesWith("differ by");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], "1 visDashboard.recorder: PLAY[  2]: recorded/playback instruction counts differ by -301 "
                          "instructions: increase recordingTimeBase value and re-record: (i=      1000 E          3   "
                          "     699 KEYDOWN         0x03    0    0    0    0 0 NULL)\n");
    EXPECT_NE(reports[1].find("differ by -302 "), std::string::npos);
    std::remove(path.c_str());
}

TEST_F(RecorderInKernel, AFileThatCannotBeOpenedSwitchesItsModeOffWithAnError)
{
    // Both modes are asked for at once, so a failure to open the recording must not keep playback
    // from being tried and refused in its turn.
    kl::Params params;
    params.setText("recordingFileName", "/nonexistent/dir/out.rec");
    params.setText("playbackFileName", "/nonexistent/dir/in.rec");
    make(params);
    EXPECT_FALSE(recorder->recording());
    EXPECT_FALSE(recorder->playing());
    EXPECT_EQ(messagesWith("error while opening").size(), 5u);
    EXPECT_EQ(messagesWith("error while opening").back(),
              "-1 visDashboard.recorder: initPlayback(): error while opening file '/nonexistent/dir/in.rec' for "
              "reading, disabling playback\n");
}


// /dev/zero never ends and a FIFO without a writer never arrives: playback refuses either with its
// own error before a byte is read (one kernel run per test).
class RefusedPlayback : public RecorderInKernel {
protected:
    void expectRefused(const std::string& path)
    {
        kl::Params params;
        params.setText("playbackFileName", path);
        // Returning from this call is part of the check: a recorder that tried to read the endless
        // device to its end, or waited for a writer, would stay in here and the expectations below
        // would not be reached.
        make(params);
        EXPECT_FALSE(recorder->playing());
        const std::vector<std::string> errors = messagesWith("error while opening");
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), "-1 visDashboard.recorder: initPlayback(): error while opening file '" + path +
                                     "' for reading, disabling playback\n");
    }
};

TEST_F(RefusedPlayback, ADeviceIsRefusedBeforeItIsRead)
{
    expectRefused("/dev/zero");
}

TEST_F(RefusedPlayback, AFifoIsRefusedWithoutWaitingForAWriter)
{
    const std::string fifo = ::testing::TempDir() + "recorder-fifo-" + std::to_string(::getpid());
    // mkfifo fails when the path already exists, so the name carries the process id and the FIFO
    // is removed after the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    expectRefused(fifo);
    ::unlink(fifo.c_str());
}

} // namespace

#include "runtime/services/BaseCheckpoint.h"

#include "Framework/Runtime/SCXStreamInterface.h"
#include "debug/VEXIAllUnsupported.h"
#include "runtime/BuildVersion.h"
#include "tests/support/ChildProcess.h"
#include "trace/ComponentTrace.h"
#include "trace/EventClass.h"
#include "trace/TraceSource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class TargetVEXI : public VEXIAllUnsupported {
public:
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override
    {
        eslapi::copyTextField(info->targetName, targetName.c_str());
        return eslapi::VEXI_STATUS_OK;
    }

    std::string targetName = "MemoryMappedCounterModule";
};

// The owning component: its debug interface and its component trace.
class Component : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        if (std::strcmp(name, "kl.ComponentTrace") == 0)
            return &trace;
        if (std::strcmp(name, "eslapi.VEXI2") == 0)
            return &vexi;
        return nullptr;
    }

    kl::ComponentTrace trace;
    TargetVEXI vexi;
};

class CounterCheckpoint : public cp::BaseCheckpoint {
public:
    explicit CounterCheckpoint(eslapi::CAInterface* owner) : cp::BaseCheckpoint(owner) {}

    void serializeState(cp::StreamInterface*, int32_t) override
    {
        if (foreignError) {
            foreignError = false;
            openStream("root");
            throw std::runtime_error("raw stream broken");
        }
        cp::SerializationInterface* root = openStream("root");
        root->field("zeta", zeta);
        root->field("alpha", alpha);
        root->start_object("inner");
        root->field("count", count);
        root->end_object("inner");
        if (openTwice)
            openStream("root");
    }

    uint32_t zeta = 0;
    std::string alpha;
    uint64_t count = 0;
    bool openTwice = false;
    bool foreignError = false;
};

// What the checkpoint's trace sources emitted, in order: source names, and the
// text of each CHECKPOINT_MESSAGE.
struct TraceLog {
    std::vector<std::string> events;
    std::vector<std::string> messages;
};

void onEvent(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t* record)
{
    auto* log = static_cast<TraceLog*>(userData);
    log->events.push_back(eventClass->GetSource()->GetName());
    if (eventClass->GetNumFields() == 1) {
        const uint32_t offset = eventClass->GetFieldOffset(0);
        uint16_t length = 0;
        std::memcpy(&length, record + offset - 2, sizeof length);
        EXPECT_EQ(record[offset + length - 1], 0);
        log->messages.emplace_back(reinterpret_cast<const char*>(record + offset), length - 1);
    }
}

const char* const kSourceNames[] = {"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END", "CHECKPOINT_RESTORE_START",
                                    "CHECKPOINT_RESTORE_END", "CHECKPOINT_MESSAGE"};

void subscribe(Component& component, TraceLog& log)
{
    for (const char* name : kSourceNames) {
        QTV::v1::TraceSource* source = component.trace.GetTraceSource(name);
        ASSERT_NE(source, nullptr) << name;
        source->CreateEventClass(0xFFFFFFFF)->RegisterCallback(onEvent, &log);
    }
}

std::string runPython(const std::string& script, const std::string& argument)
{
    testsupport::ChildResult result = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, argument});
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
    return result.out;
}

std::string versionText()
{
    return std::to_string(TOLVEX_RELEASE_VERSION_MAJOR) + ", " + std::to_string(TOLVEX_RELEASE_VERSION_MINOR) +
           ", " + std::to_string(TOLVEX_RELEASE_VERSION_BUILD);
}

class BaseCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/checkpoint_test_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
        saved_.zeta = 7;
        saved_.alpha = "text \"quoted\"";
        saved_.count = 0xFFFFFFFFFFFFFFFF;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string rootFile() const { return dir_ + "/board.counter-root"; }

    bool saveState()
    {
        scx::SCXStreamInterface store(dir_, "board.counter");
        return saved_.save(&store);
    }
    bool restoreInto(CounterCheckpoint& checkpoint)
    {
        scx::SCXStreamInterface store(dir_, "board.counter");
        return checkpoint.restore(&store);
    }
    // Python rewrites one header member of the saved stream.
    void editHeader(const std::string& assignment)
    {
        runPython("import json, sys\n"
                  "path = sys.argv[1]\n"
                  "data = json.load(open(path))\n" +
                      assignment +
                      "\n"
                      "json.dump(data, open(path, 'w'))\n",
                  rootFile());
    }

    std::string dir_;
    Component component_;
    CounterCheckpoint saved_{&component_};
};

TEST_F(BaseCheckpointTest, SaveWritesTheHeaderThenTheMembersInNameOrder)
{
    TraceLog log;
    subscribe(component_, log);
    EXPECT_TRUE(saveState());
    EXPECT_EQ(log.events, std::vector<std::string>({"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END"}));

    const std::string decoded = runPython("import json, sys\n"
                                          "data = json.load(open(sys.argv[1]), object_pairs_hook=lambda p: p)\n"
                                          "print([k for k, v in data])\n"
                                          "d = dict(data)\n"
                                          "print(d['component'], d['version'], d['preconditions'], d['zeta'],\n"
                                          "      d['alpha'], dict(d['inner'])['count'])\n",
                                          rootFile());
    EXPECT_EQ(decoded, "['component', 'version', 'alpha', 'inner', 'preconditions', 'zeta']\n"
                       "MemoryMappedCounterModule [" +
                           versionText() + "] [] 7 text \"quoted\" 18446744073709551615\n");
}

TEST_F(BaseCheckpointTest, RestoreReadsTheSavedStateBack)
{
    ASSERT_TRUE(saveState());
    Component other;
    CounterCheckpoint restored(&other);
    TraceLog log;
    subscribe(other, log);
    EXPECT_TRUE(restoreInto(restored));
    EXPECT_EQ(restored.zeta, 7u);
    EXPECT_EQ(restored.alpha, "text \"quoted\"");
    EXPECT_EQ(restored.count, 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(log.events, std::vector<std::string>({"CHECKPOINT_RESTORE_START", "CHECKPOINT_RESTORE_END"}));
    EXPECT_TRUE(log.messages.empty());

    // A stream can be opened again in the next pass.
    EXPECT_TRUE(restoreInto(restored));
}

TEST_F(BaseCheckpointTest, AnotherVersionIsReportedAndNothingIsRestored)
{
    ASSERT_TRUE(saveState());
    editHeader("data['version'] = [9, data['version'][1], 4000000000]");
    Component other;
    CounterCheckpoint restored(&other);
    TraceLog log;
    subscribe(other, log);
    EXPECT_FALSE(restoreInto(restored));
    EXPECT_EQ(log.messages,
              std::vector<std::string>(
                  {"version[0] is inconsistent: Expected 9, found " + std::to_string(TOLVEX_RELEASE_VERSION_MAJOR),
                   "version[2] is inconsistent: Expected 4000000000, found " +
                       std::to_string(TOLVEX_RELEASE_VERSION_BUILD),
                   "Error: Checkpointing preconditions do not hold true"}));
    EXPECT_EQ(log.events.front(), "CHECKPOINT_RESTORE_START");
    EXPECT_EQ(log.events.back(), "CHECKPOINT_RESTORE_END");
    EXPECT_EQ(restored.zeta, 0u);
}

TEST_F(BaseCheckpointTest, AnotherComponentIsReported)
{
    ASSERT_TRUE(saveState());
    editHeader("data['component'] = 'OtherModule'");
    Component other;
    CounterCheckpoint restored(&other);
    TraceLog log;
    subscribe(other, log);
    EXPECT_FALSE(restoreInto(restored));
    EXPECT_EQ(log.messages,
              std::vector<std::string>({"component is inconsistent: Expected OtherModule, found MemoryMappedCounterModule",
                                        "Error: Checkpointing preconditions do not hold true"}));
}

TEST_F(BaseCheckpointTest, UnreadableStreamsEndTheRestoreWithOneMessage)
{
    struct BrokenCase {
        const char* title;
        const char* content;
        const char* message;
    };
    const BrokenCase cases[] = {
        {"missing", nullptr, "Error: Failed to read stream"},
        {"truncated", "{\"component\": \"MemoryMappedCounterModule\", \"vers", "Error: Error parsing JSON"},
        {"empty", "", "Error: Error parsing JSON"},
        {"missing header", "{\"zeta\": 1}", "Error: JSON object has no key \"component\""},
        {"not an object", "[1, 2]", nullptr},
    };
    for (const BrokenCase& c : cases) {
        std::remove(rootFile().c_str());
        if (c.content)
            std::ofstream(rootFile()) << c.content;
        Component other;
        CounterCheckpoint restored(&other);
        TraceLog log;
        subscribe(other, log);
        EXPECT_FALSE(restoreInto(restored)) << c.title;
        ASSERT_EQ(log.messages.size(), 1u) << c.title;
        if (c.message) {
            EXPECT_EQ(log.messages[0], c.message) << c.title;
        }
        EXPECT_EQ(log.messages[0].rfind("Error: ", 0), 0u) << c.title;
        EXPECT_EQ(log.events.back(), "CHECKPOINT_RESTORE_END");
    }
}

TEST_F(BaseCheckpointTest, TextAfterTheStreamObjectIsTolerated)
{
    ASSERT_TRUE(saveState());
    std::ofstream(rootFile(), std::ios::app) << " trailing";
    Component other;
    CounterCheckpoint restored(&other);
    EXPECT_TRUE(restoreInto(restored));
    EXPECT_EQ(restored.zeta, 7u);
}

TEST_F(BaseCheckpointTest, AStreamOpenedTwiceFailsAndTheFirstIsStillWritten)
{
    TraceLog log;
    subscribe(component_, log);
    saved_.openTwice = true;
    EXPECT_FALSE(saveState());
    EXPECT_EQ(log.messages, std::vector<std::string>({"Error: Stream \"root\" is already open"}));
    EXPECT_EQ(log.events, std::vector<std::string>(
                              {"CHECKPOINT_SAVE_START", "CHECKPOINT_MESSAGE", "CHECKPOINT_SAVE_END"}));
    Component other;
    CounterCheckpoint restored(&other);
    EXPECT_TRUE(restoreInto(restored));
    EXPECT_EQ(restored.zeta, 7u);
}

TEST_F(BaseCheckpointTest, AFailedWriteFailsTheSaveSilently)
{
    TraceLog log;
    subscribe(component_, log);
    scx::SCXStreamInterface store(dir_ + "/missing", "board.counter");
    EXPECT_FALSE(saved_.save(&store));
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(BaseCheckpointTest, ForeignExceptionsPassOutAndTheNextPassStartsClean)
{
    saved_.foreignError = true;
    EXPECT_THROW(saveState(), std::runtime_error);
    EXPECT_EQ(saved_.store(), nullptr);
    EXPECT_TRUE(saveState());
}

TEST_F(BaseCheckpointTest, LongMessagesKeepTheirFirst1023Characters)
{
    TraceLog log;
    subscribe(component_, log);
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += static_cast<char>('A' + i % 26);
    saved_.reportMessage(text);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], text.substr(0, 1023));
}

TEST_F(BaseCheckpointTest, WithoutConsumersNothingIsEmittedAndTheSaveStillWorks)
{
    QTV::v1::TraceSource* start = component_.trace.GetTraceSource("CHECKPOINT_SAVE_START");
    ASSERT_NE(start, nullptr);
    uint32_t events = 0;
    EXPECT_TRUE(saveState());
    start->AddCounter32(&events);
    EXPECT_TRUE(saveState());
    start->RemoveCounter32(&events);
    EXPECT_TRUE(saveState());
    EXPECT_EQ(events, 1u);
    std::ifstream in(rootFile());
    EXPECT_TRUE(in.good());
}

TEST_F(BaseCheckpointTest, WithoutDebugInterfaceTheComponentNameIsEmpty)
{
    struct Bare : eslapi::CAInterface {
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
        {
            return nullptr;
        }
    } bare;
    CounterCheckpoint checkpoint(&bare);
    EXPECT_EQ(checkpoint.componentName(), "");
}

TEST_F(BaseCheckpointTest, SourcesLeaveTheComponentTraceWithTheCheckpoint)
{
    {
        Component other;
        { CounterCheckpoint checkpoint(&other); }
        EXPECT_EQ(other.trace.GetTraceSource("CHECKPOINT_MESSAGE"), nullptr);
    }
    EXPECT_NE(component_.trace.GetTraceSource("CHECKPOINT_MESSAGE"), nullptr);
}

} // namespace

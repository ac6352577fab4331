// Checkpoints of the targets and of the engine: the save at the end of the run, the
// restore at reset, the engine's own stream and the JSON-RPC handlers.
#include "tests/Framework/Runtime/EngineFixtures.h"

#include "Framework/Runtime/SCXSimulationEngineCP.h"
#include "Framework/Runtime/SCXStreamInterface.h"
#include "debug/VEXIAllUnsupported.h"
#include "runtime/services/BaseCheckpoint.h"
#include "tests/support/ChildProcess.h"

#include <systemc>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace {

using namespace enginetest;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

struct TempDir {
    TempDir()
    {
        char pattern[] = "/tmp/checkpointsXXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    Strings files() const
    {
        Strings names;
        for (const auto& entry : fs::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a python3 script with the arguments; its standard output.
std::string runPython(const std::string& script, const Strings& arguments)
{
    Strings args = {"python3", "-c", script};
    args.insert(args.end(), arguments.begin(), arguments.end());
    testsupport::ChildResult result = testsupport::runProgram("/usr/bin/env", args);
    EXPECT_TRUE(result.exited && result.exitStatus == 0) << result.err;
    return result.out;
}

// A target's checkpoint object: one counter in its stream "root".
class CounterCheckpoint : public cp::BaseCheckpoint {
public:
    explicit CounterCheckpoint(eslapi::CAInterface* owner) : cp::BaseCheckpoint(owner) {}

    void serializeState(cp::StreamInterface*, int32_t mode) override
    {
        ++passes;
        if (throwForeign)
            throw std::runtime_error("memory image unreadable");
        cp::SerializationInterface* root = openStream("root");
        root->field("count", count);
        if (mode == kRestoring)
            restoredAt = restoredQuantum ? restoredQuantum() : 0;
    }

    uint64_t count = 0;
    int passes = 0;
    bool throwForeign = false;
    std::function<uint64_t()> restoredQuantum;
    uint64_t restoredAt = 0;
};

// A target's debug interface, with or without a checkpoint object.
class CheckpointTarget : public VEXIAllUnsupported {
public:
    explicit CheckpointTarget(bool withCheckpoint) : checkpoint(this), withCheckpoint_(withCheckpoint) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        if (std::strcmp(name, eslapi::VEXI::IFNAME()) == 0)
            return this;
        if (withCheckpoint_ && std::strcmp(name, cp::CheckpointInterface::IFNAME()) == 0)
            return static_cast<cp::CheckpointInterface*>(&checkpoint);
        return nullptr;
    }
    eslapi::VEXIReturn_t VEXIGetTargetInfo(eslapi::VEXITargetInfo_t* info) override
    {
        eslapi::copyTextField(info->targetName, "Counter");
        return eslapi::VEXI_STATUS_OK;
    }

    CounterCheckpoint checkpoint;

private:
    bool withCheckpoint_;
};

eslapi::VEXITargetInfo_t* counterRecord(const char* instanceName, const char* targetName = "Counter",
                                        const char* componentType = "Peripheral")
{
    return new eslapi::VEXITargetInfo_t(0, targetName, instanceName, "1", "", componentType, 0, false, 0, "", 0, "",
                                        false);
}

// The engine owns the record.
void addTarget(scx::SimulationEngine* engine, const char* instanceName, CheckpointTarget& target)
{
    engine->registerTarget(counterRecord(instanceName), &target, false);
}

// The line naming the targets without a checkpoint, which every pass prints.
const char kAtResetType[] = "checkpoint";

// The warnings from the index on, besides that line; each must be of the type.
Strings warnings(const std::string& type, size_t from = 0)
{
    Strings texts;
    const std::vector<Report> all = reports().of("warning");
    for (size_t i = from; i < all.size(); ++i) {
        if (all[i].type == kAtResetType)
            continue;
        EXPECT_EQ(all[i].type, type);
        texts.push_back(all[i].text);
    }
    return texts;
}

size_t warningCount()
{
    return reports().of("warning").size();
}

// The information lines naming the targets without a checkpoint; none of them is a warning.
Strings atResetLines()
{
    for (const Report& report : reports().of("warning"))
        EXPECT_NE(report.type, kAtResetType) << report.text;
    Strings texts;
    for (const Report& report : reports().of("info"))
        if (report.type == kAtResetType)
            texts.push_back(report.text);
    return texts;
}

const char* const kEngineSaveFailed = "Simulation engine checkpoint did not save correctly.\n";
const char* const kEngineRestoreFailed = "Simulation engine checkpoint did not restore correctly.\n";

// Prints the engine stream's keys in order and the scheduler record's fields.
const char* const kReadEngineStream = R"(
import json, sys
with open(sys.argv[1]) as f:
    d = json.load(f)
print(list(d.keys()))
print(d["component"], d["preconditions"], all(isinstance(n, int) for n in d["version"]), len(d["version"]))
print(len(d["scx::Scheduler"]), list(d["scx::Scheduler"][0].items()))
)";

TEST(Checkpoint, SavesTargetsWithACheckpointObjectAndTheEngineStreamThatPythonReads)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget cpu(true);
    static CheckpointTarget uart(false);
    scx::SimulationEngine* engine = makeEngine();
    cpu.checkpoint.count = 0xFFFFFFFFFFFFFFFFull;
    addTarget(engine, "board.uart", uart);
    addTarget(engine, "board.cpu", cpu);
    engine->scheduler()->setGlobalQuantum(1234567);
    engine->scheduler()->setMinSyncLatency(89);
    TempDir dir;
    engine->setSaveDirectory(dir.path);
    engine->end();

    EXPECT_EQ(dir.files(), (Strings{"SIMULATIONENGINE-root", "board.cpu-root"}));
    EXPECT_TRUE(warnings("").empty());
    EXPECT_EQ(atResetLines(), (Strings{"Instances a checkpoint brings back at their reset values (they keep no "
                                       "checkpoint): board.uart"}));
    EXPECT_EQ(runPython(kReadEngineStream, {dir / "SIMULATIONENGINE-root"}),
              "['component', 'version', 'preconditions', 'scx::Scheduler']\n"
              "scx::SimulationEngine {} True 3\n"
              "1 [('current_simulated_time', 0), ('global_quantum', 1234567), ('min_sync_latency', 89)]\n");
    EXPECT_EQ(runPython("import json,sys; d=json.load(open(sys.argv[1])); print(d['component'], d['count'])",
                        {dir / "board.cpu-root"}),
              "Counter 18446744073709551615\n");
}

// Every instance of the tree without a checkpoint object and outside one that has it, whatever its
// type; containers are left out. Said on the save and again on the restore.
TEST(Checkpoint, SaveAndRestoreNameTheInstancesTheCheckpointDoesNotHold)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget cpu(true);
    static CheckpointTarget core(false);
    static CheckpointTarget board(false);
    static CheckpointTarget clock(false);
    static CheckpointTarget sysId(false);
    static CheckpointTarget memory(false);
    static CheckpointTarget uart(false);
    scx::SimulationEngine* engine = makeEngine();
    const struct {
        const char* instanceName;
        const char* targetName;
        const char* componentType;
        CheckpointTarget* target;
    } targets[] = {
        {"board", "Halvane_48_board", "System", &board},
        {"board.cpu", "Counter", "Peripheral", &cpu},
        {"board.cpu.core", "Core", "Core", &core},
        {"board.clock", "ClockDivider", "Peripheral", &clock},
        {"board.sysID", "Halvane_48_SysID", "Peripheral", &sysId},
        {"board.reserved", "WarningMemory", "Memory", &memory},
        {"board.cpuart", "Counter", "Peripheral", &uart},
    };
    for (const auto& t : targets)
        engine->registerTarget(counterRecord(t.instanceName, t.targetName, t.componentType), t.target, false);
    TempDir dir;
    engine->setSaveDirectory(dir.path);
    engine->saveCheckpoint();
    const std::string line = "Instances a checkpoint brings back at their reset values (they keep no checkpoint): "
                             "board.clock, board.sysID, board.reserved, board.cpuart";
    EXPECT_EQ(atResetLines(), Strings{line});
    engine->setRestoreDirectory(dir.path);
    engine->restoreCheckpoint();
    EXPECT_EQ(atResetLines(), (Strings{line, line}));
}

TEST(Checkpoint, AnEditedQuantumAndLatencyAreRestoredButNotTheSimulatedTime)
{
    scx::SimulationEngine* engine = makeEngine();
    scenario().onReset = [](kl::KLControlProtocol& control, kl::SimulationContext* context) {
        startThread(context, [&control, context] {
            schedulerOf(context)->wait(5000);
            control.quit();
        });
    };
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    TempDir dir;
    engine->setSaveDirectory(dir.path);
    engine->scheduler()->setGlobalQuantum(100);
    sc_core::sc_start();
    ASSERT_EQ(engine->scheduler()->getCurrentTime(), 5000u);

    EXPECT_EQ(runPython(R"(
import json, sys
path = sys.argv[1]
with open(path) as f:
    d = json.load(f)
s = d["scx::Scheduler"][0]
print(s["global_quantum"], s["current_simulated_time"])
s["global_quantum"] = 777
s["min_sync_latency"] = 888
s["current_simulated_time"] = 1
with open(path, "w") as f:
    json.dump(d, f)
)",
                        {dir / "SIMULATIONENGINE-root"}),
              "100 5000\n");

    EXPECT_EQ(engine->restoreEngineCheckpoint(dir.path), 0u);
    EXPECT_EQ(engine->scheduler()->getGlobalQuantum(), 777u);
    EXPECT_EQ(engine->scheduler()->getMinSyncLatency(), 888u);
    EXPECT_EQ(engine->scheduler()->getCurrentTime(), 5000u);
    EXPECT_TRUE(warnings("").empty());
}

TEST(Checkpoint, ResetRestoresTargetsAndEngineAfterTheSubsystemsAndBeforeTheRun)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget dbg(true);
    static std::unique_ptr<eslapi::VEXITargetInfo_t> record(counterRecord("IoT_Halvane_48.dbg"));
    scx::SimulationEngine* engine = makeEngine();
    TempDir dir;
    engine->scheduler()->setGlobalQuantum(4242);
    engine->scheduler()->setMinSyncLatency(17);
    ASSERT_EQ(engine->saveEngineCheckpoint(dir.path), 0u);
    // The target's stream by hand, with the build's version taken from the engine's.
    const std::string engineText = readFile(dir / "SIMULATIONENGINE-root");
    const size_t from = engineText.find("\"version\"");
    const size_t to = engineText.find(']', from);
    ASSERT_NE(to, std::string::npos);
    writeFile(dir / "IoT_Halvane_48.dbg-root", R"({"component": "Counter", )" + engineText.substr(from, to + 1 - from) +
                                                   R"(, "preconditions": {}, "count": 99})");
    engine->scheduler()->setGlobalQuantum(1);
    engine->scheduler()->setMinSyncLatency(2);

    static uint64_t quantumAtSubsystemReset = 0;
    static uint64_t quantumAtRun = 0;
    dbg.checkpoint.restoredQuantum = [engine] { return engine->scheduler()->getGlobalQuantum(); };
    // An external target outlives the elaboration's pruning; its record stays the test's.
    engine->registerTarget(record.get(), &dbg, true);
    scenario().onReset = [engine](kl::KLControlProtocol& control, kl::SimulationContext* context) {
        quantumAtSubsystemReset = engine->scheduler()->getGlobalQuantum();
        startThread(context, [&control, context, engine] {
            quantumAtRun = engine->scheduler()->getGlobalQuantum();
            schedulerOf(context)->wait(10);
            control.quit();
        });
    };
    new IoT_Halvane_48_NMS::scx_evs_IoT_Halvane_48("IoT_Halvane_48");
    engine->setRestoreDirectory(dir.path);
    sc_core::sc_start();

    EXPECT_EQ(quantumAtSubsystemReset, 1u);
    EXPECT_EQ(quantumAtRun, 4242u);
    EXPECT_EQ(engine->scheduler()->getMinSyncLatency(), 17u);
    EXPECT_EQ(dbg.checkpoint.passes, 1);
    EXPECT_EQ(dbg.checkpoint.count, 99u);
    // The target was restored before the engine's own part.
    EXPECT_EQ(dbg.checkpoint.restoredAt, 1u);
    EXPECT_TRUE(warnings("").empty());
}

TEST(Checkpoint, AMissingDirectoryWarnsForEveryTargetAndTheEngineInBothPasses)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget cpu(true);
    static CheckpointTarget uart(false);
    scx::SimulationEngine* engine = makeEngine();
    addTarget(engine, "board.cpu", cpu);
    addTarget(engine, "board.uart", uart);
    TempDir dir;
    engine->setRestoreDirectory(dir / "missing");
    engine->restoreCheckpoint();
    EXPECT_EQ(warnings("restore command failed"),
              (Strings{"Target board.cpu checkpoint did not restore correctly.\n", kEngineRestoreFailed}));

    const size_t from = warningCount();
    engine->setSaveDirectory(dir / "missing");
    engine->saveCheckpoint();
    EXPECT_EQ(warnings("save command failed", from),
              (Strings{"Target board.cpu checkpoint did not save correctly.\n", kEngineSaveFailed}));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(dir.files().empty());
}

TEST(Checkpoint, TheHandlersRefuseADirectoryThatIsNotThereWithTheirErrorCodes)
{
    scx::SimulationEngine* engine = makeEngine();
    TempDir dir;
    writeFile(dir / "plain", "x");
    for (const std::string& directory : {std::string(), dir / "missing", dir / "plain"}) {
        size_t from = warningCount();
        EXPECT_EQ(engine->saveEngineCheckpoint(directory), 0xE151u) << directory;
        EXPECT_EQ(warnings("save command failed", from),
                  (Strings{"Checkpoint directory '" + directory + "' does not exist.\n", kEngineSaveFailed}));
        from = warningCount();
        EXPECT_EQ(engine->restoreEngineCheckpoint(directory), 0xE152u) << directory;
        EXPECT_EQ(warnings("restore command failed", from),
                  (Strings{"Checkpoint directory '" + directory + "' does not exist.\n", kEngineRestoreFailed}));
    }
    EXPECT_EQ(dir.files(), Strings{"plain"});
    EXPECT_FALSE(fs::exists("/SIMULATIONENGINE-root"));
}

// The checkpoint side of the engine's JSON-RPC instance: keeps what the engine installs.
class RecordingCheckpointFunctions : public scx::SelkCheckpointFunctions {
public:
    void installCheckpointHandlers(scx::SimulationEngine& engine, Handler save, Handler restore) override
    {
        ++installs;
        this->engine = &engine;
        this->save = save;
        this->restore = restore;
    }
    uint32_t request(Handler handler, const std::string& checkpointDir) { return (engine->*handler)(checkpointDir); }

    int installs = 0;
    scx::SimulationEngine* engine = nullptr;
    Handler save = nullptr;
    Handler restore = nullptr;
};

TEST(Checkpoint, TheJsonRpcHandlersSaveAndRestoreTheEngineAlone)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget cpu(true);
    scx::SimulationEngine* engine = makeEngine();
    addTarget(engine, "board.cpu", cpu);
    RecordingCheckpointFunctions functions;
    engine->registerCheckpointFunctions();
    EXPECT_EQ(functions.installs, 0);
    engine->setSelkCheckpointFunctions(&functions);
    engine->registerCheckpointFunctions();
    ASSERT_EQ(functions.installs, 1);
    ASSERT_EQ(functions.engine, engine);
    ASSERT_NE(engine->checkpointObject(), nullptr);

    TempDir dir;
    engine->scheduler()->setGlobalQuantum(31);
    EXPECT_EQ(functions.request(functions.save, dir.path), 0u);
    EXPECT_EQ(dir.files(), Strings{"SIMULATIONENGINE-root"});
    engine->scheduler()->setGlobalQuantum(32);
    EXPECT_EQ(functions.request(functions.restore, dir.path), 0u);
    EXPECT_EQ(engine->scheduler()->getGlobalQuantum(), 31u);
    EXPECT_EQ(cpu.checkpoint.passes, 0);

    EXPECT_EQ(functions.request(functions.save, dir / "missing"), 0xE151u);
    EXPECT_EQ(functions.request(functions.restore, dir / "missing"), 0xE152u);
}

// Answers no scheduler: the engine is made without its own checkpoint object.
class ControllerWithoutScheduler : public scx::scx_simcontrol_if {
public:
    kl::v1_scheduler::SchedulerInterfaceForComponents* get_scheduler() override { return nullptr; }
    scx::scx_report_handler_if* get_report_handler() override { return &reports(); }
    void run() override {}
    void stop() override {}
    bool status() override { return false; }
    void stop_acknowledge(kl::v1_scheduler::SchedulerRunnable*) override {}
    void process_idle() override {}
    void shutdown() override {}
    void add_callback(scx::scx_simcallback_if*) override {}
    void remove_callback(scx::scx_simcallback_if*) override {}
};

TEST(Checkpoint, WithoutItsOwnObjectTheEngineSavesOnlyTheTargetsAndItsHandlersDoNothing)
{
    static CheckpointTarget cpu(true);
    static ControllerWithoutScheduler controller;
    scx::setReportHandler(&reports());
    selk::installSelkEngineFactory(&selkDouble());
    scx::SimulationEngine::create("IoT_Halvane_48", &controller);
    scx::SimulationEngine* engine = scx::getSimulationEngine();
    ASSERT_EQ(engine->checkpointObject(), nullptr);
    addTarget(engine, "board.cpu", cpu);
    RecordingCheckpointFunctions functions;
    engine->setSelkCheckpointFunctions(&functions);
    engine->registerCheckpointFunctions();
    EXPECT_EQ(functions.installs, 0);

    TempDir dir;
    engine->setSaveDirectory(dir.path);
    engine->saveCheckpoint();
    EXPECT_EQ(dir.files(), Strings{"board.cpu-root"});
    EXPECT_EQ(engine->saveEngineCheckpoint(dir / "missing"), 0u);
    EXPECT_EQ(engine->restoreEngineCheckpoint(dir / "missing"), 0u);
    EXPECT_TRUE(warnings("").empty());
}

TEST(Checkpoint, AnInstanceNameWithASlashIsRefusedWithItsWarningAndNoFile)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget escaping(true);
    static CheckpointTarget cpu(true);
    scx::SimulationEngine* engine = makeEngine();
    addTarget(engine, "../escaped", escaping);
    addTarget(engine, "board.cpu", cpu);
    TempDir dir;
    fs::create_directory(dir / "inner");
    engine->setSaveDirectory(dir / "inner");
    engine->saveCheckpoint();

    EXPECT_EQ(warnings("save command failed"), Strings{"Target ../escaped checkpoint did not save correctly.\n"});
    EXPECT_EQ(escaping.checkpoint.passes, 0);
    EXPECT_EQ(dir.files(), Strings{"inner"});
    EXPECT_EQ(cpu.checkpoint.passes, 1);

    scx::SCXStreamInterface store(dir / "inner", "../escaped");
    EXPECT_EQ(store.open("root", 1), -1);
    EXPECT_EQ(dir.files(), Strings{"inner"});
}

TEST(Checkpoint, ASaveNeverWritesThroughASymbolicLink)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget cpu(true);
    scx::SimulationEngine* engine = makeEngine();
    addTarget(engine, "board.cpu", cpu);
    TempDir dir;
    TempDir outside;
    writeFile(outside / "precious", "keep");
    fs::create_symlink(outside / "precious", dir / "board.cpu-root");
    fs::create_symlink(outside / "precious", dir / "SIMULATIONENGINE-root");
    engine->setSaveDirectory(dir.path);
    engine->saveCheckpoint();

    EXPECT_EQ(warnings("save command failed"),
              (Strings{"Target board.cpu checkpoint did not save correctly.\n", kEngineSaveFailed}));
    EXPECT_EQ(readFile(outside / "precious"), "keep");
    EXPECT_EQ(engine->saveEngineCheckpoint(dir.path), 0xE151u);
    EXPECT_EQ(readFile(outside / "precious"), "keep");
}

TEST(Checkpoint, CorruptOrTruncatedEngineStreamsFailTheRestoreWithoutACrash)
{
    scx::SimulationEngine* engine = makeEngine();
    TempDir dir;
    engine->scheduler()->setGlobalQuantum(50);
    engine->scheduler()->setMinSyncLatency(60);
    ASSERT_EQ(engine->saveEngineCheckpoint(dir.path), 0u);
    const std::string good = readFile(dir / "SIMULATIONENGINE-root");
    auto edited = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string cases[] = {
        "",
        good.substr(0, good.size() / 2),
        good.substr(0, good.size() - 2),
        "not json at all",
        std::string("\x00\xff\xfe{", 4),
        std::string(100000, '['),
        edited("\"scx::SimulationEngine\"", "\"board.cpu\""),
        edited("\"scx::Scheduler\"", "\"scheduler\""),
        edited("\"global_quantum\" : 50", "\"global_quantum\" : \"50\""),
        edited("\"global_quantum\" : 50", "\"global_quantum\" : -50"),
        edited("\"global_quantum\" : 50", "\"global_quantum\" : 18446744073709551616"),
        edited("\"global_quantum\" : 50", "\"global_quantum\" : 5.5"),
        edited("\"global_quantum\" : 50,", ""),
        edited("\"min_sync_latency\" : 60", "\"min_sync_latency\": null"),
        edited("\"min_sync_latency\" : 60", "\"min_sync_latency\" : -5"),
        edited("\"min_sync_latency\" : 60", "\"min_sync_latency\" : 18446744073709551615"),
        edited("\"global_quantum\" : 50", "\"global_quantum\" : 18446744073709551615"),
        edited("\"global_quantum\" : 50", "\"global_quantum\" : 9223372036854775808"),
        edited("[", "[{}, "),
        edited("[", "[5, "),
        R"({"component": "scx::SimulationEngine", "version": [0], "preconditions": {}, "scx::Scheduler": 5})",
    };
    // A failed restore leaves both values as they were.
    engine->scheduler()->setGlobalQuantum(7);
    engine->scheduler()->setMinSyncLatency(8);
    for (const std::string& text : cases) {
        writeFile(dir / "SIMULATIONENGINE-root", text);
        const size_t from = warningCount();
        EXPECT_EQ(engine->restoreEngineCheckpoint(dir.path), 0xE152u) << text.substr(0, 200);
        EXPECT_EQ(warnings("restore command failed", from), Strings{kEngineRestoreFailed}) << text.substr(0, 200);
        EXPECT_EQ(engine->scheduler()->getGlobalQuantum(), 7u) << text.substr(0, 200);
        EXPECT_EQ(engine->scheduler()->getMinSyncLatency(), 8u) << text.substr(0, 200);
    }
    // The largest time and a quantum of 0, which a run may have, restore.
    writeFile(dir / "SIMULATIONENGINE-root", edited("\"global_quantum\" : 50", "\"global_quantum\" : 0"));
    EXPECT_EQ(engine->restoreEngineCheckpoint(dir.path), 0u);
    EXPECT_EQ(engine->scheduler()->getGlobalQuantum(), 0u);
    writeFile(dir / "SIMULATIONENGINE-root",
              edited("\"min_sync_latency\" : 60", "\"min_sync_latency\" : 9223372036854775807"));
    EXPECT_EQ(engine->restoreEngineCheckpoint(dir.path), 0u);
    EXPECT_EQ(engine->scheduler()->getMinSyncLatency(), 9223372036854775807u);
    writeFile(dir / "SIMULATIONENGINE-root", good);
    engine->scheduler()->setGlobalQuantum(1);
    EXPECT_EQ(engine->restoreEngineCheckpoint(dir.path), 0u);
    EXPECT_EQ(engine->scheduler()->getGlobalQuantum(), 50u);
}

TEST(Checkpoint, ATargetThatThrowsWarnsWithItsTextAndThePassGoesOn)
{
    // Made before the engine, so that they outlive it at exit.
    static CheckpointTarget broken(true);
    static CheckpointTarget cpu(true);
    scx::SimulationEngine* engine = makeEngine();
    broken.checkpoint.throwForeign = true;
    addTarget(engine, "board.flash", broken);
    addTarget(engine, "board.cpu", cpu);
    TempDir dir;
    engine->setSaveDirectory(dir.path);
    engine->saveCheckpoint();

    EXPECT_EQ(warnings("save command failed"), (Strings{"Target board.flash checkpoint: memory image unreadable\n",
                                                        "Target board.flash checkpoint did not save correctly.\n"}));
    EXPECT_EQ(dir.files(), (Strings{"SIMULATIONENGINE-root", "board.cpu-root"}));

    // A truncated target stream: that target's restore warning, the others restore.
    const size_t from = warningCount();
    broken.checkpoint.throwForeign = false;
    writeFile(dir / "board.flash-root", readFile(dir / "board.cpu-root").substr(0, 20));
    cpu.checkpoint.count = 5;
    engine->setRestoreDirectory(dir.path);
    engine->restoreCheckpoint();
    EXPECT_EQ(warnings("restore command failed", from),
              Strings{"Target board.flash checkpoint did not restore correctly.\n"});
    EXPECT_EQ(cpu.checkpoint.count, 0u);
}

} // namespace

// Each test case runs in a process of its own under ctest: SystemC elaborates once per process.
#include "gen/stub/StubCore.h"

#include "debug/Runnable.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"
#include "tests/gen/SchedulerFixtures.h"

#include <gtest/gtest.h>
#include <systemc>

#include <cstring>
#include <string>
#include <vector>

namespace {

using eslapi::VEXIReturn_t;
using stubboard::StubCore;

// The scheduler on SystemC with a controller that only records; stops come from the fake engine.
struct Kernel {
    // The order of these members matters: the controller is built on the reports and the scheduler
    // on the controller, and they are destroyed in reverse.
    schedtest::RecordingReports reports;
    schedtest::AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
};

// The engine side of both execution-control ports: a stop pauses the kernel.
class FakeEngine : public kl::ComponentWithPorts {
public:
    FakeEngine() : ComponentWithPorts("engine")
    {
        kl::bindMemberBehaviour<&FakeEngine::run>(vexiExec.run, this);
        kl::bindMemberBehaviour<&FakeEngine::debuggerStop>(vexiExec.stop, this);
        kl::bindMemberBehaviour<&FakeEngine::proxyingOK>(vexiExec.getProxyingOK, this);
        kl::bindMemberBehaviour<&FakeEngine::runRunnable>(vexiExec.runRunnable, this);
        kl::bindMemberBehaviour<&FakeEngine::stop>(simExec.stop, this);
        publishPeerPort("vexiExec", &vexiExec);
        publishPeerPort("simExec", &simExec);
    }

    // Only counts the request. The kernel does not start here; each test calls sc_start itself
    // afterwards.
    VEXIReturn_t run()
    {
        ++runs;
        return eslapi::VEXI_STATUS_OK;
    }
    VEXIReturn_t debuggerStop()
    {
        ++debuggerStops;
        return eslapi::VEXI_STATUS_OK;
    }
    // While this is true the core hands memory accesses and bypass commands to runRunnable()
    // instead of performing them directly.
    bool proxyingOK() { return proxying; }
    // Runs the runnable on the calling thread, so its result is ready on return. A refused
    // runnable is counted too, but never run.
    VEXIReturn_t runRunnable(kl::Runnable& runnable)
    {
        ++marshalled;
        if (refuseRunnables)
            return eslapi::VEXI_STATUS_TargetBusy;
        runnable.run();
        return eslapi::VEXI_STATUS_OK;
    }
    void stop()
    {
        // The raw value counts units of the kernel's time resolution, 1 ps by default, so it
        // compares directly with multiples of kTicksPerCycle.
        stopTimes.push_back(sc_core::sc_time_stamp().value());
        // The kernel finishes the current delta cycle and sc_start then returns, with the
        // simulation time still at the stop.
        sc_core::sc_pause();
    }

    kl::VEXIExecutionControlProtocolKilnMaker vexiExec;
    kl::SimExecutionControlProtocolKilnMake simExec;
    int runs = 0;
    int debuggerStops = 0;
    bool proxying = false;
    bool refuseRunnables = false;
    int marshalled = 0;
    std::vector<uint64_t> stopTimes;
};

// A simulation whose registry publishes the scheduler as the component "scheduler".
class Context : public kl::SimulationContext {
public:
    explicit Context(FakeEngine* engine, kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler) : engine_(engine)
    {
        // "scheduler" can be reached only through the component registry, so that registry has to
        // be published in the interface registry that getInterfaceRegistry() returns.
        registry_.RegisterInterface(kl::ComponentRegistry::IFNAME(), kl::ComponentRegistry::IFREVISION(), &components_);
        components_.registerComponent("scheduler", scheduler);
    }
    kl::ComponentBase* getSimulationEngine() override { return engine_; }
    eslapi::CAInterface* getInterfaceRegistry() override { return &registry_; }

private:
    // Not owned; the tests declare the engine before the context so that it lives longer.
    FakeEngine* engine_;
    eslapi::CAInterfaceRegistry registry_{"simulation", true};
    kl::SimpleComponentRegistry components_{&registry_};
};

uint64_t cycleCount(StubCore& core)
{
    uint64_t count = 0;
    EXPECT_EQ(core.VEXIGetCycleCount(count, false), eslapi::VEXI_STATUS_OK);
    return count;
}

uint64_t instructionCount(StubCore& core)
{
    uint64_t count = 0;
    EXPECT_EQ(core.VEXIGetInstructionCount(count), eslapi::VEXI_STATUS_OK);
    return count;
}

VEXIReturn_t bypass(StubCore& core, const std::string& command)
{
    // Starts non-empty so that the check below proves that the core cleared the response, for
    // refused commands as well. The length passed with the command includes its terminating zero.
    char response[16] = "unchanged";
    const VEXIReturn_t status =
        core.VEXIXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response);
    EXPECT_STREQ(response, "");
    return status;
}

struct StepCase {
    const char* name;
    // Selects the "Korrow-Step64:" command; otherwise the count goes through VEXIExecSingleStep,
    // which receives it as 32 bits.
    bool throughBypass;
    uint64_t cycles;
    uint64_t quantumTicks;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the raw bytes of the struct.
void PrintTo(const StepCase& step, std::ostream* out)
{
    *out << step.name;
}

class StubCoreStep : public testing::TestWithParam<StepCase> {};

// The step is requested before the kernel runs. It must reach the engine as one run() and end in
// one stop() at exactly cycles * kTicksPerCycle: with 1000 ticks of 1 ps per cycle, 2500 cycles
// stop at 2500000.
TEST_P(StubCoreStep, RunsTheCycleCountThenStopsThroughSimExec)
{
    const StepCase& step = GetParam();
    FakeEngine engine;
    Kernel kernel;
    kernel.scheduler.setGlobalQuantum(step.quantumTicks);
    Context context(&engine, &kernel.scheduler);
    StubCore core("core", &context);
    // The constructor got no scheduler here, so this proves that the core found it through the
    // context's registry.
    ASSERT_EQ(core.scheduler(), &kernel.scheduler);

    if (step.throughBypass)
        ASSERT_EQ(bypass(core, "Korrow-Step64:" + std::to_string(step.cycles)), eslapi::VEXI_STATUS_OK);
    else
        ASSERT_EQ(core.VEXIExecSingleStep(uint32_t(step.cycles), true, false), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(engine.runs, 1);

    // Ten seconds are only an upper limit. The longest case, 0x100000000 cycles of 1 ns, ends at
    // about 4.29 s, and the pause made by FakeEngine::stop() returns control there.
    sc_core::sc_start(sc_core::sc_time(10, sc_core::SC_SEC));
    const uint64_t stopTime = step.cycles * StubCore::kTicksPerCycle;
    EXPECT_EQ(engine.stopTimes, std::vector<uint64_t>{stopTime});
    EXPECT_EQ(sc_core::sc_time_stamp().value(), stopTime);
    EXPECT_EQ(cycleCount(core), step.cycles);
    // The core counts one instruction per cycle, so both counters agree.
    EXPECT_EQ(instructionCount(core), step.cycles);
}

// In the last case a quantum of 1000000000 ticks is 1 ms or 1000000 cycles, which leaves about
// 4295 loops to run.
INSTANTIATE_TEST_SUITE_P(
    Steps, StubCoreStep,
    testing::Values(StepCase{"OneCycle", false, 1, 0}, StepCase{"SeveralQuanta", false, 2500, 0},
                    // Beyond 32 bits: only the bypass carries such a count; a large quantum keeps it quick.
                    StepCase{"Beyond32Bits", true, 0x100000000ULL, 1000000000ULL}),
    [](const testing::TestParamInfo<StepCase>& info) { return std::string(info.param.name); });

TEST(StubCore, RunsFreelyOneQuantumPerLoopWithoutStopping)
{
    FakeEngine engine;
    Kernel kernel;
    kernel.scheduler.setGlobalQuantum(2000 * StubCore::kTicksPerCycle);
    // Without a context there is no registry to search, so the scheduler is handed over directly.
    StubCore core("core", nullptr, &kernel.scheduler);
    // Connecting only this port lets the test see stops while step requests do not reach
    // FakeEngine::run().
    ASSERT_TRUE(core.simExecPort().connect(engine.findPort("simExec")));

    // Five loops end inside the run; the sixth would end after it.
    sc_core::sc_start(sc_core::sc_time(10500, sc_core::SC_NS));
    // The counters move when a loop ends: loops of 2000 cycles ending at 2, 4, 6, 8 and 10 us give
    // 10000. The half microsecond after the fifth is not counted yet.
    EXPECT_EQ(cycleCount(core), 10000u);
    EXPECT_EQ(instructionCount(core), 10000u);
    EXPECT_TRUE(engine.stopTimes.empty());

    // With "vexiExec" unconnected a step only records its count; the test runs the kernel itself.
    EXPECT_EQ(core.VEXIExecSingleStep(1500, true, false), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(engine.runs, 0);
    // A limit that is not reached, since the stop pauses the kernel long before.
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_MS));
    // The pending loop finishes its quantum at 12 us; the step then ends at 13.5 us.
    EXPECT_EQ(engine.stopTimes, std::vector<uint64_t>{13500000});
    EXPECT_EQ(cycleCount(core), 13500u);
}

TEST(StubCore, ContinueDropsAPendingStepAndStopGoesToTheEngine)
{
    FakeEngine engine;
    Kernel kernel;
    Context context(&engine, &kernel.scheduler);
    StubCore core("core", &context);

    ASSERT_EQ(core.VEXIExecSingleStep(10, true, false), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(core.VEXIExecContinue(), eslapi::VEXI_STATUS_OK);
    // The step and the continue each call run(). The continue also cancels the count of 10, which
    // would otherwise have stopped the engine at 10 ns.
    EXPECT_EQ(engine.runs, 2);
    sc_core::sc_start(sc_core::sc_time(5500, sc_core::SC_NS));
    EXPECT_TRUE(engine.stopTimes.empty());
    // This test sets no global quantum, so the expected count is five loops of the core's fallback
    // quantum.
    EXPECT_EQ(cycleCount(core), 5 * StubCore::kFallbackQuantumTicks / StubCore::kTicksPerCycle);

    EXPECT_EQ(core.VEXIExecStop(), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(engine.debuggerStops, 1);

    // With no engine connected, execution requests report that the target does not respond instead
    // of claiming success.
    StubCore alone("alone", nullptr);
    EXPECT_EQ(alone.VEXIExecContinue(), eslapi::VEXI_STATUS_TargetNotResponding);
    EXPECT_EQ(alone.VEXIExecStop(), eslapi::VEXI_STATUS_TargetNotResponding);
}

TEST(StubCore, WithoutSchedulerNothingCounts)
{
    StubCore core("core", nullptr);
    EXPECT_EQ(core.scheduler(), nullptr);
    // Time passes, but without a scheduler the core has nothing to run on and its count stays at
    // 0.
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_US));
    EXPECT_EQ(cycleCount(core), 0u);
}

TEST(StubCore, DescribesItselfAsASoftwareTargetWithAProgramCounter)
{
    StubCore core("top.core", nullptr);
    // The cast selects the VEXI base: an object with several bases can hold each at a different
    // address, so a plain pointer to the core would not be a reliable comparison.
    EXPECT_EQ(core.ObtainInterface("eslapi.VEXI2", 0, nullptr), static_cast<eslapi::VEXI*>(&core));
    EXPECT_EQ(core.vexiInterfaces().at("top.core"), static_cast<eslapi::VEXI*>(&core));

    eslapi::VEXITargetFeatures_t features;
    ASSERT_EQ(core.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(features.nPCRegNum, StubCore::kPcRegister);
    EXPECT_EQ(features.nrMemSpaces, 1u);

    eslapi::VEXITargetInfo_t info;
    ASSERT_EQ(core.VEXIGetTargetInfo(&info), eslapi::VEXI_STATUS_OK);
    EXPECT_TRUE(info.executesSoftware);
    EXPECT_STREQ(info.instanceName, "top.core");
    EXPECT_STREQ(info.targetName, "StubCore");
}

TEST(StubCore, ProgramCounterReadsBackWhatWasWritten)
{
    StubCore core("core", nullptr);
    eslapi::VEXIRegValue_t values[2];
    values[0].regNumber = StubCore::kPcRegister;
    // The lowest byte comes first: 78 56 34 12 is 0x12345678.
    const uint8_t pc[] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(values[0].bytes, pc, sizeof pc);
    // Preset to a value no call would return, so that the check shows the call wrote it.
    uint32_t done = 99;
    ASSERT_EQ(core.VEXIRegWrite(1, values, &done, 1), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, 1u);
    bool valid = false;
    EXPECT_EQ(core.VEXIGetPC(&valid), 0x12345678u);
    EXPECT_TRUE(valid);
    EXPECT_EQ(core.VEXIGetPC(), 0x12345678u);

    values[0] = eslapi::VEXIRegValue_t();
    values[0].regNumber = StubCore::kPcRegister;
    // The filler makes the 16-byte comparison below meaningful: the read must also clear the bytes
    // above the four that the register uses.
    std::memset(values[0].bytes, 0xEE, sizeof values[0].bytes);
    values[1].regNumber = StubCore::kPcRegister + 1;
    // Entries are served in order up to the first bad one. Register kPcRegister + 1 is refused,
    // yet the first value has been delivered and done says 1.
    EXPECT_EQ(core.VEXIRegRead(2, values, &done, 1), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(done, 1u);
    const uint8_t expected[16] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(values[0].bytes, expected, sizeof expected), 0);
    // A write stops in the same way. The first entry still holds the value just read, so the
    // program counter does not change.
    EXPECT_EQ(core.VEXIRegWrite(2, values, &done, 1), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(done, 1u);
}

eslapi::VEXIAddrComplete_t at(uint64_t address, uint32_t space = 0)
{
    eslapi::VEXIAddrComplete_t a;
    a.location.spaceId = space;
    a.location.addr = address;
    return a;
}

TEST(StubCore, ProgramMemoryHoldsWritesUpToItsLastByte)
{
    StubCore core("core", nullptr);
    eslapi::VEXIMemSpaceInfo_t spaces[2];
    uint32_t count = 0;
    ASSERT_EQ(core.VEXIMemGetSpaces(0, 2, &count, spaces), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(spaces[0].minAddress, 0u);
    // The bounds are inclusive, which makes 0x10000 bytes.
    EXPECT_EQ(spaces[0].maxAddress, 0xFFFFu);
    EXPECT_EQ(spaces[0].bitsPerMau, 8u);
    EXPECT_EQ(spaces[0].isProgramMemory, 1u);
    // Asking from index 1, past the single space, succeeds with a count of 0 rather than failing.
    ASSERT_EQ(core.VEXIMemGetSpaces(1, 2, &count, spaces), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 0u);

    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // 0xFFF8 + 4 * 2 is 0x10000, so the last unit ends on the last byte. The count is in units, 4
    // here, while the bytewise read below counts 8 for the same range.
    ASSERT_EQ(core.VEXIMemWrite(at(0xFFF8), 4, 2, data, &count, 1), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 4u);
    uint8_t back[8] = {};
    ASSERT_EQ(core.VEXIMemRead(at(0xFFF8), 8, 1, back, &count, 1), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
}

TEST(StubCore, AccessesOutsideTheMemoryAreRefused)
{
    struct Case {
        uint64_t address;
        uint32_t units;
        uint32_t unitSize;
        uint32_t space;
    };
    // In the wrapping case address plus size is 0 in 64 bits, so a check of the sum alone would
    // let it pass.
    const Case cases[] = {
        {0xFFFF, 2, 1, 0},       // runs past the end
        {0x10000, 1, 1, 0},      // starts past the end
        {~uint64_t(0), 1, 1, 0}, // wraps
        {0, 0x8001, 2, 0},       // one byte too many
        {0, 0xFFFFFFFF, 8, 0},   // a size beyond 32 bits
        {0, 1, 3, 0},            // no such unit size
        {0, 1, 1, 1},            // no such space
    };
    StubCore core("core", nullptr);
    // Non-zero filler, so that a write refused too late would show in the last byte, which is read
    // back after the loop.
    std::vector<uint8_t> buffer(0x20000, 0xAB);
    for (const Case& c : cases) {
        uint32_t count = 99;
        EXPECT_EQ(core.VEXIMemWrite(at(c.address, c.space), c.units, c.unitSize, buffer.data(), &count, 1),
                  eslapi::VEXI_STATUS_IllegalArgument)
            << c.address << " " << c.units;
        EXPECT_EQ(count, 0u);
        // Set again before the read; otherwise the 0 left by the write would satisfy the check.
        count = 99;
        EXPECT_EQ(core.VEXIMemRead(at(c.address, c.space), c.units, c.unitSize, buffer.data(), &count, 1),
                  eslapi::VEXI_STATUS_IllegalArgument)
            << c.address << " " << c.units;
        EXPECT_EQ(count, 0u);
    }
    // Starts as the filler and must become 0: memory begins zeroed and none of the refused writes
    // touched its last byte.
    uint8_t last = 0xAB;
    uint32_t count = 0;
    ASSERT_EQ(core.VEXIMemRead(at(0xFFFF), 1, 1, &last, &count, 1), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(last, 0u);
}

TEST(StubCore, BadStepRequestsAreRefused)
{
    FakeEngine engine;
    StubCore core("core", nullptr);
    core.connectEngine(&engine);
    // An unknown command name has its own status; a known name with a bad count is an illegal
    // argument.
    EXPECT_EQ(bypass(core, "Korrow-Step32:5"), eslapi::VEXI_STATUS_UnknownCommand);
    // The counts tried are empty, zero, followed by junk, signed, preceded by a space, and 2^64,
    // one more than 64 bits can hold.
    for (const char* command : {"Korrow-Step64:", "Korrow-Step64:0", "Korrow-Step64:12x", "Korrow-Step64:-1",
                                "Korrow-Step64: 5", "Korrow-Step64:18446744073709551616"})
        EXPECT_EQ(bypass(core, command), eslapi::VEXI_STATUS_IllegalArgument) << command;
    EXPECT_EQ(core.VEXIXfaceBypass(5, nullptr, 0, nullptr), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(core.VEXIExecSingleStep(0, true, false), eslapi::VEXI_STATUS_IllegalArgument);
    // None of the refused requests may have reached the engine.
    EXPECT_EQ(engine.runs, 0);
    // The length bounds the command even without a terminating zero.
    EXPECT_EQ(core.VEXIXfaceBypass(15, "Korrow-Step64:7junk", 0, nullptr), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(engine.runs, 1);
}

TEST(StubCore, MemoryAndBypassGoThroughRunRunnableWhenTheEngineAsks)
{
    FakeEngine engine;
    StubCore core("core", nullptr);
    core.connectEngine(&engine);
    // The core asks again for each access, so changing this flag after connecting takes effect at
    // once.
    engine.proxying = true;

    const uint8_t value = 0x5A;
    uint32_t count = 0;
    EXPECT_EQ(core.VEXIMemWrite(at(0x100), 1, 1, &value, &count, 1), eslapi::VEXI_STATUS_OK);
    uint8_t back = 0;
    EXPECT_EQ(core.VEXIMemRead(at(0x100), 1, 1, &back, &count, 1), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(back, value);
    // The runnable's own refusal comes back when the engine ran it.
    EXPECT_EQ(core.VEXIMemRead(at(0x10000), 1, 1, &back, &count, 1), eslapi::VEXI_STATUS_IllegalArgument);
    EXPECT_EQ(bypass(core, "Korrow-Step64:3"), eslapi::VEXI_STATUS_OK);
    // One write, two reads and the bypass; the read that was refused by its runnable counts too.
    EXPECT_EQ(engine.marshalled, 4);
    EXPECT_EQ(engine.runs, 1);

    engine.refuseRunnables = true;
    const uint8_t other = 0x11;
    EXPECT_EQ(core.VEXIMemWrite(at(0x100), 1, 1, &other, &count, 1), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(bypass(core, "Korrow-Step64:3"), eslapi::VEXI_STATUS_TargetBusy);
    EXPECT_EQ(engine.runs, 1);

    engine.proxying = false;
    EXPECT_EQ(core.VEXIMemRead(at(0x100), 1, 1, &back, &count, 1), eslapi::VEXI_STATUS_OK);
    // The old value proves that the refused write did not reach the memory.
    EXPECT_EQ(back, value);
    // The two refused calls were offered to the engine, the last direct read was not: 4 + 2 = 6.
    EXPECT_EQ(engine.marshalled, 6);
}

} // namespace

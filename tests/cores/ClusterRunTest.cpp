// The cluster executing programs on the SystemC scheduler, on a RAM behind "pvbus_m0". Each test case
// runs in a process of its own under ctest: SystemC elaborates once per process.
#include "Framework/Runtime/SCXExitStatus.h"
#include "bus/slave/BusSlave.h"
#include "cores/Cluster.h"
#include "cores/CoreTarget.h"
#include "debug/VEXIDisassembler.h"
#include "debug/Runnable.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/ComponentWithPorts.h"
#include "runtime/core/SimulationContext.h"
#include "runtime/platform/InputWake.h"
#include "tests/gen/SchedulerFixtures.h"
#include "trace/EventClass.h"

#include <gtest/gtest.h>
#include <systemc>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using eslapi::VEXIReturn_t;
using tavcores::Cluster;
using tavcores::Core;

constexpr uint32_t kPeriphBase = 0x1C000000;
constexpr uint32_t kCode = 0x80000000;
constexpr uint32_t kHandler = 0x80000400;
constexpr uint32_t kData = 0x80010000;
constexpr uint64_t kTicksPerCycle = 10000; // 100 MHz without a clock, 1 ps ticks

// --- a few RV32 encodings -------------------------------------------------------------------------
uint32_t iType(uint32_t op, uint32_t f3, uint32_t rd, uint32_t rs1, int32_t imm)
{
    return uint32_t(imm & 0xFFF) << 20 | rs1 << 15 | f3 << 12 | rd << 7 | op;
}
uint32_t addi(uint32_t rd, uint32_t rs1, int32_t imm)
{
    return iType(0x13, 0, rd, rs1, imm);
}
uint32_t lw(uint32_t rd, uint32_t rs1, int32_t imm)
{
    return iType(0x03, 2, rd, rs1, imm);
}
uint32_t sw(uint32_t rs2, uint32_t rs1, int32_t imm)
{
    return uint32_t(imm >> 5 & 0x7F) << 25 | rs2 << 20 | rs1 << 15 | 2 << 12 | uint32_t(imm & 0x1F) << 7 | 0x23;
}
uint32_t lui(uint32_t rd, uint32_t upper)
{
    return upper << 12 | rd << 7 | 0x37;
}
uint32_t csrrw(uint32_t rd, uint32_t csr, uint32_t rs1)
{
    return csr << 20 | rs1 << 15 | 1 << 12 | rd << 7 | 0x73;
}
uint32_t csrrs(uint32_t rd, uint32_t csr, uint32_t rs1)
{
    return csr << 20 | rs1 << 15 | 2 << 12 | rd << 7 | 0x73;
}
uint32_t jal(uint32_t rd, int32_t offset)
{
    const uint32_t o = uint32_t(offset);
    return (o >> 20 & 1) << 31 | (o >> 1 & 0x3FF) << 21 | (o >> 11 & 1) << 20 | (o >> 12 & 0xFF) << 12 | rd << 7 | 0x6F;
}
uint32_t add(uint32_t rd, uint32_t rs1, uint32_t rs2)
{
    return rs2 << 20 | rs1 << 15 | rd << 7 | 0x33;
}
uint32_t bne(uint32_t rs1, uint32_t rs2, int32_t offset)
{
    const uint32_t o = uint32_t(offset);
    return (o >> 12 & 1) << 31 | (o >> 5 & 0x3F) << 25 | rs2 << 20 | rs1 << 15 | 1 << 12 | (o >> 1 & 0xF) << 8 |
           (o >> 11 & 1) << 7 | 0x63;
}
constexpr uint32_t kWfi = 0x10500073;
constexpr uint32_t kMret = 0x30200073;
constexpr uint32_t kSemihostEntry = 0x01F01013; // slli x0, x0, 0x1f
constexpr uint32_t kEbreak = 0x00100073;
constexpr uint32_t kSemihostExit = 0x40705013; // srai x0, x0, 7
constexpr uint32_t kT0 = 5, kT1 = 6, kT2 = 7, kA0 = 10, kA1 = 11;

// rd = value, in two instructions.
std::vector<uint32_t> li(uint32_t rd, uint32_t value)
{
    const uint32_t low = value & 0xFFF;
    const uint32_t upper = (value >> 12) + (low >= 0x800 ? 1 : 0);
    return {lui(rd, upper & 0xFFFFF), addi(rd, rd, int32_t(low << 20) >> 20)};
}

class Program {
public:
    Program& operator<<(uint32_t word)
    {
        words.push_back(word);
        return *this;
    }
    Program& operator<<(const std::vector<uint32_t>& more)
    {
        words.insert(words.end(), more.begin(), more.end());
        return *this;
    }
    uint32_t at(uint32_t base) const { return base + uint32_t(4 * words.size()); }
    std::vector<uint32_t> words;
};

// --- the simulation around the cluster ------------------------------------------------------------
struct Kernel {
    schedtest::RecordingReports reports;
    schedtest::AcknowledgingController controller{reports};
    scx::scheduler_mapping scheduler{&controller};
};

// The engine side of both execution-control ports: a stop or shutdown pauses the kernel.
class FakeEngine : public kl::ComponentWithPorts {
public:
    FakeEngine() : ComponentWithPorts("engine")
    {
        kl::bindMemberBehaviour<&FakeEngine::run>(vexiExec.run, this);
        kl::bindMemberBehaviour<&FakeEngine::stop>(simExec.stop, this);
        kl::bindMemberBehaviour<&FakeEngine::shutdown>(simExec.simShutdown, this);
        publishPeerPort("vexiExec", &vexiExec);
        publishPeerPort("simExec", &simExec);
    }
    VEXIReturn_t run()
    {
        ++runs;
        if (vexiExec.callbackModeChangeRun.isBound())
            vexiExec.callbackModeChangeRun();
        return eslapi::VEXI_STATUS_OK;
    }
    void stop()
    {
        stopTimes.push_back(sc_core::sc_time_stamp().value());
        sc_core::sc_pause();
    }
    void shutdown()
    {
        ++shutdowns;
        sc_core::sc_pause();
    }

    kl::VEXIExecutionControlProtocolKilnMaker vexiExec;
    kl::SimExecutionControlProtocolKilnMake simExec;
    int runs = 0;
    int shutdowns = 0;
    std::vector<uint64_t> stopTimes;
};

class ExitStatusSink : public scx::ExitStatusInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    void setExitStatus(int value) override { status = value; }
    int exitStatus() override { return status; }
    int status = 0;
};

class Context : public kl::SimulationContext {
public:
    Context(FakeEngine* engine, kl::v1_scheduler::SchedulerInterfaceForComponents* scheduler, ExitStatusSink* sink)
        : engine_(engine)
    {
        registry_.RegisterInterface(kl::ComponentRegistry::IFNAME(), kl::ComponentRegistry::IFREVISION(), &components_);
        components_.registerComponent("scheduler", scheduler);
        components_.registerComponent(scx::ExitStatusInterface::kComponentName, sink);
    }
    kl::ComponentBase* getSimulationEngine() override { return engine_; }
    eslapi::CAInterface* getInterfaceRegistry() override { return &registry_; }

private:
    FakeEngine* engine_;
    eslapi::CAInterfaceRegistry registry_{"simulation", true};
    kl::SimpleComponentRegistry components_{&registry_};
};

kl::Params clusterParams()
{
    kl::Params params;
    params["PERIPHBASE"] = std::to_string(kPeriphBase);
    return params;
}

// A cluster whose "pvbus_m0" reaches 4 GiB of RAM, its debug targets made.
class ClusterBench : public ::testing::Test {
protected:
    ClusterBench()
    {
        kernel.scheduler.setGlobalQuantum(100 * kTicksPerCycle);
        ram.setAccess(0, uint64_t(1) << 32, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        EXPECT_TRUE(cluster.findPort("pvbus_m0")->connect(&ram.pvbus_s));
        control.connect(cluster.findPort("$control"));
        control.init();
        control.reset(0);
        control.populateVEXIMap(map, "");
    }
    ~ClusterBench() override { control.terminate(); }

    eslapi::VEXI& target(unsigned core)
    {
        return *static_cast<eslapi::VEXI*>(
            map["cluster.cpu" + std::to_string(core)]->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
    }
    void write(uint32_t address, const std::vector<uint32_t>& words)
    {
        eslapi::VEXIAddrComplete_t at{};
        at.location.addr = address;
        uint32_t done = 0;
        ASSERT_EQ(target(0).VEXIMemWrite(at, uint32_t(words.size()), 4, reinterpret_cast<const uint8_t*>(words.data()),
                                         &done, 0),
                  eslapi::VEXI_STATUS_OK);
    }
    uint32_t read(uint32_t address)
    {
        eslapi::VEXIAddrComplete_t at{};
        at.location.addr = address;
        uint32_t value = 0;
        uint32_t done = 0;
        EXPECT_EQ(target(0).VEXIMemRead(at, 1, 4, reinterpret_cast<uint8_t*>(&value), &done, 0),
                  eslapi::VEXI_STATUS_OK);
        return value;
    }
    // Loads a program at kCode and starts core 0 there.
    void start(const Program& program)
    {
        write(kCode, program.words);
        cluster.core(0).setResetAddress(kCode);
        cluster.core(0).reset(true);
    }
    static void runFor(uint64_t nanoseconds)
    {
        sc_core::sc_start(sc_core::sc_time(double(nanoseconds), sc_core::SC_NS));
    }
    uint64_t instructions(unsigned core)
    {
        uint64_t count = 0;
        EXPECT_EQ(target(core).VEXIGetInstructionCount(count), eslapi::VEXI_STATUS_OK);
        return count;
    }

public:
    void writeWords(uint32_t address, const std::vector<uint32_t>& words) { write(address, words); }
    uint32_t readWord(uint32_t address) { return read(address); }
    void startProgram(const Program& program) { start(program); }
    void runNanoseconds(uint64_t nanoseconds) { runFor(nanoseconds); }

protected:
    pv::BusSlave ram{"board:ram", nullptr, uint64_t(1) << 32, 3};
    FakeEngine engine;
    Kernel kernel;
    ExitStatusSink sink;
    Context context{&engine, &kernel.scheduler, &sink};
    Cluster cluster{"board:cluster", &context, clusterParams()};
    kl::KLControlProtocol control;
    std::map<std::string, eslapi::CAInterface*> map;
};

// An endless loop: t0 counts up.
Program countingLoop()
{
    Program p;
    p << addi(kT0, kT0, 1) << jal(0, -4);
    return p;
}

TEST_F(ClusterBench, OneInstructionPerCycleAndTheOtherCoresWaitToBeStarted)
{
    start(countingLoop());
    runFor(10000); // 1000 cycles at 100 MHz
    EXPECT_EQ(instructions(0), 1000u);
    EXPECT_EQ(cluster.core(0).hart().reg(kT0), 500u);
    for (unsigned core = 1; core < 4; ++core) {
        EXPECT_EQ(instructions(core), 0u);
        EXPECT_EQ(cluster.core(core).runState(), Core::kWaiting);
    }
    EXPECT_EQ(cluster.core(0).runState(), Core::kRunning);
}

// Debug accesses of memory move whole runs across the bus's pages, in any unit, and a debug write
// into code the core has run reaches its next fetch.
TEST_F(ClusterBench, DebugAccessesOfMemoryCrossPagesAndDropDecodedCode)
{
    std::vector<uint8_t> pattern(3 * 4096 + 16);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint8_t(i * 13 + 5);
    eslapi::VEXIAddrComplete_t at{};
    at.location.spaceId = tavcores::CoreTarget::kNormalSpace;
    at.location.addr = 0x80100003;
    uint32_t done = 0;
    ASSERT_EQ(target(0).VEXIMemWrite(at, uint32_t(pattern.size()), 1, pattern.data(), &done, 0),
              eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(done, pattern.size());
    for (uint32_t unit : {1u, 2u, 4u, 8u, 16u}) {
        std::vector<uint8_t> back(pattern.size(), 0);
        at.location.spaceId = tavcores::CoreTarget::kMemorySpace;
        ASSERT_EQ(target(1).VEXIMemRead(at, uint32_t(pattern.size() / unit), unit, back.data(), &done, 0),
                  eslapi::VEXI_STATUS_OK)
            << unit;
        EXPECT_EQ(done, pattern.size() / unit);
        EXPECT_EQ(back, pattern) << unit;
    }

    start(countingLoop());
    runFor(1000);
    const uint32_t before = cluster.core(0).hart().reg(kT0);
    EXPECT_GT(before, 0u);
    write(kCode, {addi(kT0, kT0, 100)});
    runFor(1000);
    const uint32_t added = cluster.core(0).hart().reg(kT0) - before;
    EXPECT_GE(added, 40u * 100u) << "the new increment runs";
    EXPECT_EQ(added % 100, 0u);
}

// The debug interface hands out the core's disassembler: it reads the code through the core's own debug
// reads, in both spaces, and uses the global pointer once the program has set it.
TEST_F(ClusterBench, TheDisassemblerListsTheCodeInMemory)
{
    struct Lines : eslapi::VEXIDisassemblerCB {
        std::vector<std::string> texts;
        std::vector<uint64_t> addresses;
        CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
        {
            return nullptr;
        }
        void ReceiveModeName(uint32_t, const char*) override {}
        void ReceiveSourceReference(const eslapi::VEXILocation_t&, const char*, uint32_t) override {}
        void ReceiveDisassembly(const eslapi::VEXILocation_t& at, const char*, const char* text) override
        {
            addresses.push_back(at.addr);
            texts.emplace_back(text);
        }
    };
    start(countingLoop());
    write(kCode + 8, {0x0081a583}); // lw a1,8(gp)
    eslapi::VEXIDisassembler* disassembler = target(0).VEXIGetDisassembler();
    ASSERT_NE(disassembler, nullptr);
    EXPECT_NE(target(1).VEXIGetDisassembler(), disassembler) << "each core has its own";
    for (uint32_t space : {tavcores::CoreTarget::kMemorySpace, tavcores::CoreTarget::kNormalSpace}) {
        Lines lines;
        eslapi::VEXILocation_t next{};
        ASSERT_EQ(disassembler->GetDisassembly(&lines, {space, kCode}, next, 1, 3),
                  eslapi::VEXI_DISASSEMBLER_STATUS_OK);
        EXPECT_EQ(lines.texts, (std::vector<std::string>{"addi t0,t0,1", "jal zero,80000000", "lw a1,8(gp)"}));
        EXPECT_EQ(lines.addresses, (std::vector<uint64_t>{kCode, kCode + 4, kCode + 8}));
        EXPECT_EQ(next.addr, kCode + 12);
    }
    cluster.core(0).hart().setReg(3, 0x80200800);
    Lines lines;
    eslapi::VEXILocation_t next{};
    ASSERT_EQ(disassembler->GetDisassembly(&lines, {0, kCode + 8}, next, 0, 1), eslapi::VEXI_DISASSEMBLER_STATUS_OK);
    EXPECT_EQ(lines.texts, std::vector<std::string>{"lw a1,8(gp) # 80200808"});
    auto type = eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_CALL;
    EXPECT_EQ(disassembler->GetInstructionType({0, kCode + 4}, type), eslapi::VEXI_DISASSEMBLER_STATUS_OK);
    EXPECT_EQ(type, eslapi::VEXI_DISASSEMBLER_INSTRUCTION_TYPE_NOCALL);
}

TEST_F(ClusterBench, StepsRunTheCountThenStopTheSimulation)
{
    start(countingLoop());
    ASSERT_EQ(target(0).VEXIExecSingleStep(1234, true, false), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(engine.runs, 1);
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_SEC));
    EXPECT_EQ(engine.stopTimes, std::vector<uint64_t>{1234 * kTicksPerCycle});
    EXPECT_EQ(instructions(0), 1234u);
    runFor(1000);
    EXPECT_EQ(instructions(0), 1234u) << "a stop that comes late finds the core waiting";

    // The bypass carries counts beyond 32 bits; its path is the same for any count.
    const std::string command = "Korrow-Step64:5000";
    char response[8] = "x";
    ASSERT_EQ(target(0).VEXIXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response),
              eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(response, "");
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_SEC));
    EXPECT_EQ(instructions(0), 1234u + 5000u);
    EXPECT_EQ(engine.stopTimes.size(), 2u);
    for (const char* bad : {"Korrow-Step64:", "Korrow-Step64:0", "Korrow-Step64:12x"})
        EXPECT_EQ(target(0).VEXIXfaceBypass(uint32_t(std::strlen(bad) + 1), bad, 0, nullptr),
                  eslapi::VEXI_STATUS_IllegalArgument)
            << bad;
}

TEST_F(ClusterBench, AProgramBreakpointStopsBeforeItsInstruction)
{
    Program p;
    p << addi(kT0, kT0, 1) << addi(kT1, kT1, 1) << addi(kT2, kT2, 1) << jal(0, -12);
    start(p);
    eslapi::VEXIBptRequest_t request{};
    request.type = eslapi::VEXI_BPT_PROGRAM;
    request.enabled = 1;
    request.address.location.addr = kCode + 8;
    uint32_t id = 0;
    ASSERT_EQ(target(0).VEXIBptSet(&request, &id), eslapi::VEXI_STATUS_OK);
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_MS));
    ASSERT_EQ(engine.stopTimes.size(), 1u);
    EXPECT_EQ(target(0).VEXIGetPC(), kCode + 8);
    EXPECT_EQ(instructions(0), 2u);
    // Stopped, the core executes nothing until the simulation runs again.
    runFor(1000);
    EXPECT_EQ(instructions(0), 2u);
    // Going on passes the breakpoint once and stops there again.
    ASSERT_EQ(target(0).VEXIExecContinue(), eslapi::VEXI_STATUS_OK);
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_MS));
    ASSERT_EQ(engine.stopTimes.size(), 2u);
    EXPECT_EQ(instructions(0), 6u);
    ASSERT_EQ(target(0).VEXIBptClear(id), eslapi::VEXI_STATUS_OK);
    ASSERT_EQ(target(0).VEXIExecContinue(), eslapi::VEXI_STATUS_OK);
    runFor(1000);
    EXPECT_EQ(engine.stopTimes.size(), 2u);
    EXPECT_GT(instructions(0), 6u);
}

// Enables source 1 for hart 0 and waits in WFI; the handler claims, counts and completes.
Program interruptProgram()
{
    Program p;
    p << li(kT0, kHandler) << csrrw(0, 0x305, kT0);                           // mtvec
    p << li(kT1, kPeriphBase) << addi(kT0, 0, 1) << sw(kT0, kT1, 4);          // priority of source 1
    p << addi(kT0, 0, 2) << li(kT2, kPeriphBase + 0x2000) << sw(kT0, kT2, 0); // enable source 1, hart 0
    p << li(kT0, 0x800) << csrrw(0, 0x304, kT0);                              // mie.MEIE
    p << addi(kT0, 0, 8) << csrrw(0, 0x300, kT0);                             // mstatus.MIE
    p << kWfi << jal(0, -4);
    return p;
}

Program handlerProgram()
{
    Program h;
    h << li(kT1, kPeriphBase + 0x4004) << lw(kA0, kT1, 0);        // claim
    h << li(kT2, kData) << sw(kA0, kT2, 0);                       // last claimed source
    h << lw(kA1, kT2, 4) << addi(kA1, kA1, 1) << sw(kA1, kT2, 4); // count
    h << sw(kA0, kT1, 0) << kMret;                                // complete
    return h;
}

TEST_F(ClusterBench, AnInterruptLineReachesTheHandlerThroughTheControllerAndWakesTheCore)
{
    write(kHandler, handlerProgram().words);
    start(interruptProgram());
    runFor(10000);
    EXPECT_EQ(cluster.core(0).runState(), Core::kSleeping);
    const uint64_t asleep = instructions(0);
    runFor(10000);
    EXPECT_EQ(instructions(0), asleep) << "no instruction retires while asleep";
    EXPECT_EQ(read(kData + 4), 0u);

    kl::Signal line;
    ASSERT_TRUE(line.connect(cluster.findPort("ints", 0)));
    line.setValue(kl::Signal::Set);
    runFor(1000);
    EXPECT_EQ(read(kData), 1u) << "the claim names source 1";
    EXPECT_GE(read(kData + 4), 1u);
    // Level-sensitive: completed while the line is still high, the source is pending again.
    line.setValue(kl::Signal::Clear);
    runFor(1000);
    const uint32_t handled = read(kData + 4);
    runFor(5000);
    EXPECT_EQ(read(kData + 4), handled) << "the line is low: no further interrupt";
    EXPECT_EQ(cluster.core(0).runState(), Core::kSleeping);
    line.setValue(kl::Signal::Set);
    runFor(1000);
    EXPECT_GT(read(kData + 4), handled);
}

// However far its quantum goes, a sleeping core wakes at the interrupt that reaches it: the handler sees
// the time the line rose, and mcycle has counted only the cycles slept up to then.
TEST_F(ClusterBench, AnInterruptWakesASleepingCoreAtItsTimeInsideALongQuantum)
{
    kernel.scheduler.setGlobalQuantum(100000 * kTicksPerCycle);
    Program h;
    h << li(kT1, kPeriphBase + 0x4004) << lw(kA0, kT1, 0);                               // claim
    h << li(kT2, kPeriphBase + 0x9FF8) << lw(kT0, kT2, 0) << li(kT2, kData) << sw(kT0, kT2, 8); // mtime
    h << csrrs(kT0, 0xB00, 0) << sw(kT0, kT2, 12);                                       // mcycle
    h << sw(kA0, kT1, 0) << csrrw(0, 0x304, 0) << kMret; // complete, no more interrupts (mie = 0)
    write(kHandler, h.words);
    start(interruptProgram());
    // The line rises 2000 cycles in, inside the simulation as a device's would.
    kl::Signal line;
    ASSERT_TRUE(line.connect(cluster.findPort("ints", 0)));
    uint64_t raisedAt = 0;
    Core::RunState stateThen = Core::kRunning;
    schedtest::spawnThread([&] {
        schedtest::waitTicks(2000 * kTicksPerCycle);
        stateThen = Core::RunState(cluster.core(0).runState());
        raisedAt = cluster.mtimeAt(kernel.scheduler.getCurrentTime());
        line.setValue(kl::Signal::Set);
    });
    runFor(21000);
    EXPECT_EQ(stateThen, Core::kSleeping);
    const uint32_t woke = read(kData + 8);
    EXPECT_GE(woke, raisedAt);
    EXPECT_LE(woke, raisedAt + 4) << "woken " << woke - raisedAt << " timer ticks late";
    const uint32_t cycles = read(kData + 12);
    EXPECT_GE(cycles, 2000u);
    EXPECT_LE(cycles, 2040u) << "mcycle counts the sleep up to the interrupt only";
}

TEST_F(ClusterBench, TheTimerWakesTheCoreAtItsCompare)
{
    // mtimecmp of hart 0 = 1000 periphclk ticks (20 us at 50 MHz), mie.MTIE; no trap: mstatus.MIE is 0.
    Program p;
    p << li(kT1, kPeriphBase + 0x9000) << addi(kT0, 0, 1000) << sw(kT0, kT1, 0) << sw(0, kT1, 4);
    p << addi(kT0, 0, 0x80) << csrrw(0, 0x304, kT0) << kWfi;
    p << li(kT2, kData) << li(kT0, kPeriphBase + 0x9FF8) << lw(kT0, kT0, 0) << sw(kT0, kT2, 0) << jal(0, 0);
    start(p);
    runFor(19000);
    EXPECT_EQ(cluster.core(0).runState(), Core::kSleeping);
    runFor(2000);
    EXPECT_EQ(cluster.core(0).runState(), Core::kRunning);
    const uint32_t woke = read(kData);
    EXPECT_GE(woke, 1000u);
    EXPECT_LT(woke, 1010u) << "the quantum is cut at the compare";
}

// A core asleep with no deadline waits for what wakes it, not a quantum at a time; a compare a debugger
// writes meanwhile is the new deadline, and the core wakes at it.
TEST_F(ClusterBench, ACompareWrittenWhileTheCoreSleepsWithoutADeadlineWakesItAtTheCompare)
{
    Program p;
    p << addi(kT0, 0, 0x80) << csrrw(0, 0x304, kT0) << kWfi; // mie.MTIE, mtimecmp at its maximum
    p << li(kT2, kData) << li(kT0, kPeriphBase + 0x9FF8) << lw(kT0, kT0, 0) << sw(kT0, kT2, 0) << jal(0, 0);
    start(p);
    runFor(20000);
    ASSERT_EQ(cluster.core(0).runState(), Core::kSleeping);
    const uint32_t compare = uint32_t(cluster.mtimeAt(kernel.scheduler.getCurrentTime())) + 500;
    write(kPeriphBase + 0x9000, {compare, 0});
    runFor(20000);
    EXPECT_EQ(cluster.core(0).runState(), Core::kRunning);
    const uint32_t woke = read(kData);
    EXPECT_GE(woke, compare);
    EXPECT_LT(woke, compare + 10) << "woken " << woke - compare << " timer ticks late";
}

// A core asleep between periodic timer ticks, each tick many quanta long, costs the scheduler the same
// few activations a tick (the wake-up, the handler's run, the sleep again; the cores waiting to be
// started wake at the same deadlines), whatever the length of the tick: an idle wait that ended at
// every quantum, or at any fixed number of cycles, adds activations in proportion to the tick's length.
TEST_F(ClusterBench, ASleepingCoreCostsTheSchedulerAFewActivationsATickNotOneAQuantum)
{
    // A tick every 100000 periphclk ticks (2 ms, 200000 cycles: 2000 quanta of 100 cycles).
    constexpr int32_t kPeriod = 100000;
    constexpr uint64_t kPeriodNs = 2000000;
    constexpr int kTicks = 20;
    // The activations a tick, with room to spare; a quantum at a time makes it thousands.
    constexpr uint64_t kDeltasPerTick = 12;
    // The handler moves hart 0's compare on by a period and counts the tick at kData + 4.
    Program h;
    h << li(kT1, kPeriphBase + 0x9000) << lw(kT0, kT1, 0) << li(kT2, uint32_t(kPeriod)) << add(kT0, kT0, kT2)
      << sw(kT0, kT1, 0);
    h << li(kT2, kData) << lw(kA1, kT2, 4) << addi(kA1, kA1, 1) << sw(kA1, kT2, 4) << kMret;
    write(kHandler, h.words);
    Program p;
    p << li(kT0, kHandler) << csrrw(0, 0x305, kT0);                                            // mtvec
    p << li(kT1, kPeriphBase + 0x9000) << li(kT0, uint32_t(kPeriod)) << sw(kT0, kT1, 0) << sw(0, kT1, 4);
    p << addi(kT0, 0, 0x80) << csrrw(0, 0x304, kT0) << addi(kT0, 0, 8) << csrrw(0, 0x300, kT0); // MTIE, MIE
    p << kWfi << jal(0, -4);
    start(p);
    // Half a tick in, asleep before the first tick; then a tick's time at a time, each window holding
    // one tick.
    runFor(kPeriodNs / 2);
    ASSERT_EQ(cluster.core(0).runState(), Core::kSleeping);
    uint64_t worst = 0;
    for (int tick = 1; tick <= kTicks; ++tick) {
        const uint64_t before = uint64_t(sc_core::sc_delta_count());
        runFor(kPeriodNs);
        worst = std::max(worst, uint64_t(sc_core::sc_delta_count()) - before);
        ASSERT_EQ(read(kData + 4), uint32_t(tick)) << "the tick's interrupt was not taken";
        ASSERT_EQ(cluster.core(0).runState(), Core::kSleeping);
    }
    EXPECT_LE(worst, kDeltasPerTick) << "scheduler activations in one tick of 2000 quanta: a sleeping core is "
                                        "stepped at a fixed rate";
}

// Arms hart 0's timer 500 periphclk ticks after mtime, a few instructions into a long quantum, and
// records the compare at kData + 8; mie.MTIE.
Program armTimerMidQuantum()
{
    Program p;
    p << li(kT1, kPeriphBase + 0x9000) << li(kT2, kData);
    p << li(kT0, kPeriphBase + 0x9FF8) << lw(kT0, kT0, 0) << addi(kT0, kT0, 500) << sw(kT0, kT2, 8);
    p << sw(kT0, kT1, 0) << sw(0, kT1, 4);
    p << addi(kT0, 0, 0x80) << csrrw(0, 0x304, kT0);
    return p;
}

// A compare written during a run ends the run, so that the next one stops at the compare: with a
// quantum of 100000 cycles the wake-up (WFI) or the interrupt (busy loop) is otherwise a quantum late.
void compareMidQuantumRun(ClusterBench& bench, kl::v1_scheduler::SchedulerInterfaceForComponents& scheduler, bool sleep)
{
    scheduler.setGlobalQuantum(100000 * kTicksPerCycle);
    // The handler (busy loop) or the code after the WFI stores mtime at kData and stops the timer.
    Program h;
    h << li(kT0, kPeriphBase + 0x9FF8) << lw(kT0, kT0, 0) << li(kT2, kData) << sw(kT0, kT2, 0);
    h << li(kT1, kPeriphBase + 0x9004) << addi(kT0, 0, -1) << sw(kT0, kT1, 0);
    Program p = armTimerMidQuantum();
    if (sleep) {
        p << kWfi << h.words << jal(0, 0);
    } else {
        bench.writeWords(kHandler, (h << kMret).words);
        p << li(kT0, kHandler) << csrrw(0, 0x305, kT0) << addi(kT0, 0, 8) << csrrw(0, 0x300, kT0);
        p << jal(0, 0);
    }
    bench.startProgram(p);
    bench.runNanoseconds(100000); // 10000 cycles: past the compare (1000 cycles on), well inside the quantum
    const uint32_t compare = bench.readWord(kData + 8);
    const uint32_t woke = bench.readWord(kData);
    ASSERT_NE(compare, 0u);
    EXPECT_GE(woke, compare);
    EXPECT_LE(woke, compare + 4) << "the compare was met " << woke - compare << " ticks late";
}

TEST_F(ClusterBench, ACompareWrittenMidQuantumWakesAWfiOnTime)
{
    compareMidQuantumRun(*this, kernel.scheduler, true);
}

TEST_F(ClusterBench, ACompareWrittenMidQuantumInterruptsABusyLoopOnTime)
{
    compareMidQuantumRun(*this, kernel.scheduler, false);
}

TEST_F(ClusterBench, AResetLineHoldsACoreAndReleasesItAtItsResetAddress)
{
    start(countingLoop());
    kl::Signal line;
    ASSERT_TRUE(line.connect(cluster.findPort("reset", 0)));
    runFor(1000);
    line.setValue(kl::Signal::Set);
    const uint64_t held = instructions(0);
    runFor(5000);
    EXPECT_EQ(instructions(0), held);
    EXPECT_EQ(cluster.core(0).runState(), Core::kHeld);
    line.setValue(kl::Signal::Clear);
    EXPECT_EQ(target(0).VEXIGetPC(), kCode);
    EXPECT_EQ(instructions(0), 0u);
    runFor(1000);
    EXPECT_EQ(instructions(0), 100u);
}

// A reset pulsed by a device's timer at several phases of the quantum, its event closer than the
// minimum synchronisation latency (so the scheduler does not show it to the core): the core had run
// ahead of it by at most that latency, not to the end of its quantum, and it starts again at the
// reset's time, not at the end of the run it made ahead.
TEST_F(ClusterBench, AResetReachesARunningCoreWithinTheSynchronisationLatency)
{
    constexpr uint64_t kLatencyCycles = 20;
    kernel.scheduler.setMinSyncLatency(kLatencyCycles * kTicksPerCycle);
    kl::Signal line;
    ASSERT_TRUE(line.connect(cluster.findPort("reset", 0)));
    schedtest::TestTimerCallback pulse([&line] {
        line.setValue(kl::Signal::Set);
        line.setValue(kl::Signal::Clear);
        return uint64_t(0);
    });
    kl::v1_scheduler::Timer* timer = kernel.scheduler.createTimer("reset pulse", &pulse);
    start(countingLoop());
    const uint64_t quantum = kernel.scheduler.getGlobalQuantum();
    for (uint64_t phase : {3u, 37u, 71u, 96u}) {
        SCOPED_TRACE("phase " + std::to_string(phase));
        const uint64_t now = sc_core::sc_time_stamp().value();
        const uint64_t at = (now / quantum + 2) * quantum + phase * kTicksPerCycle;
        timer->set(at - now);
        runFor((at - now) / 1000 + 5000); // the reset, then 500 cycles
        ASSERT_EQ(pulse.expiries.back(), at);
        const uint64_t count = cluster.core(0).ticksValue();
        EXPECT_GE(count + 3, 500u) << "started again late";
        EXPECT_LE(count, 500u);
    }
    delete timer;
}

TEST_F(ClusterBench, ASoftwareInterruptStartsAWaitingCore)
{
    // Core 0 writes core 2's msip; core 2 starts at its reset address (the same program), where it
    // finds its hart id and stores it, then loops.
    Program p;
    p << iType(0x73, 2, kA0, 0, 0xF14);                                       // csrrs a0, mhartid, x0
    p << li(kT2, kData) << iType(0x13, 1, kT0, kA0, 2) << add(kT2, kT2, kT0); // t2 = data + 4 * hartid
    p << addi(kA1, kA0, 100) << sw(kA1, kT2, 0);                              // data[hartid] = hartid + 100
    p << bne(kA0, 0, 20);                                                     // only core 0 starts core 2
    p << li(kT1, kPeriphBase + 0x8008) << addi(kT0, 0, 1) << sw(kT0, kT1, 0);
    p << jal(0, 0);
    for (unsigned core = 0; core < 4; ++core)
        cluster.core(core).setResetAddress(kCode);
    start(p);
    cluster.core(2).reset(false);
    runFor(5000);
    EXPECT_EQ(read(kData), 100u);
    EXPECT_EQ(read(kData + 8), 102u);
    EXPECT_EQ(read(kData + 4), 0u);
    EXPECT_EQ(cluster.core(2).runState(), Core::kRunning);
    EXPECT_EQ(cluster.core(1).runState(), Core::kWaiting);
    EXPECT_GT(instructions(2), 0u);
}

TEST_F(ClusterBench, SemihostingWritesToTheHostAndExitEndsTheSimulationWithTheStatus)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    cluster.core(0).semihosting().settings().stdoutFd = fds[1];
    const char text[] = "hello from core 0\n";
    std::vector<uint32_t> words((sizeof text + 3) / 4);
    std::memcpy(words.data(), text, sizeof text);
    write(kData, words);
    write(kData + 0x100, {0x20026, 3}); // exit_extended block: application exit, status 3
    Program p;
    p << addi(kA0, 0, 4) << li(kA1, kData) << kSemihostEntry << kEbreak << kSemihostExit; // write0
    p << addi(kA0, 0, 0x20) << li(kA1, kData + 0x100) << kSemihostEntry << kEbreak << kSemihostExit;
    p << jal(0, 0);
    start(p);
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_MS));
    close(fds[1]);
    char received[64] = {};
    const ssize_t got = ::read(fds[0], received, sizeof received - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(received, got > 0 ? size_t(got) : 0), text);
    EXPECT_EQ(engine.shutdowns, 1);
    EXPECT_EQ(sink.status, 3);
    EXPECT_EQ(cluster.exitStatus(), 3);
    EXPECT_EQ(cluster.core(0).runState(), Core::kEnded);
    const uint64_t ended = instructions(0);
    runFor(1000);
    EXPECT_EQ(instructions(0), ended);
}

uint32_t amo(uint32_t funct5, uint32_t rd, uint32_t rs1, uint32_t rs2)
{
    return funct5 << 27 | rs2 << 20 | rs1 << 15 | 2 << 12 | rd << 7 | 0x2F;
}

// AMOs on memory: as atomic requests where the memory performs them, else as a read and a write with
// nothing between them; and on the private block (an AMO OR sets core 1's msip). An exclusive load
// that reaches a memory without an exclusive monitor is refused there: an access fault.
void atomicsRun(ClusterBench& bench, Cluster& cluster, bool memoryPerformsAtomics, pv::BusSlave& ram)
{
    pv::slave_config_t config;
    config.memoryPerformsAtomics = memoryPerformsAtomics;
    ram.configure(&config);
    Program h;
    h << iType(0x73, 2, kA0, 0, 0x342) << li(kT2, kData) << sw(kA0, kT2, 4) << jal(0, 0); // data[1] = mcause
    bench.writeWords(kHandler, h.words);
    Program p;
    p << li(kT0, kHandler) << csrrw(0, 0x305, kT0);
    p << li(kT2, kData) << addi(kT1, 0, 3);
    p << amo(0x00, kT0, kT2, kT1); // amoadd.w t0, t1, (t2): t0 = 5, memory 8
    p << amo(0x0C, 0, kT2, kT1);   // amoand.w x0, t1, (t2): memory 8 & 3 = 0
    p << amo(0x14, 0, kT2, kT0);   // amomax.w x0, t0, (t2): memory 5
    p << amo(0x01, kA1, kT2, kT1); // amoswap.w a1, t1, (t2): a1 = 5, memory 3
    p << li(kA0, kPeriphBase + 0x8004) << addi(kT1, 0, 1) << amo(0x08, 0, kA0, kT1); // amoor.w to msip 1
    p << amo(0x02, kA0, kT2, 0); // lr.w a0, (t2): no monitor on the path
    p << jal(0, 0);
    cluster.core(1).setResetAddress(kCode + 4 * uint32_t(p.words.size()) - 4); // its own jal loop
    cluster.core(1).reset(false);
    bench.writeWords(kData, {5, 0});
    bench.startProgram(p);
    bench.runNanoseconds(1000);
    EXPECT_EQ(cluster.core(0).hart().reg(kT0), 5u);
    EXPECT_EQ(cluster.core(0).hart().reg(kA1), 5u);
    EXPECT_EQ(bench.readWord(kData), 3u);
    EXPECT_EQ(cluster.core(1).runState(), Core::kRunning) << "the AMO reached the private block";
    EXPECT_EQ(bench.readWord(kData + 4), 5u) << "load access fault";
}

TEST_F(ClusterBench, AtomicsOnAMemoryThatPerformsThem)
{
    atomicsRun(*this, cluster, true, ram);
}

TEST_F(ClusterBench, AtomicsOnAMemoryThatDoesNot)
{
    atomicsRun(*this, cluster, false, ram);
}

// A tool that serves the call in the pre-call event marks it with "semihostAction" = 2: the core
// then leaves it alone.
class ServingTool {
public:
    explicit ServingTool(eslapi::VEXI& target) : target_(target)
    {
        auto* trace = static_cast<QTV::v1::ComponentTraceInterface*>(
            target.ObtainInterface("ComponentTraceInterface1", 2, nullptr));
        QTV::v1::TraceSource* source = trace->GetTraceSource("SEMIHOSTING_PRECALL");
        eventClass_ = source->CreateEventClass(0x7);
        eventClass_->RegisterCallback(&ServingTool::event, this);
        eslapi::VEXIRegInfo_t info[128];
        uint32_t count = 0;
        target.VEXIRegGetMap(0xFFFFFFFF, 0, 128, &count, info);
        for (uint32_t i = 0; i < count; ++i) {
            if (std::strcmp(info[i].name, "semihostAction") == 0)
                action_ = info[i].regNumber;
        }
    }
    ~ServingTool() { eventClass_->UnregisterCallback(&ServingTool::event, this); }

    bool serve = true;
    int calls = 0;
    std::vector<uint8_t> record;

private:
    static void event(void* self, const QTV::v1::EventClass* eventClass, const uint8_t* data)
    {
        auto& tool = *static_cast<ServingTool*>(self);
        ++tool.calls;
        tool.record.assign(data + 2, data + eventClass->GetRecordSize());
        eslapi::VEXIRegValue_t value{};
        value.regNumber = tool.action_;
        uint32_t done = 0;
        tool.target_.VEXIRegRead(1, &value, &done, 0);
        EXPECT_EQ(value.bytes[0], 1u) << "the call is open";
        if (tool.serve) {
            value.bytes[0] = 2;
            tool.target_.VEXIRegWrite(1, &value, &done, 0);
        }
    }

    eslapi::VEXI& target_;
    QTV::v1::EventClass* eventClass_ = nullptr;
    uint32_t action_ = 0;
};

TEST_F(ClusterBench, ACallThatAToolServedInThePreCallEventIsNotServedAgain)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    cluster.core(0).semihosting().settings().stdoutFd = fds[1];
    write(kData, {0x00006968}); // "hi"
    Program p;
    p << addi(kA0, 0, 4) << li(kA1, kData) << kSemihostEntry << kEbreak << kSemihostExit; // write0
    p << addi(kT0, 0, 1) << jal(0, 0);
    start(p);
    ServingTool tool(target(0));
    runFor(1000);
    EXPECT_EQ(tool.calls, 1);
    EXPECT_EQ(tool.record, (std::vector<uint8_t>{4, 0, 0})) << "REG_WIDTH 4, NS 0, EL2 0";
    EXPECT_EQ(cluster.core(0).hart().reg(kT0), 1u) << "the program went on after the call";
    EXPECT_EQ(cluster.core(0).hart().reg(kA0), 4u) << "nothing served: a0 as it was";
    char received[8] = {};
    EXPECT_EQ(::read(fds[0], received, sizeof received), -1) << "nothing written";

    // Left open, the core serves it.
    tool.serve = false;
    cluster.core(0).reset(true);
    runFor(1000);
    EXPECT_EQ(tool.calls, 2);
    EXPECT_EQ(::read(fds[0], received, sizeof received), 2);
    EXPECT_EQ(std::string(received, 2), "hi");
    close(fds[0]);
    close(fds[1]);
}

// Runs a callback in the semihosting pre-call event of a core, leaving the call to the core.
class PrecallHook {
public:
    PrecallHook(eslapi::VEXI& target, std::function<void()> callback) : callback_(std::move(callback))
    {
        auto* trace = static_cast<QTV::v1::ComponentTraceInterface*>(
            target.ObtainInterface("ComponentTraceInterface1", 2, nullptr));
        eventClass_ = trace->GetTraceSource("SEMIHOSTING_PRECALL")->CreateEventClass(0x7);
        eventClass_->RegisterCallback(&PrecallHook::event, this);
    }
    ~PrecallHook() { eventClass_->UnregisterCallback(&PrecallHook::event, this); }

private:
    static void event(void* self, const QTV::v1::EventClass*, const uint8_t*)
    {
        static_cast<PrecallHook*>(self)->callback_();
    }

    std::function<void()> callback_;
    QTV::v1::EventClass* eventClass_ = nullptr;
};

// A subscriber of a core's "INST" events that keeps each event's PC and NEXT_PC.
class InstructionTrace {
public:
    explicit InstructionTrace(eslapi::VEXI& target)
    {
        auto* trace = static_cast<QTV::v1::ComponentTraceInterface*>(
            target.ObtainInterface("ComponentTraceInterface1", 2, nullptr));
        eventClass_ = trace->GetTraceSource("INST")->CreateEventClass(0xF);
    }
    ~InstructionTrace() { unsubscribe(); }
    void subscribe()
    {
        subscribed_ = true;
        eventClass_->RegisterCallback(&InstructionTrace::event, this);
    }
    void unsubscribe()
    {
        if (subscribed_)
            eventClass_->UnregisterCallback(&InstructionTrace::event, this);
        subscribed_ = false;
    }

    std::vector<std::pair<uint32_t, uint32_t>> seen; // PC, NEXT_PC

private:
    static uint32_t word(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }
    static void event(void* self, const QTV::v1::EventClass*, const uint8_t* data)
    {
        // Class id, then PC, OPCODE, SIZE (one byte) and NEXT_PC.
        static_cast<InstructionTrace*>(self)->seen.emplace_back(word(data + 2), word(data + 11));
    }

    QTV::v1::EventClass* eventClass_ = nullptr;
    bool subscribed_ = false;
};

// Subscribed from inside a semihosting call of the running core, the trace hears that call's
// instruction and every one after it; unsubscribed from inside a later call, it hears nothing more,
// that call's instruction included, while the core runs on.
TEST_F(ClusterBench, AnInstructionSubscriberAddedDuringARunHearsEveryInstructionUntilItIsRemoved)
{
    Program p;
    p << addi(kA0, 0, 0x13) << kSemihostEntry; // errno
    const uint32_t firstCall = p.at(kCode);
    p << kEbreak << kSemihostExit;
    const uint32_t loop = p.at(kCode);
    p << addi(kT1, 0, 3) << addi(kT1, kT1, -1) << bne(kT1, 0, -4) << addi(kA0, 0, 0x13) << kSemihostEntry;
    const uint32_t secondCall = p.at(kCode);
    p << kEbreak << kSemihostExit << countingLoop().words;
    start(p);
    InstructionTrace trace(target(0));
    int calls = 0;
    PrecallHook hook(target(0), [&] {
        if (++calls == 1)
            trace.subscribe();
        else
            trace.unsubscribe();
    });
    runFor(1000); // ten quanta
    EXPECT_EQ(calls, 2);
    const uint32_t decrement = loop + 4;
    const uint32_t branch = loop + 8;
    const std::vector<std::pair<uint32_t, uint32_t>> expected{
        {firstCall, firstCall + 8}, {loop, decrement},       {decrement, branch}, {branch, decrement},
        {decrement, branch},        {branch, decrement},     {decrement, branch}, {branch, branch + 4},
        {branch + 4, branch + 8},   {branch + 8, secondCall}};
    EXPECT_EQ(trace.seen, expected);
    EXPECT_GT(cluster.core(0).hart().reg(kT0), 10u) << "the core ran on";
}

// A model that throws on core 1's thread while all four cores run (here a listener of its
// instructions): the scheduler reports it once, the run ends with an error status, and no core runs
// on after it.
TEST_F(ClusterBench, AModelThrowingOnACoresThreadEndsTheRunWithAnErrorStatus)
{
    struct Failing : tavcores::rv::InstructionObserver {
        void instructionExecuted(uint32_t, uint32_t, uint8_t, uint32_t) override
        {
            if (++count == 500)
                throw std::runtime_error("device model failed");
        }
        uint64_t count = 0;
    } failing;
    cluster.core(1).hooks().addInstructionListener(&failing);
    for (unsigned core = 1; core < 4; ++core) {
        cluster.core(core).setResetAddress(kCode);
        cluster.core(core).reset(true);
    }
    start(countingLoop());
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_SEC));
    EXPECT_EQ(engine.shutdowns, 1);
    EXPECT_EQ(sink.status, 1);
    EXPECT_EQ(kernel.reports.count("Uncaught exception, thread terminated - device model failed"), 1);
    EXPECT_EQ(failing.count, 500u);
    EXPECT_LT(sc_core::sc_time_stamp(), sc_core::sc_time(1, sc_core::SC_MS)) << "paused where it failed";
    cluster.core(1).hooks().removeInstructionListener(&failing);
}

// A reset line asserted while its core runs (here from inside a semihosting call, as a system reset
// request from the core's own store would) stops the core after that instruction.
TEST_F(ClusterBench, AResetLineAssertedInsideTheQuantumStopsTheCoreAtOnce)
{
    kl::Signal line;
    ASSERT_TRUE(line.connect(cluster.findPort("reset", 0)));
    Program p;
    p << addi(kA0, 0, 0x31) << kSemihostEntry << kEbreak << kSemihostExit; // tickfreq
    p << countingLoop().words;
    start(p);
    PrecallHook hook(target(0), [&line] { line.setValue(kl::Signal::Set); });
    runFor(500); // quanta of 100 cycles
    EXPECT_EQ(cluster.core(0).runState(), Core::kHeld);
    EXPECT_EQ(instructions(0), 3u) << "addi, slli, ebreak: nothing after the call";
    EXPECT_EQ(cluster.core(0).hart().reg(kT0), 0u);
}

// Every reset path gives the next program an empty handle table: the file the last one opened is
// closed, and the first open is handle 1 again.
TEST_F(ClusterBench, EveryResetClosesTheFilesTheProgramOpened)
{
    const std::string path = ::testing::TempDir() + "/cluster_reset_" + std::to_string(::getpid());
    std::vector<uint32_t> name((path.size() + 4) / 4, 0);
    std::memcpy(name.data(), path.c_str(), path.size() + 1);
    write(kData + 0x100, name);
    write(kData, {kData + 0x100, 4, uint32_t(path.size())}); // open block: name, mode "w", length
    Program p;
    p << addi(kA0, 0, 1) << li(kA1, kData) << kSemihostEntry << kEbreak << kSemihostExit; // open
    p << li(kT2, kData + 0x80) << sw(kA0, kT2, 0) << jal(0, 0);
    start(p);
    auto descriptors = [] {
        size_t count = 0;
        DIR* fds = ::opendir("/proc/self/fd");
        while (::readdir(fds) != nullptr)
            ++count;
        ::closedir(fds);
        return count;
    };
    runFor(1000);
    ASSERT_EQ(read(kData + 0x80), 1u);
    const size_t opened = descriptors();

    kl::Signal line;
    ASSERT_TRUE(line.connect(cluster.findPort("reset", 0)));
    struct Path {
        const char* name;
        std::function<void()> reset;
    };
    const Path paths[] = {
        {"core reset", [this] { cluster.core(0).reset(true); }},
        {"reset line",
         [&line] {
             line.setValue(kl::Signal::Set);
             line.setValue(kl::Signal::Clear);
         }},
        {"control reset", [this] { control.reset(0); }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        write(kData + 0x80, {0xFFFF});
        path.reset();
        runFor(1000);
        EXPECT_EQ(read(kData + 0x80), 1u);
        EXPECT_EQ(descriptors(), opened);
    }
    ::unlink(path.c_str());
}

// A console read overtaken by a stop (the wake-up raised) leaves the core at its call without
// taking anything; once the stop is over the call is made again and reads the input once.
TEST_F(ClusterBench, AConsoleReadWaitingForInputGivesWayToAStop)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    kl::platform::InputWake wake;
    cluster.core(0).semihosting().settings().stdinFd = fds[0];
    cluster.core(0).semihosting().settings().consoleWake = &wake;
    Program p;
    p << addi(kA0, 0, 7) << kSemihostEntry << kEbreak << kSemihostExit; // readc
    p << li(kT2, kData) << sw(kA0, kT2, 0) << addi(kT0, kT0, 1) << jal(0, -32);
    start(p);
    write(kData, {0xFFFF});
    wake.raise();
    runFor(1000);
    EXPECT_EQ(target(0).VEXIGetPC(), kCode + 8) << "at the ebreak";
    EXPECT_EQ(instructions(0), 2u);
    EXPECT_EQ(read(kData), 0xFFFFu);

    wake.lower();
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    // After the character the program blocks in the next read: the test's raise lets the run end.
    std::thread stopper([&wake] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        wake.raise();
    });
    runFor(1000);
    stopper.join();
    EXPECT_EQ(read(kData), uint32_t('x'));
    EXPECT_EQ(cluster.core(0).hart().reg(kT0), 1u) << "read exactly once";
    EXPECT_EQ(target(0).VEXIGetPC(), kCode + 8);
    close(fds[0]);
    close(fds[1]);
}

TEST_F(ClusterBench, TheControlResetRestartsEveryCoreAndTicksReportTheirCounts)
{
    start(countingLoop());
    class Asker : public kl::Port {
    public:
        Asker()
        {
            addBehaviour("getValue", &getValue);
            addBehaviour("getRunState", &getRunState);
        }
        kl::MasterConnector<uint64_t()> getValue;
        kl::MasterConnector<uint32_t()> getRunState;
    } ticks0, ticks1;
    ASSERT_TRUE(cluster.findPort("ticks", 0)->connect(&ticks0));
    ASSERT_TRUE(cluster.findPort("ticks", 1)->connect(&ticks1));
    runFor(1000);
    EXPECT_EQ(ticks0.getValue(), 100u);
    EXPECT_EQ(ticks0.getRunState(), uint32_t(Core::kRunning));
    EXPECT_EQ(ticks1.getValue(), 0u);
    EXPECT_EQ(ticks1.getRunState(), uint32_t(Core::kWaiting));

    control.reset(0);
    EXPECT_EQ(ticks0.getValue(), 0u);
    EXPECT_EQ(target(0).VEXIGetPC(), kCode);
    EXPECT_EQ(cluster.core(0).hart().reg(kT0), 0u);
    runFor(1000);
    EXPECT_EQ(ticks0.getValue(), 100u);
    EXPECT_EQ(ticks1.getRunState(), uint32_t(Core::kWaiting));
}

// Registers by name through the debug interface: ABI names, pc, CSRs and the aliases tools look up.
TEST_F(ClusterBench, RegistersCarryTheirNamesAndAliases)
{
    start(countingLoop());
    eslapi::VEXI& t = target(1);
    eslapi::VEXITargetFeatures_t features;
    ASSERT_EQ(t.VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(features.nrMemSpaces, 2u);
    std::map<std::string, uint32_t> numbers;
    eslapi::VEXIRegInfo_t info[128];
    uint32_t count = 0;
    ASSERT_EQ(t.VEXIRegGetMap(0xFFFFFFFF, 0, 128, &count, info), eslapi::VEXI_STATUS_OK);
    for (uint32_t i = 0; i < count; ++i)
        numbers[info[i].name] = info[i].regNumber;
    for (const char* name : {"zero", "ra", "sp", "a0", "a1", "t6", "pc", "mstatus", "mepc", "mhartid", "R0", "R1",
                             "SPSR", "semihostAction"})
        EXPECT_EQ(numbers.count(name), 1u) << name;
    EXPECT_EQ(features.nPCRegNum, numbers["pc"]);

    const auto writeReg = [&](const char* name, uint32_t value) {
        eslapi::VEXIRegValue_t v{};
        v.regNumber = numbers[name];
        std::memcpy(v.bytes, &value, 4);
        uint32_t done = 0;
        return t.VEXIRegWrite(1, &v, &done, 0);
    };
    const auto readReg = [&](const char* name) {
        eslapi::VEXIRegValue_t v{};
        v.regNumber = numbers[name];
        uint32_t done = 0;
        EXPECT_EQ(t.VEXIRegRead(1, &v, &done, 0), eslapi::VEXI_STATUS_OK);
        uint32_t value = 0;
        std::memcpy(&value, v.bytes, 4);
        return value;
    };
    ASSERT_EQ(writeReg("a0", 0x1234), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(readReg("R0"), 0x1234u);
    ASSERT_EQ(writeReg("R1", 77), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(cluster.core(1).hart().reg(kA1), 77u);
    ASSERT_EQ(writeReg("mstatus", 8), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(readReg("SPSR") & 8, 8u);
    EXPECT_EQ(readReg("mhartid"), 1u);
    ASSERT_EQ(writeReg("pc", 0x80001000), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(t.VEXIGetPC(), 0x80001000u);
    ASSERT_EQ(writeReg("semihostAction", 2), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(cluster.core(1).semihostAction(), 2u);

    // The trace sources a semihosting plug-in looks for.
    auto* trace =
        static_cast<QTV::v1::ComponentTraceInterface*>(t.ObtainInterface("ComponentTraceInterface1", 2, nullptr));
    ASSERT_NE(trace, nullptr);
    ASSERT_NE(trace->GetTraceSource("PERIODIC"), nullptr);
    QTV::v1::TraceSource* precall = trace->GetTraceSource("SEMIHOSTING_PRECALL");
    ASSERT_NE(precall, nullptr);
    for (const char* field : {"REG_WIDTH", "NS", "EL2"})
        EXPECT_NE(precall->GetFieldByName(field), nullptr) << field;
    EXPECT_NE(t.ObtainInterface("eslapi.SVEXI2", 0, nullptr), nullptr);
}

} // namespace

#if defined(CLUSTER_PROGRAM_ELF)

namespace {

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

VEXIReturn_t loadApp(eslapi::VEXI& target, const std::string& file)
{
    const std::string command = "LoadApp:" + file;
    char response[64] = {};
    return target.VEXIXfaceBypass(uint32_t(command.size() + 1), command.c_str(), sizeof response, response);
}

std::string lastError(eslapi::VEXI& target)
{
    char text[1024] = {};
    uint32_t length = 0;
    EXPECT_EQ(target.VEXIXfaceGetError(sizeof text, &length, text), eslapi::VEXI_STATUS_OK);
    return std::string(text, length);
}

TEST_F(ClusterBench, LoadAppLoadsTheProgramForEveryCoreWhichThenRunsToItsExitStatus)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    cluster.core(0).semihosting().settings().stdoutFd = fds[1];
    ASSERT_EQ(loadApp(target(0), CLUSTER_PROGRAM_ELF), eslapi::VEXI_STATUS_OK) << lastError(target(0));
    const std::vector<uint8_t> elf = fileBytes(CLUSTER_PROGRAM_ELF);
    uint32_t entry = 0;
    std::memcpy(&entry, elf.data() + 24, 4);
    for (unsigned core = 0; core < 4; ++core) {
        EXPECT_EQ(target(core).VEXIGetPC(), entry) << core;
        EXPECT_EQ(cluster.core(core).resetAddress(), entry) << core;
    }
    sc_core::sc_start(sc_core::sc_time(1, sc_core::SC_SEC));
    close(fds[1]);
    char received[128] = {};
    const ssize_t got = ::read(fds[0], received, sizeof received - 1);
    close(fds[0]);
    EXPECT_EQ(std::string(received, got > 0 ? size_t(got) : 0), "cluster: loaded and running\n");
    EXPECT_EQ(engine.shutdowns, 1);
    EXPECT_EQ(sink.status, 3);
}

TEST_F(ClusterBench, ABadApplicationFileGivesAClearErrorAndLoadsNothing)
{
    const std::vector<uint8_t> good = fileBytes(CLUSTER_PROGRAM_ELF);
    ASSERT_GT(good.size(), 0x100u);
    uint32_t phoff = 0;
    std::memcpy(&phoff, good.data() + 28, 4);
    const std::string dir = ::testing::TempDir();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"text", std::vector<uint8_t>{'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'}});
    cases.push_back({"truncated", std::vector<uint8_t>(good.begin(), good.begin() + 0x60)});
    std::vector<uint8_t> otherMachine = good;
    otherMachine[18] = 0x3E; // EM_X86_64
    cases.push_back({"wrong machine", otherMachine});
    std::vector<uint8_t> inBlock = good;
    // The first loadable segment's physical address at PERIPHBASE: the private block takes no image.
    uint16_t headers = 0;
    std::memcpy(&headers, good.data() + 44, 2);
    for (uint16_t i = 0; i < headers; ++i) {
        uint32_t type = 0;
        std::memcpy(&type, good.data() + phoff + 32 * i, 4);
        if (type == 1) { // PT_LOAD
            const uint32_t paddr = kPeriphBase;
            std::memcpy(inBlock.data() + phoff + 32 * i + 12, &paddr, 4);
            break;
        }
    }
    cases.push_back({"segment in the private block", inBlock});

    uint32_t entry = 0;
    std::memcpy(&entry, good.data() + 24, 4);
    write(entry & ~3u, {0xA5A5A5A5});
    write(kPeriphBase - 4, {0x5A5A5A5A});
    const uint32_t pc = uint32_t(target(0).VEXIGetPC());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/cluster_bad.elf";
        writeFile(path, c.bytes);
        EXPECT_NE(loadApp(target(0), path), eslapi::VEXI_STATUS_OK);
        EXPECT_FALSE(lastError(target(0)).empty());
        EXPECT_EQ(read(entry & ~3u), 0xA5A5A5A5u) << "nothing loaded";
        EXPECT_EQ(read(kPeriphBase - 4), 0x5A5A5A5Au) << "nothing loaded";
        EXPECT_EQ(target(0).VEXIGetPC(), pc);
    }
    EXPECT_NE(loadApp(target(0), dir + "/no such file.elf"), eslapi::VEXI_STATUS_OK);
    EXPECT_NE(lastError(target(0)).find("no such file.elf"), std::string::npos);
}

} // namespace

#endif

// The run loop: budgets, breakpoints, stop requests, semihosting, decoded code and direct regions.
#include "RvHartFixture.h"

#include <functional>

namespace tavcores::rv::test {
namespace {

constexpr uint32_t kDevice = 0x10000000; // a register outside the RAM window

// The flat bus with one device register whose stores call back.
class DeviceBus : public FlatMemoryBus {
public:
    using FlatMemoryBus::FlatMemoryBus;
    std::function<void(uint32_t)> onDeviceStore;

    bool store(uint32_t address, unsigned size, uint32_t value) override
    {
        if (address == kDevice) {
            onDeviceStore(value);
            return true;
        }
        return FlatMemoryBus::store(address, size, value);
    }
};

// A loop: a0 counts up forever.
const std::vector<uint32_t> kCountingLoop = {addi(a0, a0, 1), addi(a1, a1, 2), jal(zero, -8)};

using RvRun = RvHart;

TEST_F(RvRun, RunsItsBudget)
{
    const auto result = runProgram(kCountingLoop, 1000);
    EXPECT_EQ(result.stop, Hart::Stop::Budget);
    EXPECT_EQ(result.retired, 1000u);
    EXPECT_EQ(hart.instructionsRetired(), 1000u);
    EXPECT_EQ(hart.reg(a0), 334u);
    EXPECT_EQ(hart.run(0).retired, 0u);
}

TEST_F(RvRun, StopsAtABreakpointAndStepsOverItOnResume)
{
    load(kCountingLoop);
    hart.addBreakpoint(kBase + 4);
    auto result = hart.run(100);
    EXPECT_EQ(result.stop, Hart::Stop::Breakpoint);
    EXPECT_EQ(result.retired, 1u);
    EXPECT_EQ(hart.pc(), kBase + 4);

    result = hart.run(100);
    EXPECT_EQ(result.stop, Hart::Stop::Breakpoint);
    EXPECT_EQ(result.retired, 3u);
    EXPECT_EQ(hart.reg(a1), 2u);

    hart.removeBreakpoint(kBase + 4);
    EXPECT_EQ(hart.run(100).stop, Hart::Stop::Budget);
    hart.addBreakpoint(kBase);
    hart.clearBreakpoints();
    EXPECT_EQ(hart.run(100).stop, Hart::Stop::Budget);
}

TEST_F(RvRun, BreakpointAtTheTrapHandlerStopsBeforeIt)
{
    hart.writeCsr(0x305, kHandler);
    hart.addBreakpoint(kHandler);
    const auto result = runProgram({kEcall}, 10);
    EXPECT_EQ(result.stop, Hart::Stop::Breakpoint);
    EXPECT_EQ(hart.pc(), kHandler);
}

class RvDevice : public ::testing::Test {
protected:
    static constexpr uint32_t kBase = RvHart::kBase;
    RvDevice() { hart.reset(kBase); }
    DeviceBus bus{kBase, 0x10000};
    Hart hart{0, bus};
};

TEST_F(RvDevice, StopRequestedFromABusCallEndsAfterThatInstruction)
{
    uint64_t retiredAtCall = 0;
    bus.onDeviceStore = [&](uint32_t) {
        retiredAtCall = hart.instructionsRetired();
        hart.requestStop();
    };
    bus.put(kBase, {kNop, kNop, kNop, lui(a1, kDevice >> 12), sw(a0, a1, 0), addi(a2, zero, 1)});
    const auto result = hart.run(100);
    EXPECT_EQ(result.stop, Hart::Stop::Requested);
    EXPECT_EQ(result.retired, 5u);
    EXPECT_EQ(retiredAtCall, 4u);
    EXPECT_EQ(hart.pc(), kBase + 20);
    EXPECT_EQ(hart.reg(a2), 0u);
    // The request is used up.
    EXPECT_EQ(hart.run(1).stop, Hart::Stop::Budget);
    EXPECT_EQ(hart.reg(a2), 1u);
}

TEST_F(RvDevice, ResetFromABusCallHappensAfterThatInstruction)
{
    bus.onDeviceStore = [&](uint32_t) { hart.reset(kBase + 0x40); };
    bus.put(kBase, {addi(a0, zero, 1), lui(a1, kDevice >> 12), sw(a0, a1, 0), addi(a2, zero, 1)});
    const auto result = hart.run(100);
    EXPECT_EQ(result.stop, Hart::Stop::Requested);
    EXPECT_EQ(result.retired, 3u);
    EXPECT_EQ(hart.pc(), kBase + 0x40);
    EXPECT_EQ(hart.reg(a0), 0u);
    EXPECT_EQ(hart.reg(a1), 0u);
    EXPECT_EQ(hart.instructionsRetired(), 0u);
}

TEST_F(RvDevice, InterruptRaisedFromABusCallIsTakenAfterThatInstruction)
{
    bus.onDeviceStore = [&](uint32_t) { hart.setInterruptPending(Hart::kExternalInterrupt, true); };
    hart.writeCsr(0x305, kBase + 0x100);
    hart.writeCsr(0x304, Hart::kExternalInterrupt);
    hart.writeCsr(0x300, 1u << 3);
    bus.put(kBase, {lui(a1, kDevice >> 12), sw(a0, a1, 0), kNop});
    bus.put(kBase + 0x100, {kNop});
    hart.run(3);
    uint32_t mepc = 0;
    hart.readCsr(0x341, mepc);
    EXPECT_EQ(mepc, kBase + 8);
    EXPECT_EQ(hart.pc(), kBase + 0x104);
}

class Semihost : public HartEnvironment {
public:
    SemihostOutcome outcome = SemihostOutcome::Continue;
    unsigned calls = 0;
    uint32_t operation = 0;
    uint32_t block = 0;
    uint32_t pcAtCall = 0;

    SemihostOutcome semihostCall(Hart& hart) override
    {
        ++calls;
        operation = hart.reg(a0);
        block = hart.reg(a1);
        pcAtCall = hart.pc();
        if (outcome != SemihostOutcome::Again)
            hart.setReg(a0, 42);
        return outcome;
    }
};

class RvSemihost : public RvHart {
protected:
    RvSemihost() : RvHart(&environment) {}
    Semihost environment;
    // a0 = 4, a1 = 0x1234, the sequence at kBase + 8, then a2 = a0 + 1.
    const std::vector<uint32_t> program = {addi(a0, zero, 4), addi(a1, zero, 0x123), kSemihostEntry,
                                           kEbreak,           kSemihostExit,         addi(a2, a0, 1)};
};

TEST_F(RvSemihost, TheSequenceCallsTheEnvironmentAndGoesOnAfterIt)
{
    const auto result = runProgram(program, 5);
    EXPECT_EQ(environment.calls, 1u);
    EXPECT_EQ(environment.operation, 4u);
    EXPECT_EQ(environment.block, 0x123u);
    EXPECT_EQ(environment.pcAtCall, kBase + 12);
    EXPECT_EQ(hart.reg(a2), 43u);
    EXPECT_EQ(result.retired, 5u); // slli, ebreak, addi: the srai is stepped over with the call
    EXPECT_EQ(hart.pc(), kBase + 24);
}

TEST_F(RvSemihost, HaltEndsTheRun)
{
    environment.outcome = HartEnvironment::SemihostOutcome::Halt;
    const auto result = runProgram(program, 100);
    EXPECT_EQ(result.stop, Hart::Stop::Halted);
    EXPECT_EQ(result.retired, 4u);
    EXPECT_EQ(hart.pc(), kBase + 20);
}

TEST_F(RvSemihost, ACallMadeAgainLeavesThePcAtItsEbreakUntilServed)
{
    environment.outcome = HartEnvironment::SemihostOutcome::Again;
    auto result = runProgram(program, 100);
    EXPECT_EQ(result.stop, Hart::Stop::Pending);
    EXPECT_EQ(result.retired, 3u) << "the ebreak is not retired";
    EXPECT_EQ(hart.pc(), kBase + 12);
    EXPECT_EQ(hart.instructionsRetired(), 3u);

    environment.outcome = HartEnvironment::SemihostOutcome::Continue;
    result = hart.run(2);
    EXPECT_EQ(environment.calls, 2u);
    EXPECT_EQ(environment.operation, 4u);
    EXPECT_EQ(result.retired, 2u);
    EXPECT_EQ(hart.reg(a2), 43u);
    EXPECT_EQ(hart.pc(), kBase + 24);
}

TEST_F(RvSemihost, AnEbreakOutsideTheSequenceIsABreakpointTrap)
{
    hart.writeCsr(0x305, kHandler);
    runProgram({kNop, kEbreak, kSemihostExit}, 2);
    EXPECT_EQ(environment.calls, 0u);
    EXPECT_EQ(hart.pc(), kHandler);
    // A compressed ebreak inside the sequence is not the call either.
    hart.setPc(kBase + 0x100);
    load({kSemihostEntry, 0x00019002, kSemihostExit}, kBase + 0x100);
    hart.run(2);
    EXPECT_EQ(environment.calls, 0u);
    EXPECT_EQ(hart.pc(), kHandler);
}

TEST_F(RvRun, WithoutAnEnvironmentTheSequenceIsABreakpointTrap)
{
    hart.writeCsr(0x305, kHandler);
    runProgram({kSemihostEntry, kEbreak, kSemihostExit}, 2);
    uint32_t cause = 0;
    hart.readCsr(0x342, cause);
    EXPECT_EQ(cause, 3u);
}

// Runs the first instruction, then overwrites it with a store and runs it again.
// 0: addi a0, a0, 1 ; 4: bne a3, x0, end ; 8: sw a2, 0(a1) ; 12: addi a3, x0, 1 ; 16: j 0 ; 20: end
const std::vector<uint32_t> kSelfModifying = {addi(a0, a0, 1),   bne(a3, zero, 16), sw(a2, a1, 0),
                                              addi(a3, zero, 1), jal(zero, -16),    kNop};

TEST_F(RvRun, AStoreIntoDecodedCodeDropsIt)
{
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct" : "through the bus");
        bus.grantDirect = direct;
        hart.invalidateDirect();
        hart.invalidateCode();
        hart.reset(kBase);
        load(kSelfModifying);
        hart.setReg(a1, kBase);
        hart.setReg(a2, addi(a0, a0, 100));
        hart.run(7);
        EXPECT_EQ(hart.pc(), kBase + 20);
        EXPECT_EQ(hart.reg(a0), 101u);
    }
}

TEST_F(RvRun, AStoreIntoTheSecondHalfOfAnInstructionAcrossAPageDropsIt)
{
    // 0xFFE: jalr x0, 0(t0), spanning two pages, nothing else decoded in the second one. It goes to
    // 0xFF2: sh a2, 0(a1) which rewrites its upper half to jalr x0, 8(t0) ; 0xFF6: j 0xFFE ;
    // 0xFFA: addi a0, a0, 1
    const uint32_t page = kBase + 0x1000;
    bus.write(page - 2, 4, jalr(zero, t0, 0));
    bus.write(page - 14, 4, sh(a2, a1, 0));
    bus.write(page - 10, 4, jal(zero, 8));
    bus.write(page - 6, 4, addi(a0, a0, 1));
    hart.setPc(page - 2);
    hart.setReg(t0, page - 14);
    hart.setReg(a1, page);
    hart.setReg(a2, jalr(zero, t0, 8) >> 16);
    hart.run(5);
    EXPECT_EQ(hart.reg(a0), 1u);
    EXPECT_EQ(hart.pc(), page - 2);
}

TEST_F(RvRun, InvalidateCodeAfterAWriteFromOutside)
{
    runProgram({addi(a0, a0, 1), jal(zero, -4)}, 2);
    EXPECT_EQ(hart.reg(a0), 1u);
    bus.write(kBase, 4, addi(a0, a0, 10)); // a debugger write
    hart.invalidateCode(kBase + 2, 1);
    hart.run(2);
    EXPECT_EQ(hart.reg(a0), 11u);
    bus.write(kBase, 4, addi(a0, a0, 100));
    hart.invalidateCode();
    hart.run(2);
    EXPECT_EQ(hart.reg(a0), 111u);
}

TEST_F(RvRun, FenceIDropsDecodedCode)
{
    // 0: addi a0, a0, 1 ; 4: fence.i ; 8: j 0
    runProgram({addi(a0, a0, 1), kFenceI, jal(zero, -8)}, 3);
    bus.write(kBase, 4, addi(a0, a0, 10)); // not seen by the hart
    hart.run(3);
    EXPECT_EQ(hart.reg(a0), 11u);
}

TEST_F(RvRun, RunsAcrossADirectRegionEdge)
{
    // Code from 0xFF0 to 0x1006 with the window cut at 0x1000: a 32-bit addi spans the cut.
    bus.split = kBase + 0x1000;
    const uint32_t start = kBase + 0xFF0;
    bus.put(start, {addi(a0, a0, 1), addi(a0, a0, 1), addi(a0, a0, 1)});
    bus.putHalf(start + 12, 0x0001); // c.nop
    bus.write(start + 14, 4, addi(a0, a0, 1));
    bus.write(start + 18, 4, sw(a0, a1, 0));
    bus.write(start + 22, 4, lw(a2, a1, 0));
    hart.setPc(start);
    hart.setReg(a1, kBase + 0x800); // data on the other side of the cut
    const auto result = hart.run(7);
    EXPECT_EQ(result.retired, 7u);
    EXPECT_EQ(hart.reg(a0), 4u);
    EXPECT_EQ(hart.reg(a2), 4u);
    EXPECT_EQ(hart.pc(), start + 26);
    EXPECT_EQ(bus.counts.fetches, 0u);
    EXPECT_EQ(bus.counts.loads, 0u);
    EXPECT_EQ(bus.counts.stores, 0u);
}

TEST_F(RvRun, DataAndCodeUseDirectRegionsOnceGranted)
{
    // A loop that stores and loads: no bus access after the first few region requests.
    const std::vector<uint32_t> loop = {sw(a0, a1, 0), lw(a2, a1, 0), addi(a0, a2, 1), jal(zero, -12)};
    hart.setReg(a1, kData);
    runProgram(loop, 4000);
    EXPECT_EQ(hart.reg(a0), 1000u);
    EXPECT_EQ(bus.counts.loads + bus.counts.stores + bus.counts.fetches, 0u);
    EXPECT_LE(bus.counts.directs, 3u);

    // The same loop with no regions granted goes through the bus and gives the same result.
    hart.reset(kBase);
    hart.invalidateDirect();
    hart.invalidateCode();
    bus.grantDirect = false;
    hart.setReg(a1, kData);
    hart.run(4000);
    EXPECT_EQ(hart.reg(a0), 1000u);
    EXPECT_EQ(bus.counts.loads, 1000u);
    EXPECT_EQ(bus.counts.stores, 1000u);
    EXPECT_EQ(bus.counts.fetches, 8u); // each instruction fetched and decoded once
}

TEST_F(RvRun, InvalidateDirectMakesTheHartAskAgain)
{
    runProgram({lw(a0, a1, 0), jal(zero, -4)}, 2);
    const unsigned before = bus.counts.directs;
    hart.invalidateDirect();
    hart.run(2);
    EXPECT_GT(bus.counts.directs, before);
}

} // namespace
} // namespace tavcores::rv::test

// The cluster's side of the CPI plug-in: the component it publishes, the handlers it asks for,
// cycles from summed CPIs; and the shipped classes against the decoder.
#include "RvHartFixture.h"
#include "cores/Cluster.h"
#include "cores/CpiRegistrar.h"
#include "cores/rv/Decoder.h"
#include "cores/rv/HartState.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/SimulationContext.h"
#include "trace/plugins/cpi/CPIPerClassParser.h"
#include "trace/plugins/cpi/CpiProfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace tavcores;
using namespace tavcores::rv::test;
using Log = std::vector<std::string>;

// As much of a simulation context as these tests need: an interface registry through which the
// component registry can be found, where the cluster publishes its CPI component.
class ComponentsContext : public kl::SimulationContext {
public:
    ComponentsContext() { eslapi::registerInterface<kl::ComponentRegistry>(&interfaces_, &components); }
    eslapi::CAInterface* getInterfaceRegistry() override { return &interfaces_; }

    // Declared before components, which takes its address; members are built in this order and
    // destroyed in reverse, so the registry outlives its user.
    eslapi::CAInterfaceRegistry interfaces_{"simulation", true};
    kl::SimpleComponentRegistry components{&interfaces_};
};

// Answers the CPI it is given for every opcode and logs the calls.
class FakeHandler : public kl::CpiPluginHandlerInterface {
public:
    // Keeps a reference to the log, so the log has to outlive the handler, whose destructor writes
    // to it as well.
    FakeHandler(Log& log, std::string name, double cpi) : log_(log), name_(std::move(name)), cpi_(cpi) {}
    ~FakeHandler() override { log_.push_back(name_ + " released"); }
    double ComputeCpi(uint32_t opcode, int32_t codeType) override
    {
        char text[64];
        // The opcode is logged in hexadecimal and the code type in decimal: "cpu 13 0" is a nop
        // asked for with code type 0.
        std::snprintf(text, sizeof(text), "%s %x %d", name_.c_str(), opcode, codeType);
        log_.push_back(text);
        return cpi_;
    }

private:
    Log& log_;
    std::string name_;
    double cpi_;
};

// Makes handlers that all answer the same CPI, and logs their creation and its own deletion, so
// that a test can read the order of both from one log.
class FakeCpiPlugin : public CPIPluginInterface {
public:
    FakeCpiPlugin(Log& log, double cpi) : log_(log), cpi_(cpi) {}
    ~FakeCpiPlugin() override { log_.push_back("plugin deleted"); }
    bool loadCpiFile(const char*) override { return false; }
    kl::CpiPluginHandlerInterface* createHandler(const char* instance, const char* type) override
    {
        log_.push_back(std::string("handler for ") + instance + " " + type);
        return new FakeHandler(log_, instance, cpi_);
    }
    // Deleting through the interface pointer runs FakeHandler's destructor, which logs the
    // release.
    void releaseHandler(kl::CpiPluginHandlerInterface* handler) override { delete handler; }

private:
    Log& log_;
    double cpi_;
};

// Hands out a plug-in made beforehand and counts how often it is asked. A null pointer stands for
// a plug-in that has no file. Since each call returns the same object, one owner may take it only
// once.
class FakeFactory : public kl::FactoryPluginInterface<CPIPluginInterface>::Factory {
public:
    explicit FakeFactory(CPIPluginInterface* made) : made_(made) {}
    CPIPluginInterface* create() override
    {
        ++calls;
        return made_;
    }
    int calls = 0;

private:
    CPIPluginInterface* made_;
};

// Finds the factory interface the cluster published, or null when no such component is registered.
// The cast relies on the interface name asked for to fix the type.
kl::FactoryPluginInterface<CPIPluginInterface>* published(ComponentsContext& context)
{
    eslapi::CAInterface* component = context.components.findComponent("CPIPluginInterface");
    if (component == nullptr)
        return nullptr;
    return static_cast<kl::FactoryPluginInterface<CPIPluginInterface>*>(
        component->ObtainInterface("CPIPluginInterface", 0, nullptr));
}

TEST(ClusterCpi, HandlersPerCoreCpisPerInstructionAndTheirRelease)
{
    ComponentsContext context;
    // The log and the context are declared before the cluster and so are destroyed after it; the
    // cluster's handlers and plug-ins write to the log when they go.
    Log log;
    Cluster cluster("Top.css:cluster", &context, kl::Params());
    auto* registrar = published(context);
    ASSERT_NE(registrar, nullptr);
    // Only revision 0 is offered, so asking for a higher one yields null.
    EXPECT_EQ(context.components.findComponent("CPIPluginInterface")->ObtainInterface("CPIPluginInterface", 1, nullptr),
              nullptr);

    // A plug-in without a file: nothing changes.
    FakeFactory idle(nullptr);
    // Registration succeeds although the factory returns null; the factory was still asked once,
    // and no core got a handler.
    ASSERT_TRUE(registrar->registerFactory(&idle, 0, 0, 0));
    EXPECT_EQ(idle.calls, 1);
    EXPECT_EQ(cluster.core(0).hart().cycles(), 0u);
    cluster.core(0).hooks().instructionExecuted(0x80000000, 0x13, 4, 0x80000004);
    EXPECT_TRUE(log.empty());

    // 2.25 is exact in binary and leaves a fraction, so the cycle count below shows how fractions
    // are summed.
    FakeFactory factory(new FakeCpiPlugin(log, 2.25));
    ASSERT_TRUE(registrar->registerFactory(&factory, 1, 2, 3));
    EXPECT_EQ(factory.calls, 1);
    const std::string path = cluster.getHierarchicalName();
    // One handler per core, in core order, each named by the core's full path, and all asked for
    // with the same type name.
    EXPECT_EQ(log, (Log{"handler for " + path + ".cpu0 TAV_Pellix-K2", "handler for " + path + ".cpu1 TAV_Pellix-K2",
                        "handler for " + path + ".cpu2 TAV_Pellix-K2", "handler for " + path + ".cpu3 TAV_Pellix-K2"}));
    log.clear();

    // A second plug-in finds every core served.
    FakeFactory late(new FakeCpiPlugin(log, 9));
    // The second plug-in is accepted and kept, but no handler is asked of it; it shows up again
    // only at termination, as the second "plugin deleted".
    ASSERT_TRUE(registrar->registerFactory(&late, 0, 0, 0));
    EXPECT_TRUE(log.empty());

    CoreHooks& hooks = cluster.core(1).hooks();
    hooks.instructionExecuted(0x80000000, 0x00000013, 4, 0x80000004);
    // The 16-bit 0x4501 expands to 0x513: major opcode 0x13 with destination x10 in bits 7 to 11.
    hooks.instructionExecuted(0x80000004, 0x4501, 2, 0x80000006);
    hooks.instructionExecuted(0x80000006, 0, 0, 0x80000000); // a fetch that faulted: one cycle
    // c.li a0, 0 reaches the plug-in as its expansion addi a0, zero, 0.
    EXPECT_EQ(log, (Log{path + ".cpu1 13 0", path + ".cpu1 513 0"}));
    EXPECT_EQ(cluster.core(1).hart().cycles(), 5u); // 2.25 + 2.25 + 1, whole cycles
    // Calling the hook reports an instruction without running one, so nothing retires and the
    // cycles above stem from the CPI sum alone.
    EXPECT_EQ(cluster.core(1).hart().instructionsRetired(), 0u);
    EXPECT_EQ(cluster.core(0).hart().cycles(), 0u);

    log.clear();
    // Termination releases every handler before it deletes a plug-in, because a handler is given
    // back through the plug-in that made it.
    cluster.controlPort().terminate();
    EXPECT_EQ(log, (Log{path + ".cpu0 released", path + ".cpu1 released", path + ".cpu2 released",
                        path + ".cpu3 released", "plugin deleted", "plugin deleted"}));
    EXPECT_EQ(context.components.findComponent("CPIPluginInterface"), nullptr);
    log.clear();
    // The cluster still exists, so hooks is a valid reference; with the handlers gone the call
    // must reach none of them.
    hooks.instructionExecuted(0x80000000, 0x13, 4, 0x80000004);
    EXPECT_TRUE(log.empty());
}

// Adds nothing to the hart fixture; it only gives these tests a suite name of their own.
class CpiCycles : public RvHart {};

TEST_F(CpiCycles, McycleIsTheWholePartOfTheSumPlusIdleCyclesAndSaturates)
{
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    // The CPIs are added in order, then the idle cycles; cycles is the count expected in the end.
    struct Case {
        const char* what;
        std::vector<double> cpis;
        uint64_t idle;
        uint64_t cycles;
    };
    // The fraction is dropped before idle cycles are added: 0.5 + 0.75 = 1.25 counts as 1, and 2
    // idle cycles make 3. Near 2^64 doubles are 2048 apart, so 2^64 - 2048 is the largest below
    // it, and 4096 idle cycles more would wrap. Converting a double of 2^64 or above, or one that
    // isn't a number, to uint64_t is undefined in C++, so these have to be caught before the
    // conversion and give the maximum.
    const Case cases[] = {
        {"halves and quarters", {0.5, 0.25, 1.75, 3}, 0, 5},
        {"a fraction left over", {0.5, 0.75}, 2, 3},
        {"the largest whole sum below 2^64", {18446744073709549568.0}, 0, 18446744073709549568u},
        {"2^64", {18446744073709551616.0}, 0, max},
        {"huge", {1e300}, 0, max},
        {"infinite", {std::numeric_limits<double>::infinity()}, 0, max},
        {"not a number", {std::nan("")}, 0, max},
        {"idle cycles past the top", {18446744073709549568.0}, 4096, max},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the sum and the idle cycles, so that the cases don't build on each other.
        hart.reset(kBase);
        hart.setCpiCycles(true);
        for (double cpi : c.cpis)
            hart.addCpi(cpi);
        hart.addIdleCycles(c.idle);
        EXPECT_EQ(hart.cycles(), c.cycles);
        // The two CSRs are the halves of the same 64-bit count, so saturation must show in both as
        // all ones.
        EXPECT_EQ(csr(rv::csr::kMcycle), uint32_t(c.cycles));
        EXPECT_EQ(csr(rv::csr::kCycleh), uint32_t(c.cycles >> 32));
    }
    // Without CPI cycles the instructions count, whatever was summed.
    hart.reset(kBase);
    hart.setCpiCycles(false);
    // Must not show in the count: with CPI cycles off, the three instructions below make 3 and not
    // 103.
    hart.addCpi(100);
    runProgram({kNop, kNop, kNop}, 3);
    EXPECT_EQ(hart.cycles(), 3u);
    // A reset starts the sum again.
    hart.setCpiCycles(true);
    // The 100 added above would appear here if the reset kept the sum.
    hart.reset(kBase);
    EXPECT_EQ(hart.cycles(), 0u);
}

TEST_F(CpiCycles, SoftwareWritesToMcycleKeepTheirValue)
{
    hart.setCpiCycles(true);
    // The half left over here must survive the write below: 10.5 + 2.5 is 13, whereas a sum cut to
    // 10 would end at 12 whole cycles and the CSR at 102.
    hart.addCpi(10.5);
    ASSERT_TRUE(hart.writeCsr(rv::csr::kMcycle, 100));
    hart.addCpi(2.5);
    EXPECT_EQ(csr(rv::csr::kMcycle), 103u); // 13 - 10 + 100
    // The write shifts only what software reads from the CSR; the hart's own count goes on
    // unshifted.
    EXPECT_EQ(hart.cycles(), 13u);
}

// Logs what the hart tells its observer and asks its CPI handler, in one sequence.
class HookLog : public rv::InstructionObserver, public kl::CpiPluginHandlerInterface {
public:
    void instructionExecuted(uint32_t pc, uint32_t opcode, uint8_t size, uint32_t) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "inst %x %x %u", pc, opcode, size);
        log.push_back(text);
    }
    double ComputeCpi(uint32_t opcode, int32_t codeType) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "cpi %x %d", opcode, codeType);
        log.push_back(text);
        // Two different answers let the sum show which instructions the handler was asked about.
        return opcode == kNop ? 0.25 : 2.0;
    }
    Log log;
};

TEST_F(CpiCycles, TheHartAsksItsHandlerAfterTheObserverAndCountsAFaultedFetchAsOne)
{
    constexpr uint32_t kOutside = 0x10000000; // no memory there
    HookLog hooks;
    // The jump to kOutside traps on its fetch. With mtvec pointing at a nop, the hart has an
    // instruction to go on with.
    ASSERT_TRUE(hart.writeCsr(rv::csr::kMtvec, kHandler));
    load({kNop}, kHandler);
    hart.setCpiCycles(true);
    hart.setInstructionObserver(&hooks);
    // Code type 3 comes back in every "cpi" line, which shows that the hart passes on the value
    // given here.
    hart.setCpiHandler(&hooks, 3);
    const uint32_t jump = jalr(zero, a1, 0);
    // The budget of 5 covers the nop, the lui, the jump, the fetch that faults and the nop in the
    // handler.
    runProgram({kNop, lui(a1, kOutside >> 12), jump}, 5);
    char lui_[64];
    std::snprintf(lui_, sizeof(lui_), "%x", lui(a1, kOutside >> 12));
    char jump_[64];
    std::snprintf(jump_, sizeof(jump_), "%x", jump);
    // Each "cpi" line follows the "inst" line of its instruction. The faulted fetch is reported
    // with opcode 0 and size 0, and no "cpi" line follows: the hart counts it as 1 by itself.
    EXPECT_EQ(hooks.log, (Log{"inst 80000000 13 4", "cpi 13 3", std::string("inst 80000004 ") + lui_ + " 4",
                              std::string("cpi ") + lui_ + " 3", std::string("inst 80000008 ") + jump_ + " 4",
                              std::string("cpi ") + jump_ + " 3", "inst 10000000 0 0", "inst 80004000 13 4",
                              "cpi 13 3"}));
    // That is 5.5, and each term is exact in binary, so the sum can be compared directly; cycles()
    // drops the half.
    EXPECT_EQ(hart.cpiSum(), 0.25 + 2 + 2 + 1 + 0.25);
    EXPECT_EQ(hart.cycles(), 5u);

    // Without a handler nothing is added.
    hooks.log.clear();
    hart.setCpiHandler(nullptr, 0);
    hart.setPc(kHandler);
    hart.run(1);
    EXPECT_EQ(hooks.log, (Log{"inst 80004000 13 4"}));
    // Unchanged from before, although the observer heard one more instruction.
    EXPECT_EQ(hart.cpiSum(), 5.5);
}

// A RAM whose stores and fetches call the test: hooks set and cleared from a bus call (at kData, and
// after it).
class TriggerBus : public FlatMemoryBus {
public:
    using FlatMemoryBus::FlatMemoryBus;
    std::function<void(uint32_t)> onStore;
    std::function<void(uint32_t)> onFetch;
    // The callback runs before the store reaches memory, so hooks change while the hart is still
    // executing the storing instruction.
    bool store(uint32_t address, unsigned size, uint32_t value) override
    {
        if (onStore)
            onStore(address);
        return FlatMemoryBus::store(address, size, value);
    }
    // Called for each 16-bit half, so a 32-bit instruction fetched over the bus reaches the
    // callback with two addresses; a test that wants one event has to compare the address.
    bool fetch(uint32_t address, uint16_t& half) override
    {
        if (onFetch)
            onFetch(address);
        return FlatMemoryBus::fetch(address, half);
    }
};

TEST(CpiHooks, HooksSetOrClearedDuringARunTakeTheInstructionThatCalledAndThoseAfter)
{
    constexpr uint32_t kBase = RvHart::kBase;
    // A store here sets the hooks, and a store to any other address, such as the word after it,
    // clears them.
    constexpr uint32_t kOn = RvHart::kData;
    const struct {
        const char* what;
        bool observer;
        bool cpi;
        std::vector<uint64_t> runs; // the seven instructions in runs of these budgets
    } cases[] = {{"observer and handler", true, true, {7}},
                 {"handler alone", false, true, {7}},
                 {"observer alone", true, false, {7}},
                 {"observer and handler, set in a run's last instruction", true, true, {2, 5}},
                 {"handler alone, set in a run's last instruction", false, true, {2, 5}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TriggerBus bus(kBase, RvHart::kSize);
        bus.grantDirect = false; // every store is a bus call
        rv::Hart hart(0, bus);
        hart.reset(kBase);
        HookLog hooks;
        // Runs in the middle of a store instruction, so hart.run() has to notice that its hooks
        // changed since the run began.
        bus.onStore = [&](uint32_t address) {
            const bool on = address == kOn;
            if (c.observer)
                hart.setInstructionObserver(on ? &hooks : nullptr);
            if (c.cpi)
                hart.setCpiHandler(on ? &hooks : nullptr, 0);
        };
        hart.setReg(a1, kOn);
        const uint32_t on = sw(zero, a1, 0);
        const uint32_t off = sw(zero, a1, 4);
        // From 0x80000000 on: a nop, the store that sets the hooks at 0x80000004, a nop, the addi
        // at 0x8000000c, the store that clears them at 0x80000010 and two nops.
        bus.put(kBase, {kNop, on, kNop, addi(a0, a0, 1), off, kNop, kNop});
        uint64_t retired = 0;
        // With budgets 2 and 5 the first run ends on the very store that sets the hooks; that
        // store still has to be reported, and the second run has to begin with the hooks in place.
        for (uint64_t budget : c.runs)
            retired += hart.run(budget).retired;
        EXPECT_EQ(retired, 7u);
        // The addi ran exactly once: a change of hooks in mid-run must not make the hart repeat or
        // skip an instruction.
        EXPECT_EQ(hart.reg(a0), 1u);
        char onText[64];
        std::snprintf(onText, sizeof(onText), "%x", on);
        char addText[64];
        std::snprintf(addText, sizeof(addText), "%x", addi(a0, a0, 1));
        // The store that sets the hooks is the first one heard, since they are in place by the
        // time it finishes. The store that clears them isn't heard, for the same reason.
        Log expected;
        if (c.observer)
            expected.push_back(std::string("inst 80000004 ") + onText + " 4");
        if (c.cpi)
            expected.push_back(std::string("cpi ") + onText + " 0");
        if (c.observer)
            expected.push_back("inst 80000008 13 4");
        if (c.cpi)
            expected.push_back("cpi 13 0");
        if (c.observer)
            expected.push_back(std::string("inst 8000000c ") + addText + " 4");
        if (c.cpi)
            expected.push_back(std::string("cpi ") + addText + " 0");
        EXPECT_EQ(hooks.log, expected);
        // 2 for the store, 0.25 for the nop and 2 for the addi, 4.25 in all; without a handler
        // nothing is added.
        EXPECT_EQ(hart.cpiSum(), c.cpi ? 2 + 0.25 + 2 : 0);

        // The next run starts without hooks and hears nothing.
        hooks.log.clear();
        // The word after the seven instructions, at offset 7 * 4, gives the extra run something to
        // execute.
        bus.put(kBase + 28, {kNop});
        hart.run(1);
        EXPECT_TRUE(hooks.log.empty());
    }
}

// A hook that comes during the fetch of an instruction through the bus hears the instructions after
// that one, and never one that ran before it came (here the store before the fetch).
TEST(CpiHooks, AHookSetDuringAFetchHearsNoInstructionThatRanBefore)
{
    constexpr uint32_t kBase = RvHart::kBase;
    TriggerBus bus(kBase, RvHart::kSize);
    bus.grantDirect = false;
    rv::Hart hart(0, bus);
    hart.reset(kBase);
    HookLog hooks;
    bus.onFetch = [&](uint32_t address) {
        // Met while the nop after the store is being fetched. By then the store has run, and
        // neither it nor this nop may be reported.
        if (address == kBase + 4)
            hart.setInstructionObserver(&hooks);
    };
    hart.setReg(a1, RvHart::kData);
    bus.put(kBase, {sw(zero, a1, 0), kNop, addi(a0, a0, 1), kNop});
    EXPECT_EQ(hart.run(4).retired, 4u);
    char addText[64];
    std::snprintf(addText, sizeof(addText), "inst 80000008 %x 4", addi(a0, a0, 1));
    // The two instructions behind the nop, and no entry for 0x80000000 or 0x80000004.
    EXPECT_EQ(hooks.log, (Log{addText, "inst 8000000c 13 4"}));
}

// Logs the instructions it hears under its name.
class NamedListener : public rv::InstructionObserver {
public:
    // Several of these share one log, so the order of its entries is the order in which the
    // listeners were called.
    NamedListener(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
    void instructionExecuted(uint32_t pc, uint32_t, uint8_t, uint32_t) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "%s %x", name_.c_str(), pc);
        log_.push_back(text);
    }

private:
    Log& log_;
    std::string name_;
};

TEST(CpiHooks, ACpiListenerAddedLastIsAskedByTheHartInItsPlaceAfterTheOthers)
{
    FlatMemoryBus bus(RvHart::kBase, RvHart::kSize);
    bus.put(RvHart::kBase, std::vector<uint32_t>(16, kNop));
    rv::Hart hart(0, bus);
    hart.reset(RvHart::kBase);
    CoreHooks hooks(hart);
    Log log;
    FakeCpiPlugin plugin(log, 0.5);
    kl::CpiPluginHandlerInterface* handler = plugin.createHandler("cpu", "T");
    // Drops the "handler for" line written by createHandler(), so that the checks below see only
    // calls.
    log.clear();
    NamedListener trace(log, "trace");
    NamedListener first(log, "first");
    NamedListener second(log, "second");
    {
        // Takes over the handler: leaving this block releases it, as the "cpu released" after the
        // block shows. The block also ends before the plug-in, the hart and the hooks are
        // destroyed.
        CoreCpi cpi(hart, plugin, handler);
        hart.setCpiCycles(true);
        hooks.addInstructionListener(&first);
        // Given the handler and its code type, the hooks can let the hart ask the handler itself.
        // The listener must still take its turn in the order of adding, which the logs below
        // check.
        hooks.addInstructionListener(&cpi, handler, CpiRegistrar::kCodeType);
        hart.run(2);
        EXPECT_EQ(log, (Log{"first 80000000", "cpu 13 0", "first 80000004", "cpu 13 0"}));

        // A listener added after it is called after it.
        log.clear();
        hooks.addInstructionListener(&second);
        // The trace source is set last but called first: it has a place of its own ahead of the
        // listeners.
        hooks.setTrace(&trace);
        hart.run(1);
        EXPECT_EQ(log, (Log{"trace 80000008", "first 80000008", "cpu 13 0", "second 80000008"}));

        // The CPI listener alone, then with the trace source only.
        log.clear();
        // Taking the others away one by one leaves the CPI listener as the only one; it has to
        // keep working through each change.
        hooks.setTrace(nullptr);
        hooks.removeInstructionListener(&second);
        hooks.removeInstructionListener(&first);
        hart.run(1);
        hooks.setTrace(&trace);
        hart.run(1);
        EXPECT_EQ(log, (Log{"cpu 13 0", "trace 80000010", "cpu 13 0"}));

        // Called from outside, the hooks hear with every listener; a fetch that faulted is one cycle.
        log.clear();
        // The handler sees the expansion 0x513 here too, as it does when the hart runs a
        // compressed instruction. The faulted fetch after it reaches the trace but not the
        // handler.
        hooks.instructionExecuted(0x80000100, 0x4501, 2, 0x80000102);
        hooks.instructionExecuted(0x80000102, 0, 0, 0x80000000);
        EXPECT_EQ(log, (Log{"trace 80000100", "cpu 513 0", "trace 80000102"}));
        // The handler was asked six times: for five nops, in runs of 2, 1, 1 and 1, and for the
        // call from outside. The faulted fetch adds the 1.
        EXPECT_EQ(hart.cpiSum(), 0.5 * 6 + 1);

        log.clear();
        hooks.setTrace(nullptr);
        // Removed while it still exists, so the hooks hold no pointer to it when the block ends.
        hooks.removeInstructionListener(&cpi);
        hart.run(1);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (Log{"cpu released"}));
    // Still 6 * 0.5 + 1: the nop that ran after the removal added nothing.
    EXPECT_EQ(hart.cpiSum(), 4.0);
}

// One encoding with the decoder operation and the name of the CPI class that it must find.
struct ClassCase {
    const char* name;
    rv::Op op;
    uint32_t bits;
};

// One encoding per decoder operation, written as the hart tests write them.
const ClassCase kClassCases[] = {
    {"LUI", rv::Op::Lui, lui(a0, 0x12345)},
    {"AUIPC", rv::Op::Auipc, (0x1u << 12) | (a0 << 7) | 0x17},
    {"JAL", rv::Op::Jal, jal(ra, 8)},
    {"JALR", rv::Op::Jalr, jalr(zero, ra, 0)},
    {"BEQ", rv::Op::Beq, beq(a0, a1, 8)},
    {"BNE", rv::Op::Bne, bne(a0, a1, -8)},
    {"BLT", rv::Op::Blt, encB(8, a1, a0, 4)},
    {"BGE", rv::Op::Bge, encB(8, a1, a0, 5)},
    {"BLTU", rv::Op::Bltu, encB(8, a1, a0, 6)},
    {"BGEU", rv::Op::Bgeu, encB(8, a1, a0, 7)},
    {"LB", rv::Op::Lb, encI(1, a1, 0, a0, 0x03)},
    {"LH", rv::Op::Lh, lh(a0, a1, 2)},
    {"LW", rv::Op::Lw, lw(a0, a1, 4)},
    {"LBU", rv::Op::Lbu, encI(1, a1, 4, a0, 0x03)},
    {"LHU", rv::Op::Lhu, encI(2, a1, 5, a0, 0x03)},
    {"SB", rv::Op::Sb, sb(a2, a1, 3)},
    {"SH", rv::Op::Sh, sh(a2, a1, 6)},
    {"SW", rv::Op::Sw, sw(a2, a1, -4)},
    {"ADDI", rv::Op::Addi, addi(a0, a1, 4)},
    {"SLTI", rv::Op::Slti, encI(-1, a1, 2, a0, 0x13)},
    {"SLTIU", rv::Op::Sltiu, encI(7, a1, 3, a0, 0x13)},
    {"XORI", rv::Op::Xori, encI(-1, a1, 4, a0, 0x13)},
    {"ORI", rv::Op::Ori, encI(0x55, a1, 6, a0, 0x13)},
    {"ANDI", rv::Op::Andi, andi(a0, a1, 0xFF)},
    {"SLLI", rv::Op::Slli, encI(3, a1, 1, a0, 0x13)},
    {"SRLI", rv::Op::Srli, encI(3, a1, 5, a0, 0x13)},
    {"SRAI", rv::Op::Srai, encI(0x403, a1, 5, a0, 0x13)},
    {"ADD", rv::Op::Add, add(a0, a1, a2)},
    {"SUB", rv::Op::Sub, encR(0x20, a2, a1, 0, a0, 0x33)},
    {"SLL", rv::Op::Sll, encR(0, a2, a1, 1, a0, 0x33)},
    {"SLT", rv::Op::Slt, encR(0, a2, a1, 2, a0, 0x33)},
    {"SLTU", rv::Op::Sltu, encR(0, a2, a1, 3, a0, 0x33)},
    {"XOR", rv::Op::Xor, encR(0, a2, a1, 4, a0, 0x33)},
    {"SRL", rv::Op::Srl, encR(0, a2, a1, 5, a0, 0x33)},
    {"SRA", rv::Op::Sra, encR(0x20, a2, a1, 5, a0, 0x33)},
    {"OR", rv::Op::Or, encR(0, a2, a1, 6, a0, 0x33)},
    {"AND", rv::Op::And, encR(0, a2, a1, 7, a0, 0x33)},
    {"MUL", rv::Op::Mul, encR(1, a2, a1, 0, a0, 0x33)},
    {"MULH", rv::Op::Mulh, encR(1, a2, a1, 1, a0, 0x33)},
    {"MULHSU", rv::Op::Mulhsu, encR(1, a2, a1, 2, a0, 0x33)},
    {"MULHU", rv::Op::Mulhu, encR(1, a2, a1, 3, a0, 0x33)},
    {"DIV", rv::Op::Div, encR(1, a2, a1, 4, a0, 0x33)},
    {"DIVU", rv::Op::Divu, encR(1, a2, a1, 5, a0, 0x33)},
    {"REM", rv::Op::Rem, encR(1, a2, a1, 6, a0, 0x33)},
    {"REMU", rv::Op::Remu, encR(1, a2, a1, 7, a0, 0x33)},
    {"LR_W", rv::Op::LrW, lrw(a0, a1)},
    {"SC_W", rv::Op::ScW, scw(a0, a1, a2)},
    {"AMOSWAP_W", rv::Op::AmoSwap, amo(0x01, a0, a1, a2)},
    {"AMOADD_W", rv::Op::AmoAdd, amo(0x00, a0, a1, a2)},
    {"AMOXOR_W", rv::Op::AmoXor, amo(0x04, a0, a1, a2)},
    {"AMOAND_W", rv::Op::AmoAnd, amo(0x0C, a0, a1, a2)},
    {"AMOOR_W", rv::Op::AmoOr, amo(0x08, a0, a1, a2)},
    {"AMOMIN_W", rv::Op::AmoMin, amo(0x10, a0, a1, a2)},
    {"AMOMAX_W", rv::Op::AmoMax, amo(0x14, a0, a1, a2)},
    {"AMOMINU_W", rv::Op::AmoMinU, amo(0x18, a0, a1, a2)},
    {"AMOMAXU_W", rv::Op::AmoMaxU, amo(0x1C, a0, a1, a2)},
    {"FENCE", rv::Op::Fence, kFence},
    {"FENCE_I", rv::Op::FenceI, kFenceI},
    {"ECALL", rv::Op::Ecall, kEcall},
    {"EBREAK", rv::Op::Ebreak, kEbreak},
    {"MRET", rv::Op::Mret, kMret},
    {"WFI", rv::Op::Wfi, kWfi},
    {"CSRRW", rv::Op::Csrrw, csrrw(a0, 0x340, a1)},
    {"CSRRS", rv::Op::Csrrs, csrrs(a0, 0xB00, zero)},
    {"CSRRC", rv::Op::Csrrc, csrrc(a0, 0x300, a1)},
    {"CSRRWI", rv::Op::Csrrwi, csrrwi(a0, 0x340, 5)},
    {"CSRRSI", rv::Op::Csrrsi, csrrsi(a0, 0x300, 8)},
    {"CSRRCI", rv::Op::Csrrci, (8u << 15) | (7u << 12) | (a0 << 7) | (0x300u << 20) | 0x73},
    // Compressed, as the assembler encodes them.
    // Compressed: the class of the 32-bit expansion the cores give the plug-in.
    {"ADDI", rv::Op::Addi, 0x1fe0},
    {"LW", rv::Op::Lw, 0x5fe8},
    {"SW", rv::Op::Sw, 0xc2b0},
    {"ADDI", rv::Op::Addi, 0x0001},
    {"ADDI", rv::Op::Addi, 0x1501},
    {"JAL", rv::Op::Jal, 0x26e5},
    {"ADDI", rv::Op::Addi, 0x57fd},
    {"ADDI", rv::Op::Addi, 0x7101},
    {"LUI", rv::Op::Lui, 0x7701},
    {"LUI", rv::Op::Lui, 0x6285},
    {"SRLI", rv::Op::Srli, 0x817d},
    {"SRAI", rv::Op::Srai, 0x8485},
    {"ANDI", rv::Op::Andi, 0x9ae5},
    {"SUB", rv::Op::Sub, 0x8d0d},
    {"XOR", rv::Op::Xor, 0x8c25},
    {"OR", rv::Op::Or, 0x8f5d},
    {"AND", rv::Op::And, 0x8e75},
    {"JAL", rv::Op::Jal, 0xaffd},
    {"BEQ", rv::Op::Beq, 0xcd7d},
    {"BNE", rv::Op::Bne, 0xffed},
    {"SLLI", rv::Op::Slli, 0x03fe},
    {"LW", rv::Op::Lw, 0x50fe},
    {"SW", rv::Op::Sw, 0xdfca},
    {"JALR", rv::Op::Jalr, 0x8082},
    {"ADD", rv::Op::Add, 0x856e},
    {"EBREAK", rv::Op::Ebreak, 0x9002},
    {"JALR", rv::Op::Jalr, 0x9602},
    {"ADD", rv::Op::Add, 0x913e},
};

TEST(CpiClasses, EachOperationsEncodingFindsTheClassOfItsName)
{
    CPIPerClassParser parser;
    ASSERT_EQ(parser.LoadFile(RV32IMAC_CPI_PATH), 0);
    CPIPerClass::ProfileSet set;
    ASSERT_TRUE(set.resolve(parser.definitions));
    // The classes for 32-bit encodings. One table serves the compressed cases as well, because
    // they are looked up by their expansion.
    const CPIPerClass::InstructionSetTable& table = set.defaultProfile.tables[CPIPerClass::Utils::Y32];
    // Indexed by the numeric value of the operation; the loop at the end reads it to find
    // operations that no case covers.
    std::vector<bool> seen(256, false);
    for (const ClassCase& c : kClassCases) {
        SCOPED_TRACE(c.name);
        const rv::Decoded decoded = rv::decode(c.bits);
        EXPECT_EQ(decoded.op, c.op);
        seen[static_cast<size_t>(c.op)] = true;
        // The same conversion the hart applies before it asks a handler, so the classes are
        // checked with the opcodes a plug-in really gets.
        const uint32_t opcode = rv::cpiOpcode(c.bits, decoded.length);
        if (decoded.length == 2) {
            // The expansion is the same operation on the same operands.
            const rv::Decoded wide = rv::decode(opcode);
            EXPECT_EQ(wide.length, 4);
            EXPECT_EQ(wide.op, decoded.op);
            EXPECT_EQ(wide.rd, decoded.rd);
            EXPECT_EQ(wide.rs1, decoded.rs1);
            EXPECT_EQ(wide.rs2, decoded.rs2);
            // Compares the immediate as well, so an expansion with the right operation but a wrong
            // offset or constant is caught.
            EXPECT_EQ(wide.imm, decoded.imm);
        }
        std::vector<std::string> names;
        EXPECT_EQ(CPIPerClass::Utils::GetInstructionSize(opcode, CPIPerClass::Utils::Y32), 4u);
        // Exactly one match: none would fall back to the default CPI, and two would leave open
        // which class counts.
        EXPECT_EQ(table.countMatches(opcode, 4, names), 1u);
        EXPECT_EQ(names, std::vector<std::string>{c.name});
    }
    // An illegal compressed halfword stands for no instruction: no class, the default CPI.
    EXPECT_EQ(rv::decode(0x0000).op, rv::Op::Illegal);
    EXPECT_EQ(rv::cpiOpcode(0x0000, 2), 0u);
    std::vector<std::string> none;
    EXPECT_EQ(table.countMatches(0, 4, none), 0u);
    // Relies on Lui being the first and Csrrci the last operation in the enumeration, with Illegal
    // outside that span. An operation added between them without a case above fails here.
    for (size_t op = static_cast<size_t>(rv::Op::Lui); op <= static_cast<size_t>(rv::Op::Csrrci); ++op)
        EXPECT_TRUE(seen[op]) << "operation " << op << " has no case";
}

} // namespace

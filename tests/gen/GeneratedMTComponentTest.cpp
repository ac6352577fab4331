// The thread-domain wrappers MT::Component__<Type>: a mirror of every external port of the wrapped
// component, of its class and protocol, connected in the direction the component uses the port; calls
// through the mirrors in both directions on real components; teardown of the mirrors last-first before
// the one deletion of the wrapped component.
#include "tests/devices/ClockBench.h"
#include "tests/devices/DeviceBench.h"
#include "tests/gen/DestructionRecorder.h"
#include "tests/gen/GeneratedStandIns.h"

#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Signal.h"
#include "runtime/platform/HostClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace G = IoT_Halvane_48_NMS;
using testgen::DestructionRecorder;

using kl::Signal;

// A wrapper as the board would make one: the type's own factory, no thread domain.
template <class Wrapper>
std::unique_ptr<Wrapper> makeWrapper(kl::ComponentFactory* (*getter)(), const char* instanceName,
                                     kl::SimulationContext* context = nullptr, const kl::Params& params = {})
{
    // The getter hands out a factory that the caller has to release. It is needed only while the
    // wrapper is constructed, so it is released straight afterwards and the wrapper lives on
    // without it.
    kl::ComponentFactory* factory = getter();
    auto wrapper = std::make_unique<Wrapper>(factory, kl::MTDomainConfig(), "", instanceName, context, params);
    factory->release();
    return wrapper;
}

std::vector<std::string> behaviourNames(const kl::Port& port)
{
    std::vector<std::string> names;
    for (const kl::Port::Behaviour& behaviour : port.behaviours())
        names.push_back(behaviour.name);
    return names;
}

// Names that start with $, such as $control, get no mirror. An empty name would count as external,
// since name[0] is then the terminating null.
std::vector<std::string> externalPorts(const kl::ComponentWithPorts& component)
{
    std::vector<std::string> names;
    for (const std::string& name : component.publicationOrder())
        if (name[0] != '$')
            names.push_back(name);
    return names;
}

// Each mirror has the class, protocol identifier and behaviours of the port it mirrors, in the order the
// component published its ports; lookups on the wrapper still answer with the component's own ports.
void expectMirrors(gen::MTComponentBase& wrapper, kl::ComponentWithPorts& component)
{
    // The loop shows that each mirror has an original; comparing the collected names afterwards
    // shows the reverse, that no external port lacks a mirror, and also checks the order.
    std::vector<std::string> mirrored;
    for (const gen::MTComponentBase::MirrorPort& mirror : wrapper.ports()) {
        SCOPED_TRACE(mirror.name);
        mirrored.push_back(mirror.name);
        kl::Port* original = component.lookupPort(mirror.name);
        ASSERT_NE(original, nullptr);
        EXPECT_NE(mirror.port.get(), original);
        EXPECT_EQ(typeid(*mirror.port), typeid(*original));
        EXPECT_EQ(mirror.port->getProtocolID(), original->getProtocolID());
        EXPECT_EQ(behaviourNames(*mirror.port), behaviourNames(*original));
        EXPECT_EQ(mirror.port->getName(), mirror.name);
        // port() answers with the mirror, while findPort() and lookupPort() answer with the
        // component's own port. A test that wants to cross the wrapper's boundary must therefore
        // use port().
        EXPECT_EQ(wrapper.port(mirror.name), mirror.port.get());
        EXPECT_EQ(wrapper.findPort(mirror.name), original);
        EXPECT_EQ(wrapper.lookupPort(mirror.name), original);
    }
    EXPECT_EQ(mirrored, externalPorts(component));
    // Since the control port has no mirror, the tests below connect to it with
    // findPort("$control").
    EXPECT_EQ(wrapper.port("$control"), nullptr);
}

std::map<std::string, int> modes(const gen::MTComponentBase& wrapper)
{
    std::map<std::string, int> byName;
    for (const gen::MTComponentBase::MirrorPort& mirror : wrapper.ports())
        byName[mirror.name] = mirror.mode;
    return byName;
}

constexpr int kOut = 0; // the component calls out through the port
constexpr int kIn = 1;  // calls go into the component through the port

TEST(MTComponent, WarningMemoryMirrorsItsBusPortInward)
{
    // Declared before the wrapper and so destroyed after it, which keeps the bench behind the
    // context alive for as long as the component exists.
    devbench::ClockBench bench(1);
    auto wrapper =
        makeWrapper<G::MT::Component__WarningMemory>(G::WarningMemory_GetFactory, "board:mem", bench.context());
    ASSERT_NE(wrapper->wrapped(), nullptr);
    expectMirrors(*wrapper, *wrapper->wrapped());
    EXPECT_EQ(modes(*wrapper), (std::map<std::string, int>{{"pvbus", kIn}}));
    EXPECT_EQ(wrapper->getName(), "mem");
    EXPECT_EQ(wrapper->getTypeName(), "WarningMemory");
}

TEST(MTComponent, RtcMirrorsItsInterruptOutwardAndItsClockAndBusInward)
{
    devbench::ClockBench bench(1);
    auto wrapper = makeWrapper<G::MT::Component__KX202_RTC>(G::KX202_RTC_GetFactory, "board:rtc", bench.context());
    ASSERT_NE(wrapper->wrapped(), nullptr);
    expectMirrors(*wrapper, *wrapper->wrapped());
    // The component drives intr alone; ticks arrive on clock and accesses on pvbus.
    EXPECT_EQ(modes(*wrapper), (std::map<std::string, int>{{"intr", kOut}, {"clock", kIn}, {"pvbus", kIn}}));
}

TEST(MTComponent, WatchdogMirrorsItsStageOutputsOutwardAndEverythingElseInward)
{
    devbench::ClockBench bench(1);
    auto wrapper = makeWrapper<G::MT::Component__MemoryMappedGenericWatchdog>(G::MemoryMappedGenericWatchdog_GetFactory,
                                                                              "board:wdog", bench.context());
    ASSERT_NE(wrapper->wrapped(), nullptr);
    expectMirrors(*wrapper, *wrapper->wrapped());
    EXPECT_EQ(modes(*wrapper), (std::map<std::string, int>{{"ctl_pvbus_s", kIn},
                                                           {"ref_pvbus_s", kIn},
                                                           {"reset_in", kIn},
                                                           {"cntvalueb", kIn},
                                                           {"WS0", kOut},
                                                           {"WS1", kOut}}));
}

TEST(MTComponent, TimerMirrorsEveryArrayElementWithOnlyTheInterruptsOutward)
{
    devbench::ClockBench bench(1);
    auto wrapper = makeWrapper<G::MT::Component__MemoryMappedGenericTimer>(G::MemoryMappedGenericTimer_GetFactory,
                                                                           "board:timer", bench.context());
    ASSERT_NE(wrapper->wrapped(), nullptr);
    expectMirrors(*wrapper, *wrapper->wrapped());
    const std::map<std::string, int> byName = modes(*wrapper);
    // The sum is 27. The names are map keys, so two mirrors with the same name would make the size
    // fall short.
    EXPECT_EQ(byName.size(), 1u + 8 + 8 + 8 + 2);
    // rfind with start position 0 is a test for a prefix. Only the elements of cntpsirq count as
    // outputs.
    for (const auto& [name, mode] : byName)
        EXPECT_EQ(mode, name.rfind("cntpsirq[", 0) == 0 ? kOut : kIn) << name;
}

TEST(MTComponent, CacheControllerMirrorsItsTwelvePorts)
{
    auto wrapper = makeWrapper<G::MT::Component__KX206_L2CC>(G::KX206_L2CC_GetFactory, "IoT_Halvane_48.css:l2cc");
    ASSERT_NE(wrapper->wrapped(), nullptr);
    expectMirrors(*wrapper, *wrapper->wrapped());
    // The component is accessed through pvbus_s and makes accesses of its own through pvbus_m; the
    // ten interrupt lines added below are outputs as well.
    std::map<std::string, int> expected{{"pvbus_s", kIn}, {"pvbus_m", kOut}};
    for (const char* line : {"DECERRINTR", "ECNTRINTR", "ERRRDINTR", "ERRRTINTR", "ERRWDINTR", "ERRWTINTR", "L2CCINTR",
                             "PARRDINTR", "PARRTINTR", "SLVERRINTR"})
        expected[line] = kOut;
    EXPECT_EQ(modes(*wrapper), expected);
    EXPECT_EQ(wrapper->ports().size(), 12u);
}

TEST(MTComponent, ComputeSubsystemMirrorsAllItsPortsInPublicationOrder)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto wrapper = makeWrapper<G::MT::Component__Halvane_48_CSS>(G::Halvane_48_CSS_GetFactory, "IoT_Halvane_48:css");
    ASSERT_NE(wrapper->wrapped(), nullptr);
    expectMirrors(*wrapper, *wrapper->wrapped());
    // The groups add up to 244 ports. The first group has 3, so index 3 must be cpuPoreset[0],
    // which checks the sequence at a group boundary as well as at both ends.
    ASSERT_EQ(wrapper->ports().size(), 3u + 4 + 5 + 224 + 3 + 1 + 4);
    EXPECT_EQ(wrapper->ports().front().name, "sysrsreq");
    EXPECT_EQ(wrapper->ports()[3].name, "cpuPoreset[0]");
    EXPECT_EQ(wrapper->ports().back().name, "clusterTicks[3]");
    // The ports the subsystem itself serves or drives; the pass-through lines follow the children.
    const std::map<std::string, int> byName = modes(*wrapper);
    EXPECT_EQ(byName.at("sysrsreq"), kOut);
    EXPECT_EQ(byName.at("poreset"), kIn);
    EXPECT_EQ(byName.at("localSysrsreq"), kIn);
    EXPECT_EQ(byName.at("clusterFreq"), kOut);
}

// Calls through the mirrors, both ways: the bus and the clock reach the clock's model, its match
// interrupt reaches a recorder on the interrupt's mirror.
TEST(MTComponent, RtcCountsAndInterruptsThroughItsMirrors)
{
    using R = G::Component__KX202_RTC;
    constexpr uint32_t kStart = 1000;
    // Fixes the host time at 1000 seconds, given in nanoseconds. The product is 10^12 and does not
    // fit 32 bits, hence the cast before the multiplication.
    kl::ScopedHostWallClock wallClock{[] { return uint64_t(kStart) * 1000000000u; }};
    devbench::ClockBench clock(1);
    auto wrapper = makeWrapper<G::MT::Component__KX202_RTC>(G::KX202_RTC_GetFactory, "board:rtc", clock.context());
    ASSERT_TRUE(clock.clkOut().connect(wrapper->port("clock")));
    devbench::SignalRecorder intr;
    ASSERT_TRUE(intr.attach(*wrapper->port("intr")));
    devbench::BusBench bus(wrapper->port("pvbus"));
    kl::KLControlProtocol control;
    // The recorder is attached before init() and reset(), so it also sees the one Clear that they
    // send out.
    ASSERT_TRUE(control.connect(wrapper->findPort("$control")));
    control.init();
    control.reset(0);
    EXPECT_EQ(intr.states, std::vector<int32_t>{Signal::Clear});
    EXPECT_EQ(bus.read32(R::RTCDR), kStart);

    // The count starts at the host time of 1000 and the match value is 1002. Each tick adds one,
    // so two ticks reach the match and the interrupt arrives on the mirror of intr.
    ASSERT_TRUE(bus.write32(R::RTCCR, 1));
    ASSERT_TRUE(bus.write32(R::RTCMR, kStart + 2));
    ASSERT_TRUE(bus.write32(R::RTCIMSC, 1));
    clock.advanceTicks(2);
    EXPECT_EQ(bus.read32(R::RTCDR), kStart + 2);
    EXPECT_EQ(intr.last(), Signal::Set);
    control.terminate();
}

TEST(MTComponent, WarningMemoryAnswersBusReadsThroughItsMirror)
{
    devbench::ClockBench bench(1);
    kl::Params params;
    params.setText("read_data", "0x1122334455667788");
    params.setText("warn_on_reads", "false");
    auto wrapper =
        makeWrapper<G::MT::Component__WarningMemory>(G::WarningMemory_GetFactory, "board:mem", bench.context(), params);
    devbench::BusBench bus(wrapper->port("pvbus"), uint64_t(1) << 32);
    // The read covers four bytes. Address 0x1004 lies four bytes into its 64-bit word, which in
    // little-endian order selects the upper half of 0x1122334455667788, namely 0x11223344.
    const devbench::Outcome outcome = bus.read(0x1004, 2);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.value, 0x11223344u);
}

// The subsystem's own handlers, reached from outside through a mirror, drive its outputs through theirs.
TEST(MTComponent, ComputeSubsystemHandlersAnswerThroughTheMirrors)
{
    standin::Board board(standin::computeSubsystemChildren());
    auto wrapper = makeWrapper<G::MT::Component__Halvane_48_CSS>(G::Halvane_48_CSS_GetFactory, "IoT_Halvane_48:css");
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(wrapper->findPort("$control")));
    control.init();

    G::Signal_1F request;
    ASSERT_TRUE(request.connect(wrapper->port("localSysrsreq")));
    devbench::SignalRecorder sysrsreq;
    ASSERT_TRUE(sysrsreq.attach(*wrapper->port("sysrsreq")));
    devbench::SignalRecorder core2;
    ASSERT_TRUE(core2.attach(*wrapper->port("cpuPoreset[2]")));

    request.setValue(Signal::Set);
    // Both states are recorded by the time setValue() returns: one Set on the request produces a
    // full pulse on sysrsreq, while cpuPoreset[2] is set and not cleared again.
    EXPECT_EQ(sysrsreq.states, (std::vector<int32_t>{Signal::Set, Signal::Clear}));
    EXPECT_EQ(core2.states, std::vector<int32_t>{Signal::Set});
    control.terminate();
}

TEST(MTComponent, NothingCreatedForAnotherToolLeavesAnEmptyWrapper)
{
    kl::MTDomainConfig config;
    // The only argument names "elsewhere" and not this instance, so no component is created. The
    // wrapper is still a valid object, with null accessors and no mirrors.
    config.toolSettings.push_back(kl::MTDomainToolSetting{"tool", 0, {{"elsewhere", 5}}});
    kl::ComponentFactory* factory = G::WarningMemory_GetFactory();
    {
        // The inner block destroys the wrapper before the factory is released, and so also runs
        // the teardown of a wrapper that has nothing to delete.
        G::MT::Component__WarningMemory wrapper(factory, config, "domain", "board:mem", nullptr, kl::Params());
        EXPECT_EQ(wrapper.wrapped(), nullptr);
        EXPECT_EQ(wrapper.getComponent(), nullptr);
        EXPECT_TRUE(wrapper.ports().empty());
        EXPECT_FALSE(wrapper.creationFlag());
    }
    factory->release();
}

// The creation's failure leaves the constructor with nothing made; the factory stays usable.
TEST(MTComponent, AToolWithoutArgumentFailsTheConstruction)
{
    kl::MTDomainConfig config;
    config.toolSettings.push_back(kl::MTDomainToolSetting{"tool", 0, {}});
    kl::ComponentFactory* factory = G::WarningMemory_GetFactory();
    EXPECT_THROW(G::MT::Component__WarningMemory(factory, config, "domain", "board:mem", nullptr, kl::Params()),
                 std::out_of_range);
    // One argument is enough for the same config and factory to make the component, so the failed
    // attempt has not used up the factory.
    config.toolSettings.front().arguments.push_back({"no_wrap", 5});
    G::MT::Component__WarningMemory wrapper(factory, config, "domain", "board:mem", nullptr, kl::Params());
    EXPECT_NE(wrapper.wrapped(), nullptr);
    factory->release();
}

// The clock with a destructor that counts and records, and what its ports are still linked to then.
struct Teardown {
    // The destructors of the mirrors and of the component write to the same recorder, so their
    // events form one sequence. The struct must outlive the wrapper.
    DestructionRecorder recorder;
    int deletions = 0;
    // Links into the component's bus port at the moment its destructor runs; 0 means that the
    // mirror has already gone.
    size_t busLinksAtDeletion = 0;
};

class CountedRtc : public G::Component__KX202_RTC {
public:
    CountedRtc(const std::string& instanceName, kl::SimulationContext* context, const kl::Params& params,
               Teardown& teardown)
        : Component__KX202_RTC(instanceName.c_str(), context, params), teardown_(teardown)
    {
    }
    ~CountedRtc() override
    {
        ++teardown_.deletions;
        // In the body of this destructor the base class is still whole, so findPort() works and
        // the port's links can be read.
        auto* bus = static_cast<G::PVBus_1F*>(findPort("pvbus"));
        teardown_.busLinksAtDeletion = bus->read.connectedFrom().size();
        teardown_.recorder.events.push_back("component");
    }

private:
    Teardown& teardown_;
};

class CountedRtcFactory : public kl::BasicComponentFactory {
public:
    explicit CountedRtcFactory(Teardown& teardown) : teardown_(teardown) {}
    // The factory is a local variable of the test, so a release must not delete it.
    void release() override {}
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                   const kl::Params& params) override
    {
        return new CountedRtc(instanceName, context, params, teardown_);
    }

private:
    Teardown& teardown_;
};

TEST(MTComponent, DeletionTearsDownTheMirrorsLastFirstThenDeletesTheComponentOnce)
{
    devbench::ClockBench bench(1);
    Teardown teardown;
    CountedRtcFactory factory(teardown);
    kl::ComponentBase* wrapper = nullptr;
    {
        // Held by a plain pointer so that the test can delete it as a kl::ComponentBase, which
        // needs a virtual destructor to reach the wrapper's teardown.
        auto* made = new G::MT::Component__KX202_RTC(&factory, kl::MTDomainConfig(), "", "board:rtc", bench.context(),
                                                     kl::Params());
        ASSERT_NE(dynamic_cast<CountedRtc*>(made->wrapped()), nullptr);
        for (const gen::MTComponentBase::MirrorPort& mirror : made->ports())
            teardown.recorder.watch(*mirror.port, mirror.name);
        // The one link from the mirror gives the later count of 0 its meaning: the link existed
        // and was removed.
        EXPECT_EQ(static_cast<G::PVBus_1F*>(made->findPort("pvbus"))->read.connectedFrom().size(), 1u);
        wrapper = made;
    }
    delete wrapper;
    EXPECT_EQ(teardown.deletions, 1);
    // The mirrors were made in the order intr, clock, pvbus and go in reverse. The component comes
    // last, when no mirror is left that could call into it.
    EXPECT_EQ(teardown.recorder.events,
              (std::vector<std::string>{"port pvbus", "port clock", "port intr", "component"}));
    EXPECT_EQ(teardown.busLinksAtDeletion, 0u) << "the bus mirror was still linked to the component";
}

// An outside peer of a deleted wrapper reaches nothing of it any more.
TEST(MTComponent, PeersOfADeletedWrapperAreLeftUnbound)
{
    standin::Board board(standin::computeSubsystemChildren());
    // Outlives the wrapper made in the block below, so the link has to be undone from the
    // wrapper's side when the mirror is destroyed.
    G::Signal_1F request;
    {
        auto wrapper =
            makeWrapper<G::MT::Component__Halvane_48_CSS>(G::Halvane_48_CSS_GetFactory, "IoT_Halvane_48:css");
        ASSERT_TRUE(request.connect(wrapper->port("localSysrsreq")));
        EXPECT_FALSE(request.setValue.isUnbound());
    }
    EXPECT_TRUE(request.setValue.isUnbound());
}

// One situation for gen::forwardingMode(): arrange binds or links the four new ports, and onLine
// picks whether line or port is judged.
struct ModeCase {
    const char* what;
    std::function<void(G::PVBus_1F& port, G::PVBus_1F& inside, G::Signal_1F& line, G::Signal_1F& lineInside)> arrange;
    bool onLine;
    int mode;
};

// Supplies handlers to bind. Their results do not matter, because the rule looks at bindings and
// links and the test calls none of them.
struct Model {
    pv::Tx_Result read(pv::ReadTransaction) { return pv::Tx_Result(pv::Tx_Result::OK); }
    void busMapChanged(uint64_t, uint64_t) {}
    void setValue(Signal::State) {}
};

// The direction rule on single ports, one situation each.
TEST(MTComponent, ForwardingModeFollowsWhatTheComponentMadeOfThePort)
{
    // Static storage lets the lambdas use the model without capturing it.
    static Model model;
    const ModeCase cases[] = {
        {"nothing bound or linked", [](auto&, auto&, auto&, auto&) {}, false, kOut},
        {"own slave behaviour",
         [](auto& port, auto&, auto&, auto&) { kl::bindMemberBehaviour<&Model::read>(port.read, &model); }, false, kIn},
        {"own master behaviour",
         [](auto& port, auto&, auto&, auto&) {
             // busMapChanged is called by the slave on the master, so a component that implements
             // it is the master and calls out through the port.
             kl::bindMemberBehaviour<&Model::busMapChanged>(port.busMapChanged, &model);
         },
         false, kOut},
        {"connects to a port inside", [](auto& port, auto& inside, auto&, auto&) { port.connect(&inside); }, false,
         kIn},
        {"a port inside connects to it", [](auto& port, auto& inside, auto&, auto&) { inside.connect(&port); }, false,
         kOut},
        {"own slave behaviour and a port inside connecting to it",
         [](auto& port, auto& inside, auto&, auto&) {
             // The link from inside would give kOut by itself, as the case before shows; the
             // component's own slave behaviour takes precedence.
             kl::bindMemberBehaviour<&Model::read>(port.read, &model);
             inside.connect(&port);
         },
         false, kIn},
        {"unused peer line", [](auto&, auto&, auto&, auto&) {}, true, kOut},
        {"bound peer line",
         [](auto&, auto&, auto& line, auto&) { kl::bindMemberBehaviour<&Model::setValue>(line.setValue, &model); },
         true, kIn},
        {"peer line joined inside", [](auto&, auto&, auto& line, auto& inside) { line.connect(&inside); }, true, kIn},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // New ports for each case, since bindings and links left from one would decide the next.
        G::PVBus_1F port;
        G::PVBus_1F inside;
        G::Signal_1F line;
        G::Signal_1F lineInside;
        c.arrange(port, inside, line, lineInside);
        // The cast gives both branches the type kl::Port&; without it the conditional would have
        // two different port classes and no common type.
        EXPECT_EQ(gen::forwardingMode(c.onLine ? static_cast<kl::Port&>(line) : port), c.mode);
    }
}

TEST(MTComponent, MirrorsOfOtherPortClassesArePlainPortsWithTheSameBehaviours)
{
    kl::Signal runtimeLine;
    runtimeLine.setProtocolID("TAV::kl.Signal");
    std::unique_ptr<kl::Port> mirror = gen::makeMirrorPort(runtimeLine);
    EXPECT_EQ(typeid(*mirror), typeid(kl::Port));
    EXPECT_EQ(behaviourNames(*mirror), behaviourNames(runtimeLine));
    EXPECT_EQ(mirror->getProtocolID(), "TAV::kl.Signal");

    struct Sink {
        int calls = 0;
        void setValue(Signal::State) { ++calls; }
    } sink;
    // Bound after the mirror was made: the mirror forwards over its link, so the handler need not
    // exist when the mirror is created.
    kl::bindMemberBehaviour<&Sink::setValue>(runtimeLine.setValue, &sink);
    G::Signal_1F driver;
    // The call travels from driver through the mirror and runtimeLine to sink, and must arrive
    // exactly once.
    ASSERT_TRUE(driver.connect(mirror.get()));
    ASSERT_TRUE(mirror->connect(&runtimeLine));
    driver.setValue(Signal::Set);
    EXPECT_EQ(sink.calls, 1);

    // A generated port class is kept, in contrast to the kl::Signal above. The temporary mirror
    // lives until the end of the full expression, long enough for typeid to read its dynamic
    // class.
    G::ValueState_1F generated;
    EXPECT_EQ(typeid(*gen::makeMirrorPort(generated)), typeid(G::ValueState_1F));
}

} // namespace

// The compute subsystem with probe children: its reset handlers and reset step, the interrupt and reset
// wiring, and the cluster's address map through the real bus decoder.
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/CAInterfaceRegistry.h"
#include "runtime/core/ComponentRegistry.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/SimulationContext.h"
#include "tests/bus/BusTestNodes.h"
#include "tests/support/OutputCapture.h"
#include "tests/support/PeriodSchedulerContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

using kl::Signal;

// Ports a probe child publishes: recording signal inputs, drivable signal outputs, bus slaves.
struct ProbeSpec {
    // A count of 4 for "reset" publishes reset[0] to reset[3], while -1 publishes the bare name.
    // The two forms are different port names, so a spec must use the one the subsystem's wiring
    // asks for: "intr" with -1, but "cntpsirq" with 1, which gives cntpsirq[0].
    std::vector<std::pair<std::string, int>> inputs;  // name, count (-1: a single port)
    std::vector<std::pair<std::string, int>> outputs; // name, count (-1: a single port)
    std::vector<std::string> slaves;
};

// One log is shared by all recorders of a test, so the order of events across different children
// can be checked as well as the events themselves. Recorders keep a reference to it, so the log
// must outlive them.
struct ProbeLog {
    std::vector<std::string> events;
};

// A signal input that writes each value it receives to the shared log as "<name> Set" or "<name>
// Clear". The behaviour is bound to this object's address, so the object must not move after
// construction; Probe holds its recorders through unique_ptr for that reason.
class RecordingInput {
public:
    RecordingInput(ProbeLog& log, std::string name) : log_(log), name_(std::move(name))
    {
        kl::bindMemberBehaviour<&RecordingInput::set>(port.setValue, this);
    }
    // Every call is logged, including one that repeats the present value, so a pulse shows as two
    // entries and a redundant drive is not hidden.
    void set(Signal::State value) { log_.events.push_back(name_ + (value == Signal::Set ? " Set" : " Clear")); }
    G::Signal_1F port;

private:
    ProbeLog& log_;
    std::string name_;
};

// Takes the place of a real child component. It offers the ports its spec lists plus a control
// port, records what the subsystem drives into it, and lets a test drive its outputs or look at
// the bus accesses that arrived.
class Probe : public kl::ComponentWithPorts {
public:
    Probe(const std::string& name, const ProbeSpec& spec, ProbeLog& log) : kl::ComponentWithPorts(name), log_(log)
    {
        // The subsystem resets its children through their "$control" port, so this binding is what
        // turns its reset step into "reset <child>" entries in the log.
        kl::bindMemberBehaviour<&Probe::onReset>(control_.reset, this);
        publishPeerPort("$control", &control_);
        for (const auto& [port, count] : spec.inputs)
            for (int i = 0; i < std::max(count, 1); ++i) {
                // The log name is built from the same element text as the published port, for
                // example "cluster.ints[40]", so expected strings in the tests read like the
                // wiring.
                const std::string element = count < 0 ? port : port + "[" + std::to_string(i) + "]";
                inputs_.push_back(std::make_unique<RecordingInput>(log, name + "." + element));
                // The published pointer refers to the heap object, not to the vector slot, so it
                // stays valid when later inputs make the vector grow.
                publishPeerPort(element, &inputs_.back()->port);
            }
        for (const auto& [port, count] : spec.outputs)
            for (int i = 0; i < std::max(count, 1); ++i) {
                const std::string element = count < 0 ? port : port + "[" + std::to_string(i) + "]";
                outputs_[element] = std::make_unique<G::Signal_1F>();
                publishPeerPort(element, outputs_[element].get());
            }
        for (const std::string& port : spec.slaves) {
            slaves_[port] = std::make_unique<bustest::TestNode>(5, name + "." + port, 0, 0x10000);
            publishPeerPort(port, &slaves_[port]->in);
        }
    }
    void onReset(int) { log_.events.push_back("reset " + getName()); }
    // The name must be the full element name, such as "cntpsirq[0]" or "intr". A name that the
    // spec does not list makes at() throw, which fails the test instead of driving nothing.
    G::Signal_1F& output(const std::string& name) { return *outputs_.at(name); }
    bustest::TestNode& slave(const std::string& name) { return *slaves_.at(name); }

private:
    ProbeLog& log_;
    kl::KLControlProtocol control_;
    std::vector<std::unique_ptr<RecordingInput>> inputs_;
    std::map<std::string, std::unique_ptr<G::Signal_1F>> outputs_;
    std::map<std::string, std::unique_ptr<bustest::TestNode>> slaves_;
};

// Creates probes for one child type. It deletes itself in release(), so it must be allocated with
// new and must not be used after that call. The spec is copied in, while the log is only
// referenced.
class ProbeFactory : public kl::BasicComponentFactory {
public:
    ProbeFactory(ProbeSpec spec, ProbeLog& log) : spec_(std::move(spec)), log_(log) {}
    void release() override { delete this; }
    kl::ComponentBase* instantiate(const std::string& instanceName, kl::SimulationContext*, const kl::Params&) override
    {
        // Keeps the part of the instance name after the last colon, so "a.css:rtc" gives "rtc".
        // With no colon, rfind returns npos, adding 1 wraps to 0, and the whole name is kept.
        // Tests and log entries rely on this short name.
        return new Probe(instanceName.substr(instanceName.rfind(':') + 1), spec_, log_);
    }

private:
    ProbeSpec spec_;
    ProbeLog& log_;
};

// Every child type except the bus decoder, as probes with the ports the wiring names.
std::map<std::string, ProbeSpec> probeChildren()
{
    // An empty spec still yields a probe with a control port, so that child shows up in the reset
    // order. The bus decoder has no entry, which is why the factory override leaves it alone and
    // the address map tests run through the real one.
    return {
        {"TAVPellixK2MPx4CT", {{{"reset", 4}, {"ints", 224}}, {}, {}}},
        {"KX206_L2CC", {{}, {{"L2CCINTR", -1}}, {}}},
        {"PVBusExclusiveMonitor", {}},
        {"Halvane_48_SysCrtlRegs", {{{"PORESETn", -1}, {"SYSWDIRQ", -1}}, {{"SYSRSTREQ", -1}}, {"pvbus_s"}}},
        {"Halvane_48_SysID", {{}, {}, {"pvbus_s"}}},
        {"MemoryMappedCounterModule", {{{"counter_reset", -1}}, {}, {"pvbus_control_s", "pvbus_read_s"}}},
        {"ClockDivider", {}},
        {"MemoryMappedGenericWatchdog", {{{"reset_in", -1}}, {{"WS0", -1}}, {"ctl_pvbus_s", "ref_pvbus_s"}}},
        {"MemoryMappedGenericTimer", {{}, {{"cntpsirq", 1}}, {"pvbus_ctlbase_s", "pvbus_base_s[0]"}}},
        {"KX202_RTC", {{}, {{"intr", -1}}, {"pvbus"}}},
        {"KX201_Uart", {{}, {{"intr", -1}}, {"pvbus"}}},
        {"TelnetTerminal", {}},
        {"TRNG", {{{"rst_n", -1}}, {{"cc_host_int_req", -1}}, {"pvbus_s"}}},
        {"WarningMemory", {{}, {}, {"pvbus"}}},
    };
}

// Builds the subsystem with probes as children and holds the control connection, the log and the
// external drivers. A test calls build() or buildWithDiagnostics() first; css is null until then,
// so probe() and driver() depend on it.
class CSSTest : public ::testing::Test, public bustest::BusMapFixture {
protected:
    // The override is asked for a factory by type name. It returns a new ProbeFactory for each
    // listed type and null for the rest, so one type used twice, such as the two uarts, gets
    // separate probes built from the same spec.
    CSSTest()
        : override_([this](const std::string& type) -> kl::ComponentFactory* {
              auto found = specs_.find(type);
              return found != specs_.end() ? new ProbeFactory(found->second, log) : nullptr;
          })
    {
        kl::bindMemberBehaviour<&CSSTest::onMessage>(control.message, this);
    }

    // Creates the subsystem, connects the control port and runs init, in that order, since init
    // reaches the subsystem through that connection. A failed ASSERT here returns from build()
    // only, not from the test that called it.
    void build(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
        css.reset(
            static_cast<G::Component__Halvane_48_CSS*>(factory->instantiate("IoT_Halvane_48:css", nullptr, params)));
        factory->release();
        ASSERT_TRUE(control.connect(css->findPort("$control")));
        control.init();
        // Whatever construction and init drove is dropped, so a test sees only the events it
        // causes itself. The messages are not cleared here; a test that builds more than once has
        // to do that on its own.
        log.events.clear();
    }
    void buildWithDiagnostics(int level)
    {
        kl::Params params;
        params.setText("diagnostics", std::to_string(level));
        build(params);
    }

    // Finds a child by its short name. The cast is unchecked and holds for probes only, so
    // "busdecoder", which is a real component here, must not be looked up this way. An unknown
    // name throws and fails the test.
    Probe& probe(const char* name)
    {
        for (kl::ComponentBase* child : css->children())
            if (child->getName() == name)
                return *static_cast<Probe*>(child);
        throw std::runtime_error(name);
    }
    // An external driver connected to one of the subsystem's own ports.
    G::Signal_1F& driver(const std::string& port, int index = -1)
    {
        // Each call adds a new driver and keeps it until the fixture is destroyed. The vector
        // stores pointers, so references returned earlier stay valid when it grows. An index below
        // zero selects a single port, any other an element of a port array.
        drivers_.push_back(std::make_unique<G::Signal_1F>());
        EXPECT_TRUE(drivers_.back()->connect(index < 0 ? css->findPort(port) : css->findPort(port, index)));
        return *drivers_.back();
    }

    // The level goes in front of the text, so the first "1" in an expected "1 css: 1: ..." is the
    // message level and the second belongs to the text.
    void onMessage(const std::string& text, int level) { messages.push_back(std::to_string(level) + " " + text); }

    // Declared ahead of css because the probes inside the subsystem refer to it: members are
    // destroyed in reverse order, so the log goes last.
    ProbeLog log;
    std::vector<std::string> messages;
    kl::KLControlProtocol control;
    std::unique_ptr<G::Component__Halvane_48_CSS> css;

private:
    // Declared ahead of the override, whose lambda looks types up in this map each time a child is
    // created.
    std::map<std::string, ProbeSpec> specs_ = probeChildren();
    gen::ChildFactoryOverride override_;
    // Declared last and so destroyed first, which takes the external drivers away while the
    // subsystem they are connected to still exists.
    std::vector<std::unique_ptr<G::Signal_1F>> drivers_;
};

// The lines one reset request drives, in the order they are driven. The four cluster lines come
// first and the three device lines after them; the button test splits the list at index 4, so both
// the order and that boundary matter.
const std::vector<std::string> kResetLinesSet = {
    "cluster.reset[0] Set",         "cluster.reset[1] Set",         "cluster.reset[2] Set", "cluster.reset[3] Set",
    "genericWatchdog.reset_in Set", "refCounter.counter_reset Set", "trng.rst_n Set"};

// Rewrites the state at the end of each entry, for example "trng.rst_n Set" to "trng.rst_n Clear".
// It works on its own copy, so the shared constant stays as it is. Each entry must contain the old
// state, as replace() throws on the npos that rfind returns otherwise.
std::vector<std::string> withState(std::vector<std::string> events, const std::string& from, const std::string& to)
{
    for (std::string& event : events)
        event.replace(event.rfind(from), from.size(), to);
    return events;
}

TEST_F(CSSTest, ResetRequestPassesEachValueOnAndPulsesSysrsreqEveryTime)
{
    build();
    // Records into the same log as the probes, so the comparison also proves that the pulse comes
    // after the seven reset lines.
    RecordingInput sysrsreq(log, "sysrsreq");
    ASSERT_TRUE(css->findPort("sysrsreq")->connect(&sysrsreq.port));

    probe("sysCrtlRegs").output("SYSRSTREQ").setValue(Signal::Set);
    std::vector<std::string> expected = kResetLinesSet;
    expected.insert(expected.end(), {"sysrsreq Set", "sysrsreq Clear"});
    EXPECT_EQ(log.events, expected);

    log.events.clear();
    probe("sysCrtlRegs").output("SYSRSTREQ").setValue(Signal::Clear);
    // The reset lines follow the value of the request, but the pulse does not: sysrsreq goes Set
    // and then Clear for a Clear request too. Only the first seven entries are therefore
    // converted.
    expected = withState(kResetLinesSet, "Set", "Clear");
    expected.insert(expected.end(), {"sysrsreq Set", "sysrsreq Clear"});
    EXPECT_EQ(log.events, expected);
    EXPECT_TRUE(messages.empty());
}

// Without a peer on sysrsreq the handler must still get through and drive the seven reset lines in
// the same order.
TEST_F(CSSTest, ResetRequestWithSysrsreqUnconnectedSendsNoPulse)
{
    build();
    probe("sysCrtlRegs").output("SYSRSTREQ").setValue(Signal::Set);
    EXPECT_EQ(log.events, kResetLinesSet);
}

TEST_F(CSSTest, ButtonPressPulsesPoresetnOnceAndReleaseOnlyPassesClear)
{
    build();
    G::Signal_1F& button = driver("poreset");

    button.setValue(Signal::Set);
    // The PORESETn pulse falls between the cluster lines and the device lines, so the expected
    // list is put together as four entries, the two of the pulse, and the last three.
    std::vector<std::string> expected(kResetLinesSet.begin(), kResetLinesSet.begin() + 4);
    expected.insert(expected.end(), {"sysCrtlRegs.PORESETn Set", "sysCrtlRegs.PORESETn Clear"});
    expected.insert(expected.end(), kResetLinesSet.begin() + 4, kResetLinesSet.end());
    EXPECT_EQ(log.events, expected);

    log.events.clear();
    // Release drives the seven lines to Clear and leaves PORESETn alone, because its pulse was
    // already completed on the press.
    button.setValue(Signal::Clear);
    EXPECT_EQ(log.events, withState(kResetLinesSet, "Set", "Clear"));
}

TEST_F(CSSTest, CpuPoresetReachesOnlyItsCore)
{
    build();
    driver("cpuPoreset", 2).setValue(Signal::Set);
    EXPECT_EQ(log.events, std::vector<std::string>{"cluster.reset[2] Set"});
}

// A reset through the control port reaches the children in a fixed order and only then lowers the
// three device reset lines, so no device leaves its held state before the others have been reset.
// The cluster's reset lines are not driven. The bus decoder is reset-silent in this list because
// it is not a probe and logs nothing.
TEST_F(CSSTest, ResetResetsEveryChildInOrderThenReleasesInternalReset)
{
    build();
    // Pressing the button first leaves the reset lines at Set, so the Clear entries at the end of
    // the reset stand for a real release.
    driver("poreset").setValue(Signal::Set);
    log.events.clear();
    control.reset(0);
    const std::vector<std::string> expected = {"reset cluster",
                                               "reset l2cc",
                                               "reset exclusiveMonitor_0",
                                               "reset sysCrtlRegs",
                                               "reset sysID",
                                               "reset refCounter",
                                               "reset periphClockDivider",
                                               "reset genericWatchdog",
                                               "reset genericTimer_0",
                                               "reset rtc",
                                               "reset uart_0",
                                               "reset uart_1",
                                               "reset terminal_0",
                                               "reset terminal_1",
                                               "reset trng",
                                               "reset reservedMem",
                                               "genericWatchdog.reset_in Clear",
                                               "refCounter.counter_reset Clear",
                                               "trng.rst_n Clear"};
    EXPECT_EQ(log.events, expected);
}

TEST_F(CSSTest, HandlersReportOnlyFromDiagnosticsTwo)
{
    // Levels 0 and 1 must stay silent and 2 must report, which fixes the threshold from both
    // sides. At level 2 the three actions below give one message each: the request, the press and
    // the release.
    struct Case {
        int diagnostics;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {0, {}},
        {1, {}},
        {2,
         {"1 css: 1: SW programmed SYSRSTREQ being asserted\n", "1 css: 1: Power-On Reset button Set\n\n",
          "1 css: 1: Power-On Reset button Clear\n\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diagnostics);
        // Cleared ahead of the build, since build() leaves the messages of the previous pass in
        // place.
        messages.clear();
        buildWithDiagnostics(c.diagnostics);
        probe("sysCrtlRegs").output("SYSRSTREQ").setValue(Signal::Set);
        G::Signal_1F& button = driver("poreset");
        button.setValue(Signal::Set);
        button.setValue(Signal::Clear);
        EXPECT_EQ(messages, c.messages);
        // The control port is reused by the next pass, so it is disconnected while this subsystem
        // still exists; otherwise it would keep a link to a destroyed component.
        control.kl::Port::disconnect(css->findPort("$control"));
        css.reset();
    }
}

// A level of 7 given at construction is accepted and lowered to 4 instead of being refused.
TEST_F(CSSTest, DiagnosticsAboveFourIsClampedToFour)
{
    buildWithDiagnostics(7);
    EXPECT_EQ(css->diagnostics(), 4);
}

TEST_F(CSSTest, ADebuggerWriteOfMinusOneTurnsTheReportsOff)
{
    buildWithDiagnostics(2);
    // All 64 bits set is -1 in two's complement. The value reads back with all bits set as well,
    // so the negative level is sign-extended to 64 bits on the way out, and diagnostics() returns
    // it as -1, which lies below the reporting threshold of 2.
    const uint64_t minusOne = ~uint64_t(0);
    ASSERT_EQ(css->parameter_write_func(0x10000000, &minusOne), eslapi::VEXI_STATUS_OK);
    uint64_t read = 0;
    ASSERT_EQ(css->parameter_read_func(0x10000000, &read), eslapi::VEXI_STATUS_OK);
    EXPECT_EQ(read, minusOne);
    EXPECT_EQ(css->diagnostics(), -1);
    messages.clear();
    probe("sysCrtlRegs").output("SYSRSTREQ").setValue(Signal::Set);
    driver("poreset").setValue(Signal::Set);
    EXPECT_TRUE(messages.empty());
}

// Drives each device output by itself and checks which cluster interrupt it arrives at. The
// watchdog output is the one that fans out, to ints[0] and to the system registers. Outside lines
// keep their index, so interrupts[40] arrives at ints[40].
TEST_F(CSSTest, DeviceInterruptsAndOutsideLinesReachTheClusterInterrupts)
{
    build();
    struct Case {
        const char* child;
        const char* port;
        std::vector<std::string> reaches;
    };
    const Case cases[] = {
        {"genericWatchdog", "WS0", {"cluster.ints[0] Set", "sysCrtlRegs.SYSWDIRQ Set"}},
        {"genericTimer_0", "cntpsirq[0]", {"cluster.ints[2] Set"}},
        {"rtc", "intr", {"cluster.ints[6] Set"}},
        {"trng", "cc_host_int_req", {"cluster.ints[7] Set"}},
        {"uart_0", "intr", {"cluster.ints[8] Set"}},
        {"uart_1", "intr", {"cluster.ints[9] Set"}},
        {"l2cc", "L2CCINTR", {"cluster.ints[12] Set"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        log.events.clear();
        probe(c.child).output(c.port).setValue(Signal::Set);
        std::vector<std::string> seen = log.events;
        // A fan-out may notify its receivers in either order, so the events are sorted before
        // comparing. The expected list of each case must therefore be in alphabetical order too.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, c.reaches);
    }
    log.events.clear();
    driver("interrupts", 40).setValue(Signal::Set);
    EXPECT_EQ(log.events, std::vector<std::string>{"cluster.ints[40] Set"});
}

// A connection whose child lacks the named port does not stop construction. It is noted as
// "<child>.<port>" in unwiredConnections(), which lets the subsystem be built with probes that
// publish only some ports.
TEST_F(CSSTest, PortsAChildDoesNotPublishAreRecordedAsUnwired)
{
    build();
    const std::vector<std::string>& unwired = css->unwiredConnections();
    // The probes publish no clocks, bus path or configuration lines, but every interrupt and reset line.
    for (const char* missing : {"cluster.clk_in", "cluster.pvbus_m0", "cluster.cfgend[3]", "uart_0.serial_out",
                                "terminal_1.serial", "refCounter.cntvalueb"})
        EXPECT_NE(std::find(unwired.begin(), unwired.end(), missing), unwired.end()) << missing;
    for (const char* found : {"cluster.ints[8]", "cluster.reset[0]", "uart_0.intr", "genericTimer_0.cntpsirq[0]",
                              "trng.rst_n", "sysID.pvbus_s"})
        EXPECT_EQ(std::find(unwired.begin(), unwired.end(), found), unwired.end()) << found;
}

// Sends one read per address into the decoder and checks where it arrives and with which address.
// DRAM and device windows subtract their base, so 0x80001000 arrives as 0x1000 and 0x1A010330 as
// 0x330. The soc port and reservedMem receive the full address.
TEST_F(CSSTest, AddressMapRoutesEachWindowWithItsOffset)
{
    build();
    bustest::TestNode dram(5, "dram", 0, 0x80000000);
    bustest::TestNode soc(5, "soc", 0, 0x80000000);
    ASSERT_TRUE(css->findPort("phy_mem_pvbus_m")->connect(&dram.in));
    ASSERT_TRUE(css->findPort("soc_ext_pvbus_m")->connect(&soc.in));
    pv::Bus up;
    // The accesses enter at the decoder's own slave port, because the cluster is a probe without a
    // bus master. The position in the child list is an assumption, so the name is asserted right
    // after.
    kl::ComponentBase* decoder = css->children()[1];
    ASSERT_EQ(decoder->getName(), "busdecoder");
    ASSERT_TRUE(up.connect(decoder->findPort("pvbus_s")));

    struct Case {
        uint64_t address;
        const char* child; // null: an own port's slave
        const char* port;
        uint64_t arrives;
    };
    // Many entries sit at the edge of a window. 0x0000FFFC still goes to soc and 0x00010000 to
    // reservedMem; 0x0A7FFFFC goes to soc and 0x0A800000 to reservedMem. Gaps between devices,
    // such as 0x1A060000, also fall to reservedMem.
    const Case cases[] = {
        {0x80001000, nullptr, "dram", 0x1000},
        {0xFFFFFFFC, nullptr, "dram", 0x7FFFFFFC},
        {0x40001000, nullptr, "soc", 0x40001000},
        {0x7FFFFFFC, nullptr, "soc", 0x7FFFFFFC},
        {0x0000FFFC, nullptr, "soc", 0xFFFC},
        {0x02000000, nullptr, "soc", 0x02000000},
        {0x0A7FFFFC, nullptr, "soc", 0x0A7FFFFC},
        {0x1A000004, "sysID", "pvbus_s", 4},
        {0x1A010330, "sysCrtlRegs", "pvbus_s", 0x330},
        {0x1A020000, "refCounter", "pvbus_control_s", 0},
        {0x1A030008, "refCounter", "pvbus_read_s", 8},
        {0x1A040000, "genericTimer_0", "pvbus_ctlbase_s", 0},
        {0x1A050010, "genericTimer_0", "pvbus_base_s[0]", 0x10},
        {0x1A100000, "genericWatchdog", "ctl_pvbus_s", 0},
        {0x1A11FFFC, "genericWatchdog", "ref_pvbus_s", 0xFFFC},
        {0x1A200018, "uart_0", "pvbus", 0x18},
        {0x1A210018, "uart_1", "pvbus", 0x18},
        {0x1A220000, "rtc", "pvbus", 0},
        {0x1A23FFFC, "trng", "pvbus_s", 0xFFFC},
        {0x1A060000, "reservedMem", "pvbus", 0x1A060000},
        {0x1A120000, "reservedMem", "pvbus", 0x1A120000},
        {0x00010000, "reservedMem", "pvbus", 0x00010000},
        {0x3FFFFFFC, "reservedMem", "pvbus", 0x3FFFFFFC},
        {0x0A800000, "reservedMem", "pvbus", 0x0A800000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        bustest::TestNode& target =
            c.child == nullptr ? (std::string(c.port) == "dram" ? dram : soc) : probe(c.child).slave(c.port);
        // Only the target of this case is cleared, as it may hold addresses from earlier cases.
        // Comparing with a one-element list then proves that the access arrived exactly once.
        target.readEnd.addresses.clear();
        bustest::TestRoute<pv::AccessRead> route(up);
        EXPECT_TRUE(route.access(c.address).isOK());
        EXPECT_EQ(target.readEnd.addresses, std::vector<uint64_t>{c.arrives});
    }
}

// 0x100000000 is the first address that needs more than 32 bits. The access has to fail, and must
// neither wrap around into a lower window nor end up in reservedMem, which takes the gaps below
// that limit.
TEST_F(CSSTest, AddressAboveFourGigabytesReachesNoTarget)
{
    build();
    bustest::TestNode dram(5, "dram", 0, 0x80000000);
    ASSERT_TRUE(css->findPort("phy_mem_pvbus_m")->connect(&dram.in));
    pv::Bus up;
    ASSERT_TRUE(up.connect(css->children()[1]->findPort("pvbus_s")));
    bustest::TestRoute<pv::AccessRead> route(up);
    EXPECT_FALSE(route.access(0x100000000).isOK());
    EXPECT_TRUE(dram.readEnd.addresses.empty());
    EXPECT_TRUE(probe("reservedMem").slave("pvbus").readEnd.addresses.empty());
}

// The register components on their real children, reset through their control port.
template <class Component>
std::unique_ptr<Component> makeRegisters(const kl::Params& params)
{
    // The type name is compared as text to pick the factory, and anything other than
    // Halvane_48_SysID gets the control register factory. The template therefore fits these two
    // component types only, since the cast below is unchecked.
    kl::ComponentFactory* factory = Component::table().typeName == std::string("Halvane_48_SysID")
                                        ? G::Halvane_48_SysID_GetFactory()
                                        : G::Halvane_48_SysCrtlRegs_GetFactory();
    std::unique_ptr<Component> component(
        static_cast<Component*>(factory->instantiate("board.css:regs", nullptr, params)));
    factory->release();
    return component;
}

// The stored word of a register of the table.
template <class Component>
uint32_t peek(Component& registers, uint32_t offset)
{
    // A missing row is reported with its offset in hex, but the function goes on to read the
    // value. Tests that need to stop on a missing register assert on row() themselves.
    EXPECT_NE(registers.registers().row(offset), nullptr) << std::hex << offset;
    return registers.registers().value(offset);
}

// The model's reset step alone, without the control row's message flush.
void resetModel(gen::GeneratedComponentBase& component)
{
    component.modelReset(0);
}

// With vinithi and cfgend at 1 and teinit at 0, each of the four registers from 0x010 to 0x040
// resets to 5, binary 101: the two parameters take bits 0 and 2, and bit 1 stays clear for teinit.
TEST(SystemRegisters, ControlRegistersReloadTheirResetValuesFromTheParameters)
{
    kl::Params params;
    params.setText("vinithi", "1");
    params.setText("teinit", "0");
    params.setText("cfgend", "1");
    auto regs = makeRegisters<G::Component__Halvane_48_SysCrtlRegs>(params);
    // Filling registers with ones first makes sure that the values read afterwards were written by
    // the reset and are not left over from construction.
    for (uint32_t offset : {0x000u, 0x010u, 0x200u, 0x330u}) {
        ASSERT_NE(regs->registers().row(offset), nullptr);
        regs->registers().store(offset, 0xFFFFFFFF);
    }
    resetModel(*regs);

    for (uint32_t offset : {0x010u, 0x020u, 0x030u, 0x040u})
        EXPECT_EQ(peek(*regs, offset), 5u) << std::hex << offset;
    for (uint32_t offset : {0x000u, 0x200u, 0x330u})
        EXPECT_EQ(peek(*regs, offset), 0u) << std::hex << offset;
    EXPECT_EQ(peek(*regs, 0xFF0), 0x0Du);
    EXPECT_EQ(peek(*regs, 0xFFC), 0xB1u);
    // An offset without a register gives a null row, so the table has gaps and row() is the way to
    // ask whether an offset exists.
    EXPECT_EQ(regs->registers().row(0x004), nullptr);
}

// With only teinit set, the register resets to 2, which is bit 1 alone. This also shows that
// vinithi and cfgend default to 0.
TEST(SystemRegisters, TeinitTakesBitOne)
{
    kl::Params params;
    params.setText("teinit", "1");
    auto regs = makeRegisters<G::Component__Halvane_48_SysCrtlRegs>(params);
    resetModel(*regs);
    EXPECT_EQ(peek(*regs, 0x010), 2u);
}

TEST(SystemRegisters, IdentificationRegistersCombineTheConfigurationCodes)
{
    auto defaults = makeRegisters<G::Component__Halvane_48_SysID>(kl::Params());
    // A nonzero word is stored so that the zero expected below is the work of the reset.
    defaults->registers().store(0x000, 7);
    resetModel(*defaults);
    EXPECT_EQ(peek(*defaults, 0x008), 0x0022A503u);
    EXPECT_EQ(peek(*defaults, 0x000), 0u);
    EXPECT_EQ(peek(*defaults, 0x004), 0u);

    kl::Params params;
    params.setText("ocvm", "1");
    params.setText("cnvm", "7");
    params.setText("cvm", "9");
    params.setText("soc_id", "0x1234");
    params.setText("iidr", "0x43B");
    auto regs = makeRegisters<G::Component__Halvane_48_SysID>(params);
    resetModel(*regs);
    // The codes are packed into fixed positions below a constant upper half: 0x00220000 with ocvm
    // 1 shifted by 12, cnvm 7 shifted by 8 and cvm 9 at the bottom gives 0x00221709. The default
    // word 0x0022A503 holds A, 5 and 3 in the same places.
    EXPECT_EQ(peek(*regs, 0x008), 0x00221709u);
    // soc_id and iidr are given as hexadecimal text and fill their registers unshifted.
    EXPECT_EQ(peek(*regs, 0x040), 0x1234u);
    EXPECT_EQ(peek(*regs, 0xFC8), 0x43Bu);

    auto controlRegs = makeRegisters<G::Component__Halvane_48_SysCrtlRegs>(kl::Params());
    resetModel(*controlRegs);
    EXPECT_NE(peek(*controlRegs, 0xFE0), peek(*regs, 0xFE0)) << "the part numbers differ";
}

TEST(SystemRegisters, ResetReportsOnlyFromDiagnosticsTwo)
{
    for (int level : {1, 2}) {
        kl::Params params;
        params.setText("diagnostics", std::to_string(level));
        auto regs = makeRegisters<G::Component__Halvane_48_SysCrtlRegs>(params);
        std::vector<std::string> messages;
        kl::KLControlProtocol control;
        struct Sink {
            std::vector<std::string>* messages;
            void onMessage(const std::string& text, int messageLevel)
            {
                messages->push_back(std::to_string(messageLevel) + " " + text);
            }
        } sink{&messages};
        kl::bindMemberBehaviour<&Sink::onMessage>(control.message, &sink);
        ASSERT_TRUE(control.connect(regs->findPort("$control")));
        control.init();
        // The reset goes through the control port here, as resetModel() leaves out the flush that
        // delivers the message to the sink.
        control.reset(0);
        // The instance was created as "board.css:regs" and reports as "css.regs", so messages
        // leave out the first part of the hierarchical name.
        EXPECT_EQ(messages,
                  level >= 2 ? std::vector<std::string>{"1 css.regs: 1: reset()\n"} : std::vector<std::string>{});
        // The control port is declared after the component and goes first at the end of each pass,
        // so the link is cut while both ends still exist.
        control.kl::Port::disconnect(regs->findPort("$control"));
    }
}

} // namespace

namespace {

// The real children of this build: the cluster from the processor-model library, the bus decoder,
// the exclusive monitor, the counter and terminals, the register components and the shells.
using Context = testsupport::PeriodSchedulerContext;

// Runs the whole life cycle with the real cluster: init, reset, signals on the button and an
// interrupt line, a second reset, then terminate. The context is declared before the subsystem,
// which uses it, and so outlives it.
TEST(CSSWithRealChildren, LifeCycleAndResetLinesAcrossTheClusterLibrary)
{
    Context context;
    kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
    std::unique_ptr<G::Component__Halvane_48_CSS> css(
        static_cast<G::Component__Halvane_48_CSS*>(factory->instantiate("IoT_Halvane_48:css", &context, kl::Params())));
    factory->release();
    // Sixteen children that the other tests replace with probes, plus the bus decoder.
    ASSERT_EQ(css->childCount(), 17u);
    for (kl::ComponentBase* child : css->children())
        ASSERT_NE(child, nullptr);
    EXPECT_EQ(css->children()[0]->getHierarchicalName(), "IoT_Halvane_48.css.cluster");

    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(css->findPort("$control")));
    control.init();
    control.reset(0);
    G::Signal_1F button;
    ASSERT_TRUE(button.connect(css->findPort("poreset")));
    G::Signal_1F line40;
    ASSERT_TRUE(line40.connect(css->findPort("interrupts", 40)));
    button.setValue(Signal::Set);
    button.setValue(Signal::Clear);
    line40.setValue(Signal::Set);
    for (int core = 0; core < 4; ++core) {
        G::InstructionCount_1F ticks;
        ASSERT_TRUE(css->findPort("clusterTicks", core)->connect(&ticks));
        // The value 0 alone would not tell a working connection from a missing one, so error
        // output is captured around the read, and its being empty shows that the call reached the
        // cluster.
        testsupport::OutputCapture errors(2);
        EXPECT_EQ(ticks.getValue(), 0u);
        EXPECT_EQ(errors.stop(), "") << "clusterTicks[" << core << "] reaches the cluster";
    }
    control.reset(0);
    control.terminate();
    control.kl::Port::disconnect(css->findPort("$control"));
    css.reset();
}

// Follows a debug read from the first core through the cluster and the decoder to a test slave, so
// the address map is checked from the side a debugger uses and not just at the decoder's port.
TEST(CSSWithRealChildren, DebugAccessesOfACoreFollowTheAddressMap)
{
    bustest::BusMapFixture busMap;
    Context context;
    kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
    std::unique_ptr<G::Component__Halvane_48_CSS> css(
        static_cast<G::Component__Halvane_48_CSS*>(factory->instantiate("IoT_Halvane_48:css", &context, kl::Params())));
    factory->release();
    bustest::TestNode dram(5, "dram", 0, 0x80000000);
    bustest::TestNode soc(5, "soc", 0, 0x80000000);
    ASSERT_TRUE(css->findPort("phy_mem_pvbus_m")->connect(&dram.in));
    ASSERT_TRUE(css->findPort("soc_ext_pvbus_m")->connect(&soc.in));
    kl::KLControlProtocol control;
    ASSERT_TRUE(control.connect(css->findPort("$control")));
    control.configure(kl::Params());
    control.init();
    control.reset(0);

    std::map<std::string, eslapi::CAInterface*> map;
    control.populateVEXIMap(map, "");
    eslapi::CAInterface* core0 = nullptr;
    for (const auto& [name, target] : map)
        if (name.size() >= 12 && name.compare(name.size() - 12, 12, "cluster.cpu0") == 0)
            core0 = target;
    // Collects the names that were found, so a failed lookup shows what the map held.
    std::string names;
    for (const auto& entry : map)
        names += entry.first + " ";
    ASSERT_NE(core0, nullptr) << names;
    auto* target = static_cast<eslapi::VEXI*>(core0->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
    ASSERT_NE(target, nullptr);

    struct Case {
        uint64_t address;
        bustest::TestNode* slave;
        uint64_t arrives;
    };
    const Case cases[] = {{0x80001000, &dram, 0x1000}, {0x40001000, &soc, 0x40001000}, {0x00000010, &soc, 0x10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        // Both slaves are cleared, so an address seen below belongs to this access.
        dram.readEnd.addresses.clear();
        soc.readEnd.addresses.clear();
        eslapi::VEXIAddrComplete_t address{};
        address.location.addr = c.address;
        uint8_t byte = 0;
        uint32_t done = 0;
        EXPECT_EQ(target->VEXIMemRead(address, 1, 1, &byte, &done, 0), eslapi::VEXI_STATUS_OK);
        EXPECT_EQ(c.slave->readEnd.addresses, std::vector<uint64_t>{c.arrives});
    }

    control.terminate();
    control.kl::Port::disconnect(css->findPort("$control"));
}

} // namespace

namespace {

// The subsystem on its real children, reset, with the debug target of the first core.
class RealSubsystem {
    // Ahead of the subsystem, which they outlive.
    bustest::BusMapFixture busMap_;
    Context context_;

public:
    // Only creates the subsystem and its connections. Initialisation is left to start(), which can
    // use ASSERT macros because it returns void, whereas a constructor cannot; a test of the
    // wiring alone does without it.
    explicit RealSubsystem(const kl::Params& params = kl::Params())
    {
        kl::ComponentFactory* factory = G::Halvane_48_CSS_GetFactory();
        css.reset(
            static_cast<G::Component__Halvane_48_CSS*>(factory->instantiate("IoT_Halvane_48:css", &context_, params)));
        factory->release();
    }
    // Terminates and disconnects only after a connection was made. The body runs before any member
    // is destroyed, so the subsystem is still there to receive both calls.
    ~RealSubsystem()
    {
        if (started_) {
            control_.terminate();
            control_.kl::Port::disconnect(css->findPort("$control"));
        }
    }

    // Configures, initialises and resets the subsystem, then finds the first core's debug target.
    void start()
    {
        ASSERT_TRUE(control_.connect(css->findPort("$control")));
        // Set as soon as the connection exists, so the destructor also cleans up when a later step
        // of start() fails.
        started_ = true;
        control_.configure(kl::Params());
        control_.init();
        control_.reset(0);
        std::map<std::string, eslapi::CAInterface*> map;
        control_.populateVEXIMap(map, "");
        for (const auto& [name, target] : map)
            if (name.size() >= 12 && name.compare(name.size() - 12, 12, "cluster.cpu0") == 0)
                core0_ = static_cast<eslapi::VEXI*>(target->ObtainInterface(eslapi::VEXI::IFNAME(), 0, nullptr));
        // read32() and write32() use this pointer unchecked, so they need a start() that
        // succeeded.
        ASSERT_NE(core0_, nullptr);
    }

    kl::ComponentBase& child(const std::string& name)
    {
        for (kl::ComponentBase* component : css->children())
            if (component->getName() == name)
                return *component;
        throw std::runtime_error(name);
    }

    // One 32-bit debug access of the first core, little-endian.
    uint32_t read32(uint64_t address)
    {
        uint8_t bytes[4] = {};
        EXPECT_EQ(access(address, bytes, false), eslapi::VEXI_STATUS_OK) << std::hex << address;
        // The lowest address holds the lowest byte: 03 A5 22 00 is put together as 0x0022A503. The
        // buffer starts as zeros.
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
    void write32(uint64_t address, uint32_t value)
    {
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        EXPECT_EQ(access(address, bytes, true), eslapi::VEXI_STATUS_OK) << std::hex << address;
    }

    std::unique_ptr<G::Component__Halvane_48_CSS> css;

private:
    // Transfers one unit of four bytes through the debug interface of the first core and hands
    // back the status, which read32() and write32() check together with the address.
    eslapi::VEXIReturn_t access(uint64_t address, uint8_t* bytes, bool write)
    {
        eslapi::VEXIAddrComplete_t start{};
        start.location.addr = address;
        uint32_t done = 0;
        return write ? core0_->VEXIMemWrite(start, 1, 4, bytes, &done, 0)
                     : core0_->VEXIMemRead(start, 1, 4, bytes, &done, 0);
    }

    kl::KLControlProtocol control_;
    eslapi::VEXI* core0_ = nullptr;
    bool started_ = false;
};

// The counterpart of the probe test on unwired ports: the real children publish every port the
// wiring names, so the list must be empty. A renamed or dropped port shows up here by name. No
// start() is needed, as connections are made during construction.
TEST(CSSWithRealChildren, EveryListedConnectionIsMade)
{
    RealSubsystem subsystem;
    EXPECT_EQ(subsystem.css->unwiredConnections(), std::vector<std::string>{});
}

TEST(CSSWithRealChildren, DeviceRegistersReadThroughACoreAfterReset)
{
    RealSubsystem subsystem;
    subsystem.start();
    struct Case {
        uint64_t address;
        const char* what;
        uint32_t value;
    };
    // The first value equals the default word in the register test above, so the subsystem passes
    // the same default codes to its sysID child. The uart addresses are window base plus offset
    // 0x18.
    const Case cases[] = {
        {0x1A000008, "sysID SYS_CFG2", 0x0022A503},
        {0x1A200018, "uart_0 UARTFR", 0x091},
        {0x1A210018, "uart_1 UARTFR", 0x091},
    };
    for (const Case& c : cases)
        EXPECT_EQ(subsystem.read32(c.address), c.value) << c.what;
}

TEST(CSSWithRealChildren, ProcessingElementConfigurationReadsThroughACoreAfterReset)
{
    kl::Params params;
    // The prefix names the child the parameter is meant for, and the subsystem hands it down. The
    // registers then reset to 5, as they do when the component is created on its own.
    params.setText("sysCrtlRegs.vinithi", "1");
    params.setText("sysCrtlRegs.cfgend", "1");
    RealSubsystem subsystem(params);
    subsystem.start();
    for (uint64_t address : {0x1A010010u, 0x1A010020u, 0x1A010030u, 0x1A010040u})
        EXPECT_EQ(subsystem.read32(address), 5u) << std::hex << address;
    EXPECT_EQ(subsystem.read32(0x1A010000), 0u);
}

TEST(CSSWithRealChildren, TimerInterruptReachesTheClusterLine)
{
    RealSubsystem subsystem;
    subsystem.start();
    ProbeLog log;
    RecordingInput line(log, "cluster.ints[2]");
    // The recorder joins the interrupt line beside the real cluster. It is connected after the
    // reset, so the log starts empty.
    ASSERT_TRUE(line.port.connect(subsystem.child("cluster").findPort("ints", 2)));

    // The order of the writes matters: the frame is opened before its registers are used, and the
    // compare point is moved far ahead before the timer is enabled, so that enabling it does not
    // raise the line.
    subsystem.write32(0x1A040040, 0x3F);       // CNTACR0: frame 0 open
    subsystem.write32(0x1A050020, 0xFFFFFFFF); // CNTP_CVAL_L: a compare point far ahead
    subsystem.write32(0x1A05002C, 1);          // CNTP_CTL: enabled, unmasked
    EXPECT_TRUE(log.events.empty());
    // With a compare point of 0 the count has already reached it, so the line rises within this
    // write and no simulated time has to pass.
    subsystem.write32(0x1A050020, 0); // CNTP_CVAL_L: the compare point is the count now
    EXPECT_EQ(log.events, std::vector<std::string>{"cluster.ints[2] Set"});
    // 3 is the enable bit plus the mask bit. The compare condition still holds, but masking takes
    // the line down at once.
    subsystem.write32(0x1A05002C, 3); // masked
    EXPECT_EQ(log.events, (std::vector<std::string>{"cluster.ints[2] Set", "cluster.ints[2] Clear"}));
}

TEST(CSSWithRealChildren, WatchdogFirstStageReachesTheClusterLineAndTheSystemRegisters)
{
    RealSubsystem subsystem;
    subsystem.start();
    // Each receiver has its own log, so the Clear and Set order is checked for each of them
    // without fixing how the two are interleaved.
    ProbeLog clusterLog;
    ProbeLog registersLog;
    RecordingInput line(clusterLog, "cluster.ints[0]");
    RecordingInput irq(registersLog, "sysCrtlRegs.SYSWDIRQ");
    ASSERT_TRUE(line.port.connect(subsystem.child("cluster").findPort("ints", 0)));
    ASSERT_TRUE(irq.port.connect(subsystem.child("sysCrtlRegs").findPort("SYSWDIRQ")));

    // WCS enabled with offset 0: the refresh releases the stage, which is then due at once.
    subsystem.write32(0x1A100000, 1);
    // Both receivers must see the same pair, since the one watchdog output feeds the cluster line
    // and the system registers.
    EXPECT_EQ(clusterLog.events, (std::vector<std::string>{"cluster.ints[0] Clear", "cluster.ints[0] Set"}));
    EXPECT_EQ(registersLog.events,
              (std::vector<std::string>{"sysCrtlRegs.SYSWDIRQ Clear", "sysCrtlRegs.SYSWDIRQ Set"}));
}

} // namespace

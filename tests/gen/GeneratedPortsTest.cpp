// The board's port classes: behaviours, kinds, identifiers and default bodies as catalogued, calls
// through the connectors and the protocol view, and connections to the runtime's own port classes.
#include "gen/GeneratedPorts.h"
#include "tests/support/OutputCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

namespace {

struct Behaviour {
    const char* name;
    char kind; // 'S' slave, 'M' master, 'P' peer
};

struct Protocol {
    const char* name;
    std::function<std::unique_ptr<kl::Port>()> make;
    const char* id;
    std::vector<Behaviour> behaviours;
    std::set<std::string> defaults;
};

template <class T>
std::function<std::unique_ptr<kl::Port>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

// Typed from the protocol catalogue, independently of the tables.
const std::vector<Protocol>& catalogue()
{
    static const std::vector<Protocol> protocols = {
        {"PVBus",
         maker<G::PVBus_1F>(),
         "TAV::pv.PVBus",
         {{"read", 'S'},
          {"write", 'S'},
          {"debugRead", 'S'},
          {"debugWrite", 'S'},
          {"busMapChanged", 'M'},
          {"discoverDownstreamChildDVMNodes", 'S'},
          {"discoverUpstreamParentDVMNodes", 'M'},
          {"hqxSnoopRequest", 'M'},
          {"debugHQXSnoopRequest", 'M'},
          {"doReadAccess", 'S'},
          {"doWriteAccess", 'S'}},
         {}},
        {"PVDevice",
         maker<G::PVDevice_1F>(),
         "TAV::pv.PVDevice",
         {{"read", 'S'}, {"write", 'S'}, {"debugRead", 'S'}, {"debugWrite", 'S'}},
         {}},
        {"PVBusSlaveControl",
         maker<G::PVBusSlaveControl_1F>(),
         "",
         {{"setFillPattern", 'S'},
          {"setAccess", 'S'},
          {"getReadStorage", 'S'},
          {"getWriteStorage", 'S'},
          {"getRegionIterHandle", 'S'},
          {"getNextRegionInfo", 'S'},
          {"closeRegionIterHandle", 'S'},
          {"provideReadStorage", 'S'},
          {"provideReadStorageEx", 'S'},
          {"provideWriteStorage", 'S'},
          {"provideWriteStorageEx", 'S'},
          {"provideReadWriteStorage", 'S'},
          {"provideReadWriteStorageEx", 'S'},
          {"configure", 'S'},
          {"reset", 'S'}},
         {"provideReadStorage", "provideWriteStorage", "provideReadWriteStorage"}},
        {"PVBusMapperControl",
         maker<G::PVBusMapperControl_1F>(),
         "",
         {{"remap", 'S'},
          {"allBusMapChanging", 'M'},
          {"sendAllBusMapChangingToUpstreamPort", 'M'},
          {"handleDownstreamDVMMessageFromUpstream", 'S'},
          {"handleUpstreamDVMMessageFromDownstream", 'S'},
          {"getDVMNodesCanSendTo", 'M'},
          {"getMyArcIdentifier", 'M'},
          {"printDVMNodes", 'M'},
          {"handleSnoopRequest", 'S'},
          {"injectSnoopRequest", 'M'},
          {"reset", 'M'}},
         {}},
        {"PVBusCacheControl",
         maker<G::PVBusCacheControl_1F>(),
         "",
         {{"createTransactionGenerator", 'S'},
          {"revokeRoutingDecisions", 'S'},
          {"passThroughRead", 'S'},
          {"passThroughWrite", 'S'},
          {"readFromLine", 'S'},
          {"writeToLine", 'S'},
          {"writeToLineAndPassThrough", 'S'},
          {"invalidateLineHit", 'S'},
          {"getLineContentsForWrite", 'S'},
          {"getLineContentsForRead", 'S'},
          {"setTimingAnnotationConfig", 'S'}},
         {}},
        {"PVBusCacheDevice",
         maker<G::PVBusCacheDevice_1F>(),
         "",
         {{"cacheRead", 'S'}, {"cacheWrite", 'S'}, {"routeTransaction", 'S'}},
         {}},
        {"Builtin__AddressablePortProtocol",
         maker<G::Builtin__AddressablePortProtocol_1F>(),
         "TAV::Builtin.AddressablePortProtocol",
         {{"mapRange", 'S'}, {"mapDefault", 'S'}, {"unmapRange", 'S'}},
         {}},
        {"Builtin__ControlProtocol",
         maker<G::Builtin__ControlProtocol_1F>(),
         "TAV::Builtin.ControlProtocol",
         {{"configure", 'S'},
          {"init", 'S'},
          {"interconnect", 'S'},
          {"reset", 'S'},
          {"loadApplicationFile", 'S'},
          {"serializeState", 'S'},
          {"interrupt", 'S'},
          {"disconnect", 'S'},
          {"terminate", 'S'},
          {"populateVEXIMap", 'S'},
          {"step", 'S'},
          {"getProperty", 'S'},
          {"bypass", 'S'},
          {"callSimEngine", 'M'},
          {"run", 'S'},
          {"stop", 'S'},
          {"idle", 'P'},
          {"quit", 'M'},
          {"setSimulationEngine", 'S'},
          {"message", 'M'}},
         {}},
        {"ClockRateControl", maker<G::ClockRateControl_1F>(), "", {{"set", 'P'}, {"set64", 'P'}}, {}},
        {"ClockSignal",
         maker<G::ClockSignal_1F>(),
         "",
         {{"setClock", 'P'}, {"getClock", 'P'}, {"rateInHz", 'P'}, {"currentTicks", 'P'}},
         {}},
        {"TimerControl",
         maker<G::TimerControl_1F>(),
         "",
         {{"cancel", 'S'}, {"set", 'S'}, {"isSet", 'S'}, {"remaining", 'S'}},
         {}},
        {"TimerCallback", maker<G::TimerCallback_1F>(), "", {{"signal", 'P'}}, {}},
        {"Signal", maker<G::Signal_1F>(), "TAV::kl.Signal", {{"setValue", 'P'}}, {}},
        {"StateSignal", maker<G::StateSignal_1F>(), "TAV::kl.StateSignal", {{"setValue", 'P'}, {"getValue", 'P'}}, {}},
        {"Value", maker<G::Value_1F>(), "", {{"setValue", 'P'}}, {"setValue"}},
        {"ValueState", maker<G::ValueState_1F>(), "", {{"setValue", 'P'}, {"getValue", 'P'}}, {}},
        {"CounterInterface",
         maker<G::CounterInterface_1F>(),
         "",
         {{"getCounterValue", 'M'},
          {"requestSignalUpdate", 'M'},
          {"signalUpdate", 'S'},
          {"setEnabled", 'S'},
          {"requestEventUpdate", 'M'},
          {"eventUpdate", 'S'}},
         {}},
        {"InstructionCount", maker<G::InstructionCount_1F>(), "", {{"getValue", 'M'}, {"getRunState", 'M'}}, {}},
        {"SerialData",
         maker<G::SerialData_1F>(),
         "",
         {{"dataTransmit", 'P'}, {"dataReceive", 'P'}, {"signalsSet", 'P'}, {"signalsGet", 'P'}},
         {}},
        {"PS2Data", maker<G::PS2Data_1F>(), "", {{"setClockData", 'P'}, {"getData", 'P'}, {"putData", 'P'}}, {}},
        {"KeyboardStatus", maker<G::KeyboardStatus_1F>(), "", {{"keyDown", 'S'}, {"keyUp", 'S'}}, {}},
        {"MouseStatus", maker<G::MouseStatus_1F>(), "", {{"mouseMove", 'S'}, {"mouseButton", 'S'}}, {}},
        {"FlashLoaderPort", maker<G::FlashLoaderPort_1F>(), "", {{"loadFlashFile", 'S'}, {"saveFlashFile", 'S'}}, {}},
        {"MMC_Protocol",
         maker<G::MMC_Protocol_1F>(),
         "",
         {{"cmd", 'S'}, {"Rx", 'M'}, {"Rx_rdy", 'S'}, {"Tx", 'M'}, {"Tx_done", 'S'}, {"cmd_name", 'S'}},
         {}},
        {"LCD",
         maker<G::LCD_1F>(),
         "",
         {{"lock", 'S'}, {"unlock", 'S'}, {"update", 'S'}, {"setPreferredLayout", 'S'}},
         {}},
        {"LCDLayoutInfo", maker<G::LCDLayoutInfo_1F>(), "", {{"setLayoutInfo", 'S'}}, {}},
        {"GUIPollCallback", maker<G::GUIPollCallback_1F>(), "", {{"gui_callback", 'S'}}, {}},
        {"VisEventRecorderProtocol",
         maker<G::VisEventRecorderProtocol_1F>(),
         "",
         {{"getEvent", 'S'}, {"putEvent", 'S'}, {"registerVisRegion", 'S'}, {"processEvents", 'M'}},
         {}},
    };
    return protocols;
}

char kindOf(const kl::Connectable* connector)
{
    if (connector->asPeerConnector() != nullptr)
        return 'P';
    const kl::DirectedConnectorBase* directed = connector->asDirectedConnector();
    if (directed == nullptr)
        return '?';
    return directed->direction() == kl::DirectedConnectorBase::Master ? 'M' : 'S';
}

bool isLinked(const kl::Connectable* connector)
{
    if (const kl::PeerConnectorBase* peer = connector->asPeerConnector())
        return !peer->peers().empty();
    const kl::DirectedConnectorBase* directed = connector->asDirectedConnector();
    return !directed->connectedTo().empty() || !directed->connectedFrom().empty();
}

kl::ConnectorBase* base(const kl::Connectable* connector)
{
    return dynamic_cast<kl::ConnectorBase*>(const_cast<kl::Connectable*>(connector));
}

std::vector<std::string> linkedNames(const kl::Port& port)
{
    std::vector<std::string> names;
    for (const auto& b : port.behaviours()) {
        if (isLinked(b.connector))
            names.push_back(b.name);
    }
    return names;
}

struct Output {
    std::string out;
    std::string err;
};

template <class F>
Output capture(F&& body)
{
    testsupport::OutputCapture err(2);
    testsupport::OutputCapture out(1);
    body();
    Output o;
    o.out = out.stop();
    o.err = err.stop();
    return o;
}

template <class F>
std::string stdoutOf(F&& body)
{
    testsupport::OutputCapture out(1);
    body();
    return out.stop();
}

pv::ReadTransaction readAt(uint64_t address)
{
    return pv::ReadTransaction(address, nullptr, nullptr);
}

} // namespace

TEST(GeneratedPorts, CatalogueOfAllProtocols)
{
    ASSERT_EQ(catalogue().size(), 28u);
    int withId = 0;
    for (const Protocol& p : catalogue()) {
        SCOPED_TRACE(p.name);
        std::unique_ptr<kl::Port> port = p.make();
        EXPECT_EQ(port->getProtocolID(), p.id);
        withId += p.id[0] != '\0';
        EXPECT_EQ(port->getName(), "(unpublished port)");
        const auto& list = port->behaviours();
        ASSERT_EQ(list.size(), p.behaviours.size());
        std::set<std::string> seen;
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE(p.behaviours[i].name);
            EXPECT_EQ(list[i].name, p.behaviours[i].name);
            EXPECT_TRUE(seen.insert(list[i].name).second);
            EXPECT_EQ(kindOf(list[i].connector), p.behaviours[i].kind);
            EXPECT_EQ(list[i].connector->getName(), p.behaviours[i].name);
            EXPECT_EQ(list[i].connector->getParent(), port.get());
            kl::ConnectorBase* connector = base(list[i].connector);
            ASSERT_NE(connector, nullptr);
            const bool hasDefault = p.defaults.count(p.behaviours[i].name) != 0;
            EXPECT_EQ(connector->precallBindings().normalBehaviours.size(), hasDefault ? 1u : 0u);
            EXPECT_EQ(connector->isUnbound(), !hasDefault);
            EXPECT_TRUE(connector->boundBehaviours().empty());
            EXPECT_FALSE(isLinked(list[i].connector));
        }
    }
    EXPECT_EQ(withId, 6);
}

TEST(GeneratedPorts, ConnectorsAreTheNamedMembersInOrder)
{
    G::Signal_1F signal;
    ASSERT_EQ(signal.behaviours().size(), 1u);
    EXPECT_EQ(signal.behaviours()[0].connector, &signal.setValue);
    EXPECT_EQ(signal.setValue.getHierarchicalName(), signal.getHierarchicalName() + ".setValue");

    G::TimerControl_1F timer;
    const kl::Connectable* expected[] = {&timer.cancel, &timer.set, &timer.isSet, &timer.remaining};
    ASSERT_EQ(timer.behaviours().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(timer.behaviours()[i].connector, expected[i]);
    EXPECT_EQ(timer.getProtocolID(), "");
}

TEST(GeneratedPorts, ProtocolViewCallsThroughTheConnector)
{
    struct Device {
        std::vector<uint64_t> addresses;
        pv::Tx_Result read(pv::ReadTransaction tx)
        {
            addresses.push_back(tx.getAddress());
            return pv::Tx_Result(pv::Tx_Result::ABORT);
        }
        std::string property(const std::string& key) { return "value of " + key; }
    } device;

    G::PVBus_1F bus;
    kl::bindMemberBehaviour<&Device::read>(bus.read, &device);
    protocol_PVBus& view = bus.protocol();
    EXPECT_EQ(view.read(readAt(0x1230)).status(), pv::Tx_Result::ABORT);
    EXPECT_EQ(bus.read(readAt(0x40)).status(), pv::Tx_Result::ABORT);
    EXPECT_EQ(device.addresses, (std::vector<uint64_t>{0x1230, 0x40}));

    G::Builtin__ControlProtocol_1F parent;
    kl::KLControlProtocol child;
    parent.connect(&child);
    kl::bindMemberBehaviour<&Device::property>(child.getProperty, &device);
    EXPECT_EQ(parent.protocol().getProperty("x"), "value of x");
}

TEST(GeneratedPorts, ValueSetValueIsSilentWhileNothingIsBound)
{
    G::Value_1F value;
    EXPECT_FALSE(value.setValue.isUnbound());
    const Output o = capture([&] {
        value.setValue(7);
        value.protocol().setValue(8);
    });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");

    // A binding anywhere in the peer group takes over from the default.
    struct Sink {
        std::vector<uint32_t> values;
        void set(uint32_t v) { values.push_back(v); }
    } sink;
    G::Value_1F other;
    value.connect(&other);
    kl::bindMemberBehaviour<&Sink::set>(other.setValue, &sink);
    value.setValue(9);
    EXPECT_EQ(sink.values, std::vector<uint32_t>{9});
}

TEST(GeneratedPorts, UnboundSignalAndValueStateReachTheStub)
{
    G::Signal_1F signal;
    G::ValueState_1F valueState;
    EXPECT_TRUE(signal.setValue.isUnbound());
    EXPECT_TRUE(valueState.setValue.isUnbound());
    const std::string signalDump = stdoutOf([&] { signal.setValue.dump(); });
    const std::string valueDump = stdoutOf([&] { valueState.setValue.dump(); });
    EXPECT_NE(signalDump.find("PeerConnector: "), std::string::npos);

    Output o = capture([&] { signal.protocol().setValue(kl::Signal::Set); });
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
    EXPECT_EQ(o.out, signalDump);

    o = capture([&] {
        valueState.setValue(3);
        valueState.setValue(3);
    });
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n*** Call to undefined behaviour:\n");
    EXPECT_EQ(o.out, valueDump + valueDump);

    o = capture([&] { EXPECT_EQ(valueState.getValue(), 0u); });
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
}

TEST(GeneratedPorts, UnboundBusReadYieldsStatusZero)
{
    EXPECT_EQ(kl::ZeroResult<pv::Tx_Result>::value().status(), 0u);
    G::PVBus_1F bus;
    pv::Tx_Result result(pv::Tx_Result::OK);
    const Output o = capture([&] { result = bus.protocol().read(readAt(0)); });
    EXPECT_EQ(result.status(), 0u);
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
    EXPECT_EQ(o.out.rfind("SlaveConnector:  ", 0), 0u) << o.out;
}

namespace {

struct StorageRecorder {
    std::vector<std::string> calls;
    void readEx(uint64_t a, uint64_t b, const uint8_t* p, double t)
    {
        calls.push_back("readEx " + std::to_string(a) + " " + std::to_string(b) + " " +
                        std::to_string(reinterpret_cast<uintptr_t>(p)) + " " + std::to_string(t));
    }
    void read(uint64_t a, uint64_t b, const uint8_t* p) { calls.push_back("read " + std::to_string(a)); }
    void writeEx(uint64_t a, uint64_t b, uint8_t* p, double t)
    {
        calls.push_back("writeEx " + std::to_string(a) + " " + std::to_string(t));
    }
    void readWriteEx(uint64_t a, uint64_t b, uint8_t* p, double t1, double t2)
    {
        calls.push_back("readWriteEx " + std::to_string(a) + " " + std::to_string(t1) + " " + std::to_string(t2));
    }
};

} // namespace

TEST(GeneratedPorts, StorageDefaultsReachTheExFormsWithZeroTiming)
{
    StorageRecorder rec;
    G::PVBusSlaveControl_1F control;
    kl::bindMemberBehaviour<&StorageRecorder::readEx>(control.provideReadStorageEx, &rec);
    kl::bindMemberBehaviour<&StorageRecorder::writeEx>(control.provideWriteStorageEx, &rec);
    kl::bindMemberBehaviour<&StorageRecorder::readWriteEx>(control.provideReadWriteStorageEx, &rec);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(uintptr_t{0x1000});
    const Output o = capture([&] {
        control.protocol().provideReadStorage(16, 31, bytes);
        control.provideWriteStorage(32, 47, nullptr);
        control.provideReadWriteStorage(48, 63, nullptr);
    });
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"readEx 16 31 4096 0.000000", "writeEx 32 0.000000",
                                                   "readWriteEx 48 0.000000 0.000000"}));

    // Bound itself, only the own binding runs.
    rec.calls.clear();
    kl::bindMemberBehaviour<&StorageRecorder::read>(control.provideReadStorage, &rec);
    control.provideReadStorage(64, 65, bytes);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"read 64"});
}

TEST(GeneratedPorts, StorageDefaultWithNeitherBoundReachesTheExStub)
{
    G::PVBusSlaveControl_1F control;
    EXPECT_FALSE(control.provideReadWriteStorage.isUnbound());
    const Output o = capture([&] { control.provideReadWriteStorage(0, 1, nullptr); });
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
    // The stub's dump is that of the Ex connector, as it stands once resolved.
    const std::string exDump = stdoutOf([&] { control.provideReadWriteStorageEx.dump(); });
    EXPECT_EQ(exDump.rfind("SlaveConnector:  (unpublished port).provideReadWriteStorageEx(", 0), 0u);
    EXPECT_EQ(o.out, exDump);
}

TEST(GeneratedPorts, RuntimeBusSlaveControlHasNoDefaults)
{
    pv::BusSlaveControl control;
    ASSERT_EQ(control.behaviours().size(), 15u);
    EXPECT_EQ(control.getProtocolID(), "");
    for (const auto& b : control.behaviours())
        EXPECT_TRUE(base(b.connector)->isUnbound()) << b.name;

    StorageRecorder rec;
    kl::bindMemberBehaviour<&StorageRecorder::readEx>(control.provideReadStorageEx, &rec);
    const Output o = capture([&] { control.provideReadStorage(1, 2, nullptr); });
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
    EXPECT_TRUE(rec.calls.empty());

    G::PVBusSlaveControl_1F generated;
    generated.connect(&control);
    EXPECT_EQ(linkedNames(generated).size(), 15u);
}

TEST(GeneratedPorts, ControlPortLinksTwentyOfTheRuntimeClass)
{
    G::Builtin__ControlProtocol_1F generated;
    kl::KLControlProtocol runtime;
    ASSERT_EQ(runtime.behaviours().size(), 21u);
    EXPECT_EQ(runtime.getProtocolID(), generated.getProtocolID());
    generated.connect(&runtime);
    EXPECT_EQ(linkedNames(generated).size(), 20u);
    const std::vector<std::string> linked = linkedNames(runtime);
    EXPECT_EQ(linked.size(), 20u);
    EXPECT_FALSE(isLinked(&runtime.setParameterAttribute));
}

TEST(GeneratedPorts, DevicePortLeavesRevokePrefetchUnconnected)
{
    struct Model {
        pv::Tx_Result read(pv::ReadTransaction tx) { return pv::Tx_Result(static_cast<uint32_t>(tx.getAddress())); }
    } model;
    G::PVDevice_1F generated;
    pv::Device runtime;
    generated.connect(&runtime);
    EXPECT_EQ(linkedNames(runtime), (std::vector<std::string>{"read", "write", "debugRead", "debugWrite"}));
    EXPECT_FALSE(isLinked(&runtime.revokePrefetch));
    kl::bindMemberBehaviour<&Model::read>(runtime.read, &model);
    EXPECT_EQ(generated.protocol().read(readAt(7)).status(), 7u);
}

TEST(GeneratedPorts, ClockSignalLinksAcrossTheOtherOrder)
{
    G::ClockSignal_1F generated;
    kl::ClockSignal runtime;
    std::vector<std::string> runtimeOrder;
    for (const auto& b : runtime.behaviours())
        runtimeOrder.push_back(b.name);
    EXPECT_EQ(runtimeOrder, (std::vector<std::string>{"rateInHz", "currentTicks", "getClock", "setClock"}));
    generated.connect(&runtime);
    EXPECT_EQ(linkedNames(runtime).size(), 4u);
    struct Clock {
        double rate() { return 32768.0; }
    } clock;
    kl::bindMemberBehaviour<&Clock::rate>(runtime.rateInHz, &clock);
    EXPECT_EQ(generated.rateInHz(), 32768.0);
}

TEST(GeneratedPorts, RuntimeClassesKeepTheirOwnShape)
{
    pv::AddressMapControl decoder;
    std::vector<std::string> order;
    for (const auto& b : decoder.behaviours())
        order.push_back(b.name);
    EXPECT_EQ(order, (std::vector<std::string>{"mapRange", "unmapRange", "mapDefault"}));
    EXPECT_EQ(decoder.getProtocolID(), "");

    G::Builtin__AddressablePortProtocol_1F generated;
    generated.connect(&decoder);
    EXPECT_EQ(linkedNames(decoder).size(), 3u);

    pv::PVBusMapperControl mapper;
    EXPECT_EQ(mapper.behaviours().size(), 13u);
    G::PVBusMapperControl_1F mapperPort;
    mapperPort.connect(&mapper);
    EXPECT_EQ(linkedNames(mapperPort).size(), 11u);
    EXPECT_FALSE(isLinked(&mapper.sendDVMMessage));
    EXPECT_FALSE(isLinked(&mapper.injectSnoopRequestOnUpstreamPort));

    // The do-nothing defaults stay on the runtime's signal and clock ports.
    kl::Signal signal;
    kl::ClockSignal clock;
    EXPECT_FALSE(signal.setValue.isUnbound());
    EXPECT_FALSE(clock.getClock.isUnbound());
    EXPECT_FALSE(clock.setClock.isUnbound());
    EXPECT_TRUE(clock.rateInHz.isUnbound());
}

TEST(GeneratedPorts, DestroyedPortLeavesOnlySurvivingBindings)
{
    struct Sink {
        int calls = 0;
        pv::Tx_Result read(pv::ReadTransaction) { return pv::Tx_Result(++calls); }
    } sink;
    G::PVDevice_1F master;
    {
        auto slave = std::make_unique<G::PVDevice_1F>();
        master.connect(slave.get());
        kl::bindMemberBehaviour<&Sink::read>(slave->read, &sink);
        EXPECT_EQ(master.read(readAt(0)).status(), 1u);
    }
    EXPECT_TRUE(master.read.isUnbound());
    EXPECT_TRUE(linkedNames(master).empty());
    const Output o = capture([&] { EXPECT_EQ(master.read(readAt(0)).status(), 0u); });
    EXPECT_EQ(o.err, "*** Call to undefined behaviour:\n");
    EXPECT_EQ(sink.calls, 1);
}

TEST(GeneratedPorts, GuardFollowsBindingsMadeAfterAResolvedCall)
{
    struct Sink {
        int calls = 0;
        void set(kl::Signal::State) { ++calls; }
        pv::Tx_Result read(pv::ReadTransaction) { return pv::Tx_Result(pv::Tx_Result::OK); }
    } sink;
    G::Signal_1F a;
    G::Signal_1F b;
    a.connect(&b);
    G::PVDevice_1F master;
    G::PVDevice_1F slave;
    master.connect(&slave);
    capture([&] {
        a.setValue(kl::Signal::Clear);
        master.read(readAt(0));
    });
    EXPECT_EQ(a.setValue.fastCallState(), kl::FastCallState::Undefined);
    EXPECT_TRUE(a.setValue.isUnbound());
    EXPECT_TRUE(master.read.isUnbound());

    kl::bindMemberBehaviour<&Sink::set>(b.setValue, &sink);
    kl::bindMemberBehaviour<&Sink::read>(slave.read, &sink);
    EXPECT_FALSE(a.setValue.isUnbound());
    EXPECT_FALSE(master.read.isUnbound());
    a.setValue(kl::Signal::Set);
    EXPECT_EQ(sink.calls, 1);
    EXPECT_EQ(master.read(readAt(0)).status(), pv::Tx_Result::OK);

    // And back: once the port that bound is gone, the guard holds the call again.
    b.disconnect(&a);
    EXPECT_TRUE(a.setValue.isUnbound());
}

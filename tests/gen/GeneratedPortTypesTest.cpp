// The connector class of every behaviour of the board's port classes, typed from the protocol
// catalogue: a wrong kind, result or argument type fails the build.
#include "gen/GeneratedPorts.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

namespace G = IoT_Halvane_48_NMS;

// Each row's port, checked when the test runs: a port of the class publishes the behaviour under the
// catalogue's name as that connector member.
std::vector<std::pair<std::string, bool (*)()>>& publishedChecks()
{
    static std::vector<std::pair<std::string, bool (*)()>> checks;
    return checks;
}

bool addPublishedCheck(const char* row, bool (*check)())
{
    publishedChecks().emplace_back(row, check);
    return true;
}

template <class PortClass>
bool publishes(PortClass& port, const char* name, const kl::Connectable* member)
{
    const auto found = port.findBehaviour(name);
    return found != port.behaviours().end() && found->connector == member;
}

// The types are the build's to check; the names and members the running test's.
#define SIG(Proto, member, Kind, ...)                                                                                  \
    static_assert(std::is_same_v<decltype(G::Proto##_1F::member), kl::Kind<__VA_ARGS__>>, #Proto "." #member);        \
    const bool published_##Proto##_##member = addPublishedCheck(#Proto "." #member, [] {                               \
        G::Proto##_1F port;                                                                                            \
        return publishes(port, #member, &port.member);                                                                 \
    })

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using pv::ReadTransaction;
using pv::Tx_Result;
using pv::WriteTransaction;

SIG(PVBus, read, SlaveConnector, Tx_Result(ReadTransaction));
SIG(PVBus, write, SlaveConnector, Tx_Result(WriteTransaction));
SIG(PVBus, debugRead, SlaveConnector, Tx_Result(ReadTransaction));
SIG(PVBus, debugWrite, SlaveConnector, Tx_Result(WriteTransaction));
SIG(PVBus, busMapChanged, MasterConnector, void(u64, u64));
SIG(PVBus, discoverDownstreamChildDVMNodes, SlaveConnector, void(DVM::DownstreamVisitor*));
SIG(PVBus, discoverUpstreamParentDVMNodes, MasterConnector, void(DVM::UpstreamVisitor*));
SIG(PVBus, hqxSnoopRequest, MasterConnector, void(HQX::SnoopRequest*));
SIG(PVBus, debugHQXSnoopRequest, MasterConnector, void(HQX::SnoopRequest*));
SIG(PVBus, doReadAccess, SlaveConnector, Tx_Result(pv::DownstreamRequest<pv::AccessRead>*));
SIG(PVBus, doWriteAccess, SlaveConnector, Tx_Result(pv::DownstreamRequest<pv::AccessWrite>*));

SIG(PVDevice, read, SlaveConnector, Tx_Result(ReadTransaction));
SIG(PVDevice, write, SlaveConnector, Tx_Result(WriteTransaction));
SIG(PVDevice, debugRead, SlaveConnector, Tx_Result(ReadTransaction));
SIG(PVDevice, debugWrite, SlaveConnector, Tx_Result(WriteTransaction));

SIG(PVBusSlaveControl, setFillPattern, SlaveConnector, void(u32, u32));
SIG(PVBusSlaveControl, setAccess, SlaveConnector, void(u64, u64, pv::accessType, pv::accessMode));
SIG(PVBusSlaveControl, getReadStorage, SlaveConnector, const u8*(u64, u64*));
SIG(PVBusSlaveControl, getWriteStorage, SlaveConnector, u8*(u64, u64*));
SIG(PVBusSlaveControl, getRegionIterHandle, SlaveConnector, u32());
SIG(PVBusSlaveControl, getNextRegionInfo, SlaveConnector, bool(u32, pv::PVBusSlaveRegionInfo*));
SIG(PVBusSlaveControl, closeRegionIterHandle, SlaveConnector, void(u32));
SIG(PVBusSlaveControl, provideReadStorage, SlaveConnector, void(u64, u64, const u8*));
SIG(PVBusSlaveControl, provideReadStorageEx, SlaveConnector, void(u64, u64, const u8*, double));
SIG(PVBusSlaveControl, provideWriteStorage, SlaveConnector, void(u64, u64, u8*));
SIG(PVBusSlaveControl, provideWriteStorageEx, SlaveConnector, void(u64, u64, u8*, double));
SIG(PVBusSlaveControl, provideReadWriteStorage, SlaveConnector, void(u64, u64, u8*));
SIG(PVBusSlaveControl, provideReadWriteStorageEx, SlaveConnector, void(u64, u64, u8*, double, double));
SIG(PVBusSlaveControl, configure, SlaveConnector, void(pv::slave_config_t*));
SIG(PVBusSlaveControl, reset, SlaveConnector, void());

SIG(PVBusMapperControl, remap, SlaveConnector, u32(pv::RemapRequest&));
SIG(PVBusMapperControl, allBusMapChanging, MasterConnector, void());
SIG(PVBusMapperControl, sendAllBusMapChangingToUpstreamPort, MasterConnector, void(u32));
SIG(PVBusMapperControl, handleDownstreamDVMMessageFromUpstream, SlaveConnector,
    DVM::error_response_t(u32, void*, DVM::Message*));
SIG(PVBusMapperControl, handleUpstreamDVMMessageFromDownstream, SlaveConnector,
    DVM::error_response_t(u32, void*, DVM::Message*));
SIG(PVBusMapperControl, getDVMNodesCanSendTo, MasterConnector,
    bool(std::vector<pv::DVMNodeRecord>&, std::vector<pv::DVMNodeRecord>&));
SIG(PVBusMapperControl, getMyArcIdentifier, MasterConnector, void*());
SIG(PVBusMapperControl, printDVMNodes, MasterConnector, void(std::ostream&, const std::string&));
SIG(PVBusMapperControl, handleSnoopRequest, SlaveConnector, void(HQX::SnoopRequest*, bool));
SIG(PVBusMapperControl, injectSnoopRequest, MasterConnector, void(HQX::SnoopRequest*, bool));
SIG(PVBusMapperControl, reset, MasterConnector, void());

SIG(PVBusCacheControl, createTransactionGenerator, SlaveConnector, pv::TransactionGenerator*(u32));
SIG(PVBusCacheControl, revokeRoutingDecisions, SlaveConnector, void());
SIG(PVBusCacheControl, passThroughRead, SlaveConnector, Tx_Result(u32, ReadTransaction));
SIG(PVBusCacheControl, passThroughWrite, SlaveConnector, Tx_Result(u32, WriteTransaction));
SIG(PVBusCacheControl, readFromLine, SlaveConnector, Tx_Result(ReadTransaction, u32));
SIG(PVBusCacheControl, writeToLine, SlaveConnector, Tx_Result(WriteTransaction, u32));
SIG(PVBusCacheControl, writeToLineAndPassThrough, SlaveConnector, Tx_Result(WriteTransaction, u32, u32));
SIG(PVBusCacheControl, invalidateLineHit, SlaveConnector, void(u32, pv::CacheRevocation));
SIG(PVBusCacheControl, getLineContentsForWrite, SlaveConnector, char*(u32));
SIG(PVBusCacheControl, getLineContentsForRead, SlaveConnector, const char*(u32));
SIG(PVBusCacheControl, setTimingAnnotationConfig, SlaveConnector, void(pv::PVBusCacheTAConfig));

SIG(PVBusCacheDevice, cacheRead, SlaveConnector, Tx_Result(u32, ReadTransaction));
SIG(PVBusCacheDevice, cacheWrite, SlaveConnector, Tx_Result(u32, WriteTransaction));
SIG(PVBusCacheDevice, routeTransaction, SlaveConnector, pv::CacheRoutingDecision(u32, pv::Transaction));

SIG(Builtin__AddressablePortProtocol, mapRange, SlaveConnector, kl::Port*(u64, u64, u64, u64));
SIG(Builtin__AddressablePortProtocol, mapDefault, SlaveConnector, kl::Port*());
SIG(Builtin__AddressablePortProtocol, unmapRange, SlaveConnector, void(kl::Port*));

SIG(Builtin__ControlProtocol, configure, SlaveConnector, void(const kl::Params&));
SIG(Builtin__ControlProtocol, init, SlaveConnector, void());
SIG(Builtin__ControlProtocol, interconnect, SlaveConnector, void());
SIG(Builtin__ControlProtocol, reset, SlaveConnector, void(int32_t));
SIG(Builtin__ControlProtocol, loadApplicationFile, SlaveConnector, void(const std::string&));
SIG(Builtin__ControlProtocol, serializeState, SlaveConnector, void(const char*, cp::SerializationInterface*));
SIG(Builtin__ControlProtocol, interrupt, SlaveConnector, void());
SIG(Builtin__ControlProtocol, disconnect, SlaveConnector, void());
SIG(Builtin__ControlProtocol, terminate, SlaveConnector, void());
SIG(Builtin__ControlProtocol, populateVEXIMap, SlaveConnector,
    void(std::map<std::string, eslapi::CAInterface*>&, const std::string&));
SIG(Builtin__ControlProtocol, step, SlaveConnector, void());
SIG(Builtin__ControlProtocol, getProperty, SlaveConnector, std::string(const std::string&));
SIG(Builtin__ControlProtocol, bypass, SlaveConnector, std::string(const std::string&));
SIG(Builtin__ControlProtocol, callSimEngine, MasterConnector, std::string(const std::string&));
SIG(Builtin__ControlProtocol, run, SlaveConnector, void());
SIG(Builtin__ControlProtocol, stop, SlaveConnector, void());
SIG(Builtin__ControlProtocol, idle, PeerConnector, void());
SIG(Builtin__ControlProtocol, quit, MasterConnector, void());
SIG(Builtin__ControlProtocol, setSimulationEngine, SlaveConnector, void(kl::SimulationEngine*));
SIG(Builtin__ControlProtocol, message, MasterConnector, void(const std::string&, int32_t));

SIG(ClockRateControl, set, PeerConnector, void(u32, u32));
SIG(ClockRateControl, set64, PeerConnector, void(u64, u64));
SIG(ClockSignal, setClock, PeerConnector, void(kl::v1_scheduler::FrequencySource*));
SIG(ClockSignal, getClock, PeerConnector, kl::v1_scheduler::FrequencySource*());
SIG(ClockSignal, rateInHz, PeerConnector, double());
SIG(ClockSignal, currentTicks, PeerConnector, u64());
SIG(TimerControl, cancel, SlaveConnector, void());
SIG(TimerControl, set, SlaveConnector, void(u32));
SIG(TimerControl, isSet, SlaveConnector, bool());
SIG(TimerControl, remaining, SlaveConnector, u32());
SIG(TimerCallback, signal, PeerConnector, u32());
SIG(Signal, setValue, PeerConnector, void(kl::Signal::State));
SIG(StateSignal, setValue, PeerConnector, void(kl::Signal::State));
SIG(StateSignal, getValue, PeerConnector, kl::Signal::State());
SIG(Value, setValue, PeerConnector, void(u32));
SIG(ValueState, setValue, PeerConnector, void(u32));
SIG(ValueState, getValue, PeerConnector, u32());
SIG(CounterInterface, getCounterValue, MasterConnector, u64());
SIG(CounterInterface, requestSignalUpdate, MasterConnector, void(u64));
SIG(CounterInterface, signalUpdate, SlaveConnector, void());
SIG(CounterInterface, setEnabled, SlaveConnector, void(bool));
SIG(CounterInterface, requestEventUpdate, MasterConnector, void(u64));
SIG(CounterInterface, eventUpdate, SlaveConnector, void());
SIG(InstructionCount, getValue, MasterConnector, u64());
SIG(InstructionCount, getRunState, MasterConnector, u32());

SIG(SerialData, dataTransmit, PeerConnector, void(u16));
SIG(SerialData, dataReceive, PeerConnector, u16());
SIG(SerialData, signalsSet, PeerConnector, void(u8));
SIG(SerialData, signalsGet, PeerConnector, u8());
SIG(PS2Data, setClockData, PeerConnector, void(ps2clockdata_state));
SIG(PS2Data, getData, PeerConnector, u8());
SIG(PS2Data, putData, PeerConnector, void(u8));
SIG(KeyboardStatus, keyDown, SlaveConnector, void(ATKeyCode));
SIG(KeyboardStatus, keyUp, SlaveConnector, void(ATKeyCode));
SIG(MouseStatus, mouseMove, SlaveConnector, void(int32_t, int32_t));
SIG(MouseStatus, mouseButton, SlaveConnector, void(u8, bool));
SIG(FlashLoaderPort, loadFlashFile, SlaveConnector, u32(FlashLoader*));
SIG(FlashLoaderPort, saveFlashFile, SlaveConnector, u32(FlashLoader*));
SIG(MMC_Protocol, cmd, SlaveConnector, mmc_resp_t(mmc_cmd_t, u32, void*));
SIG(MMC_Protocol, Rx, MasterConnector, bool(const u8*, u32));
SIG(MMC_Protocol, Rx_rdy, SlaveConnector, void());
SIG(MMC_Protocol, Tx, MasterConnector, bool(u8*, u32));
SIG(MMC_Protocol, Tx_done, SlaveConnector, void());
SIG(MMC_Protocol, cmd_name, SlaveConnector, const char*(mmc_cmd_t));
SIG(LCD, lock, SlaveConnector, const VisRasterLayout*());
SIG(LCD, unlock, SlaveConnector, void());
SIG(LCD, update, SlaveConnector, void(int32_t, int32_t, u32, u32));
SIG(LCD, setPreferredLayout, SlaveConnector, void(u32, u32, u32));
SIG(LCDLayoutInfo, setLayoutInfo, SlaveConnector, void(int32_t, int32_t, u32, u32));
SIG(GUIPollCallback, gui_callback, SlaveConnector, void());
SIG(VisEventRecorderProtocol, getEvent, SlaveConnector, bool(VisEvent*));
SIG(VisEventRecorderProtocol, putEvent, SlaveConnector, void(const VisEvent*));
SIG(VisEventRecorderProtocol, registerVisRegion, SlaveConnector, void(VisRegion*, const char*));
SIG(VisEventRecorderProtocol, processEvents, MasterConnector, void());

// The runtime's own classes of the same protocols carry the same connector classes.
static_assert(std::is_same_v<decltype(pv::BusSlaveControl::provideReadWriteStorageEx),
                             decltype(G::PVBusSlaveControl_1F::provideReadWriteStorageEx)>);
static_assert(std::is_same_v<decltype(kl::ClockSignal::setClock), decltype(G::ClockSignal_1F::setClock)>);
static_assert(std::is_same_v<decltype(kl::KLControlProtocol::populateVEXIMap),
                             decltype(G::Builtin__ControlProtocol_1F::populateVEXIMap)>);

// The interface operations take the behaviours' own result and argument types.
static_assert(std::is_same_v<decltype(&protocol_PVBus::read), Tx_Result (protocol_PVBus::*)(ReadTransaction)>);
static_assert(std::is_same_v<decltype(&protocol_PVBusSlaveControl::provideReadWriteStorageEx),
                             void (protocol_PVBusSlaveControl::*)(u64, u64, u8*, double, double)>);
static_assert(std::is_same_v<decltype(&protocol_Builtin__ControlProtocol::message),
                             void (protocol_Builtin__ControlProtocol::*)(const std::string&, int32_t)>);
static_assert(std::is_same_v<decltype(&protocol_ClockSignal::getClock),
                             kl::v1_scheduler::FrequencySource* (protocol_ClockSignal::*)()>);
static_assert(std::is_abstract_v<protocol_Signal>);
static_assert(std::has_virtual_destructor_v<protocol_Signal>);
static_assert(std::is_base_of_v<protocol_Signal, G::protocol_Signal__Implementation>);
static_assert(std::is_base_of_v<kl::Port, G::Signal_1F>);

TEST(GeneratedPortTypes, TypedFromTheCatalogue)
{
    std::vector<std::string> wrong;
    for (const auto& [row, check] : publishedChecks())
        if (!check())
            wrong.push_back(row);
    EXPECT_GT(publishedChecks().size(), 100u);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

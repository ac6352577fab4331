// The connector classes the board's port classes construct, instantiated once here: one behaviour
// names each class, whose signature its port declares.
#include "gen/GeneratedPorts.h"

#include <type_traits>

#define TOLVEX_BOARD_DIRECTED_CONNECTORS(X)                                                                            \
    X(Builtin__AddressablePortProtocol, mapDefault)                                                                    \
    X(PVBusMapperControl, remap)                                                                                       \
    X(PVBus, doReadAccess)                                                                                             \
    X(PVBus, doWriteAccess)                                                                                            \
    X(PVBus, discoverDownstreamChildDVMNodes)                                                                          \
    X(FlashLoaderPort, loadFlashFile)                                                                                  \
    X(Builtin__AddressablePortProtocol, unmapRange)                                                                    \
    X(PVBus, hqxSnoopRequest)                                                                                          \
    X(PVBus, discoverUpstreamParentDVMNodes)                                                                           \
    X(PVBusSlaveControl, configure)                                                                                    \
    X(PVDevice, read)                                                                                                  \
    X(PVDevice, write)                                                                                                 \
    X(KeyboardStatus, keyDown)                                                                                         \
    X(PVBusMapperControl, printDVMNodes)                                                                               \
    X(PVBusMapperControl, getDVMNodesCanSendTo)                                                                        \
    X(MouseStatus, mouseButton)                                                                                        \
    X(MouseStatus, mouseMove)                                                                                          \
    X(PVBusSlaveControl, setFillPattern)                                                                               \
    X(PVBusSlaveControl, getNextRegionInfo)                                                                            \
    X(PVBusMapperControl, handleSnoopRequest)                                                                          \
    X(PVBusSlaveControl, getWriteStorage)                                                                              \
    X(PVBusSlaveControl, getReadStorage)                                                                               \
    X(PVBus, busMapChanged)                                                                                            \
    X(PVBusMapperControl, handleDownstreamDVMMessageFromUpstream)                                                      \
    X(PVBusSlaveControl, provideWriteStorage)                                                                          \
    X(PVBusSlaveControl, provideReadStorage)                                                                           \
    X(PVBusSlaveControl, provideWriteStorageEx)                                                                        \
    X(PVBusSlaveControl, provideReadStorageEx)                                                                         \
    X(PVBusSlaveControl, setAccess)                                                                                    \
    X(Builtin__AddressablePortProtocol, mapRange)                                                                      \
    X(PVBusSlaveControl, provideReadWriteStorageEx)

#define TOLVEX_BOARD_PEER_CONNECTORS(X)                                                                                \
    X(PS2Data, getData)                                                                                                \
    X(TimerCallback, signal)                                                                                           \
    X(ClockSignal, rateInHz)                                                                                           \
    X(ClockSignal, getClock)                                                                                           \
    X(ClockSignal, currentTicks)                                                                                       \
    X(PS2Data, putData)                                                                                                \
    X(ClockSignal, setClock)                                                                                           \
    X(Signal, setValue)                                                                                                \
    X(PS2Data, setClockData)                                                                                           \
    X(ClockRateControl, set)                                                                                           \
    X(ClockRateControl, set64)

#define TOLVEX_BOARD_CONNECTOR(Proto, behaviour) decltype(IoT_Halvane_48_NMS::Proto##_1F::behaviour)
#define TOLVEX_INSTANTIATE_DIRECTED(Proto, behaviour)                                                                  \
    static_assert(std::is_base_of_v<kl::DirectedConnectorBase, TOLVEX_BOARD_CONNECTOR(Proto, behaviour)>);             \
    template class kl::DirectedConnector<TOLVEX_BOARD_CONNECTOR(Proto, behaviour)::Signature>;
#define TOLVEX_INSTANTIATE_PEER(Proto, behaviour)                                                                      \
    static_assert(std::is_base_of_v<kl::PeerConnectorBase, TOLVEX_BOARD_CONNECTOR(Proto, behaviour)>);                 \
    template class kl::PeerConnectorT<TOLVEX_BOARD_CONNECTOR(Proto, behaviour)::Signature>;

TOLVEX_BOARD_DIRECTED_CONNECTORS(TOLVEX_INSTANTIATE_DIRECTED)
TOLVEX_BOARD_PEER_CONNECTORS(TOLVEX_INSTANTIATE_PEER)

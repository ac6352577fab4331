#pragma once

#include "bus/DVMTypes.h"
#include "bus/Transaction.h"
#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

#include <cstdint>

namespace pv {

// The bus port: accesses and routing requests go from the master side to the slave side,
// notifications and snoops come back up.
#define PV_BUS_ROWS(X, c)                                                                                              \
    X(c, read, SlaveConnector, pv::Tx_Result, (pv::ReadTransaction))                                                   \
    X(c, write, SlaveConnector, pv::Tx_Result, (pv::WriteTransaction))                                                 \
    X(c, debugRead, SlaveConnector, pv::Tx_Result, (pv::ReadTransaction))                                              \
    X(c, debugWrite, SlaveConnector, pv::Tx_Result, (pv::WriteTransaction))                                            \
    X(c, busMapChanged, MasterConnector, void, (uint64_t, uint64_t))                                                   \
    X(c, discoverDownstreamChildDVMNodes, SlaveConnector, void, (DVM::DownstreamVisitor*))                             \
    X(c, discoverUpstreamParentDVMNodes, MasterConnector, void, (DVM::UpstreamVisitor*))                               \
    X(c, hqxSnoopRequest, MasterConnector, void, (HQX::SnoopRequest*))                                                 \
    X(c, debugHQXSnoopRequest, MasterConnector, void, (HQX::SnoopRequest*))                                            \
    X(c, doReadAccess, SlaveConnector, pv::Tx_Result, (pv::DownstreamRequest<pv::AccessRead>*))                        \
    X(c, doWriteAccess, SlaveConnector, pv::Tx_Result, (pv::DownstreamRequest<pv::AccessWrite>*))
#define PV_BUS_ID "TAV::pv.PVBus"
#define PV_BUS_DEFAULTS TOLVEX_NO_DEFAULTS

class Bus : public kl::Port {
public:
    static constexpr const char* kProtocolId = PV_BUS_ID;

    // Mask bits of bindBehaviours, one per behaviour; 0x10, 0x20, 0x40 and bits above 0x2000 bind nothing.
    enum : uint32_t {
        kBindRead = 0x1,
        kBindWrite = 0x2,
        kBindDebugRead = 0x4,
        kBindDebugWrite = 0x8,
        kBindBusMapChanged = 0x80,
        kBindDiscoverDownstreamChildDVMNodes = 0x100,
        kBindDiscoverUpstreamParentDVMNodes = 0x200,
        kBindHqxSnoopRequest = 0x400,
        kBindDebugHQXSnoopRequest = 0x800,
        kBindDoReadAccess = 0x1000,
        kBindDoWriteAccess = 0x2000,
    };

    Bus();
    ~Bus() override;

    // Connects each behaviour named in the mask to the same behaviour of `other`.
    void bindBehaviours(Bus& other, uint32_t mask);

    PV_BUS_ROWS(TOLVEX_PORT_MEMBER, _)
};

// The port between a bus slave and the device model behind it; the device answers the accesses.
#define PV_DEVICE_ROWS(X, c)                                                                                           \
    X(c, read, SlaveConnector, pv::Tx_Result, (pv::ReadTransaction))                                                   \
    X(c, write, SlaveConnector, pv::Tx_Result, (pv::WriteTransaction))                                                 \
    X(c, debugRead, SlaveConnector, pv::Tx_Result, (pv::ReadTransaction))                                              \
    X(c, debugWrite, SlaveConnector, pv::Tx_Result, (pv::WriteTransaction))
#define PV_DEVICE_ID "TAV::pv.PVDevice"
#define PV_DEVICE_DEFAULTS TOLVEX_NO_DEFAULTS
// Behaviours of the runtime's own device port beyond the protocol.
#define PV_DEVICE_EXTRA_ROWS(X, c)                                                                                     \
    X(c, revokePrefetch, MasterConnector, void, (pv::RevokeTransaction*, kl::range_t<uint64_t>))

class Device : public kl::Port {
public:
    static constexpr const char* kProtocolId = PV_DEVICE_ID;

    Device();
    ~Device() override;

    PV_DEVICE_ROWS(TOLVEX_PORT_MEMBER, _)
    PV_DEVICE_EXTRA_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace pv

#pragma once

#include "bus/Transaction.h"
#include "runtime/core/Port.h"

#include <cstdint>

namespace DVM {
class DownstreamVisitor;
class UpstreamVisitor;
} // namespace DVM

namespace HQX {
struct SnoopRequest;
} // namespace HQX

namespace pv {

// The bus port. X(name, connector kind, signature), in protocol order.
#define PV_BUS_BEHAVIOURS(X)                                                                                           \
    X(read, SlaveConnector, pv::Tx_Result(pv::ReadTransaction))                                                        \
    X(write, SlaveConnector, pv::Tx_Result(pv::WriteTransaction))                                                      \
    X(debugRead, SlaveConnector, pv::Tx_Result(pv::ReadTransaction))                                                   \
    X(debugWrite, SlaveConnector, pv::Tx_Result(pv::WriteTransaction))                                                 \
    X(busMapChanged, MasterConnector, void(uint64_t, uint64_t))                                                        \
    X(discoverDownstreamChildDVMNodes, SlaveConnector, void(DVM::DownstreamVisitor*))                                  \
    X(discoverUpstreamParentDVMNodes, MasterConnector, void(DVM::UpstreamVisitor*))                                    \
    X(hqxSnoopRequest, MasterConnector, void(HQX::SnoopRequest*))                                                      \
    X(debugHQXSnoopRequest, MasterConnector, void(HQX::SnoopRequest*))                                                 \
    X(doReadAccess, SlaveConnector, pv::Tx_Result(pv::DownstreamRequest<pv::AccessRead>*))                             \
    X(doWriteAccess, SlaveConnector, pv::Tx_Result(pv::DownstreamRequest<pv::AccessWrite>*))

class Bus : public kl::Port {
public:
    static constexpr const char* kProtocolId = "TAV::pv.PVBus";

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

#define PV_BUS_MEMBER(name, kind, signature) kl::kind<signature> name;
    PV_BUS_BEHAVIOURS(PV_BUS_MEMBER)
#undef PV_BUS_MEMBER
};

// The port between a bus slave and the device model behind it.
#define PV_DEVICE_BEHAVIOURS(X)                                                                                        \
    X(read, SlaveConnector, pv::Tx_Result(pv::ReadTransaction))                                                        \
    X(write, SlaveConnector, pv::Tx_Result(pv::WriteTransaction))                                                      \
    X(debugRead, SlaveConnector, pv::Tx_Result(pv::ReadTransaction))                                                   \
    X(debugWrite, SlaveConnector, pv::Tx_Result(pv::WriteTransaction))                                                 \
    X(revokePrefetch, MasterConnector, void(pv::RevokeTransaction*, kl::range_t<uint64_t>))

class Device : public kl::Port {
public:
    static constexpr const char* kProtocolId = "TAV::pv.PVDevice";

    Device();
    ~Device() override;

#define PV_DEVICE_MEMBER(name, kind, signature) kl::kind<signature> name;
    PV_DEVICE_BEHAVIOURS(PV_DEVICE_MEMBER)
#undef PV_DEVICE_MEMBER
};

} // namespace pv

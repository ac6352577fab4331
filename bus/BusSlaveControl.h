#pragma once

#include "runtime/core/Port.h"

#include <cstdint>

namespace pv {

// Which direction a `setAccess` call changes; other values change neither.
enum accessType : uint32_t {
    ACCESSTYPE_READ = 0,
    ACCESSTYPE_WRITE = 1,
    ACCESSTYPE_READ_WRITE = 2,
};

// What a range does; 4 to 15 behave as ignore.
enum accessMode : uint32_t {
    ACCESSMODE_MEMORY = 0,
    ACCESSMODE_DEVICE = 1,
    ACCESSMODE_ABORT = 2,
    ACCESSMODE_IGNORE = 3,
};

// The configuration record of a bus slave; the reserved words stay unset.
struct slave_config_t {
    uint32_t operationMask = 0xC5F83F;
    bool deviceAcceptsSpecial = false;
    bool memoryPerformsAtomics = false;
    bool performDatalessRequests = false;
    bool slaveHandlesExclusive = false;
    uint32_t reserved[2];
    bool trackUnwrittenData = false;
};

// One region of a slave's memory: [base, end).
struct PVBusSlaveRegionInfo {
    uint64_t base = 0;
    uint64_t end = 0;
};

// The control port of a bus slave. X(name, connector kind, signature), in protocol order.
#define PV_BUS_SLAVE_CONTROL_BEHAVIOURS(X)                                                                             \
    X(setFillPattern, SlaveConnector, void(uint32_t, uint32_t))                                                        \
    X(setAccess, SlaveConnector, void(uint64_t, uint64_t, pv::accessType, pv::accessMode))                             \
    X(getReadStorage, SlaveConnector, const uint8_t*(uint64_t, uint64_t*))                                             \
    X(getWriteStorage, SlaveConnector, uint8_t*(uint64_t, uint64_t*))                                                  \
    X(getRegionIterHandle, SlaveConnector, uint32_t())                                                                 \
    X(getNextRegionInfo, SlaveConnector, bool(uint32_t, pv::PVBusSlaveRegionInfo*))                                    \
    X(closeRegionIterHandle, SlaveConnector, void(uint32_t))                                                           \
    X(provideReadStorage, SlaveConnector, void(uint64_t, uint64_t, const uint8_t*))                                    \
    X(provideReadStorageEx, SlaveConnector, void(uint64_t, uint64_t, const uint8_t*, double))                          \
    X(provideWriteStorage, SlaveConnector, void(uint64_t, uint64_t, uint8_t*))                                         \
    X(provideWriteStorageEx, SlaveConnector, void(uint64_t, uint64_t, uint8_t*, double))                               \
    X(provideReadWriteStorage, SlaveConnector, void(uint64_t, uint64_t, uint8_t*))                                     \
    X(provideReadWriteStorageEx, SlaveConnector, void(uint64_t, uint64_t, uint8_t*, double, double))                   \
    X(configure, SlaveConnector, void(pv::slave_config_t*))                                                            \
    X(reset, SlaveConnector, void())

class BusSlaveControl : public kl::Port {
public:
    BusSlaveControl();
    ~BusSlaveControl() override;

#define PV_BUS_SLAVE_CONTROL_MEMBER(name, kind, signature) kl::kind<signature> name;
    PV_BUS_SLAVE_CONTROL_BEHAVIOURS(PV_BUS_SLAVE_CONTROL_MEMBER)
#undef PV_BUS_SLAVE_CONTROL_MEMBER
};

} // namespace pv

#pragma once

#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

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

// The control port of a bus slave: fill pattern, access modes, direct storage, region iteration. The
// bus slave implements every behaviour. The generated port lets the plain storage calls fall through to
// their Ex forms with zero timing while nothing else takes them.
#define PV_BUS_SLAVE_CONTROL_ROWS(X, c)                                                                                \
    X(c, setFillPattern, SlaveConnector, void, (uint32_t, uint32_t))                                                   \
    X(c, setAccess, SlaveConnector, void, (uint64_t, uint64_t, pv::accessType, pv::accessMode))                        \
    X(c, getReadStorage, SlaveConnector, const uint8_t*, (uint64_t, uint64_t*))                                        \
    X(c, getWriteStorage, SlaveConnector, uint8_t*, (uint64_t, uint64_t*))                                             \
    X(c, getRegionIterHandle, SlaveConnector, uint32_t, ())                                                            \
    X(c, getNextRegionInfo, SlaveConnector, bool, (uint32_t, pv::PVBusSlaveRegionInfo*))                               \
    X(c, closeRegionIterHandle, SlaveConnector, void, (uint32_t))                                                      \
    X(c, provideReadStorage, SlaveConnector, void, (uint64_t, uint64_t, const uint8_t*))                               \
    X(c, provideReadStorageEx, SlaveConnector, void, (uint64_t, uint64_t, const uint8_t*, double))                     \
    X(c, provideWriteStorage, SlaveConnector, void, (uint64_t, uint64_t, uint8_t*))                                    \
    X(c, provideWriteStorageEx, SlaveConnector, void, (uint64_t, uint64_t, uint8_t*, double))                          \
    X(c, provideReadWriteStorage, SlaveConnector, void, (uint64_t, uint64_t, uint8_t*))                                \
    X(c, provideReadWriteStorageEx, SlaveConnector, void, (uint64_t, uint64_t, uint8_t*, double, double))              \
    X(c, configure, SlaveConnector, void, (pv::slave_config_t*))                                                       \
    X(c, reset, SlaveConnector, void, ())
#define PV_BUS_SLAVE_CONTROL_ID ""
#define PV_BUS_SLAVE_CONTROL_DEFAULTS(IGNORE, FORWARD, c)                                                              \
    FORWARD(c, provideReadStorage, provideReadStorageEx)                                                               \
    FORWARD(c, provideWriteStorage, provideWriteStorageEx)                                                             \
    FORWARD(c, provideReadWriteStorage, provideReadWriteStorageEx)

class BusSlaveControl : public kl::Port {
public:
    BusSlaveControl();
    ~BusSlaveControl() override;

    PV_BUS_SLAVE_CONTROL_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace pv

#pragma once

#include "bus/Transaction.h"
#include "runtime/core/Port.h"
#include "runtime/core/ProtocolTable.h"

#include <cstdint>

namespace pv {

class TransactionGenerator;

// Passed with invalidateLineHit; the cache does not interpret it.
enum CacheRevocation : int;

// Where a new channel goes: all bits set ends it at the cache, n sends it on to downstream port n.
enum CacheRoutingDecision : int { kRouteToCache = -1 };

// The timing annotation of a cache: the latency charged per beat.
struct PVBusCacheTAConfig {
    uint32_t perBeatLatency = 0;
};

} // namespace pv

// The control port of a bus cache; the cache implements every behaviour.
#define PV_BUS_CACHE_CONTROL_ROWS(X, c)                                                                                \
    X(c, createTransactionGenerator, SlaveConnector, pv::TransactionGenerator*, (uint32_t))                            \
    X(c, revokeRoutingDecisions, SlaveConnector, void, ())                                                             \
    X(c, passThroughRead, SlaveConnector, pv::Tx_Result, (uint32_t, pv::ReadTransaction))                              \
    X(c, passThroughWrite, SlaveConnector, pv::Tx_Result, (uint32_t, pv::WriteTransaction))                            \
    X(c, readFromLine, SlaveConnector, pv::Tx_Result, (pv::ReadTransaction, uint32_t))                                 \
    X(c, writeToLine, SlaveConnector, pv::Tx_Result, (pv::WriteTransaction, uint32_t))                                 \
    X(c, writeToLineAndPassThrough, SlaveConnector, pv::Tx_Result, (pv::WriteTransaction, uint32_t, uint32_t))         \
    X(c, invalidateLineHit, SlaveConnector, void, (uint32_t, pv::CacheRevocation))                                     \
    X(c, getLineContentsForWrite, SlaveConnector, char*, (uint32_t))                                                   \
    X(c, getLineContentsForRead, SlaveConnector, const char*, (uint32_t))                                              \
    X(c, setTimingAnnotationConfig, SlaveConnector, void, (pv::PVBusCacheTAConfig))
#define PV_BUS_CACHE_CONTROL_ID ""
#define PV_BUS_CACHE_CONTROL_DEFAULTS TOLVEX_NO_DEFAULTS

// The device side of a bus cache; the component embedding the cache implements it.
#define PV_BUS_CACHE_DEVICE_ROWS(X, c)                                                                                 \
    X(c, cacheRead, SlaveConnector, pv::Tx_Result, (uint32_t, pv::ReadTransaction))                                    \
    X(c, cacheWrite, SlaveConnector, pv::Tx_Result, (uint32_t, pv::WriteTransaction))                                  \
    X(c, routeTransaction, SlaveConnector, pv::CacheRoutingDecision, (uint32_t, pv::Transaction))
#define PV_BUS_CACHE_DEVICE_ID ""
#define PV_BUS_CACHE_DEVICE_DEFAULTS TOLVEX_NO_DEFAULTS

namespace pv {

// The cache's control port; the cache binds every behaviour.
class CacheControl : public kl::Port {
public:
    CacheControl();
    ~CacheControl() override;

    PV_BUS_CACHE_CONTROL_ROWS(TOLVEX_PORT_MEMBER, _)
};

// The cache's device port; the owner binds the behaviours the cache calls.
class CacheDevice : public kl::Port {
public:
    CacheDevice();
    ~CacheDevice() override;

    PV_BUS_CACHE_DEVICE_ROWS(TOLVEX_PORT_MEMBER, _)
};

} // namespace pv

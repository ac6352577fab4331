#include "bus/CacheProtocols.h"

namespace pv {

CacheControl::CacheControl()
{
    PV_BUS_CACHE_CONTROL_ROWS(TOLVEX_PORT_ADD, _);
}

// The connectors are members: each unlinks itself as it is destroyed.
CacheControl::~CacheControl() = default;

CacheDevice::CacheDevice()
{
    PV_BUS_CACHE_DEVICE_ROWS(TOLVEX_PORT_ADD, _);
}

CacheDevice::~CacheDevice() = default;

} // namespace pv

#pragma once

#include <cstdint>

namespace selk::r0master {

// Error codes carried across the protocol; 0 is success.
enum SelkErrorCode : int32_t {
    E_ok = 0,
    E_not_connected = 0xE129,
};

} // namespace selk::r0master

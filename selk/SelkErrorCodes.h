#pragma once

#include <cstdint>
#include <string>

namespace selk::r0master {

// Error codes carried across the protocol; 0 is success.
enum SelkErrorCode : int32_t {
    E_ok = 0,
    E_unknown_resource_id = 0xE101,
    E_missing_mandatory_argument = 0xE11A,
    E_data_size_error = 0xE102,
    E_not_connected = 0xE129,
    E_error_writing_read_only_resource = 0xE138,
    E_current_thread_does_not_have_a_message_queue = 0xE145,
    E_server_already_running = 0xE146,
    E_server_not_running = 0xE147,
    E_full_reset_not_supported = 0xE14D,
    E_simulation_running = 0xE14E,
    E_type_mismatch = 0xEF10,
    E_u64json_encoding_error = -176,
};

// The code's enumerator name, or "(unknown error code 0x....)".
std::string selkErrorCodeToString(int64_t code);

} // namespace selk::r0master

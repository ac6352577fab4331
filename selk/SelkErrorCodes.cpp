#include "selk/SelkErrorCodes.h"

#include <cstdio>

namespace selk::r0master {

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

const CodeName kCodeNames[] = {
    {E_ok, "E_ok"},
    {E_unknown_resource_id, "E_unknown_resource_id"},
    {E_missing_mandatory_argument, "E_missing_mandatory_argument"},
    {E_data_size_error, "E_data_size_error"},
    {E_not_connected, "E_not_connected"},
    {E_error_writing_read_only_resource, "E_error_writing_read_only_resource"},
    {E_current_thread_does_not_have_a_message_queue, "E_current_thread_does_not_have_a_message_queue"},
    {E_server_already_running, "E_server_already_running"},
    {E_server_not_running, "E_server_not_running"},
    {E_full_reset_not_supported, "E_full_reset_not_supported"},
    {E_simulation_running, "E_simulation_running"},
    {E_type_mismatch, "E_type_mismatch"},
    {E_u64json_encoding_error, "E_u64json_encoding_error"},
};

} // namespace

std::string selkErrorCodeToString(int64_t code)
{
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code)
            return entry.name;
    }
    char text[64];
    std::snprintf(text, sizeof text, "(unknown error code 0x%04llx)", static_cast<unsigned long long>(code));
    return text;
}

} // namespace selk::r0master

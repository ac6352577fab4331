#include "selk/SelkErrorCodes.h"

#include <cstdio>

namespace selk::r0master {

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

#define SELK_CODE_NAME(code) {code, #code}
const CodeName kCodeNames[] = {
    SELK_CODE_NAME(E_ok),
    SELK_CODE_NAME(E_unknown_resource_id),
    SELK_CODE_NAME(E_data_size_error),
    SELK_CODE_NAME(E_not_connected),
    SELK_CODE_NAME(E_error_writing_read_only_resource),
    SELK_CODE_NAME(E_current_thread_does_not_have_a_message_queue),
    SELK_CODE_NAME(E_server_already_running),
    SELK_CODE_NAME(E_server_not_running),
    SELK_CODE_NAME(E_full_reset_not_supported),
    SELK_CODE_NAME(E_simulation_running),
    SELK_CODE_NAME(E_type_mismatch),
};
#undef SELK_CODE_NAME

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

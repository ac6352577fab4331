#include "selk/SelkErrorCodes.h"

#include <cerrno>
#include <cstdio>

namespace selk::r0master {

namespace {

struct CodeName {
    int32_t code;
    const char* name;
};

const CodeName kCodeNames[] = {
#define SELK_ERROR_CODE_ROW(name, value) {name, #name},
    SELK_ERROR_CODES(SELK_ERROR_CODE_ROW)
#undef SELK_ERROR_CODE_ROW
};

} // namespace

const char* selkErrorCodeName(int code)
{
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "(unknown error code)";
}

std::string selkErrorCodeToString(int64_t code)
{
    for (const CodeName& entry : kCodeNames) {
        if (entry.code == code)
            return entry.name;
    }
    char text[128];
    if (code < 0)
        std::snprintf(text, sizeof text, "(unknown error code -0x%04llx)",
                      static_cast<unsigned long long>(0 - static_cast<uint64_t>(code)));
    else
        std::snprintf(text, sizeof text, "(unknown error code 0x%04llx)", static_cast<unsigned long long>(code));
    return text;
}

int32_t selkErrorFromSocketError(int error)
{
    // The Winsock numbers of a peer's report map as their POSIX counterparts.
    if (error == ETIMEDOUT || error == 10060)
        return E_timeout;
    if (error == ECONNREFUSED || error == 10061)
        return E_connection_refused;
    return E_socket_error;
}

} // namespace selk::r0master

#include "debug/VEXIBase.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kl {

namespace {

// The system property whose reply starts with its length in four characters.
const char* const kLengthPrefixedProperty = "SystemDescription";

// Copies text with its terminator when it fits; otherwise fills the response, terminates it in its
// last byte and answers BufferSize. An empty response takes nothing.
eslapi::VEXIReturn_t copyReply(const std::string& text, uint32_t responseSize, char* response,
                               eslapi::VEXIReturn_t fitted)
{
    if (text.size() < responseSize) {
        std::memcpy(response, text.c_str(), text.size() + 1);
        return fitted;
    }
    if (responseSize == 0)
        return eslapi::VEXI_STATUS_BufferSize;
    std::memcpy(response, text.data(), responseSize - 1);
    response[responseSize - 1] = '\0';
    return eslapi::VEXI_STATUS_BufferSize;
}

// An unsigned number in C form (decimal, "0x" hexadecimal, leading-zero octal) with 32-bit results:
// a value beyond 32 bits saturates, a minus sign negates modulo 2^32, anything else reads as 0.
uint32_t parseRegisterNumber(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Only digits may follow: the library parser would take a second sign.
    if (!std::isdigit(static_cast<unsigned char>(*text)))
        return 0;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(text, nullptr, 0);
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    const uint32_t value = static_cast<uint32_t>(magnitude);
    return negative ? 0u - value : value;
}

} // namespace

eslapi::VEXIReturn_t VEXIBase::handleBypassCommand(uint32_t commandLength, const char* command,
                                                   uint32_t maxResponseLength, char* response)
{
    // Measured no further than one past the stated length: the caller's buffer may end there.
    if (command == nullptr || commandLength == 0 ||
        strnlen(command, static_cast<size_t>(commandLength) + 1) > commandLength)
        return eslapi::VEXI_STATUS_IllegalArgument;

    const char* rest = nullptr;
    if (matchCommandPrefix(commandLength, command, "LoadApp:", &rest))
        return VEXIExecLoadApplication(rest, true, false, nullptr);

    if (matchCommandPrefix(commandLength, command, "GetProperty:", &rest)) {
        if (vexiPort_.GetProperty.isUnbound())
            return eslapi::VEXI_STATUS_GeneralError;
        std::string value;
        const eslapi::VEXIReturn_t status = vexiPort_.GetProperty(std::string(rest), value);
        if (response == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        return copyReply(value, maxResponseLength, response, status);
    }

    if (matchCommandPrefix(commandLength, command, "getSystemProperty:", &rest)) {
        if (vexiExecPort_.getSystemProperty.isUnbound())
            return eslapi::VEXI_STATUS_GeneralError;
        if (response == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        const std::string value = vexiExecPort_.getSystemProperty(std::string(rest));
        if (std::strcmp(rest, kLengthPrefixedProperty) != 0)
            return copyReply(value, maxResponseLength, response, eslapi::VEXI_STATUS_OK);
        // "%4d" takes more than four places for lengths above 9999; the value then follows the wider prefix.
        char prefix[32];
        const int prefixLength = std::snprintf(prefix, sizeof prefix, "%4d", static_cast<int>(value.size()));
        if (maxResponseLength <= 4 || static_cast<uint64_t>(prefixLength) >= maxResponseLength)
            return eslapi::VEXI_STATUS_BufferSize;
        std::memcpy(response, prefix, static_cast<size_t>(prefixLength) + 1);
        if (value.size() + prefixLength >= maxResponseLength)
            return eslapi::VEXI_STATUS_BufferSize;
        std::memcpy(response + prefixLength, value.data(), value.size());
        return eslapi::VEXI_STATUS_OK;
    }

    if (matchCommandPrefix(commandLength, command, "GetProfiledRegs", &rest)) {
        if (response == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        if (maxResponseLength < 4 * static_cast<uint64_t>(registerTable_.size()) + 4)
            return eslapi::VEXI_STATUS_BufferSize;
        std::memset(response, 0, 4);
        return eslapi::VEXI_STATUS_OK;
    }

    if (matchCommandPrefix(commandLength, command, "GetDWARFIndexForRegNumber:", &rest)) {
        if (response == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        const auto found = registerIdMap_.find(static_cast<int32_t>(parseRegisterNumber(rest)));
        if (found == registerIdMap_.end() || found->second.empty() || found->second.front() >= registerTable_.size())
            return eslapi::VEXI_STATUS_ArgNotSupported;
        if (maxResponseLength < 5)
            return eslapi::VEXI_STATUS_BufferSize;
        const uint32_t dwarfIndex = static_cast<uint32_t>(registerTable_[found->second.front()].dwarfIndex);
        for (int b = 0; b < 4; ++b)
            response[b] = static_cast<char>(dwarfIndex >> (8 * b));
        response[4] = '\0';
        return eslapi::VEXI_STATUS_OK;
    }

    return eslapi::VEXI_STATUS_UnknownCommand;
}

bool VEXIBase::matchCommandPrefix(uint32_t commandLength, const char* command, const char* keyword, const char** rest)
{
    if (commandLength == 0 || command == nullptr || keyword == nullptr)
        return false;
    const size_t keywordLength = std::strlen(keyword);
    if (keywordLength >= commandLength)
        return false;
    // Compares the terminator too, and never reads past the stated length.
    if (rest == nullptr)
        return std::strncmp(command, keyword, keywordLength + 1) == 0;
    if (std::strncmp(command, keyword, keywordLength) != 0)
        return false;
    *rest = command + keywordLength;
    return true;
}

} // namespace kl

#include "bus/fastram/FastRAMConfig.h"

#include "runtime/platform/HostInputFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace FastRAM {

namespace {

// Lines are read as fgets with a 256-byte buffer reads them: longer lines come in chunks.
constexpr size_t kLineChunk = 255;
// A file's line is read whole before it is cut in chunks; none is longer than this.
constexpr size_t kLongestLine = 65536;

constexpr const char* kUnrecognised = "FastRAM: ERROR - Line %llu, Unrecognised code '%c'\n";
constexpr const char* kTooFewNumbers = "FastRAM: ERROR - Line %llu, Too few numbers for code '%c'\n";
constexpr const char* kMissingId = "FastRAM: ERROR - Line %llu, Missing master id\n";
constexpr const char* kLineTooLong = "FastRAM: ERROR - Line %llu, Line longer than 65536 characters\n";
constexpr const char* kCouldNotRead = "FastRAM: ERROR - Line %llu, Could not read the file\n";
constexpr const char* kCouldNotOpen = "FastRAM: ERROR - Could not open '%s'\n";
constexpr const char* kConfigurationFailure = "FastRAM: ERROR - exit because of configuration failure in '%s'\n";

std::string formatLine(const char* pattern, unsigned long long line, char code)
{
    char text[128];
    const int length = std::snprintf(text, sizeof text, pattern, line, code);
    // The code may be a NUL byte: the text's length comes from snprintf, not from a terminator.
    return std::string(text, length > 0 ? std::min(size_t(length), sizeof text - 1) : 0);
}

std::string formatPath(const char* pattern, const std::string& path)
{
    std::string text(pattern);
    const size_t at = text.find("%s");
    return text.replace(at, 2, path);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One hexadecimal number, "0x" optional; values past 64 bits saturate. False when none is there.
bool readNumber(const char*& p, const char* end, uint64_t& value)
{
    while (p != end && isSpace(*p))
        ++p;
    if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hexDigit(p[2]) >= 0)
        p += 2;
    if (p == end || hexDigit(*p) < 0)
        return false;
    value = 0;
    for (; p != end && hexDigit(*p) >= 0; ++p) {
        const uint64_t digit = uint64_t(hexDigit(*p));
        value = value > (~uint64_t(0) - digit) / 16 ? ~uint64_t(0) : value * 16 + digit;
    }
    return true;
}

template <size_t N>
bool readNumbers(const char* p, const char* end, uint64_t (&values)[N])
{
    for (uint64_t& value : values) {
        if (!readNumber(p, end, value))
            return false;
    }
    return true;
}

std::string firstWord(const char* p, const char* end)
{
    while (p != end && isSpace(*p))
        ++p;
    const char* start = p;
    while (p != end && !isSpace(*p) && size_t(p - start) < kMasterIdLength - 1)
        ++p;
    return std::string(start, p);
}

// Applies one line; false when it failed.
bool applyLine(BusMaster& service, unsigned long long number, const char* line, size_t length,
               std::vector<Message>& messages)
{
    const char code = line[0];
    // Arguments end at the first NUL, as C string functions would see them.
    const char* args = line + 1;
    const char* end = args;
    while (end != line + length && *end != '\0')
        ++end;
    switch (code) {
    case '#': return true;
    case '+':
    case '-': {
        uint64_t v[2];
        if (!readNumbers(args, end, v))
            break;
        return service.addRange(v[0], v[1], code == '+');
    }
    case '=': {
        uint64_t v[3];
        if (!readNumbers(args, end, v))
            break;
        return service.addAlias(v[0], v[1], v[2]);
    }
    case 'A': service.setAllocateMode(true); return true;
    case 'D': service.setAllocateMode(false); return true;
    case 'M': {
        const std::string id = firstWord(args, end);
        if (id.empty()) {
            messages.push_back(Message{2, formatLine(kMissingId, number, code)});
            return false;
        }
        return service.addMasterId(id);
    }
    case 'Q': service.setTrace(false); return true;
    case 'T': service.setTrace(true); return true;
    case 'S': service.setSingleThreaded(); return true;
    case 'g': service.warnGlobalMonitor(); return true;
    default: messages.push_back(Message{2, formatLine(kUnrecognised, number, code)}); return false;
    }
    messages.push_back(Message{2, formatLine(kTooFewNumbers, number, code)});
    return false;
}

} // namespace

namespace {

// Applies the text in chunks, each a line that counts; false when a line failed.
bool applyChunks(BusMaster& service, unsigned long long& number, const char* text, size_t size,
                 std::vector<Message>& messages)
{
    bool ok = true;
    size_t at = 0;
    while (at < size) {
        size_t length = 0;
        while (at + length < size && length < kLineChunk) {
            if (text[at + length++] == '\n')
                break;
        }
        if (!applyLine(service, ++number, text + at, length, messages))
            ok = false;
        at += length;
    }
    return ok;
}

} // namespace

ConfigurationResult applyConfiguration(BusMaster& service, const char* text, size_t size, const std::string& path)
{
    ConfigurationResult result;
    service.collectOutput(&result.messages);
    unsigned long long number = 0;
    result.failed = !applyChunks(service, number, text, size, result.messages);
    service.markConfigurationRead();
    service.collectOutput(nullptr);
    if (result.failed)
        result.messages.push_back(Message{2, formatPath(kConfigurationFailure, path)});
    return result;
}

ConfigurationResult readConfigurationFile(BusMaster& service, const std::string& path)
{
    ConfigurationResult result;
    kl::platform::LineFile file;
    if (!file.open(path)) {
        result.messages.push_back(Message{2, formatPath(kCouldNotOpen, path)});
        result.failed = true;
        return result;
    }
    // Line by line, so that a huge file never sits in memory; a stop of the run fails the read.
    service.collectOutput(&result.messages);
    unsigned long long number = 0;
    std::string line;
    for (bool reading = true; reading;) {
        bool ended = false;
        switch (file.readLine(line, kLongestLine, &ended)) {
        case kl::platform::LineFile::Read::Line:
            if (ended)
                line.push_back('\n');
            if (!applyChunks(service, number, line.data(), line.size(), result.messages))
                result.failed = true;
            break;
        case kl::platform::LineFile::Read::TooLong:
            result.messages.push_back(Message{2, formatLine(kLineTooLong, number + 1, ' ')});
            result.failed = true;
            reading = false;
            break;
        case kl::platform::LineFile::Read::Failed:
            result.messages.push_back(Message{2, formatLine(kCouldNotRead, number + 1, ' ')});
            result.failed = true;
            reading = false;
            break;
        case kl::platform::LineFile::Read::End: reading = false; break;
        }
    }
    service.markConfigurationRead();
    service.collectOutput(nullptr);
    if (result.failed)
        result.messages.push_back(Message{2, formatPath(kConfigurationFailure, path)});
    return result;
}

void printMessages(const std::vector<Message>& messages)
{
    for (const Message& m : messages) {
        std::FILE* out = m.stream == 2 ? stderr : stdout;
        std::fwrite(m.text.data(), 1, m.text.size(), out);
        std::fflush(out);
    }
}

} // namespace FastRAM

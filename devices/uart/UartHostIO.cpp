#include "devices/uart/UartHostIO.h"

#include <cstring>

namespace dev {

namespace {

const char kNulText[] = "<NUL>";
// The command that follows the escape sequence on an input line; the prompt is the rest of the line.
const char kWaitForPrompt[] = " WaitForPrompt %498[^\n]";

} // namespace

UartHostIO::~UartHostIO()
{
    close();
}

bool UartHostIO::openOutput(const std::string& path)
{
    if (path == "-") {
        output_ = stdout;
        return true;
    }
    output_ = std::fopen(path.c_str(), "wb");
    return output_ != nullptr;
}

bool UartHostIO::openInput(const std::string& path)
{
    input_ = std::fopen(path.c_str(), "rb");
    return input_ != nullptr;
}

void UartHostIO::close()
{
    if (output_ != nullptr && output_ != stdout)
        std::fclose(output_);
    output_ = nullptr;
    if (input_ != nullptr)
        std::fclose(input_);
    input_ = nullptr;
}

bool UartHostIO::inputReady()
{
    if (input_ == nullptr)
        return false;
    const int next = std::fgetc(input_);
    if (next == EOF) {
        std::clearerr(input_);
        return false;
    }
    std::ungetc(next, input_);
    return true;
}

// At the start of a line: a whole line "<escape> WaitForPrompt <prompt>" is consumed and starts a wait.
bool UartHostIO::tryCommandLine(const std::string& escape)
{
    char line[kLongestLine + 1];
    uint32_t length = 0;
    int next = EOF;
    while (length < kLongestLine) {
        next = std::fgetc(input_);
        if (next == EOF || next == '\n' || next == '\r')
            break;
        line[length++] = static_cast<char>(next);
    }
    if (length == 0)
        return false;
    if (length == kLongestLine)
        next = std::fgetc(input_);
    bool ended = next == '\n';
    if (next == '\r') {
        const int after = std::fgetc(input_);
        ended = after == '\n';
        if (!ended && after != EOF)
            std::ungetc(after, input_);
    }
    line[length] = '\0';
    if (!ended || length < escape.size() || std::memcmp(line, escape.data(), escape.size()) != 0)
        return false;
    char prompt[kLongestLine + 1];
    if (std::sscanf(line + escape.size(), kWaitForPrompt, prompt) != 1)
        return false;
    prompt_.setText(prompt);
    lineState_ = WaitingForPrompt;
    return true;
}

uint16_t UartHostIO::readCharacter(const std::string& escape, bool& delivered)
{
    delivered = false;
    if (input_ == nullptr || lineState_ == WaitingForPrompt)
        return kNoCharacter;
    if (lineState_ == LineStart) {
        const long start = std::ftell(input_);
        if (tryCommandLine(escape))
            return kNoCharacter;
        std::clearerr(input_);
        if (start < 0 || std::fseek(input_, start, SEEK_SET) != 0)
            return kNoCharacter;
        lineState_ = InLine;
    }
    const int byte = std::fgetc(input_);
    if (byte == EOF) {
        std::clearerr(input_);
        return kNoCharacter;
    }
    if (byte == '\n')
        lineState_ = LineStart;
    delivered = true;
    return static_cast<uint16_t>(byte);
}

void UartHostIO::write(uint8_t character, bool unbuffered)
{
    if (output_ != nullptr) {
        if (character == 0)
            std::fputs(kNulText, output_);
        else
            std::fputc(character, output_);
    }
    if (unbuffered) {
        if (output_ != nullptr) {
            std::fflush(output_);
        } else {
            std::fflush(stdout);
            std::fflush(stderr);
        }
    }
}

void UartHostIO::matchPrompt(uint8_t character)
{
    if (lineState_ == WaitingForPrompt && prompt_.feed(character))
        lineState_ = LineStart;
}

} // namespace dev

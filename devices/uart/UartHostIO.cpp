#include "devices/uart/UartHostIO.h"

#include <cstdio>
#include <string>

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
    lookedAt_.clear();
    lookedAtStart_ = 0;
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
    lookedAt_.clear();
    lookedAtStart_ = 0;
}

int UartHostIO::nextByte()
{
    if (lookedAtStart_ < lookedAt_.size()) {
        const int byte = static_cast<unsigned char>(lookedAt_[lookedAtStart_++]);
        if (lookedAtStart_ == lookedAt_.size()) {
            lookedAt_.clear();
            lookedAtStart_ = 0;
        }
        return byte;
    }
    const int byte = std::fgetc(input_);
    if (byte == EOF)
        std::clearerr(input_);
    return byte;
}

void UartHostIO::putBack(const std::string& bytes)
{
    lookedAt_ = bytes + lookedAt_.substr(lookedAtStart_);
    lookedAtStart_ = 0;
}

bool UartHostIO::inputReady()
{
    if (input_ == nullptr)
        return false;
    if (lookedAtStart_ < lookedAt_.size())
        return true;
    const int next = nextByte();
    if (next == EOF)
        return false;
    lookedAt_.assign(1, static_cast<char>(next));
    lookedAtStart_ = 0;
    return true;
}

// At the start of a line: a whole line "<escape> WaitForPrompt <prompt>" is consumed and starts a wait;
// anything else goes back to the reader unread.
bool UartHostIO::tryCommandLine(const std::string& escape)
{
    std::string read;
    const auto next = [this, &read] {
        const int byte = nextByte();
        if (byte != EOF)
            read += static_cast<char>(byte);
        return byte;
    };
    std::string line;
    int byte = EOF;
    while (line.size() < kLongestLine) {
        byte = next();
        if (byte == EOF || byte == '\n' || byte == '\r')
            break;
        line += static_cast<char>(byte);
    }
    bool ended = false;
    if (!line.empty()) {
        if (line.size() == kLongestLine)
            byte = next();
        ended = byte == '\n' || (byte == '\r' && next() == '\n');
    }
    char prompt[kLongestLine + 1];
    if (!ended || line.size() < escape.size() || line.compare(0, escape.size(), escape) != 0 ||
        std::sscanf(line.c_str() + escape.size(), kWaitForPrompt, prompt) != 1) {
        putBack(read);
        return false;
    }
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
        if (tryCommandLine(escape))
            return kNoCharacter;
        lineState_ = InLine;
    }
    const int byte = nextByte();
    if (byte == EOF)
        return kNoCharacter;
    if (byte == '\n')
        lineState_ = LineStart;
    delivered = true;
    return static_cast<uint16_t>(byte);
}

UartHostIO::ReadPosition UartHostIO::readPosition() const
{
    ReadPosition position;
    position.lineState = lineState_;
    position.prompt = prompt_.text();
    position.promptIndex = static_cast<uint8_t>(prompt_.position());
    if (input_ != nullptr) {
        const long at = std::ftell(input_);
        const size_t unread = lookedAt_.size() - lookedAtStart_;
        position.offset = at < 0 || static_cast<size_t>(at) < unread ? ReadPosition::kUnknownOffset
                                                                     : static_cast<int64_t>(at - unread);
    }
    return position;
}

bool UartHostIO::placeAt(const ReadPosition& position)
{
    if (input_ != nullptr) {
        if (position.offset < 0 || std::fseek(input_, static_cast<long>(position.offset), SEEK_SET) != 0)
            return false;
        lookedAt_.clear();
        lookedAtStart_ = 0;
    }
    lineState_ = static_cast<LineState>(position.lineState);
    prompt_.setText(position.prompt);
    prompt_.setPosition(position.promptIndex);
    return true;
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

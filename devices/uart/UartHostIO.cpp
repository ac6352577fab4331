#include "devices/uart/UartHostIO.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dev {

namespace {

const char kNulText[] = "<NUL>";
// The command that follows the escape sequence on an input line; the prompt is the rest of the line.
const char kWaitForPrompt[] = " WaitForPrompt %498[^\n]";
const char kWaitForPromptWord[] = "WaitForPrompt";

// Whether more bytes on the same line could still make this start of a line a command.
bool couldBecomeCommand(const std::string& line, const std::string& escape)
{
    if (line.size() < escape.size())
        return escape.compare(0, line.size(), line) == 0;
    if (line.compare(0, escape.size(), escape) != 0)
        return false;
    size_t at = escape.size();
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at])))
        ++at;
    const std::string word(kWaitForPromptWord);
    const size_t compared = std::min(word.size(), line.size() - at);
    return line.compare(at, compared, word, 0, compared) == 0;
}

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
    readStart_ = readEnd_ = 0;
    // Without O_NONBLOCK the open of a FIFO waits for a writer, and reads wait for its bytes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    input_ = fd;
    return true;
}

void UartHostIO::close()
{
    if (output_ != nullptr && output_ != stdout)
        std::fclose(output_);
    output_ = nullptr;
    if (input_ >= 0)
        ::close(input_);
    input_ = -1;
    lookedAt_.clear();
    lookedAtStart_ = 0;
    readStart_ = readEnd_ = 0;
}

bool UartHostIO::fill()
{
    ssize_t count;
    do
        count = ::read(input_, readBuffer_, kReadChunk);
    while (count < 0 && errno == EINTR);
    moreMayCome_ = count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    if (count <= 0)
        return false;
    readStart_ = 0;
    readEnd_ = static_cast<size_t>(count);
    return true;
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
    if (readStart_ == readEnd_ && !fill())
        return EOF;
    return static_cast<unsigned char>(readBuffer_[readStart_++]);
}

void UartHostIO::putBack(const std::string& bytes)
{
    lookedAt_ = bytes + lookedAt_.substr(lookedAtStart_);
    lookedAtStart_ = 0;
}

bool UartHostIO::inputReady()
{
    if (input_ < 0)
        return false;
    return lookedAtStart_ < lookedAt_.size() || readStart_ < readEnd_ || fill();
}

// At the start of a line: a whole line "<escape> WaitForPrompt <prompt>" is consumed and starts a wait;
// anything else goes back to the reader unread. A line that a FIFO or pipe has given only in part, and
// that may still become a command, goes back too and is looked at again once more bytes are there.
UartHostIO::LineLook UartHostIO::tryCommandLine(const std::string& escape)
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
        ended = byte == '\n' || (byte == '\r' && (byte = next()) == '\n');
    }
    if (!ended && byte == EOF && moreMayCome_ && couldBecomeCommand(line, escape)) {
        putBack(read);
        return LineLook::Incomplete;
    }
    char prompt[kLongestLine + 1];
    if (!ended || line.size() < escape.size() || line.compare(0, escape.size(), escape) != 0 ||
        std::sscanf(line.c_str() + escape.size(), kWaitForPrompt, prompt) != 1) {
        putBack(read);
        return LineLook::Text;
    }
    prompt_.setText(prompt);
    lineState_ = WaitingForPrompt;
    return LineLook::Command;
}

uint16_t UartHostIO::readCharacter(const std::string& escape, bool& delivered)
{
    delivered = false;
    if (input_ < 0 || lineState_ == WaitingForPrompt)
        return kNoCharacter;
    if (lineState_ == LineStart) {
        const LineLook look = tryCommandLine(escape);
        if (look != LineLook::Text)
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
    position.promptIndex = prompt_.position();
    if (input_ >= 0) {
        const off_t at = ::lseek(input_, 0, SEEK_CUR);
        const size_t unread = lookedAt_.size() - lookedAtStart_ + (readEnd_ - readStart_);
        position.offset = at < 0 || static_cast<uint64_t>(at) < unread ? ReadPosition::kUnknownOffset
                                                                       : static_cast<int64_t>(at - unread);
    }
    return position;
}

bool UartHostIO::placeAt(const ReadPosition& position)
{
    if (input_ >= 0) {
        if (position.offset < 0 || ::lseek(input_, static_cast<off_t>(position.offset), SEEK_SET) < 0)
            return false;
        lookedAt_.clear();
        lookedAtStart_ = 0;
        readStart_ = readEnd_ = 0;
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

#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dev {

// Matches a text against transmitted characters. A character that does not match restarts the match
// without being compared again with the first character (so "ab" is not found in "aab"), and the
// character after a complete match restarts it too.
class UartTextMatcher {
public:
    void setText(const std::string& text)
    {
        text_ = text;
        position_ = 0;
    }
    const std::string& text() const { return text_; }
    uint32_t position() const { return position_; }
    void setPosition(uint32_t position) { position_ = position; }
    // True when this character completes the text.
    bool feed(uint8_t character)
    {
        if (position_ < text_.size() && character == static_cast<uint8_t>(text_[position_])) {
            ++position_;
            return position_ == text_.size();
        }
        position_ = 0;
        return false;
    }

private:
    std::string text_;
    uint32_t position_ = 0;
};

// The UART's host files: the output file (or standard output) that receives every transmitted
// character, and the input file that feeds the receiver line by line and can wait for a prompt. The
// input is read forward only: a line looked at for a command and not taken stays with the reader, so
// regular files, FIFOs and pipes give the same characters. The input never blocks the simulation: it
// is opened and read without waiting, so a FIFO without a writer, or one whose writer is quiet, has
// no character yet, and its characters arrive as the writer writes them.
class UartHostIO {
public:
    static constexpr uint16_t kNoCharacter = 0x1000;
    static constexpr uint32_t kLongestLine = 498;

    enum LineState : uint8_t { InLine = 0, LineStart = 1, WaitingForPrompt = 2 };

    // Where the reader stands, for a checkpoint. offset is the file offset of the next byte to deliver,
    // kUnknownOffset when the input cannot be positioned (a pipe or FIFO).
    struct ReadPosition {
        static constexpr int64_t kUnknownOffset = -1;
        int64_t offset = 0;
        uint8_t lineState = LineStart;
        std::string prompt;
        // Prompt characters matched so far, at most the prompt's length.
        uint32_t promptIndex = 0;
    };

    UartHostIO() = default;
    ~UartHostIO();
    UartHostIO(const UartHostIO&) = delete;
    UartHostIO& operator=(const UartHostIO&) = delete;

    // "-" is standard output; any other text names a file, truncated. False when it cannot be opened.
    bool openOutput(const std::string& path);
    // False when it cannot be opened or read as a stream of bytes (a directory).
    bool openInput(const std::string& path);
    // Standard output is never closed.
    void close();

    bool hasOutput() const { return output_ != nullptr; }
    // An input file is open and holds at least one more byte.
    bool inputReady();

    // One character for the receiver, or kNoCharacter. `delivered` is set when a byte came from the file.
    uint16_t readCharacter(const std::string& escape, bool& delivered);
    // A transmitted character to the output file ("<NUL>" for 0); flushed when unbuffered.
    void write(uint8_t character, bool unbuffered);
    // A transmitted character against the prompt being waited for; the whole prompt ends the wait.
    void matchPrompt(uint8_t character);

    LineState lineState() const { return lineState_; }
    const std::string& prompt() const { return prompt_.text(); }
    bool hasInput() const { return input_ >= 0; }

    // With no input open the offset is 0: nothing has been read.
    ReadPosition readPosition() const;
    // Seeks the input to the position and takes its line state (one of LineState) and prompt. False,
    // with nothing changed, when the offset is unknown or the input cannot seek; true without input.
    bool placeAt(const ReadPosition& position);

private:
    enum class LineLook { Command, Text, Incomplete };
    LineLook tryCommandLine(const std::string& escape);
    // The next input byte: the looked-at ones first, then the file. EOF when none is there now (the
    // end of a file, a FIFO that nobody writes yet, a read error).
    int nextByte();
    // Reads what the input holds now into the read buffer; false when nothing came.
    bool fill();
    // Bytes read and not taken go back in front of the looked-at ones.
    void putBack(const std::string& bytes);

    std::FILE* output_ = nullptr;
    int input_ = -1;
    // Read from the input, not yet looked at: [readStart_, readEnd_).
    static constexpr size_t kReadChunk = 4096;
    char readBuffer_[kReadChunk];
    size_t readStart_ = 0;
    size_t readEnd_ = 0;
    // The last read found nothing yet from a writer that may still write (a FIFO or pipe held open).
    bool moreMayCome_ = false;
    LineState lineState_ = LineStart;
    UartTextMatcher prompt_;
    // Read from the input but not yet delivered, from lookedAtStart_ on.
    std::string lookedAt_;
    size_t lookedAtStart_ = 0;
};

} // namespace dev

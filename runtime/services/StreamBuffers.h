#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace kl {

// Gathers everything written between two flushes and delivers it as one text.
class krstreambuf : public std::streambuf {
public:
    explicit krstreambuf(std::size_t size);

    void setStripNewlines(bool flag) { stripNewlines_ = flag; }
    bool stripNewlines() const { return stripNewlines_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;
    // Receives one NUL-terminated message per flush, possibly empty.
    virtual void deliver(const char* text) = 0;

private:
    void resetPutArea();

    std::vector<char> buffer_;
    bool stripNewlines_ = false;
    // What did not fit into the buffer; empty between messages.
    std::string overflowText_;
};

// An output stream over its own krstreambuf; a subclass implements deliver.
class krostream : protected krstreambuf, public std::ostream {
public:
    explicit krostream(std::size_t size);

    using krstreambuf::setStripNewlines;
    using krstreambuf::stripNewlines;
};

// Cuts each delivered text into pieces of at most lineLength() characters; a newline
// ends a piece and is dropped. Trailing newlines are stripped from each message.
class chunked_fostream : public krostream {
public:
    chunked_fostream(std::size_t n, std::size_t size);

    std::size_t lineLength() const { return lineBuffer_.size() - 1; }
    void setLineLength(std::size_t n) { lineBuffer_.resize(n + 1); }
    void writeText(const char* text);

protected:
    void deliver(const char* text) final { writeText(text); }
    virtual void writeLine(const char* line) = 0;

private:
    std::vector<char> lineBuffer_;
};

// Copies everything written to each target stream, in list order.
class teestreambuf : public std::streambuf {
public:
    teestreambuf(std::size_t size, std::ostream* firstTarget);

    // The target is not owned and must outlive this buffer.
    void addTarget(std::ostream& target) { targets_.push_back(&target); }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    void writePending(std::ostream& target) const;

    std::vector<char> buffer_;
    std::vector<std::ostream*> targets_;
};

class teeostream : public std::ostream {
public:
    explicit teeostream(std::size_t size);

    void addTarget(std::ostream& target) { buffer_.addTarget(target); }

private:
    teestreambuf buffer_;
};

} // namespace kl

#include "runtime/services/StreamBuffers.h"

namespace kl {

namespace {

// Turns the newlines at the end of text[0, length) into NULs.
void stripTrailingNewlines(char* text, std::size_t length)
{
    while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
}

} // namespace

krstreambuf::krstreambuf(std::size_t size) : buffer_(size)
{
    resetPutArea();
}

void krstreambuf::resetPutArea()
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

krstreambuf::int_type krstreambuf::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        overflowText_.append(pbase(), pptr());
        overflowText_.push_back(traits_type::to_char_type(c));
        resetPutArea();
    }
    return c;
}

int krstreambuf::sync()
{
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (overflowText_.empty() && pending < buffer_.size()) {
        // Short messages are delivered in place.
        buffer_[pending] = '\0';
        resetPutArea();
        if (stripNewlines_)
            stripTrailingNewlines(buffer_.data(), pending);
        deliver(buffer_.data());
        return 0;
    }
    overflowText_.append(pbase(), pptr());
    resetPutArea();
    const std::size_t length = overflowText_.size();
    overflowText_.push_back('\0');
    if (stripNewlines_)
        stripTrailingNewlines(&overflowText_[0], length);
    deliver(overflowText_.c_str());
    overflowText_.clear();
    return 0;
}

krostream::krostream(std::size_t size) : krstreambuf(size), std::ostream(this) {}

chunked_fostream::chunked_fostream(std::size_t n, std::size_t size)
    : krostream(size), lineBuffer_(n + 1)
{
    setStripNewlines(true);
}

void chunked_fostream::writeText(const char* text)
{
    const std::size_t n = lineLength();
    if (n == 0) {
        writeLine(text);
        return;
    }
    std::size_t length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' || length == n) {
            lineBuffer_[length] = '\0';
            writeLine(lineBuffer_.data());
            length = 0;
            if (*p == '\n')
                continue;
        }
        lineBuffer_[length++] = *p;
    }
    lineBuffer_[length] = '\0';
    writeLine(lineBuffer_.data());
}

teestreambuf::teestreambuf(std::size_t size, std::ostream* firstTarget) : buffer_(size)
{
    if (firstTarget != nullptr)
        targets_.push_back(firstTarget);
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void teestreambuf::writePending(std::ostream& target) const
{
    if (pptr() != pbase())
        target.write(pbase(), pptr() - pbase());
}

teestreambuf::int_type teestreambuf::overflow(int_type c)
{
    const bool isChar = !traits_type::eq_int_type(c, traits_type::eof());
    for (std::ostream* target : targets_) {
        writePending(*target);
        if (isChar)
            target->put(traits_type::to_char_type(c));
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return c;
}

int teestreambuf::sync()
{
    for (std::ostream* target : targets_) {
        writePending(*target);
        target->flush();
    }
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return 0;
}

teeostream::teeostream(std::size_t size) : std::ostream(nullptr), buffer_(size, nullptr)
{
    rdbuf(&buffer_);
}

} // namespace kl

#include "selk/SelkStrings.h"

#include <cctype>
#include <cstdlib>

namespace selk::r0master {

namespace {

const char* const kTrueWords[] = {"true", "t", "yes", "y", "enable", "enabled"};
const char* const kFalseWords[] = {"false", "f", "no", "n", "disable", "disabled"};

std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

std::string trimWhitespace(const std::string& text)
{
    static const char* const kBlanks = " \t\n\r\v";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return std::string();
    const auto last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

bool parseBoolWord(const std::string& text, bool& error)
{
    error = false;
    const std::string word = lowered(trimWhitespace(text));
    for (const char* candidate : kTrueWords) {
        if (word == candidate)
            return true;
    }
    for (const char* candidate : kFalseWords) {
        if (word == candidate)
            return false;
    }
    if (!word.empty()) {
        const char* start = word.c_str();
        char* end = nullptr;
        const long integer = std::strtol(start, &end, 0);
        if (*end == '\0')
            return integer != 0;
        const double number = std::strtod(start, &end);
        if (*end == '\0')
            return number != 0.0;
    }
    error = true;
    return false;
}

std::string quoteJsonString(const std::string& text, bool addQuotes)
{
    std::string out;
    out.reserve(text.size() + 2);
    if (addQuotes)
        out += '"';
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (byte < 0x20 || byte >= 0x80) {
                static const char kDigits[] = "0123456789abcdef";
                out += "\\u00";
                out += kDigits[byte >> 4];
                out += kDigits[byte & 0xF];
            } else {
                out += c;
            }
        }
    }
    if (addQuotes)
        out += '"';
    return out;
}

} // namespace selk::r0master

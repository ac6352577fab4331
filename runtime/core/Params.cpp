#include "runtime/core/Params.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/TextConversions.h"

namespace kl {

namespace {

bool isTrue(const std::string& text)
{
    return toLower(text) == "true";
}

// _strtoui64 and _strtoi64 behave as glibc's strtoull and strtoll.
uint64_t readUnsigned64(const std::string& text)
{
    if (isTrue(text))
        return 1;
    return std::strtoull(text.c_str(), nullptr, 0);
}

int64_t readSigned64(const std::string& text)
{
    if (isTrue(text))
        return 1;
    return std::strtoll(text.c_str(), nullptr, 0);
}

// Windows strtoul: the magnitude saturates at 32 bits, then a minus sign negates it.
uint32_t readUnsignedLong(const std::string& text)
{
    return isTrue(text) ? 1 : readUnsignedLong32(text.c_str());
}

// Windows strtol: saturates at the 32-bit limits.
int32_t readLong(const std::string& text)
{
    const int64_t value = readSigned64(text);
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool readBool(const std::string& text)
{
    return !(text.empty() || text == "0" || toLower(text) == "false");
}

// The C locale's letters and digits, whatever locale the process has set.
bool startsName(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool continuesName(char c)
{
    return startsName(c) || (c >= '0' && c <= '9');
}

} // namespace

Params::Entry Params::operator[](const std::string& name)
{
    return Entry(*this, name);
}

Params::ConstEntry Params::operator[](const std::string& name) const
{
    return ConstEntry(*this, name);
}

void Params::setText(const std::string& name, const std::string& text)
{
    entries_[name] = text;
}

void Params::setText(const std::string& name, const char* text)
{
    entries_[name] = text;
}

bool Params::getText(const std::string& name, std::string& text) const
{
    const auto found = entries_.find(name);
    if (found == entries_.end())
        return false;
    text = found->second;
    return true;
}

const std::string& Params::value(const std::string& name) const
{
    static const std::string empty;
    const auto found = entries_.find(name);
    return found == entries_.end() ? empty : found->second;
}

int32_t Params::intValue(const std::string& name, int32_t defaultValue) const
{
    int32_t result = defaultValue;
    (*this)[name].get(result);
    return result;
}

bool Params::boolValue(const std::string& name, bool defaultValue) const
{
    bool result = defaultValue;
    (*this)[name].get(result);
    return result;
}

std::string Params::stringValue(const std::string& name, const std::string& defaultValue) const
{
    std::string result = defaultValue;
    getText(name, result);
    return result;
}

Params Params::subParams(const std::string& child) const
{
    Params result;
    for (const auto& [name, text] : entries_) {
        const std::string::size_type dot = name.find('.');
        if (dot == std::string::npos || dot == 0)
            continue;
        if (name.compare(0, dot, child) == 0)
            result.entries_[name.substr(dot + 1)] = text;
    }
    return result;
}

std::string Params::substitute(const std::string& text, std::vector<SubstitutionError>& errors,
                               uint64_t start, uint64_t end) const
{
    std::string result(text);
    // Characters removed so far: maps positions in result back to positions in text.
    int64_t shift = 0;
    const uint64_t inputLimit = std::min<uint64_t>(end, text.size());
    auto report = [&](std::string name, uint64_t position) {
        errors.push_back(SubstitutionError{std::move(name),
                                           static_cast<uint64_t>(static_cast<int64_t>(position) + shift)});
    };

    uint64_t scan = start;
    for (;;) {
        // The limit is a position of the input text, so it moves with the edits.
        const uint64_t limit =
            static_cast<uint64_t>(std::max<int64_t>(static_cast<int64_t>(inputLimit) - shift, 0));
        // A "$" past the limit is still a reference; only names without braces stop at the limit.
        const uint64_t dollar = result.find('$', scan);
        if (dollar == std::string::npos)
            return result;
        if (dollar + 1 == limit) {
            report(std::string(), dollar + 1);
            return result;
        }

        std::string name;
        uint64_t namePosition = dollar + 1;
        uint64_t referenceEnd;
        bool braced = false;
        if (result[dollar + 1] == '{') {
            braced = true;
            namePosition = dollar + 2;
            if (namePosition == limit) {
                report(std::string(), namePosition);
                return result;
            }
            const uint64_t close = result.find('}', namePosition);
            if (close == std::string::npos) {
                report(result.substr(namePosition), namePosition);
                return result;
            }
            name = result.substr(namePosition, close - namePosition);
            referenceEnd = close + 1;
        } else if (result[dollar + 1] == '$') {
            name = "$";
            referenceEnd = dollar + 2;
        } else {
            uint64_t p = namePosition;
            if (p < limit && startsName(result[p])) {
                ++p;
                while (p < limit && continuesName(result[p]))
                    ++p;
            }
            name = result.substr(namePosition, p - namePosition);
            referenceEnd = p;
        }

        if (name.empty()) {
            report(std::string(), namePosition);
            scan = braced ? referenceEnd : dollar + 1;
            continue;
        }
        std::string replacement;
        if (name == "$") {
            replacement = "$";
        } else if (!getText(name, replacement)) {
            report(name, namePosition);
            scan = referenceEnd;
            continue;
        }
        const uint64_t referenceLength = referenceEnd - dollar;
        result.replace(dollar, referenceLength, replacement);
        shift += static_cast<int64_t>(referenceLength) - static_cast<int64_t>(replacement.size());
        scan = dollar + replacement.size();
    }
}

void Params::update(const Params& other)
{
    for (const auto& [name, text] : other.entries_)
        entries_[name] = text;
}

void Params::addWithPrefix(const std::string& prefix, const Params& other)
{
    for (const auto& [name, text] : other.entries_)
        entries_[prefix + "." + name] = text;
}

bool Params::parseAssignment(const std::string& text)
{
    const std::string::size_type equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    std::string name = text.substr(0, equals);
    std::string assigned = text.substr(equals + 1);
    trimBlanks(name);
    trimBlanks(assigned);
    if (name.empty() || assigned.empty())
        return false;
    entries_[name] = assigned;
    return true;
}

bool Params::ConstEntry::get(int32_t& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = static_cast<int32_t>(readUnsignedLong(text));
    return true;
}

bool Params::ConstEntry::get(uint32_t& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = static_cast<uint32_t>(readUnsigned64(text));
    return true;
}

bool Params::ConstEntry::get(int64_t& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = readSigned64(text);
    return true;
}

bool Params::ConstEntry::get(uint64_t& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = readUnsigned64(text);
    return true;
}

bool Params::ConstEntry::get(bool& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = readBool(text);
    return true;
}

bool Params::ConstEntry::getLong(int32_t& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = readLong(text);
    return true;
}

bool Params::ConstEntry::getUnsignedLong(uint32_t& out) const
{
    std::string text;
    if (!getText(text))
        return false;
    out = readUnsignedLong(text);
    return true;
}

Params::ConstEntry::operator int32_t() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(*this));
}

Params::ConstEntry::operator uint32_t() const
{
    uint32_t result = 0;
    get(result);
    return result;
}

Params::ConstEntry::operator int64_t() const
{
    return static_cast<int64_t>(static_cast<uint64_t>(*this));
}

Params::ConstEntry::operator uint64_t() const
{
    uint64_t result = 0;
    get(result);
    return result;
}

Params::ConstEntry::operator bool() const
{
    bool result = false;
    get(result);
    return result;
}

Params::Entry& Params::Entry::operator=(const Entry& other)
{
    return *this = static_cast<const ConstEntry&>(other);
}

Params::Entry& Params::Entry::operator=(const ConstEntry& other)
{
    return *this = other.value();
}

Params::Entry& Params::Entry::operator=(const std::string& text)
{
    target_->setText(name_, text);
    return *this;
}

Params::Entry& Params::Entry::operator=(const char* text)
{
    target_->setText(name_, text);
    return *this;
}

Params::Entry& Params::Entry::operator=(int32_t number)
{
    return *this = std::to_string(number);
}

Params::Entry& Params::Entry::operator=(uint32_t number)
{
    return *this = std::to_string(number);
}

Params::Entry& Params::Entry::operator=(int64_t number)
{
    return *this = std::to_string(number);
}

Params::Entry& Params::Entry::operator=(uint64_t number)
{
    return *this = std::to_string(number);
}

Params::Entry& Params::Entry::operator=(bool flag)
{
    return *this = flag ? "1" : "0";
}

} // namespace kl

#include "trace/plugins/cpi/CPIPerClassParser.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

using namespace CPIPerClass;

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The position just after the keyword when it begins the statement, else npos.
size_t keywordEnd(const std::string& line, const char* keyword)
{
    const std::string word(keyword);
    if (line.size() < word.size())
        return std::string::npos;
    const size_t found = line.find(word);
    if (found == std::string::npos)
        return std::string::npos;
    for (size_t i = 0; i < found; ++i)
        if (!isBlank(line[i]))
            return std::string::npos;
    return found + word.size();
}

bool validName(const std::string& name)
{
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

// A value token runs to a blank, "=" or the end.
size_t tokenEnd(const std::string& text, size_t i)
{
    while (i < text.size() && !isBlank(text[i]) && text[i] != '=')
        ++i;
    return i;
}

int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Base-0 text to unsigned 32 bits as the C library does it with a 32-bit long: a too large value
// saturates, a minus sign negates modulo 2^32.
uint32_t toUnsigned32(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '0') {
        base = 8;
        if (i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
            digitValue(text[i + 2]) < 16) {
            base = 16;
            i += 2;
        }
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size() && digitValue(text[i]) < int(base); ++i) {
        value = value * base + unsigned(digitValue(text[i]));
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    const uint32_t result = uint32_t(value);
    return negative ? uint32_t(0u - result) : result;
}

// Zero is a number only when written with "0" characters: "0", "00", "0x0", "-0".
bool isZeroText(const std::string& text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i >= text.size() || text[i] != '0')
        return false;
    ++i;
    if (i < text.size() && text[i] == 'x')
        ++i;
    for (; i < text.size(); ++i)
        if (text[i] != '0')
            return false;
    return true;
}

// A definition file open for reading, closed with its holder.
class DefinitionFile {
public:
    DefinitionFile() = default;
    DefinitionFile(const DefinitionFile&) = delete;
    DefinitionFile& operator=(const DefinitionFile&) = delete;
    ~DefinitionFile()
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }

    // Only a regular file is a file of lines: a FIFO, a device or a directory is refused. The open does
    // not wait for a FIFO's writer, and the kind is checked on what was opened.
    bool open(const std::string& path, struct stat& info)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return false;
        }
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || (file_ = ::fdopen(fd, "rb")) == nullptr) {
            ::close(fd);
            return false;
        }
        return true;
    }

    enum class Read { Line, End, TooLong, Failed };
    // The next line without its line feed; a last line without one counts. A line is never longer than
    // maxLength characters, so what a file holds cannot grow the parser's memory beyond that.
    Read readLine(std::string& line, size_t maxLength)
    {
        line.clear();
        bool any = false;
        for (int c; (c = std::getc(file_)) != EOF;) {
            any = true;
            if (c == '\n')
                return Read::Line;
            if (line.size() == maxLength)
                return Read::TooLong;
            line.push_back(static_cast<char>(c));
        }
        if (std::ferror(file_))
            return Read::Failed;
        return any ? Read::Line : Read::End;
    }

private:
    std::FILE* file_ = nullptr;
};

bool canRead(const std::string& path)
{
    DefinitionFile file;
    struct stat info;
    return file.open(path, info);
}

std::string quote(const std::string& text)
{
    return "\"" + text + "\"";
}

} // namespace

bool CPIPerClassParser::lineError(int n, const std::string& message) const
{
    std::cerr << "ERROR [" << fileName_ << ", Line:" << n << "] " << message << std::endl;
    return false;
}

bool CPIPerClassParser::quotedLineError(int n, const std::string& line, const std::string& message) const
{
    std::cerr << "ERROR [" << fileName_ << ", Line:" << n << "] " << quote(line) << " " << message << std::endl;
    return false;
}

void CPIPerClassParser::fileError(const std::string& message) const
{
    std::cerr << "ERROR [" << fileName_ << "] " << message << std::endl;
}

int CPIPerClassParser::LoadFile(const std::string& path, const Definitions* outer)
{
    fileName_ = path;
    DefinitionFile file;
    struct stat info;
    if (!file.open(path, info)) {
        fileError("File could not be opened");
        return -1;
    }
    chain_.push_back({static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)});
    std::string line;
    int n = 0;
    for (;;) {
        const DefinitionFile::Read read = file.readLine(line, kMaxLineLength);
        if (read == DefinitionFile::Read::End)
            break;
        ++n;
        if (read == DefinitionFile::Read::TooLong) {
            lineError(n, "Line longer than " + std::to_string(kMaxLineLength) + " characters");
            return -1;
        }
        if (read == DefinitionFile::Read::Failed) {
            fileError("File could not be read");
            return -1;
        }
        if (!ParseLine(line, n)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            quotedLineError(n, line, "Line Contains Errors");
            return -1;
        }
    }
    if (!MixGroups(outer))
        return -1;
    if (!definitions.SortAndCheckAmbiguity()) {
        std::cerr << "Failed to sort or deal with ambiguity" << std::endl;
        return -1;
    }
    return 0;
}

bool CPIPerClassParser::MixGroups(const Definitions* outer)
{
    return definitions.MixGroups(outer);
}

bool CPIPerClassParser::ParseLine(const std::string& raw, int n)
{
    std::string line = raw;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    size_t first = 0;
    while (first < line.size() && isBlank(line[first]))
        ++first;
    if (first == line.size() || line[first] == '#')
        return true;
    return ParseDefineCpi(line, n) || ParseDefineClass(line, n) || ParseDefineGroup(line, n) ||
           ParseMapCpu(line, n) || ParseDefineCpuType(line, n) || ParseDefaults(line, n) || ParseInclude(line, n) ||
           ParseDefineMixIn(line, n);
}

CPIPerClassParser::StatementName CPIPerClassParser::GetStatementName(const std::string& line, size_t position)
{
    StatementName result;
    size_t i = position;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    if (i == line.size())
        return result;
    size_t end = i;
    while (end < line.size() && !isBlank(line[end]))
        ++end;
    if (end == line.size()) {
        result.missing = true;
        return result;
    }
    result.name = line.substr(i, end - i);
    result.attributes = line.substr(end);
    return result;
}

int CPIPerClassParser::CountAttributes(const std::string& text, int n) const
{
    enum { NameExpected, AfterName, ValueExpected } state = NameExpected;
    int count = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isBlank(c)) {
            ++i;
            continue;
        }
        switch (state) {
        case NameExpected:
            if (c == '=') {
                lineError(n, "Syntax Error: '=' missing Left Hand Side");
                return -1;
            }
            if (c == '"') {
                const size_t close = text.find('"', i + 1);
                if (close == std::string::npos) {
                    lineError(n, "Contains un-matched '\"'");
                    return -1;
                }
                i = close + 1;
            } else {
                i = tokenEnd(text, i);
            }
            ++count;
            state = AfterName;
            break;
        case AfterName:
            if (c != '=') {
                lineError(n, "Syntax Error: Unexpected token");
                return -1;
            }
            ++i;
            state = ValueExpected;
            break;
        case ValueExpected: {
            // "=" where a value belongs ("ISet=x,= Cpi=1") starts no value: the scan would stand still.
            if (c == '=') {
                lineError(n, "Syntax Error: Unexpected token");
                return -1;
            }
            if (c == '"') {
                const size_t close = text.find('"', i + 1);
                if (close == std::string::npos) {
                    lineError(n, "Contians un-matched '\"'");
                    return -1;
                }
                i = close + 1;
            } else {
                i = tokenEnd(text, i);
            }
            size_t next = i;
            while (next < text.size() && isBlank(text[next]))
                ++next;
            const bool listGoesOn = text[i - 1] == ',' || (next < text.size() && text[next] == ',');
            state = listGoesOn ? ValueExpected : NameExpected;
            break;
        }
        }
    }
    return count;
}

size_t CPIPerClassParser::FindAttribute(const std::string& text, const std::string& name, size_t start)
{
    for (size_t at = text.find(name, start); at != std::string::npos; at = text.find(name, at + 1)) {
        if (at != 0 && !isBlank(text[at - 1]))
            continue;
        size_t i = at + name.size();
        while (i < text.size() && isBlank(text[i]))
            ++i;
        if (i < text.size() && text[i] == '=')
            return i;
    }
    return std::string::npos;
}

bool CPIPerClassParser::GetStringAttribute(const std::string& text, const std::string& name, std::string& value,
                                           size_t start, size_t* end)
{
    const size_t equals = FindAttribute(text, name, start);
    if (equals == std::string::npos)
        return false;
    size_t i = equals + 1;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i == text.size())
        return false;
    size_t stop;
    if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos)
            return false;
        stop = close + 1;
    } else {
        stop = tokenEnd(text, i);
    }
    value = text.substr(i, stop - i);
    if (end != nullptr)
        *end = stop;
    return true;
}

bool CPIPerClassParser::GetNumericAttribute(const std::string& text, const std::string& name, uint32_t& value,
                                            size_t start, size_t* end)
{
    std::string textValue;
    if (!GetStringAttribute(text, name, textValue, start, end))
        return false;
    const uint32_t converted = toUnsigned32(textValue);
    if (converted == 0 && !isZeroText(textValue))
        return false;
    value = converted;
    return true;
}

bool CPIPerClassParser::GetCpiAttribute(const std::string& text, const std::string& name, double& value)
{
    std::string textValue;
    if (!GetStringAttribute(text, name, textValue))
        return false;
    value = std::strtod(textValue.c_str(), nullptr);
    return true;
}

bool CPIPerClassParser::GetStringListAttribute(const std::string& text, const std::string& name,
                                               std::vector<std::string>& list) const
{
    const size_t equals = FindAttribute(text, name, text.empty() ? 0 : 1);
    if (equals == std::string::npos)
        return false;
    enum { BetweenItems, PlainItem, QuotedItem, AfterItem } state = BetweenItems;
    std::vector<std::string> items;
    std::string item;
    size_t i = equals + 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        bool stop = false;
        switch (state) {
        case BetweenItems:
            if (isBlank(c))
                break;
            item.assign(1, c);
            state = c == '"' ? QuotedItem : PlainItem;
            break;
        case PlainItem:
            if (isBlank(c) || c == ',') {
                items.push_back(item);
                state = c == ',' ? BetweenItems : AfterItem;
            } else {
                item += c;
            }
            break;
        case QuotedItem:
            item += c;
            if (c == '"') {
                items.push_back(item);
                state = AfterItem;
            }
            break;
        case AfterItem:
            if (isBlank(c))
                break;
            if (c == ',')
                state = BetweenItems;
            else
                stop = true;
            break;
        }
        if (stop)
            break;
    }
    if (state == PlainItem)
        items.push_back(item);
    if (state == QuotedItem || (state == BetweenItems && !items.empty())) {
        fileError("Ill Formed Comma-separated list");
        return false;
    }
    if (items.empty())
        return false;
    list = items;
    return true;
}

bool CPIPerClassParser::ParseDefineClass(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "DefineClass");
    if (position == std::string::npos)
        return false;
    const StatementName statement = GetStatementName(line, position);
    if (!validName(statement.name))
        return lineError(n, "Invalid Instruction class name. Alphanumerical values only with '_ 'and '-' characters.");
    if (statement.missing)
        return lineError(n, "Missing Instruction Class Name property");
    const std::string& text = statement.attributes;
    const int count = CountAttributes(text, n);
    uint32_t mask = 0;
    uint32_t value = 0;
    std::string iset;
    std::string cpuType = "*";
    if (!GetNumericAttribute(text, "Mask", mask))
        return lineError(n, "Missing Mask attribute");
    if (!GetNumericAttribute(text, "Value", value))
        return lineError(n, "Missing Value attribute");
    if (!GetStringAttribute(text, "ISet", iset))
        return lineError(n, "Missing ISet attribute");
    const bool hasCpuType = GetStringAttribute(text, "CpuType", cpuType);
    std::vector<ProhibitedPattern> prohibited;
    size_t maskFrom = 0;
    size_t valueFrom = 0;
    for (;;) {
        ProhibitedPattern p;
        size_t maskEnd = 0;
        size_t valueEnd = 0;
        const bool hasMask = GetNumericAttribute(text, "ProhibitedMask", p.mask, maskFrom, &maskEnd);
        const bool hasValue = GetNumericAttribute(text, "ProhibitedValue", p.value, valueFrom, &valueEnd);
        if (!hasMask && !hasValue)
            break;
        if (hasMask != hasValue)
            return quotedLineError(n, line,
                                   "ProhibitedMask and ProhibitedValue attributes must be present as matched pairs "
                                   "if either are present.");
        prohibited.push_back(p);
        maskFrom = maskEnd;
        valueFrom = valueEnd;
    }
    if (count != 3 + (hasCpuType ? 1 : 0) + 2 * int(prohibited.size()))
        return quotedLineError(n, line,
                               "Unknown attribute present. Accepts Mask, Value, ISet and optionally CpuType, "
                               "ProhibitedMask and ProhibitedValue");
    const uint32_t size = Utils::GetInstructionSize(mask, value, prohibited, iset);
    return definitions.DefineClass(statement.name, mask, value, prohibited, iset, cpuType, true, size);
}

bool CPIPerClassParser::ParseDefineMixIn(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "DefineMixIn");
    if (position == std::string::npos)
        return false;
    const StatementName statement = GetStatementName(line, position);
    if (!validName(statement.name))
        return lineError(n, "Invalid Mix-In name. Alphanumerical values only with '_ 'and '-' characters.");
    if (statement.missing)
        return lineError(n, "Missing Mix In Class Name property");
    const std::string& text = statement.attributes;
    if (CountAttributes(text, n) != 3)
        return quotedLineError(n, line, "Should have attributes Mask, Value and Suffix");
    std::string suffix;
    uint32_t mask = 0;
    uint32_t value = 0;
    if (!GetStringAttribute(text, "Suffix", suffix))
        return lineError(n, "Missing Suffix attribute");
    if (!validName(suffix))
        return lineError(n, "Invalid Mix-In Suffix. Alphanumerical values only with '_ 'and '-' characters.");
    if (!GetNumericAttribute(text, "Mask", mask))
        return lineError(n, "Missing Mask attribute");
    if (!GetNumericAttribute(text, "Value", value))
        return lineError(n, "Missing Value attribute");
    return definitions.DefineMixIn(statement.name, mask, value, suffix);
}

bool CPIPerClassParser::ParseDefineGroup(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "DefineGroup");
    if (position == std::string::npos)
        return false;
    const StatementName statement = GetStatementName(line, position);
    if (!validName(statement.name))
        return lineError(n, "Invalid Instruction group name. Alphanumerical values only with '_ 'and '-' characters.");
    if (statement.missing)
        return lineError(n, "Missing Instruction Class Group property");
    const std::string& text = statement.attributes;
    const int count = CountAttributes(text, n);
    if (count < 2 || count > 4)
        return quotedLineError(n, line, "Should have attributes ISet and Classes with optional attributes CpuType and Mix");
    std::string iset;
    std::vector<std::string> members;
    std::string cpuType = "*";
    std::vector<std::string> mixIns;
    if (!GetStringAttribute(text, "ISet", iset))
        return lineError(n, "Missing ISet attribute");
    if (!GetStringListAttribute(text, "Classes", members))
        return lineError(n, "Missing Classes attribute");
    const bool hasCpuType = GetStringAttribute(text, "CpuType", cpuType);
    const bool hasMix = GetStringListAttribute(text, "Mix", mixIns);
    if (count != 2 + (hasCpuType ? 1 : 0) + (hasMix ? 1 : 0))
        return quotedLineError(n, line, "Unknown attribute present. Accepts ISet and Classes and optionally CpuType and Mix.");
    return definitions.DefineGroup(statement.name, members, iset, cpuType, mixIns);
}

bool CPIPerClassParser::ParseCpiAttributes(const std::string& line, const std::string& text, int n, std::string& iset,
                                           std::string& cpuType, double& cpi)
{
    const int count = CountAttributes(text, n);
    if (count != 2 && count != 3)
        return quotedLineError(n, line, "Should have attributes ISet and Cpi with optional attribute CpuType.");
    if (!GetStringAttribute(text, "ISet", iset))
        return lineError(n, "Missing ISet attribute");
    if (!GetCpiAttribute(text, "Cpi", cpi))
        return lineError(n, "Missing Cpi attribute");
    if (!(cpi > 0))
        return quotedLineError(n, line, "Cpi needs to be a positive non-zero number");
    if (!GetStringAttribute(text, "CpuType", cpuType)) {
        if (count == 3)
            return quotedLineError(n, line, "Unknown attribute present. Accepts ISet, Cpi and CpuType");
        cpuType = "*";
    }
    return true;
}

bool CPIPerClassParser::ParseDefineCpi(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "DefineCpi");
    if (position == std::string::npos)
        return false;
    const StatementName statement = GetStatementName(line, position);
    if (statement.missing)
        return lineError(n, "Missing Instruction Class Name property");
    std::string iset;
    std::string cpuType;
    double cpi = 0;
    if (!ParseCpiAttributes(line, statement.attributes, n, iset, cpuType, cpi))
        return false;
    return definitions.DefineCpi(statement.name, iset, cpuType, cpi);
}

bool CPIPerClassParser::ParseDefaults(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "Defaults");
    if (position == std::string::npos)
        return false;
    std::string iset;
    std::string cpuType;
    double cpi = 0;
    if (!ParseCpiAttributes(line, line.substr(position), n, iset, cpuType, cpi))
        return false;
    return definitions.DefineDefault(iset, cpuType, cpi);
}

bool CPIPerClassParser::ParseDefineCpuType(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "DefineCpuType");
    if (position == std::string::npos)
        return false;
    const StatementName statement = GetStatementName(line, position);
    if (statement.missing)
        return lineError(n, "Missing CPU Type Name property");
    if (CountAttributes(statement.attributes, n) != 1)
        return quotedLineError(n, line, "Should have attribute ISets");
    std::vector<std::string> isets;
    if (!GetStringListAttribute(statement.attributes, "ISets", isets))
        return lineError(n, "Missing ISets attribute");
    return definitions.DefineCpuType(statement.name, isets);
}

bool CPIPerClassParser::ParseMapCpu(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "MapCpu");
    if (position == std::string::npos)
        return false;
    const StatementName statement = GetStatementName(line, position);
    if (statement.missing)
        return lineError(n, "Missing CPU Instance Name property");
    if (CountAttributes(statement.attributes, n) != 1)
        return quotedLineError(n, line, "Should have attribute ToCpuType");
    std::string cpuType;
    if (!GetStringAttribute(statement.attributes, "ToCpuType", cpuType))
        return lineError(n, "Missing ToCpuType attribute");
    return definitions.DefineCpuMapping(statement.name, cpuType);
}

bool CPIPerClassParser::ResolveIncludePath(const std::string& filePath, std::string& found,
                                           std::vector<std::string>& tried) const
{
    auto attempt = [&](const std::string& path) {
        tried.push_back(path);
        if (!canRead(path))
            return false;
        found = path;
        return true;
    };
    if (attempt(filePath))
        return true;
    // Without a folder the including file is in the working folder, where the path was just tried.
    const size_t slash = fileName_.find_last_of("/\\");
    if (slash != std::string::npos && attempt(fileName_.substr(0, slash) + "/" + filePath))
        return true;
    std::string home;
    if (QZEnvironmentVariables::try_get_env("PVLIB_HOME", home, true) && !home.empty() &&
        attempt(home + "/" + filePath))
        return true;
    return false;
}

bool CPIPerClassParser::ParseInclude(const std::string& line, int n)
{
    const size_t position = keywordEnd(line, "Include");
    if (position == std::string::npos)
        return false;
    const std::string text = line.substr(position);
    if (CountAttributes(text, n) != 1)
        return quotedLineError(n, line, "Should have a single attribute FilePath");
    std::string filePath;
    if (!GetStringAttribute(text, "FilePath", filePath))
        return lineError(n, "Missing FilePath attribute");
    std::string found;
    std::vector<std::string> tried;
    if (!ResolveIncludePath(filePath, found, tried)) {
        std::string message = "The File " + quote(filePath) + " included in " + quote(fileName_) + " could not be read.\n";
        for (size_t i = 0; i < tried.size(); ++i)
            message += "\tINFO: Tried to read " + quote(tried[i]) + (i + 1 < tried.size() ? "\n" : "");
        lineError(n, message);
        std::string home;
        if (!QZEnvironmentVariables::try_get_env("PVLIB_HOME", home, true) || home.empty())
            lineError(n, "PVLIB_HOME enviroment variable not defined. Is the Include file path relative to it?");
        return false;
    }
    struct stat info;
    if (::stat(found.c_str(), &info) != 0)
        return lineError(n, "The File " + quote(found) + " could not be read.");
    for (const FileId& id : chain_)
        if (id.device == static_cast<unsigned long long>(info.st_dev) &&
            id.inode == static_cast<unsigned long long>(info.st_ino))
            return lineError(n, "The File " + quote(found) + " is already being read: includes must not form a cycle.");
    if (chain_.size() > kMaxIncludeDepth)
        return lineError(n, "The File " + quote(found) + " would nest includes deeper than " +
                                std::to_string(kMaxIncludeDepth) + " files.");
    CPIPerClassParser included;
    included.chain_ = chain_;
    if (included.LoadFile(found, &definitions) != 0)
        return false;
    return definitions.Merge(included.definitions);
}

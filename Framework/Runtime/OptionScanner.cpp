#include "Framework/Runtime/OptionScanner.h"

#include <cstdio>
#include <cstring>

namespace scx {

namespace {

const char* const kUnrecognizedOption = "%s: unrecognized option `%s'\n";
const char* const kAmbiguousOption = "%s: option `%s' is ambiguous\n";
const char* const kMissingLongValue = "%s: option `%s' requires an argument\n";
const char* const kUnexpectedLongValue = "%s: option `%s' doesn't allow an argument\n";
const char* const kInvalidShortOption = "%s: invalid option -- %c\n";
const char* const kMissingShortValue = "%s: option requires an argument -- %c\n";
const char* const kTryHelp = "Try '%s --help' for more information.\n";

// The texts come from the command line; they are only ever arguments of the format.
template <typename... Args>
std::string format(const char* pattern, Args... args)
{
    const int length = std::snprintf(nullptr, 0, pattern, args...);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), pattern, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

std::string OptionScanResult::errorMessage(const std::string& programName) const
{
    const char* program = programName.c_str();
    switch (error) {
    case OptionScanError::None: return std::string();
    case OptionScanError::UnrecognizedOption: return format(kUnrecognizedOption, program, argument.c_str());
    case OptionScanError::AmbiguousOption: return format(kAmbiguousOption, program, argument.c_str());
    case OptionScanError::MissingLongValue: return format(kMissingLongValue, program, argument.c_str());
    case OptionScanError::UnexpectedLongValue: return format(kUnexpectedLongValue, program, argument.c_str());
    case OptionScanError::InvalidShortOption: return format(kInvalidShortOption, program, letter);
    case OptionScanError::MissingShortValue: return format(kMissingShortValue, program, letter);
    }
    return std::string();
}

OptionScanner::OptionScanner(const OptionRecord* records)
{
    for (const OptionRecord* record = records; record != nullptr && record->name != nullptr; ++record)
        m_records.push_back(record);
}

const OptionRecord* OptionScanner::findLong(const std::string& name, bool& ambiguous) const
{
    ambiguous = false;
    for (const OptionRecord* record : m_records)
        if (name == record->name)
            return record;
    // A beginning must fit exactly one name; a record listed twice is still one name.
    const OptionRecord* found = nullptr;
    for (const OptionRecord* record : m_records) {
        if (std::strncmp(record->name, name.c_str(), name.size()) != 0)
            continue;
        if (found == nullptr)
            found = record;
        else if (std::strcmp(found->name, record->name) != 0)
            ambiguous = true;
    }
    return ambiguous ? nullptr : found;
}

const OptionRecord* OptionScanner::findShort(char letter) const
{
    const int code = static_cast<unsigned char>(letter);
    if (!isShortOptionCode(code))
        return nullptr;
    for (const OptionRecord* record : m_records)
        if (record->val == code)
            return record;
    return nullptr;
}

OptionScanResult OptionScanner::scan(int argc, const char* const* argv) const
{
    OptionScanResult result;
    auto fail = [&result](OptionScanError error, const char* argument, char letter) {
        result.options.clear();
        result.positional.clear();
        result.error = error;
        result.argument = argument;
        result.letter = letter;
        return result;
    };

    int index = 1;
    for (; index < argc; ++index) {
        const char* argument = argv[index];
        if (argument == nullptr)
            break;
        if (std::strcmp(argument, "--") == 0) {
            ++index;
            break;
        }
        // "-" alone and everything not starting with "-" is a positional argument.
        if (argument[0] != '-' || argument[1] == '\0') {
            result.positional.emplace_back(argument);
            continue;
        }

        if (argument[1] == '-') {
            const char* text = argument + 2;
            const char* equals = std::strchr(text, '=');
            const std::string name = equals != nullptr ? std::string(text, equals) : std::string(text);
            bool ambiguous = false;
            const OptionRecord* record = findLong(name, ambiguous);
            if (ambiguous)
                return fail(OptionScanError::AmbiguousOption, argument, 0);
            if (record == nullptr)
                return fail(OptionScanError::UnrecognizedOption, argument, 0);
            if (record->has_arg == 0) {
                if (equals != nullptr)
                    return fail(OptionScanError::UnexpectedLongValue, argument, 0);
                result.options.push_back({record, std::string()});
            } else if (equals != nullptr) {
                result.options.push_back({record, std::string(equals + 1)});
            } else {
                if (index + 1 >= argc || argv[index + 1] == nullptr)
                    return fail(OptionScanError::MissingLongValue, argument, 0);
                result.options.push_back({record, std::string(argv[++index])});
            }
            continue;
        }

        for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
            const OptionRecord* record = findShort(*letter);
            if (record == nullptr)
                return fail(OptionScanError::InvalidShortOption, "", *letter);
            if (record->has_arg == 0) {
                result.options.push_back({record, std::string()});
                continue;
            }
            if (letter[1] != '\0') {
                result.options.push_back({record, std::string(letter + 1)});
            } else {
                if (index + 1 >= argc || argv[index + 1] == nullptr)
                    return fail(OptionScanError::MissingShortValue, "", *letter);
                result.options.push_back({record, std::string(argv[++index])});
            }
            break;
        }
    }
    for (; index < argc && argv[index] != nullptr; ++index)
        result.positional.emplace_back(argv[index]);
    return result;
}

std::string OptionScanner::shortOptions() const
{
    std::string letters;
    for (const OptionRecord* record : m_records) {
        if (!isShortOptionCode(record->val))
            continue;
        letters += static_cast<char>(record->val);
        if (record->has_arg != 0)
            letters += ':';
    }
    return letters;
}

bool isShortOptionCode(int val)
{
    return val >= 33 && val <= 126;
}

std::string optionProgramName(const char* argv0)
{
    if (argv0 == nullptr)
        return std::string();
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? std::string(slash + 1) : std::string(argv0);
}

std::string optionTryHelpLine(const std::string& programName)
{
    return format(kTryHelp, programName.c_str());
}

} // namespace scx

#include "Framework/Runtime/ScxHelpText.h"
#include "Framework/Runtime/scx_simconfig.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace scx {

namespace {

const char VALUE_TEXT_MARK = '\x01';
const char* const NO_HELP_TEXT = "(no help)";
const char* const DEFAULT_VALUE_TEXT = " ARG";
const char* const OPTION_LINE_FORMAT = "%s%s  %s\n";

// The columns before the description: the 4-character prefix and two blanks.
const size_t DESCRIPTION_INDENT = 6;

// " " + the value text after the mark, or " ARG" without one.
std::string valueText(const char* help)
{
    const char* mark = help != nullptr ? std::strchr(help, VALUE_TEXT_MARK) : nullptr;
    return mark != nullptr ? " " + std::string(mark + 1) : DEFAULT_VALUE_TEXT;
}

size_t nameColumnWidth(const OptionRecord* options)
{
    size_t width = 0;
    for (const OptionRecord* record = options; record->name != nullptr; ++record) {
        if (record->help == nullptr)
            continue;
        size_t length = std::strlen(record->name) + 2;
        if (record->has_arg)
            length += valueText(record->help).size();
        if (length > width)
            width = length;
    }
    return width;
}

std::string shownHelp(const OptionRecord& record, bool showHidden, const char* key)
{
    if (showHidden)
        return record.help == nullptr ? NO_HELP_TEXT : prepareHelpText(record.help, key);
    if (record.help != nullptr && record.help[0] != '@')
        return prepareHelpText(record.help, key);
    return std::string();
}

std::string shortPrefix(int val)
{
    if (val >= 0 && val < 127 && std::isalnum(val))
        return std::string("-") + static_cast<char>(val) + ", ";
    return "    ";
}

} // namespace

std::string prepareHelpText(const char* help, const char* key)
{
    if (help == nullptr)
        return std::string();
    std::string text(help[0] == '@' ? help + 1 : help);
    if (text.empty() || text[0] != '%')
        return text;
    const size_t close = text.find('%', 1);
    if (close == std::string::npos)
        return text;
    if (key != nullptr && text.compare(1, close - 1, key) == 0)
        return text.substr(close + 1);
    return std::string();
}

size_t replaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return 0;
    size_t count = 0;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        ++count;
    }
    return count;
}

int print_option_help(const char* usage, const OptionRecord* options, const char* extra, bool show_hidden,
                      const char* key)
{
    if (usage != nullptr)
        std::printf("%s\n", usage);
    const size_t width = nameColumnWidth(options);
    const std::string indent(width + DESCRIPTION_INDENT, ' ');
    for (const OptionRecord* record = options; record->name != nullptr; ++record) {
        const std::string shown = shownHelp(*record, show_hidden, key);
        if (shown.empty())
            continue;
        std::string description = shown.substr(0, shown.find(VALUE_TEXT_MARK));
        std::string nameColumn = std::string("--") + record->name;
        if (record->has_arg)
            nameColumn += valueText(record->help);
        if (nameColumn.size() < width)
            nameColumn.append(width - nameColumn.size(), ' ');
        replaceAll(description, "\n", "\n" + indent);
        replaceAll(description, "\n" + indent + "@", "\n");
        std::printf(OPTION_LINE_FORMAT, shortPrefix(record->val).c_str(), nameColumn.c_str(), description.c_str());
    }
    if (extra != nullptr)
        std::printf("%s\n", extra);
    return std::printf("\n");
}

} // namespace scx

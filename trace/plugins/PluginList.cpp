/*
 * Breaks the text of a plug-in list into entries, and an entry into its parts, by plain character
 * searches. splitPluginList yields the raw pieces; parsePluginEntry takes one of them, strips the
 * leading bar groups and then decides from the remaining text how name and location are found.
 * Neither keeps state between calls.
 */
#include "trace/plugins/PluginList.h"

namespace kl {

namespace {

const char* const kInternalMark = "<<internal><";
const size_t kInternalMarkLength = 12;

// The part after the last path separator (or drive colon), cut before its last '.'.
std::string nameFromLocation(const std::string& location)
{
    const size_t separator = location.find_last_of("/\\:");
    std::string base = separator == std::string::npos ? location : location.substr(separator + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

} // namespace

std::vector<std::string> splitPluginList(const std::string& list)
{
    // "a;;b" gives "a", "" and "b", and an empty list gives one empty entry.
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        const size_t cut = list.find(';', start);
        if (cut == std::string::npos) {
            entries.push_back(list.substr(start));
            return entries;
        }
        entries.push_back(list.substr(start, cut - start));
        start = cut + 1;
    }
}

PluginListEntry parsePluginEntry(const std::string& entry, std::ostream& err)
{
    PluginListEntry parsed;
    std::string rest = entry;
    while (!rest.empty() && rest[0] == '|') {
        rest.erase(0, 1);
        const size_t close = rest.find('|');
        if (close == std::string::npos) {
            // No bar is left in rest at this point, so the loop condition ends the loop after the
            // message.
            err << "Error: Mismatched '|' in env_vars[i] at '" << rest << "'\n";
            continue;
        }
        const std::string group = rest.substr(0, close);
        const size_t equals = group.find('=');
        if (equals == std::string::npos)
            parsed.groups[group] = std::string();
        else
            parsed.groups[group.substr(0, equals)] = group.substr(equals + 1);
        rest.erase(0, close + 1);
    }

    const size_t equals = rest.find('=');
    const size_t internal = rest.find(kInternalMark);
    // An explicit name is looked for first: "x=<<internal><Foo>>" is named x. Without the "x=" the
    // name is Foo, the text after the mark less its two closing characters, while the location
    // keeps the whole text.
    if (equals != std::string::npos) {
        parsed.instanceName = rest.substr(0, equals);
        parsed.location = rest.substr(equals + 1);
    } else if (rest.size() >= kInternalMarkLength && internal != std::string::npos) {
        parsed.location = rest;
        const std::string after = rest.substr(internal + kInternalMarkLength);
        parsed.instanceName = after.size() < 2 ? after : after.substr(0, after.size() - 2);
    } else {
        parsed.location = rest;
        parsed.instanceName = nameFromLocation(rest);
    }
    return parsed;
}

} // namespace kl

#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace kl {

// One entry of a plug-in list: |name=value| groups, then [instance=]location.
struct PluginListEntry {
    std::string instanceName;
    std::string location;
    std::map<std::string, std::string> groups;
};

// Cut at every ';' without trimming: empty pieces are entries too.
std::vector<std::string> splitPluginList(const std::string& list);
// A group without its closing bar is reported on err and dropped.
PluginListEntry parsePluginEntry(const std::string& entry, std::ostream& err);
// The name, else the name followed by 0..99, whichever is free first; false when all are taken.
template <class Taken>
bool uniquePluginInstanceName(const std::string& name, Taken taken, std::string& unique)
{
    if (!taken(name)) {
        unique = name;
        return true;
    }
    for (unsigned i = 0; i < 100; ++i) {
        std::string candidate = name + std::to_string(i);
        if (!taken(candidate)) {
            unique = candidate;
            return true;
        }
    }
    return false;
}

} // namespace kl

#include "runtime/services/GlobalSystemAttributes.h"

#include "runtime/services/GlobStyleMatch.h"

namespace {

GlobalSystemAttributes* globalInstance = nullptr;

} // namespace

GlobalSystemAttributes::GlobalSystemAttributes()
{
    globalInstance = this;
}

GlobalSystemAttributes::~GlobalSystemAttributes()
{
    globalInstance = nullptr;
}

GlobalSystemAttributes* GlobalSystemAttributes::instance()
{
    return globalInstance;
}

void GlobalSystemAttributes::addExclude(const std::string& pattern)
{
    if (!pattern.empty())
        patterns_.emplace_back(pattern, false);
}

void GlobalSystemAttributes::addInclude(const std::string& pattern)
{
    if (!pattern.empty())
        patterns_.emplace_back(pattern, true);
}

bool GlobalSystemAttributes::isVisible(const std::string& name) const
{
    if (name.empty())
        return false;
    bool visible = true;
    for (const auto& [pattern, include] : patterns_) {
        if (GlobStyleMatch(pattern, name))
            visible = include;
    }
    return visible;
}

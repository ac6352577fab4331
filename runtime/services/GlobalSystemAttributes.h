#pragma once

#include <string>
#include <utility>
#include <vector>

// The process-wide filter of parameter names shown to plug-ins and debuggers: a list of
// include and exclude glob patterns where the last matching one decides. A board
// supplies the subclass; the newest object is the global instance.
class GlobalSystemAttributes {
public:
    GlobalSystemAttributes();
    virtual ~GlobalSystemAttributes();
    GlobalSystemAttributes(const GlobalSystemAttributes&) = delete;
    GlobalSystemAttributes& operator=(const GlobalSystemAttributes&) = delete;

    virtual void boardHook() = 0;
    // Empty patterns are ignored.
    virtual void addExclude(const std::string& pattern);
    virtual void addInclude(const std::string& pattern);
    // Throws what GlobStyleMatch throws for a malformed pattern.
    virtual bool isVisible(const std::string& name) const;

    // The global instance, or null.
    static GlobalSystemAttributes* instance();

private:
    // (pattern, include) in insertion order.
    std::vector<std::pair<std::string, bool>> patterns_;
};

#include "trace/KeepTraceString.h"

#include "runtime/services/ProcessSingletonRegistry.h"

#include <vector>

namespace kl {

// The texts of every module of the process, one list shared through the process singleton table. The
// list is never destroyed, so a kept text stays valid until the process ends, also while modules close.
class KeptTraceStrings {
public:
    KeptTraceStrings() { texts_.reserve(4000); }
    void keep(char* text) { texts_.push_back(text); }

private:
    std::vector<char*> texts_;
};

namespace {

KeptTraceStrings& keptTraceStrings()
{
    return *ProcessSingleton<KeptTraceStrings>::get();
}

} // namespace

char* keepTraceString(char* text)
{
    keptTraceStrings().keep(text);
    return text;
}

void createKeptTraceStringList()
{
    keptTraceStrings();
}

} // namespace kl

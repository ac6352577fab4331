#include "trace/KeepTraceString.h"

#include <vector>

namespace kl {

namespace {

class KeptTraceStrings {
public:
    KeptTraceStrings() { texts_.reserve(4000); }
    ~KeptTraceStrings()
    {
        for (char* text : texts_)
            delete[] text;
    }
    void keep(char* text) { texts_.push_back(text); }

private:
    std::vector<char*> texts_;
};

KeptTraceStrings& keptTraceStrings()
{
    static KeptTraceStrings kept;
    return kept;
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

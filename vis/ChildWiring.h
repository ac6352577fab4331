#pragma once

#include "gen/GeneratedComponent.h"
#include "runtime/core/Port.h"

#include <cstring>

namespace vis {

// Connections between a generated component's own ports and its children's, by child and port name.
// A connection whose end is missing (a child that was not made, a stand-in without the port) is left out.
class ChildWiring {
public:
    explicit ChildWiring(gen::GeneratedComponentBase& component) : component_(component) {}

    kl::Port* childPort(const char* child, const char* port) const
    {
        const gen::Rows<gen::ChildRow>& rows = component_.typeTable().children;
        for (uint32_t i = 0; i < rows.count && i < component_.children().size(); ++i)
            if (std::strcmp(rows[i].name, child) == 0 && component_.children()[i] != nullptr)
                return component_.children()[i]->lookupPort(port);
        return nullptr;
    }
    void connect(const char* fromChild, const char* fromPort, const char* toChild, const char* toPort) const
    {
        join(childPort(fromChild, fromPort), childPort(toChild, toPort));
    }
    void connectToOwn(const char* fromChild, const char* fromPort, kl::Port& own) const
    {
        join(childPort(fromChild, fromPort), &own);
    }
    void connectFromOwn(kl::Port& own, const char* toChild, const char* toPort) const
    {
        join(&own, childPort(toChild, toPort));
    }

private:
    static void join(kl::Port* from, kl::Port* to)
    {
        if (from != nullptr && to != nullptr)
            from->connect(to);
    }

    gen::GeneratedComponentBase& component_;
};

} // namespace vis

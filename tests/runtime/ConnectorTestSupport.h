#pragma once

#include "runtime/core/Node.h"
#include "tests/support/OutputCapture.h"

#include <sstream>
#include <string>
#include <utility>

namespace conntest {

// A plain named node to hang connectors under, for hierarchical names.
class NamedNode : public kl::NodeImplWithBase<kl::Node> {
public:
    explicit NamedNode(std::string name, kl::Node* parent = nullptr) : NodeImplWithBase(std::move(name))
    {
        setParent(parent);
    }
    std::string getTypeName() const override { return "NamedNode"; }
};

struct Output {
    std::string out;
    std::string err;
};

// Runs body with this process's standard output and error captured.
template <class Body>
Output capture(Body&& body)
{
    testsupport::OutputCapture err(2);
    testsupport::OutputCapture out(1);
    body();
    Output o;
    o.out = out.stop();
    o.err = err.stop();
    return o;
}

// A pointer as the C++ stream prints it.
inline std::string ptr(const void* p)
{
    std::ostringstream s;
    s << p;
    return s.str();
}

} // namespace conntest

#pragma once

#include "runtime/core/Node.h"

#include <cstddef>
#include <string>

namespace kl {

class Port;

// Empty base of every component class (thread-domain support).
class MTDomainBase {};

// What every component presents to its parent, the engine and the debug
// servers: node identity and port lookup by name.
class ComponentBase : public Node, public MTDomainBase {
public:
    ~ComponentBase() override;

    virtual Port* findPort(const std::string& name, int index) = 0;
    virtual Port* findPort(const std::string& name) = 0;
    virtual Port* lookupPort(const std::string& name, int index) = 0;
    virtual Port* lookupPort(const std::string& name) = 0;

    // Components are allocated from the general heap through these.
    static void* operator new(size_t size);
    static void* operator new[](size_t size);
    static void operator delete(void* memory) noexcept;
    static void operator delete[](void* memory) noexcept;
};

} // namespace kl

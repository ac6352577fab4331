#include "runtime/core/Node.h"

namespace kl {

Node::~Node() = default;

std::string Node::getHierarchicalName() const
{
    const Node* parent = getParent();
    if (parent == nullptr)
        return getName();
    return parent->getHierarchicalName() + "." + getName();
}

} // namespace kl

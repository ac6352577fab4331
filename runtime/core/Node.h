#pragma once

#include <string>
#include <utility>

namespace kl {

// Every object of the component graph: components, ports and behaviour connectors.
class Node {
public:
    virtual ~Node();
    virtual std::string getName() const = 0;
    // The dynamic class name of the object.
    virtual std::string getTypeName() const = 0;
    virtual Node* getParent() const = 0;
    virtual void setParent(Node* parent) = 0;
    // The dotted path from the root.
    virtual std::string getHierarchicalName() const;
};

// Storage of a node's name and parent on top of Base.
template <class Base>
class NodeImplWithBase : public Base {
public:
    template <class... BaseArgs>
    explicit NodeImplWithBase(std::string name, BaseArgs&&... baseArgs)
        : Base(std::forward<BaseArgs>(baseArgs)...), name_(std::move(name))
    {
    }

    std::string getName() const override { return name_; }
    Node* getParent() const override { return parent_; }
    void setParent(Node* parent) override { parent_ = parent; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    Node* parent_ = nullptr;
    std::string name_;
};

} // namespace kl

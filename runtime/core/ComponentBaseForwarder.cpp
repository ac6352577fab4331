#include "runtime/core/ComponentBaseForwarder.h"

#include "runtime/core/Port.h"

namespace kl {

ComponentBaseForwarder::~ComponentBaseForwarder()
{
    delete component_;
}

std::string ComponentBaseForwarder::getName() const
{
    return component_->getName();
}

std::string ComponentBaseForwarder::getTypeName() const
{
    return component_->getTypeName();
}

Node* ComponentBaseForwarder::getParent() const
{
    return component_->getParent();
}

void ComponentBaseForwarder::setParent(Node* parent)
{
    component_->setParent(parent);
}

std::string ComponentBaseForwarder::getHierarchicalName() const
{
    return component_->getHierarchicalName();
}

Port* ComponentBaseForwarder::findPort(const std::string& name, int index)
{
    return component_->findPort(name, index);
}

Port* ComponentBaseForwarder::findPort(const std::string& name)
{
    return component_->findPort(name);
}

Port* ComponentBaseForwarder::lookupPort(const std::string& name, int index)
{
    return component_->lookupPort(name, index);
}

Port* ComponentBaseForwarder::lookupPort(const std::string& name)
{
    return component_->lookupPort(name);
}

void ComponentBaseForwarder::connectForwardedPort(int mode, const std::string& name, Port* port)
{
    Port* wrapped = findPort(name);
    switch (mode) {
    case 0:
        wrapped->connect(port);
        break;
    case 1:
    case 2:
        port->connect(wrapped);
        break;
    default:
        break;
    }
}

} // namespace kl

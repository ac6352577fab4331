#include "selk/SelkInstance.h"

namespace selk::r0master {

SelkInstance::SelkInstance(SelkConnectionInterface* connection, const std::string& instanceName, uint32_t flags)
    : caller_(connection, (flags & THROW_ON_ERROR) != 0), connection_(connection), requestedName_(instanceName),
      flags_(flags)
{
    info_.instName = instanceName;
}

SelkInstance::~SelkInstance() = default;

SelkFunctionCaller& SelkInstance::getFunctionCaller()
{
    return caller_;
}

void SelkInstance::setProperty(const std::string& name, const SelkValue& value)
{
    properties_[name] = value;
}

} // namespace selk::r0master

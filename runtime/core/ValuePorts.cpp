#include "runtime/core/ValuePorts.h"

#include "runtime/core/TypedConnector.h"

namespace kl {

namespace {

void ignoreValue(void*, uint64_t)
{
}

} // namespace

ValuePort64::ValuePort64()
{
    addBehaviour("setValue", &setValue);
    setValue.addPrecallBinding(Delegate::make(this, &ignoreValue));
}

ValuePort64::~ValuePort64() = default;

ValueStatePort64::ValueStatePort64()
{
    addBehaviour("getValue", &getValue);
}

ValueStatePort64::~ValueStatePort64() = default;

} // namespace kl

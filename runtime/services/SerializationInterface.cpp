#include "runtime/services/SerializationInterface.h"

namespace cp {

SerializationInterface::Callback::~Callback() = default;

SerializationInterface::~SerializationInterface() = default;

Serializable::~Serializable() = default;

} // namespace cp

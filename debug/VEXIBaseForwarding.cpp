#include "debug/VEXIBase.h"

namespace kl {

void VEXIBase::registerChild(eslapi::VEXI*, const std::string&) {}

void VEXIBase::enableChildForwarding()
{
    childForwardingRequested_ = true;
}

void VEXIBase::buildChildMap() {}

} // namespace kl

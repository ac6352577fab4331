#include "debug/VEXIDisassembler.h"

#include <cstring>

namespace eslapi {

CAInterface* VEXIDisassembler::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    if (ifName == nullptr || minRev > IFREVISION())
        return nullptr;
    if (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, CAInterface::IFNAME()) != 0)
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = IFREVISION();
    return this;
}

} // namespace eslapi

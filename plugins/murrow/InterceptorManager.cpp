#include "plugins/murrow/InterceptorManager.h"

#include "plugins/murrow/MurrowDiagnostics.h"

#include <cstring>

namespace scxfer {

eslapi::CAInterface* InterceptorManager::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                         eslapi::if_rev_t* actualRev)
{
    if (ifName == nullptr || minRev > 0 ||
        (std::strcmp(ifName, InterceptorInterface::IFNAME()) != 0 &&
         std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
        return nullptr;
    if (actualRev != nullptr)
        *actualRev = 0;
    return this;
}

void InterceptorManager::setLibraryHandle(kl::LibraryHandle handle)
{
    handle_ = handle;
}

bool InterceptorManager::findSymbol(const char* const& name, void*& result)
{
    void* symbol = handle_ != nullptr && name != nullptr ? kl::getProcAddress(handle_, name) : nullptr;
    if (symbol != nullptr) {
        result = symbol;
        return true;
    }
    if (murrow::interceptorLevel > 0)
        murrow::out() << "Failed to find symbol " << (name != nullptr ? name : "") << "\n";
    return false;
}

} // namespace scxfer

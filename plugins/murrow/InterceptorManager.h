#pragma once

#include "runtime/core/CAInterface.h"
#include "runtime/services/HostLibraries.h"

namespace scxfer {

// Symbol lookup in the interceptor library, for components that find the plug-in's
// "scxferInterceptor" registry entry.
class InterceptorInterface {
public:
    static eslapi::if_name_t IFNAME() { return "scxfer.InterceptorInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual void setLibraryHandle(kl::LibraryHandle handle) = 0;
    // True, with the symbol's address in result, when the library exports the name.
    virtual bool findSymbol(const char* const& name, void*& result) = 0;

protected:
    ~InterceptorInterface() = default;
};

class InterceptorManager : public InterceptorInterface, public eslapi::CAInterface {
public:
    ~InterceptorManager() override = default;
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    void setLibraryHandle(kl::LibraryHandle handle) override;
    bool findSymbol(const char* const& name, void*& result) override;

private:
    kl::LibraryHandle handle_ = nullptr;
};

} // namespace scxfer

#pragma once

#include "runtime/core/CAInterface.h"

#include <map>
#include <string>

namespace eslapi {

// Receives the names and revisions of a registry's entries.
class InterfaceVisitor {
public:
    virtual ~InterfaceVisitor() {}
    virtual void visit(if_name_t name, if_rev_t revision) = 0;
};

// A table from interface names to (revision, interface) that an object with
// several interfaces embeds and forwards ObtainInterface to.
class CAInterfaceRegistryIF : public CAInterface {
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override = 0;
    virtual void RegisterInterface(if_name_t ifName, if_rev_t ifRev, CAInterface* iface) = 0;
    virtual void UnregisterInterface(if_name_t ifName) = 0;
    virtual void EnumerateInterfaces(InterfaceVisitor* visitor) = 0;
    virtual const char* getName() = 0;

    static if_name_t IFNAME() { return "eslapi.CAInterfaceRegistry"; }
    static if_rev_t IFREVISION() { return 0; }
};

// Owns none of the interfaces entered in it: they must outlive its use.
class CAInterfaceRegistry : public CAInterfaceRegistryIF {
public:
    // Enters itself as "eslapi.CAInterface", and with registerAsRegistry also as
    // "eslapi.CAInterfaceRegistry", both at revision 0.
    CAInterfaceRegistry(const char* name, bool registerAsRegistry);
    CAInterfaceRegistry(const CAInterfaceRegistry&) = delete;
    CAInterfaceRegistry& operator=(const CAInterfaceRegistry&) = delete;

    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override;
    // Ignores a null interface or name and never lets a lower revision replace a higher one.
    void RegisterInterface(if_name_t ifName, if_rev_t ifRev, CAInterface* iface) override;
    void UnregisterInterface(if_name_t ifName) override;
    // Visits the entries in byte-wise order of their names.
    void EnumerateInterfaces(InterfaceVisitor* visitor) override;
    const char* getName() override;
    // From now on a request for a newer revision than registered is reported
    // on the error stream, followed by the hint (kept, not copied).
    virtual void enableRevisionErrors(const char* hint);

private:
    struct Entry {
        if_rev_t revision;
        CAInterface* iface;
    };

    std::map<std::string, Entry> entries_;
    std::string name_;
    bool revisionErrors_ = false;
    const char* revisionHint_ = nullptr;
};

// The typed shortcuts: the interface type's own name and revision.
template <class T>
T* obtainInterface(CAInterface* object)
{
    return static_cast<T*>(object->ObtainInterface(T::IFNAME(), T::IFREVISION(), nullptr));
}

template <class T>
void registerInterface(CAInterfaceRegistryIF* registry, T* iface)
{
    registry->RegisterInterface(T::IFNAME(), T::IFREVISION(), iface);
}

} // namespace eslapi

#pragma once

#include "runtime/core/CAInterface.h"

#include <cstdint>
#include <map>
#include <string>

namespace kl {

// Receives each visible entry of a component registry.
class ComponentVisitor {
public:
    virtual ~ComponentVisitor() {}
    virtual void visit(const char* name, eslapi::CAInterface* iface) = 0;
};

// Named global components of one simulation ("scheduler", "SingletonRegistry", ...).
class ComponentRegistry : public eslapi::CAInterface {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override = 0;
    virtual eslapi::CAInterface* findComponent(const char* name) = 0;
    virtual void registerComponent(const char* name, eslapi::CAInterface* iface) = 0;
    virtual void unregisterComponent(const char* name) = 0;
    virtual void forEachComponent(ComponentVisitor* visitor) = 0;
    virtual void hideComponent(const char* name) = 0;
    // Adds delta to the entry's count and returns the new count.
    virtual int32_t addReference(const char* name, int32_t delta) { return 0; }

    static eslapi::if_name_t IFNAME() { return "kl.ComponentRegistry"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }
};

// Neither the delegate nor the registered interfaces are owned or released.
class SimpleComponentRegistry : public ComponentRegistry {
public:
    // With a delegate, interface requests are answered by the delegate.
    explicit SimpleComponentRegistry(eslapi::CAInterface* delegate);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    // Hidden entries are found as well.
    eslapi::CAInterface* findComponent(const char* name) override;
    // Replaces an existing entry whole: visible again, count 0.
    void registerComponent(const char* name, eslapi::CAInterface* iface) override;
    void unregisterComponent(const char* name) override;
    // Visible entries only, in name order.
    void forEachComponent(ComponentVisitor* visitor) override;
    void hideComponent(const char* name) override;
    // 0 for a null or unknown name. The count only counts: nothing is removed at 0.
    int32_t addReference(const char* name, int32_t delta) override;

private:
    struct Entry {
        bool visible;
        int32_t referenceCount;
        eslapi::CAInterface* iface;
    };

    eslapi::CAInterface* delegate_;
    std::map<std::string, Entry> entries_;
};

// Looks a component up in the registry's "kl.ComponentRegistry" and asks it for
// an interface. On failure returns null and, when errorText is given, a static
// text naming the failing step.
eslapi::CAInterface* obtainComponentInterface(eslapi::CAInterface* registry, const char* componentName,
                                              eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                              eslapi::if_rev_t* actualRev, const char** errorText);

} // namespace kl

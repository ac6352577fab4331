#pragma once

#include "runtime/core/CAInterface.h"
#include "trace/plugins/GenericPlugin.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace tavcores {

class Cluster;

// The cluster's side of one kind of built-in plug-in: a component in the simulation's component
// registry, named after the plug-in's interface, that takes the plug-ins' factories.
class PluginRegistrarBase {
public:
    virtual ~PluginRegistrarBase() = default;
    // The name the component is registered under.
    virtual const char* componentName() const = 0;
    virtual eslapi::CAInterface* component() = 0;
    // Takes back everything handed to the cores and deletes the plug-in objects. Runs in the
    // cluster's terminate, before the plug-in instances are released.
    virtual void releaseAll() = 0;
};

// A registrar for plug-ins whose objects implement I. Each registered factory's object is made at
// once and given to bind(), which hands the cores what they need of it (handlers); releaseAll()
// calls unbind() and deletes the objects. A new kind derives from this and is listed in
// makePluginRegistrars().
template <class I>
class PluginRegistrar : public kl::FactoryPluginInterface<I>, public PluginRegistrarBase {
public:
    using Factory = typename kl::FactoryPluginInterface<I>::Factory;

    explicit PluginRegistrar(Cluster& cluster) : cluster_(cluster) {}
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (ifName == nullptr || minRev != 0 ||
            (std::strcmp(ifName, I::IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = 0;
        return static_cast<kl::FactoryPluginInterface<I>*>(this);
    }

    bool registerFactory(Factory* factory, uint32_t, uint32_t, uint32_t) override
    {
        if (factory == nullptr)
            return false;
        I* object = factory->create();
        // A plug-in with nothing for the cores stays registered and idle.
        if (object == nullptr)
            return true;
        objects_.emplace_back(object);
        bind(*object);
        return true;
    }

    const char* componentName() const override { return I::IFNAME(); }
    eslapi::CAInterface* component() override { return static_cast<kl::FactoryPluginInterface<I>*>(this); }
    void releaseAll() override
    {
        if (objects_.empty())
            return;
        unbind();
        objects_.clear();
    }

protected:
    // Hands the cores what they need of a new plug-in object.
    virtual void bind(I& object) = 0;
    // Takes back everything bind() handed out, for every object.
    virtual void unbind() = 0;

    Cluster& cluster_;

private:
    std::vector<std::unique_ptr<I>> objects_;
};

// One registrar of each kind the cluster serves.
std::vector<std::unique_ptr<PluginRegistrarBase>> makePluginRegistrars(Cluster& cluster);

} // namespace tavcores

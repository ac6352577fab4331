#pragma once

#include "runtime/BuildVersion.h"
#include "runtime/core/ComponentRegistry.h"
#include "trace/plugins/PluginInterface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kl {

// The library factory of a built-in plug-in P: one static object per built-in. P supplies
// type(), initParameterInfos(list) and instantiate(name, count, values).
template <class P>
class GenericPluginFactory : public QTV::v1::PluginFactory {
public:
    GenericPluginFactory() { P::initParameterInfos(infos_); }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (ifName == nullptr)
            return nullptr;
        if (std::strcmp(ifName, QTV::v1::PluginFactory::IFNAME()) == 0 && minRev <= QTV::v1::PluginFactory::IFREVISION())
            return answer(actualRev, QTV::v1::PluginFactory::IFREVISION());
        if (std::strcmp(ifName, eslapi::CAInterface::IFNAME()) == 0 && minRev == 0)
            return answer(actualRev, 0);
        return nullptr;
    }
    uint32_t GetNumberOfParameters() override { return static_cast<uint32_t>(infos_.size()); }
    eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) override
    {
        if (infos == nullptr)
            return eslapi::VEXI_STATUS_IllegalArgument;
        for (size_t i = 0; i < infos_.size(); ++i)
            infos[i] = infos_[i];
        return eslapi::VEXI_STATUS_OK;
    }
    eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                     const eslapi::VEXIParameterValue_t* values) override
    {
        return P::instantiate(instanceName != nullptr ? instanceName : "", values != nullptr ? count : 0, values);
    }
    // The factory is static.
    void Release() override {}
    const char* GetType() override { return P::type(); }

private:
    eslapi::CAInterface* answer(eslapi::if_rev_t* actualRev, eslapi::if_rev_t revision)
    {
        if (actualRev != nullptr)
            *actualRev = revision;
        return this;
    }

    std::vector<eslapi::VEXIParameterInfo_t> infos_;
};

// A built-in plug-in instance, bound to the simulation through its component registry.
template <class Registry = ComponentRegistry>
class GenericPlugin : public QTV::v0::PluginInstance {
public:
    explicit GenericPlugin(std::string name) : name_(std::move(name)) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (ifName == nullptr || minRev != 0 ||
            (std::strcmp(ifName, QTV::v0::PluginInstance::IFNAME()) != 0 &&
             std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
            return nullptr;
        if (actualRev != nullptr)
            *actualRev = 0;
        return this;
    }
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface* registry) override
    {
        if (registry == nullptr) {
            reportError("NULL CAInterface simulation pointer registered");
            return eslapi::VEXI_STATUS_IllegalArgument;
        }
        simulation_ = registry;
        components_ = static_cast<Registry*>(registry->ObtainInterface(Registry::IFNAME(), 0, nullptr));
        if (components_ == nullptr) {
            reportError("Required simulation interface is not available");
            return eslapi::VEXI_STATUS_IllegalArgument;
        }
        return initialize() ? eslapi::VEXI_STATUS_OK : eslapi::VEXI_STATUS_GeneralError;
    }
    void Release() override { delete this; }
    const char* GetName() const override { return name_.c_str(); }

    virtual bool initialize() = 0;

protected:
    ~GenericPlugin() override {}
    // Prints "<name>: ERROR - <message>" on the error stream; always false.
    bool reportError(const std::string& message) const
    {
        std::fprintf(stderr, "%s: ERROR - %s\n", name_.c_str(), message.c_str());
        return false;
    }
    Registry* componentRegistry() const { return components_; }

private:
    std::string name_;
    eslapi::CAInterface* simulation_ = nullptr;
    Registry* components_ = nullptr;
};

// What the simulation component named I::IFNAME() offers under that name: it takes a plug-in's
// factory of I objects.
template <class I>
class FactoryPluginInterface : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return I::IFNAME(); }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    class Factory {
    public:
        virtual ~Factory() {}
        // The object belongs to the caller.
        virtual I* create() = 0;
    };

    virtual bool registerFactory(Factory* factory, uint32_t versionMajor, uint32_t versionMinor,
                                 uint32_t versionPatch) = 0;
};

// A built-in plug-in whose initialisation registers its factory of I objects with the component
// named after I; without such a component it stays idle.
template <class I>
class FactoryPlugin : public GenericPlugin<>, public FactoryPluginInterface<I>::Factory {
public:
    using GenericPlugin<>::GenericPlugin;

    bool initialize() override
    {
        eslapi::CAInterface* component = componentRegistry()->findComponent(I::IFNAME());
        if (component == nullptr)
            return true;
        auto* target = static_cast<FactoryPluginInterface<I>*>(
            component->ObtainInterface(FactoryPluginInterface<I>::IFNAME(), 0, nullptr));
        if (target == nullptr)
            return reportError(std::string("Simulation ") + I::IFNAME() + " is not compatible");
        if (!target->registerFactory(this, TOLVEX_RELEASE_VERSION_MAJOR, TOLVEX_RELEASE_VERSION_MINOR,
                                     TOLVEX_RELEASE_VERSION_BUILD))
            return reportError(std::string("Failed to register factory through ") + I::IFNAME());
        return true;
    }
};

} // namespace kl

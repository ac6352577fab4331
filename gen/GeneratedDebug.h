#pragma once

#include "debug/VEXIParameterAccessor.h"
#include "debug/VEXIParameterProxy.h"
#include "debug/VEXIRegisterEntry.h"
#include "gen/GeneratedDebugObject.h"
#include "gen/GeneratedPorts.h"
#include "runtime/core/KilnMakeComponent.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ParameterFilter;

namespace IoT_Halvane_48_NMS {

// The debug side of a generated component: the rows of its debug-interface port, its debug object
// (created at configure, destroyed at terminate), its debug-interface map of everything below it
// and the parameter proxies of its filtered children.
class GeneratedDebugComponent : public KilnMakeComponent {
public:
    using KilnMakeComponent::KilnMakeComponent;
    ~GeneratedDebugComponent() override;

    // Rows of the debug-interface port; bindDebugPortRows binds them, in this order.
    eslapi::VEXIReturn_t GetProperty(const std::string& name, std::string& value);
    void LoadApplicationFile(const std::string& file);
    void GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& applications);
    void bindDebugPortRows();

    // "$control" handlers.
    // Passes the file to each child whose control port has the behaviour bound, in child order.
    void loadApplicationFileHandler(const std::string& file);
    // Builds the own map on the first call made with a debug object, then copies it into map under
    // prefix, keeping the entries map already holds.
    void populateVEXIMapHandler(kl::CAInterfaceMap& map, const std::string& prefix);

    // Configure's debug step: the debug object, its register table, its port, the map, child forwarding.
    // Once per debug object: a repeated configure keeps the object it has.
    void registerDebug();
    // Terminate's debug step: the proxies in child order, then the debug object; the map is emptied.
    void releaseDebug();

    // Enters each key of childMap under prefix + key, replacing an entry of that name.
    void mergeChildVEXIMap(std::string prefix, const std::map<std::string, eslapi::CAInterface*>& childMap);
    // The "ETFR" register's read: the extended-target-features text.
    uint32_t readExtendedTargetFeatures(uint32_t id, std::string& text, bool doSideEffects);

    GeneratedDebugObject* debugObject() const { return ownedDebugObject_.get(); }
    const kl::VEXIMap& debugInterfaceMap() const { return vexiMap_; }
    size_t debugChildCount() const { return debugChildren_.size(); }
    // Null for a child without a filter, before the map is built and after terminate.
    VEXIParameterProxy* parameterProxy(size_t child) const;
    const std::map<std::string, std::string>& applications() const { return applications_; }

protected:
    // Declared by the type's constructor in child order: the child's control port, its instance name
    // and this component's filter for it (null when it has none).
    void addDebugChild(Builtin__ControlProtocol_1F* control, const std::string& name, ParameterFilter* filter);

    // The type's Component__<Type>_VEXI.
    virtual std::unique_ptr<GeneratedDebugObject> createDebugObject(kl::ComponentBase* engine) = 0;
    // The type's accessor records, closed by the record with id 0.
    virtual std::vector<kl::VEXIParameterAccessor> parameterAccessors() = 0;
    // The device registers that come before "ETFR"; none by default.
    virtual std::vector<kl::VEXIRegisterEntry> deviceRegisters();

private:
    struct DebugChild {
        Builtin__ControlProtocol_1F* control;
        std::string name;
        ParameterFilter* filter;
        std::unique_ptr<VEXIParameterProxy> proxy;
    };

    void buildRegisterMap();
    void buildDebugInterfaceMap();

    std::vector<DebugChild> debugChildren_;
    std::unique_ptr<GeneratedDebugObject> ownedDebugObject_;
};

// The child's own entry of a map the child filled with the empty prefix, or null.
eslapi::CAInterface* findChildVEXI(const kl::CAInterfaceMap& childMap, const std::string& childName);

} // namespace IoT_Halvane_48_NMS

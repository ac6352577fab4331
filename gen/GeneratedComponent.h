#pragma once

#include "gen/ComponentTypes.h"
#include "gen/GeneratedDebugObject.h"
#include "gen/GeneratedMTComponent.h"
#include "gen/GeneratedPorts.h"
#include "runtime/core/KilnMakeComponent.h"
#include "runtime/core/ParameterFilter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class VEXIParameterProxy;

namespace gen {

// The base every generated component type derives from (through GeneratedComponent<Table>). Its
// constructor runs the steps every generated constructor shares, from the type's table:
//   1. the KilnMakeComponent part with the type's properties;
//   2. the own parameters read from the instance map (clamped to their range) and stored;
//   3. one control port per child, the addressable port of types with a decoder, one filter per
//      filtered child, all in child order;
//   4. the own factory record's parameter descriptions and the id -> name map;
//   5. the thread-domain configuration (errors mark prior errors);
//   6. the children, each with its sub-parameters, the pinned values and the filter's visible
//      defaults, registered as subcomponents;
//   7. the control rows' binding and the child control ports' connection.
// Teardown runs the reverse: filters last-first, the addressable port, the id map, the child control
// ports last-first (releaseSharedParts, run by the factory's instance ahead of the type's own members),
// then the type's own ports last-first, then the KilnMakeComponent part, which deletes the children
// first-to-last.
class GeneratedComponentBase : public KilnMakeComponent {
    // The control rows and the debug rows reach the members below from their own files.
    friend class GeneratedControlRows;
    friend class GeneratedDebugRows;

public:
    ~GeneratedComponentBase() override;
    // Filters, the addressable port, the id map and the child control ports, in that order; once.
    // They go before the type's own ports, which a derived type's members hold.
    void releaseSharedParts();
    GeneratedComponentBase(const GeneratedComponentBase&) = delete;
    GeneratedComponentBase& operator=(const GeneratedComponentBase&) = delete;

    const TypeTable& typeTable() const { return table_; }
    // The property map getProperty answers from.
    const std::map<std::string, std::string>& properties() const { return componentInfo_; }
    std::string getTypeName() const override;

    // Children in declaration order (null where a child could not be made).
    const std::vector<kl::ComponentBase*>& children() const { return children_; }
    uint32_t childCount() const { return static_cast<uint32_t>(children_.size()); }
    // The child of that declared name, or null.
    kl::ComponentBase* child(const char* name) const;
    // The control port that calls child i's "$control".
    IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F& childControl(uint32_t i) { return *childControls_[i]; }
    // Child i's filter, or null when the child is listed unfiltered.
    ParameterFilter* childFilter(uint32_t i) const { return filters_[i].get(); }
    IoT_Halvane_48_NMS::Builtin__AddressablePortProtocol_1F* addressablePort() const { return addressablePort_.get(); }
    // The name of an own parameter id, or null.
    const std::string* parameterName(uint32_t id) const;
    // The own parameter's row index, or -1.
    int32_t parameterIndex(uint32_t id) const;
    // The id of an own parameter by its (case-sensitive) name: 0 for another name, 0xFFFFFFFF for the
    // empty name.
    uint32_t parameterIdByName(const std::string& name) const;

    // Parameter storage by row: integer writes keep the kind's width, bools are 0 or 1.
    void storeInteger(uint32_t row, uint64_t value);
    uint64_t loadInteger(uint32_t row) const { return integers_[row]; }
    void storeText(uint32_t row, const std::string& value) { texts_[row] = value; }
    const std::string& loadText(uint32_t row) const { return texts_[row]; }

    // Parameter access by id (parameter rows).
    eslapi::VEXIReturn_t parameter_read_func(uint32_t id, uint64_t* value);
    eslapi::VEXIReturn_t parameter_write_func(uint32_t id, const uint64_t* value);
    eslapi::VEXIReturn_t parameter_read_string_func(uint32_t id, std::string& value);
    eslapi::VEXIReturn_t parameter_write_string_func(uint32_t id, const std::string& value);

    // Control rows: binds the control handlers of the own "$control" and marks the local ones; and
    // connects each child control port to its child's "$control".
    void bindControlRows();
    void connectChildControlPorts();
    // Model steps of init, reset and terminate; without model code, forwarding to the children.
    virtual void modelInit();
    virtual void modelReset(int32_t level);
    virtual void modelTerminate();
    // Register rows a device model lists in its debug table ahead of "ETFR"; none by default.
    virtual void appendDeviceRegisterRows(std::vector<kl::VEXIRegisterEntry>& rows);
    // Memory spaces a device model adds to its debug object once it exists; none by default.
    virtual void addDeviceMemorySpaces(kl::VEXIBase& debug);

    // Debug rows: the debug object and maps made at configure, released at terminate.
    void registerDebug();
    void releaseDebug();
    // Rows of the debug-interface port, bound by bindDebugPortRows in this order.
    eslapi::VEXIReturn_t GetProperty(const std::string& name, std::string& value);
    void LoadApplicationFile(const std::string& file);
    void GetApplicationsAndCommandLineParams(std::map<std::string, std::string>& applications);
    void bindDebugPortRows();
    // "$control" handlers of application loading and of the debug-interface map.
    void loadApplicationFileHandler(const std::string& file);
    void populateVEXIMapHandler(kl::CAInterfaceMap& map, const std::string& prefix);
    void mergeChildVEXIMap(std::string prefix, const std::map<std::string, eslapi::CAInterface*>& childMap);
    // The "ETFR" register's read: the extended-target-features text.
    uint32_t readExtendedTargetFeatures(uint32_t id, std::string& text, bool doSideEffects);
    IoT_Halvane_48_NMS::GeneratedDebugObject* debugObject() const { return ownedDebugObject_.get(); }
    const kl::VEXIMap& debugInterfaceMap() const { return vexiMap_; }
    // Null for an unfiltered child, before the map is built and after terminate.
    VEXIParameterProxy* parameterProxy(uint32_t child) const;

    // The ends of listed connections left unmade: a port a child does not publish ("child.port[i]")
    // or a pair that would not connect ("from -> to").
    const std::vector<std::string>& unwiredConnections() const { return unwired_; }

protected:
    GeneratedComponentBase(const TypeTable& table, const char* instanceName, kl::SimulationContext* context,
                           const kl::Params& params);

    // Wiring of a container's children, once at construction.
    // A child's port; one the child does not publish is reported by the child's findPort, noted as
    // unwired and gives null.
    kl::Port* childPort(const char* childName, const char* name, int index = -1);
    // Connects two ends found; a connection refused is noted as unwired.
    void join(kl::Port* from, kl::Port* to);
    // Names the addressable port and places it under this component, ahead of the address map.
    void openAddressMap();
    // Maps [first, last] of the child "busdecoder" onto [targetFirst, targetLast] of target, through
    // the addressable port. Only for types with a decoder.
    void mapRange(uint64_t first, uint64_t last, kl::Port* target, uint64_t targetFirst, uint64_t targetLast);
    // Drives a line whose far end may still be a shell without the port.
    static void drive(IoT_Halvane_48_NMS::Signal_1F& line, kl::Signal::State value);
    // The reset button's information report, the same text in every type that passes the button on.
    void reportPowerOnResetButton(kl::Signal::State value);

    // The parameter proxies of the filtered children, in child order (null until the debug map is built).
    std::vector<std::unique_ptr<VEXIParameterProxy>> parameterProxies_;
    bool vexiMapBuilt_ = false;

private:
    void readOwnParameters(const kl::Params& params);
    // An own parameter as the instance map gives it, as text (decimal for integers).
    std::string ownValueText(const kl::Params& params, uint32_t id) const;
    void takeOwnRecord();
    void createChildren(const kl::Params& params);
    void buildDebugInterfaceMap();
    void buildRegisterMap();

    const TypeTable& table_;
    std::vector<uint64_t> integers_;
    std::vector<std::string> texts_;
    std::vector<kl::ComponentBase*> children_;
    std::vector<std::unique_ptr<IoT_Halvane_48_NMS::Builtin__ControlProtocol_1F>> childControls_;
    std::map<uint32_t, std::string> parameterNames_;
    std::unique_ptr<IoT_Halvane_48_NMS::Builtin__AddressablePortProtocol_1F> addressablePort_;
    std::vector<std::unique_ptr<ParameterFilter>> filters_;
    std::unique_ptr<IoT_Halvane_48_NMS::GeneratedDebugObject> ownedDebugObject_;
    std::vector<std::string> unwired_;
};

// One class per type: Component__<Type> is GeneratedComponent<its table> or derives from it.
template <const TypeTable& Table>
class GeneratedComponent : public GeneratedComponentBase {
public:
    static const TypeTable& table() { return Table; }

    GeneratedComponent(const char* instanceName, kl::SimulationContext* context, const kl::Params& params)
        : GeneratedComponentBase(Table, instanceName, context, params)
    {
    }
};

} // namespace gen

#pragma once

// The interface every plug-in library implements. It needs only the interface base and the
// debug-interface records, so a plug-in built outside the tree includes this and links nothing
// of the simulator.
#include "debug/VEXIRecords.h"
#include "runtime/core/CAInterface.h"

#include <cstdint>

namespace QTV::v0 {

// One plug-in instance ("PluginInstance0"), made by its library's factory.
class PluginInstance : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "PluginInstance0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // 0, or the debug interface's status code of the failure. The registry is valid only
    // during the call.
    virtual eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface* registry) = 0;
    virtual void Release() = 0;
    virtual const char* GetName() const = 0;
};

// A library's factory ("PluginFactory0" revision 0).
class PluginFactory : public eslapi::CAInterface {
public:
    static eslapi::if_name_t IFNAME() { return "PluginFactory0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual uint32_t GetNumberOfParameters() = 0;
    // The caller sizes the array with GetNumberOfParameters.
    virtual eslapi::VEXIReturn_t GetParameterInfos(eslapi::VEXIParameterInfo_t* infos) = 0;
    // The values' ids are the factory's own parameter ids; null values when count is 0.
    virtual eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                             const eslapi::VEXIParameterValue_t* values) = 0;
    virtual void Release() = 0;
};

} // namespace QTV::v0

namespace QTV::v1 {

// The same factory asked for "PluginFactory0" revision 1: it also tells its plug-in type.
class PluginFactory : public QTV::v0::PluginFactory {
public:
    static eslapi::if_rev_t IFREVISION() { return 1; }

    virtual const char* GetType() = 0;
};

} // namespace QTV::v1

// The library entry points: the factory object, and the mark of a JSON-RPC plug-in library.
namespace QTV {
extern "C" {
typedef eslapi::CAInterface* (*GetCAInterfaceFunction)();
}
constexpr const char* kGetCAInterfaceSymbol = "GetCAInterface";
constexpr const char* kSelkInitPluginSymbol = "selkInitPlugin";
} // namespace QTV

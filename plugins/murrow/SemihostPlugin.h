#pragma once

#include "plugins/murrow/SemihostCore.h"
#include "trace/EventClass.h"
#include "trace/plugins/PluginInterface.h"

#include <ostream>
#include <string>
#include <vector>

namespace kl {
class ComponentRegistry;
}
namespace QTV::v1 {
class ComponentTraceInterface;
}
namespace scxfer {
class InterceptorManager;
}

// One trace field to subscribe to: its index in the event class goes to *destination. A list
// ends with a record whose name is null.
struct ValueBind_t {
    const char* name;
    int32_t* destination;
    bool optional;
};

// Subscribes the callback to one trace source of a component with the listed fields; false, with
// the reason written to the error stream, when the source, a field or the subscription fails.
bool registerTraceCallback(QTV::v1::ComponentTraceInterface* trace, const char* sourceName, const ValueBind_t* bindings,
                           void* userData, QTV::v1::EventCallback callback, std::ostream& error);

// The callback on each hooked core's "SEMIHOSTING_PRECALL"; the user data is the core's SemihostCore.
void semihostEvent(void* userData, const QTV::v1::EventClass* eventClass, const uint8_t* record);

// The plug-in instance base: binds itself to a simulation and hooks every processor core's
// semihosting calls; the subclass serves them.
class SemihostPlugin : public QTV::v0::PluginInstance {
public:
    static constexpr uint32_t kCallNameCount = 258;

    explicit SemihostPlugin(const char* name);
    ~SemihostPlugin() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::VEXIReturn_t RegisterSimulation(eslapi::CAInterface* simulation) override;
    void Release() override;
    const char* GetName() const override;

    // True when the call was served.
    virtual bool handleSVC(SemihostCore* core, uint32_t number, SemihostAddress block, uint32_t width) = 0;
    // 0 when the interceptor is ready, else 1.
    virtual uint32_t loadInterceptor() = 0;
    virtual scxfer::InterceptorManager* getInterceptorManager() = 0;

    // The name of a semihosting operation in messages.
    std::string callName(uint64_t number) const;

private:
    // Hooks one component when it is a usable core; 1 ends the registration, 0 goes on.
    eslapi::VEXIReturn_t hookCore(QTV::v1::ComponentTraceInterface* component, const std::string& path);
    void unregisterIfOurs(const char* name, eslapi::CAInterface* entry);

    std::string name_;
    std::vector<std::string> callNames_;
    // Kept to take this instance's entries out again at release.
    kl::ComponentRegistry* components_ = nullptr;
};

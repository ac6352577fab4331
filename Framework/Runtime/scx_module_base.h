#pragma once

#include "runtime/core/Params.h"

#include <cstdint>
#include <map>
#include <string>

namespace kl {
class ComponentFactory;
class Port;
} // namespace kl

namespace scx {

class ExportedVirtualSubsystem;

// Turns a SystemC module's elaboration and simulation callbacks into the engine's
// connect, init, reset and end steps.
class scx_module_base {
public:
    explicit scx_module_base(const std::string& name) : m_name(name) {}

    void before_end_of_elaboration();
    void end_of_elaboration();
    void start_of_simulation();
    void end_of_simulation();

    const std::string& name() const { return m_name; }

private:
    std::string m_name;
};

// The module base with the exported subsystem it owns.
class scx_evs_base : public scx_module_base {
public:
    // Creates the subsystem, which registers with the engine.
    scx_evs_base(const std::string& name, kl::ComponentFactory* factory);
    virtual ~scx_evs_base();
    scx_evs_base(const scx_evs_base&) = delete;
    scx_evs_base& operator=(const scx_evs_base&) = delete;

    // The top component's port; the null port without a subsystem or top component.
    kl::Port* findPort(const std::string& name);
    kl::Port* findPort(const std::string& name, int index);
    bool publishPeerPort(const std::string& name, kl::Port* port);
    bool publishPeerPort(const std::string& name, kl::Port* port, unsigned index);
    // The subsystem's parameters; false or empty without a subsystem.
    bool getParameter(const std::string& name, std::string& value);
    std::map<std::string, std::string> getParameterValues();
    bool setParameter(const std::string& name, const std::string& value);
    // The subsystem's loads; nothing without a subsystem.
    void loadApplication(const std::string& instance, const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);

    ExportedVirtualSubsystem* subsystem() const { return m_subsystem; }

private:
    ExportedVirtualSubsystem* m_subsystem;
};

} // namespace scx

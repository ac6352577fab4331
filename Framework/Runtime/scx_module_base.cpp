/*
 * Drives the engine through connect, init, reset and end, one step for each SystemC callback, and
 * passes port, parameter and load calls to the exported subsystem that the module owns. The steps
 * rely on the callbacks arriving in SystemC's order. The engine is shared by the whole process,
 * while each scx_evs_base has its own subsystem.
 */
#include "Framework/Runtime/scx_module_base.h"

#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"
#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/core/NullPort.h"

namespace scx {

namespace {
const char* const kModuleType = "scx_module_base";
}

// Works just inside members of scx_module_base, as it reads m_name, and the format must hold
// exactly one %s for it. Fetching the report handler ends the process if none has been set.
#define SCX_MODULE_TRACE(format)                                                                                       \
    getReportHandler()->message(500, kModuleType, __FILE__, __LINE__, format, m_name.c_str())

// The engine is shared, so with two modules in a design this step reaches it twice; the same holds
// for the three callbacks below.
void scx_module_base::before_end_of_elaboration()
{
    SCX_MODULE_TRACE("before_end_of_elaboration('%s')");
    getSimulationEngine()->connect();
}

void scx_module_base::end_of_elaboration()
{
    SCX_MODULE_TRACE("end_of_elaboration('%s')");
    getSimulationEngine()->init();
}

void scx_module_base::start_of_simulation()
{
    SCX_MODULE_TRACE("start_of_simulation('%s')");
    getSimulationEngine()->reset();
}

void scx_module_base::end_of_simulation()
{
    SCX_MODULE_TRACE("end_of_simulation('%s')");
    getSimulationEngine()->end();
}

// The module base is built first and keeps its own copy of the name. The subsystem created here
// belongs to this object until the destructor deletes it, which is why copying is disabled in the
// class.
scx_evs_base::scx_evs_base(const std::string& name, kl::ComponentFactory* factory)
    : scx_module_base(name), m_subsystem(new ExportedVirtualSubsystem(name, factory))
{
}

scx_evs_base::~scx_evs_base()
{
    delete m_subsystem;
}

kl::Port* scx_evs_base::findPort(const std::string& name)
{
    // Callers get the null port object rather than a null pointer when there is no subsystem.
    return m_subsystem != nullptr ? m_subsystem->findTopComponentPort(name) : kl::NullPort::instance();
}

kl::Port* scx_evs_base::findPort(const std::string& name, int index)
{
    return m_subsystem != nullptr ? m_subsystem->findTopComponentPort(name, index) : kl::NullPort::instance();
}

bool scx_evs_base::publishPeerPort(const std::string& name, kl::Port* port)
{
    // The && skips the call without a subsystem, so false can mean either that none exists or that
    // it refused the port.
    return m_subsystem != nullptr && m_subsystem->publishPeerPort(name, port);
}

bool scx_evs_base::publishPeerPort(const std::string& name, kl::Port* port, unsigned index)
{
    return m_subsystem != nullptr && m_subsystem->publishPeerPort(name, port, index);
}

bool scx_evs_base::getParameter(const std::string& name, std::string& value)
{
    return m_subsystem != nullptr && m_subsystem->getParameter(name, value);
}

std::map<std::string, std::string> scx_evs_base::getParameterValues()
{
    return m_subsystem != nullptr ? m_subsystem->getParameterValues() : std::map<std::string, std::string>();
}

bool scx_evs_base::setParameter(const std::string& name, const std::string& value)
{
    return m_subsystem != nullptr && m_subsystem->setParameter(name, value);
}

void scx_evs_base::loadApplication(const std::string& instance, const std::string& file)
{
    if (m_subsystem != nullptr)
        m_subsystem->loadApplication(instance, file);
}

void scx_evs_base::loadData(const std::string& instance, const std::string& file, const std::string& address)
{
    if (m_subsystem != nullptr)
        m_subsystem->loadData(instance, file, address);
}

} // namespace scx

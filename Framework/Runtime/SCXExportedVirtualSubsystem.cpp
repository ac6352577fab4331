#include "Framework/Runtime/SCXExportedVirtualSubsystem.h"

#include "Framework/Runtime/SCXSimulationEngine.h"
#include "Framework/Runtime/scx_simconfig.h"
#include "gen/scx_report_handler_if.h"
#include "runtime/core/NullPort.h"

namespace scx {

namespace {
const char* const kSubsystemType = "ExportedVirtualSubsystem";
}

void ExportedVirtualSubsystem::trace(const char* format)
{
    getReportHandler()->message(500, kSubsystemType, __FILE__, __LINE__, format, getName().c_str());
}

ExportedVirtualSubsystem::ExportedVirtualSubsystem(const std::string& name, kl::ComponentFactory* factory)
    : kl::ComponentWithPorts(name), m_simulationEngine(getSimulationEngine()), m_factory(factory)
{
    trace("ExportedVirtualSubsystem(name='%s')");
    if (m_factory == nullptr)
        getReportHandler()->fatal("factory pointer must not be NULL", __FILE__, __LINE__, "%s", name.c_str());
    kl::bindMemberBehaviour<&ExportedVirtualSubsystem::controlPortQuit>(m_controlPort.quit, this);
    kl::bindMemberBehaviour<&ExportedVirtualSubsystem::controlPortMessage>(m_controlPort.message, this);
    kl::bindMemberBehaviour<&ExportedVirtualSubsystem::controlPortIdle>(m_controlPort.idle, this);
    publishPeerPort("$control", &m_controlPort);
    // Without a factory the subsystem stays out of the engine: it has nothing to instantiate.
    if (m_factory != nullptr) {
        buildParameterTables();
        m_simulationEngine->registerSubsystem(this);
    }
}

ExportedVirtualSubsystem::~ExportedVirtualSubsystem()
{
    trace("~ExportedVirtualSubsystem('%s')");
    m_simulationEngine->unregisterSubsystem(this);
    if (m_resetDone && !m_terminated) {
        trace("disconnect('%s')");
        if (!m_controlPort.disconnect.isUnbound())
            m_controlPort.disconnect();
        trace("terminate('%s')");
        m_terminated = true;
        if (!m_controlPort.terminate.isUnbound())
            m_controlPort.terminate();
    }
    // The top component goes first: its "$control" is connected to this subsystem's port.
    delete m_topComponent;
    m_topComponent = nullptr;
    if (m_factory != nullptr)
        m_factory->release();
}

void ExportedVirtualSubsystem::instantiate()
{
    trace("instantiate('%s')");
    if (m_factory == nullptr)
        return;
    m_topComponent = m_factory->instantiate(getName(), &m_simulationEngine->simulationContext(), m_params);
    if (m_topComponent == nullptr) {
        getReportHandler()->fatal("instantiate() failed", __FILE__, __LINE__, "%s", getName().c_str());
        return;
    }
    m_controlPort.connect(m_topComponent->findPort("$control"));
}

void ExportedVirtualSubsystem::configure()
{
    trace("configure('%s')");
    if (!m_controlPort.configure.isUnbound())
        m_controlPort.configure(m_params);
}

void ExportedVirtualSubsystem::init()
{
    trace("init('%s')");
    if (!m_controlPort.init.isUnbound())
        m_controlPort.init();
}

void ExportedVirtualSubsystem::interconnect()
{
    trace("interconnect('%s')");
    if (!m_controlPort.interconnect.isUnbound())
        m_controlPort.interconnect();
}

void ExportedVirtualSubsystem::reset()
{
    trace("reset('%s')");
    if (!m_controlPort.reset.isUnbound())
        m_controlPort.reset(0);
    m_resetDone = true;
}

void ExportedVirtualSubsystem::interrupt()
{
    trace("interrupt('%s')");
    if (!m_controlPort.interrupt.isUnbound())
        m_controlPort.interrupt();
}

void ExportedVirtualSubsystem::disconnect()
{
    trace("disconnect('%s')");
    if (!m_controlPort.disconnect.isUnbound())
        m_controlPort.disconnect();
}

void ExportedVirtualSubsystem::terminate()
{
    trace("terminate('%s')");
    m_terminated = true;
    if (!m_controlPort.terminate.isUnbound())
        m_controlPort.terminate();
}

void ExportedVirtualSubsystem::populateVexiMap()
{
    trace("populateVexiMap('%s')");
    if (!m_controlPort.populateVEXIMap.isUnbound())
        m_controlPort.populateVEXIMap(m_vexiMap, std::string());
    for (const auto& [key, iface] : m_vexiMap)
        getReportHandler()->message(500, kSubsystemType, __FILE__, __LINE__, "populateVexiMap('%s'): '%s'=%p",
                                    getName().c_str(), key.c_str(), static_cast<void*>(iface));
}

void ExportedVirtualSubsystem::idle()
{
    if (!m_controlPort.idle.isUnbound())
        m_controlPort.idle();
}

void ExportedVirtualSubsystem::controlPortMessage(const std::string& text, int severity)
{
    trace("controlPortMessage('%s')");
    std::string copy = text;
    if (!copy.empty() && copy.back() == '\n')
        copy.pop_back();
    m_simulationEngine->setControlPortMessage(true);
    m_simulationEngine->message(copy, severity);
    m_simulationEngine->setControlPortMessage(false);
}

void ExportedVirtualSubsystem::controlPortQuit()
{
    trace("controlPortQuit('%s')");
    m_simulationEngine->requestStop();
}

void ExportedVirtualSubsystem::controlPortIdle()
{
    m_simulationEngine->notify_debuggable();
}

std::string ExportedVirtualSubsystem::getNamePrefix() const
{
    return getName() + ".";
}

uint32_t ExportedVirtualSubsystem::getTargetInfoCount()
{
    return m_factory != nullptr ? m_factory->getTargetInfoCount() : 0;
}

const kl::ComponentInfoRecord* ExportedVirtualSubsystem::getTargetInfo(uint32_t index)
{
    return m_factory != nullptr ? m_factory->getTargetInfo(index) : nullptr;
}

const kl::ComponentInfoRecord* ExportedVirtualSubsystem::findTargetInfo(const std::string& instancePath)
{
    return m_factory != nullptr ? m_factory->findComponentInfo(instancePath) : nullptr;
}

kl::Port* ExportedVirtualSubsystem::findTopComponentPort(const std::string& name)
{
    return m_topComponent != nullptr ? m_topComponent->findPort(name) : kl::NullPort::instance();
}

kl::Port* ExportedVirtualSubsystem::findTopComponentPort(const std::string& name, int index)
{
    return m_topComponent != nullptr ? m_topComponent->findPort(name, index) : kl::NullPort::instance();
}

} // namespace scx

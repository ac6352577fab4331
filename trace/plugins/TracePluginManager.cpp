/*
 * Decides which plug-in manager the program gets: the one made by the installed factory or, when
 * that is empty, a stand-alone one that does nothing. Installing a factory affects later calls of
 * createTracePluginManager, not managers already made.
 */
#include "trace/plugins/TracePluginManager.h"

#include <new>
#include <utility>

namespace kl {

namespace {

// Loads nothing: no plug-in library can be opened in this build.
class EmptyTracePluginManager : public TracePluginManager {
public:
    bool loadFromEnvironment() override { return true; }
    std::vector<eslapi::VEXIParameterInfo_t>&
    getParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos) override
    {
        infos.clear();
        return infos;
    }
    std::vector<QTV::v0::PluginInstance*>& instantiateAll(std::vector<QTV::v0::PluginInstance*>& instances,
                                                          const std::vector<eslapi::VEXIParameterValue_t>&) override
    {
        instances.clear();
        return instances;
    }
    void setSelkInstance(selk::r0master::SelkInstance*) override {}
    bool selkLoadPlugin(const std::string&) override { return false; }
    bool selkInstantiatePlugin(const std::string&, const std::string&) override { return true; }
};

// Built on first use and not deleted, so it can be used during static initialization and is still
// there during program exit.
TracePluginManagerFactory& factory()
{
    static TracePluginManagerFactory* current = new TracePluginManagerFactory;
    return *current;
}

} // namespace

TracePluginManager* createTracePluginManager()
{
    if (factory())
        return factory()();
    // The non-throwing new turns a failed allocation into the null result.
    return new (std::nothrow) EmptyTracePluginManager;
}

void setTracePluginManagerFactory(TracePluginManagerFactory maker)
{
    factory() = std::move(maker);
}

} // namespace kl

// A JSON-RPC plug-in library for the global instance's loading tests. With SELK_TEST_PLUGIN_ENTRY set
// it exports "selkInitPlugin", which registers, per call, one instance through its own C channel and
// the factory "framework.plugin.testpluginFactory"; they live as long as the library. The factory's
// objects are instances named after the instantiation path, with their "depth" as a property; the
// label "boom" refuses to be instantiated.
#include "selk/SelkCConnection.h"
#include "selk/SelkInstance.h"
#include "selk/SelkPluginFactory.h"

#ifdef SELK_TEST_PLUGIN_ENTRY

namespace {

using namespace selk::r0master;

class TestPlugin {
public:
    explicit TestPlugin(InstantiationContext& context);

private:
    std::unique_ptr<SelkInstance> instance_;
};

using Factory = SelkPluginFactory<TestPlugin>;

TestPlugin::TestPlugin(InstantiationContext& context)
{
    if (context.getValues().at("label").text() == "boom")
        throw SelkErrorExceptionCString(E_unsupported_argument_value, "boom refused");
    auto* factory = static_cast<Factory*>(context.getFactory());
    instance_ = std::make_unique<SelkInstance>(factory->getInstance().getConnection(),
                                               "client.plugin." + context.getPath(), SelkInstance::THROW_ON_ERROR);
    instance_->setProperty("depth", context.getValues().at("depth"));
}

std::vector<ResourceInfo> parameters()
{
    ResourceInfo depth;
    depth.name = "depth";
    depth.type = "numeric";
    depth.bitWidth = 32;
    depth.isParameter = true;
    depth.parameterInfo.defaultData = {8};
    depth.parameterInfo.min = {1};
    depth.parameterInfo.max = {64};
    ResourceInfo label;
    label.name = "label";
    label.type = "string";
    label.isParameter = true;
    label.parameterInfo.defaultString = "plain";
    return {depth, label};
}

} // namespace

namespace {

// The plug-in's objects live as long as the process, as in a real plug-in library; they stay
// reachable from here.
struct PluginObjects {
    SelkCConnection* connection;
    SelkInstance* instance;
    Factory* factory;
};
std::vector<PluginObjects>& pluginObjects()
{
    static auto* objects = new std::vector<PluginObjects>;
    return *objects;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t selkInitPlugin(const SelkCConnectionTable* table)
{
    auto* connection = new SelkCConnection(*table);
    auto* instance =
        new SelkInstance(connection, "client.plugin.test", SelkInstance::UNIQUIFY | SelkInstance::THROW_ON_ERROR);
    auto* factory = new Factory(*table, "testplugin", parameters());
    pluginObjects().push_back({connection, instance, factory});
    return 0;
}

#else

extern "C" __attribute__((visibility("default"))) int32_t selkOtherEntry()
{
    return 0;
}

#endif

#include "gen/ProcessorModelShim.h"

#include "runtime/BuildVersion.h"
#include "runtime/core/CASelkInterface.h"
#include "runtime/core/SimulationContext.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "runtime/services/ConversionHelpers.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace {

constexpr const char* kVersionCheckSwitch = "KORROW_DISABLE_VERSIONCHECK";
constexpr const char* kNoVersionFunction = "Couldn't find CTModel version function in DLL.\n";
constexpr const char* kNoFactoryFunction = "Couldn't find CTModel core factory function in DLL.\n";
constexpr const char* kNoFactory = "Couldn't instantiate factory from DLL.\n";
constexpr const char* kNoComponent = "Couldn't instantiate CTModel core from DLL.\n";
constexpr const char* kVersionMismatch = "Version mismatch between model and core. Expected: ";
constexpr const char* kVersionFound = " found: ";

kl::LibraryHandle libraryHandle = nullptr;

bool versionCheckWaived()
{
    std::string text;
    return QZEnvironmentVariables::try_get_env(kVersionCheckSwitch, text, true) && kl::stringToBool(text);
}

std::string versionText(uint32_t major, uint32_t minor, uint32_t patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// Has the global JSON-RPC instance load the library as a plug-in, so that its cores register their own
// instances through the C connection. Without a global instance, or when it refuses, the cores stay
// without them and the engine's adapters publish them as any other target.
void connectToSelk(kl::SimulationContext* context, kl::LibraryHandle library)
{
    selk::r0master::SelkConnectionInterface* connection =
        context != nullptr ? kl::obtainSelkInterface(context->getInterfaceRegistry()) : nullptr;
    std::string path;
    if (connection == nullptr || kl::moduleFileName(library, path) != 0 || path.empty())
        return;
    selk::r0master::SelkInstance shim(connection, "framework.ProcessorModelShim", 0);
    if (!shim.isRegistered())
        return;
    std::vector<selk::r0master::InstanceInfo> instances;
    // Loaded before (another cluster of this process): the library keeps the connection it got.
    shim.getReturningCaller().plugin_load(path, instances);
}

} // namespace

kl::LibraryHandle loadProcessorModelLibrary()
{
    if (libraryHandle != nullptr)
        return libraryHandle;
    std::ostringstream log;
    libraryHandle = kl::loadLibraryBesideModule(reinterpret_cast<const void*>(&loadProcessorModelLibrary),
                                                processor_model::kLibraryFileName, log);
    if (libraryHandle == nullptr)
        throw std::runtime_error(log.str());
    return libraryHandle;
}

ShimFactory* ShimFactory::create(const std::string& modelName)
{
    kl::LibraryHandle library = loadProcessorModelLibrary();
    auto getVersion = reinterpret_cast<processor_model::GetCTModelVersionFn>(
        kl::getProcAddress(library, processor_model::kVersionEntryPoint));
    if (getVersion == nullptr)
        throw std::runtime_error(kNoVersionFunction);
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
    getVersion(&major, &minor, &patch);
    const bool waived = versionCheckWaived();
    const bool equal = major == TOLVEX_RELEASE_VERSION_MAJOR && minor == TOLVEX_RELEASE_VERSION_MINOR &&
                       patch == TOLVEX_RELEASE_VERSION_BUILD;
    if (!equal && !waived) {
        throw std::runtime_error(
            std::string(kVersionMismatch) +
            versionText(TOLVEX_RELEASE_VERSION_MAJOR, TOLVEX_RELEASE_VERSION_MINOR, TOLVEX_RELEASE_VERSION_BUILD) +
            kVersionFound + versionText(major, minor, patch) + "\n");
    }

    auto makeFactory = reinterpret_cast<processor_model::MakeCpuFactoryFn>(
        kl::getProcAddress(library, processor_model::kFactoryEntryPoint));
    if (makeFactory == nullptr)
        throw std::runtime_error(kNoFactoryFunction);
    processor_model::LibraryFactory* factory = nullptr;
    std::string error;
    if (makeFactory(modelName.c_str(), &factory, error) != 0)
        throw std::runtime_error(error);
    if (factory == nullptr)
        throw std::runtime_error(kNoFactory);
    return new ShimFactory(factory);
}

ShimFactory::ShimFactory(processor_model::LibraryFactory* wrappedFactory) : wrapped_(wrappedFactory)
{
    // The count is asked again after each record; records are outside input, so a null record or
    // one without target info is skipped and the instance name is read only within its field.
    for (uint32_t i = 0; i < wrapped_->getRecordCount(); ++i) {
        const kl::ComponentInfoRecord* record = wrapped_->getRecord(i);
        if (record == nullptr || record->targetInfo == nullptr)
            continue;
        const char* name = record->targetInfo->instanceName;
        addComponentInfo(*record, std::string(name, strnlen(name, sizeof record->targetInfo->instanceName)));
    }
}

ShimFactory::~ShimFactory()
{
    delete wrapped_;
}

kl::ComponentBase* ShimFactory::instantiate(const std::string& instanceName, kl::SimulationContext* context,
                                            const kl::Params& params)
{
    connectToSelk(context, loadProcessorModelLibrary());
    kl::ComponentBase* component = nullptr;
    std::string error;
    if (wrapped_->instantiate(&component, instanceName, context, params, error) != 0)
        throw std::runtime_error(error);
    if (component == nullptr)
        throw std::runtime_error(kNoComponent);
    return component;
}

ShimFactory* createTAV_Pellix_K2MPx4Factory()
{
    return ShimFactory::create("TAV_Pellix-K2MPx4");
}

// The entry points and the model factory of the processor-model library. Test builds compile this
// file again with one TAVCORES_VARIANT_* switch to make a library that breaks the contract in one way.
#include "cores/Cluster.h"
#include "cores/CoreRecords.h"
#include "cores/CoreSelkOwner.h"
#include "debug/BasicTargetInfo.h"
#include "gen/ProcessorModelLibrary.h"
#include "runtime/BuildVersion.h"
#include "selk/SelkCConnection.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#define TAVCORES_EXPORT extern "C" __attribute__((visibility("default")))

namespace tavcores {

namespace {

constexpr const char* kModelName = "TAV_Pellix-K2MPx4";
constexpr const char* kClusterDescription = "Four-core processor cluster";

class ClusterInfo : public BasicTargetInfo {
public:
    void initialise() override
    {
        setClusterInfo(kModelName, kClusterDescription, "");
        addIntParameter("PERIPHBASE", 0, 0xFFFFFFFF, 0x13080000, false, "Base address of peripheral memory space");
    }
};

// The records of the model: the cluster itself (empty instance name), then "cpu0" .. "cpu3".
// Built once and kept until the library goes away.
class ModelRecords {
public:
    ModelRecords()
    {
        records_.push_back(clusterInfo_.getComponentInfo());
        for (unsigned i = 0; i < Cluster::kCores; ++i)
            records_.push_back(coreRecord(i));
#if defined(TAVCORES_VARIANT_RENAMED_RECORDS)
        // Each record's own path differs from its target info's instance name.
        for (const kl::ComponentInfoRecord* record : records_) {
            renamed_.push_back(std::make_unique<kl::ComponentInfoRecord>(*record));
            renamed_.back()->instancePath = "renamed." + record->instancePath;
        }
        records_.clear();
        for (auto& record : renamed_)
            records_.push_back(record.get());
#elif defined(TAVCORES_VARIANT_NULL_RECORD)
        records_[1] = nullptr;
#elif defined(TAVCORES_VARIANT_LONG_NAME)
        // An instance name that fills its whole field without a terminator.
        longInfo_ = std::make_unique<eslapi::VEXITargetInfo_t>(*records_[1]->targetInfo);
        std::memset(longInfo_->instanceName, 'x', sizeof longInfo_->instanceName);
        longRecord_ = std::make_unique<kl::ComponentInfoRecord>(*records_[1]);
        longRecord_->targetInfo = longInfo_.get();
        records_[1] = longRecord_.get();
#endif
    }

    uint32_t count() const
    {
#if defined(TAVCORES_VARIANT_ZERO_RECORDS)
        return 0;
#else
        return static_cast<uint32_t>(records_.size());
#endif
    }
    const kl::ComponentInfoRecord* at(uint32_t index) const
    {
        return index < records_.size() ? records_[index] : nullptr;
    }

private:
    ClusterInfo clusterInfo_;
    std::vector<const kl::ComponentInfoRecord*> records_;
#if defined(TAVCORES_VARIANT_RENAMED_RECORDS)
    std::vector<std::unique_ptr<kl::ComponentInfoRecord>> renamed_;
#elif defined(TAVCORES_VARIANT_LONG_NAME)
    std::unique_ptr<eslapi::VEXITargetInfo_t> longInfo_;
    std::unique_ptr<kl::ComponentInfoRecord> longRecord_;
#endif
};

ModelRecords& modelRecords()
{
    static ModelRecords records;
    return records;
}

class ClusterFactory : public processor_model::LibraryFactory {
public:
    uint32_t getRecordCount() override { return modelRecords().count(); }
    const kl::ComponentInfoRecord* getRecord(uint32_t index) override { return modelRecords().at(index); }

    int32_t instantiate(kl::ComponentBase** component, const std::string& instanceName, kl::SimulationContext* context,
                        const kl::Params& params, std::string& error) override
    {
#if defined(TAVCORES_VARIANT_INSTANTIATE_STATUS)
        error = "The cluster refused to be built.\n";
        return 3;
#elif defined(TAVCORES_VARIANT_INSTANTIATE_NULL)
        *component = nullptr;
        return 0;
#else
#if defined(TAVCORES_VARIANT_ECHO)
        // Shows what the cluster was given: its instance name, then each parameter in name order.
        std::cout << "cluster " << instanceName << "\n";
        for (const auto& [name, value] : params)
            std::cout << "param " << name << "=" << value << "\n";
        std::cout.flush();
#endif
        *component = new Cluster(instanceName, context, params);
        return 0;
#endif
    }
};

} // namespace

} // namespace tavcores

#if !defined(TAVCORES_VARIANT_NO_VERSION_FUNCTION)
TAVCORES_EXPORT void getCTModelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch)
{
    *major = TOLVEX_RELEASE_VERSION_MAJOR;
    *minor = TOLVEX_RELEASE_VERSION_MINOR;
#if defined(TAVCORES_VARIANT_PATCH_PLUS_ONE)
    *patch = TOLVEX_RELEASE_VERSION_BUILD + 1;
#elif defined(TAVCORES_VARIANT_PATCH_MAX)
    *patch = 4294967295u;
#else
    *patch = TOLVEX_RELEASE_VERSION_BUILD;
#endif
}
#endif

#if !defined(TAVCORES_VARIANT_NO_FACTORY_FUNCTION)
TAVCORES_EXPORT int32_t makeCpuFactory(const char* modelName, processor_model::LibraryFactory** factory,
                                       std::string& error)
{
#if defined(TAVCORES_VARIANT_FACTORY_STATUS)
    error = "No factory today: model list not ready.";
    return 7;
#elif defined(TAVCORES_VARIANT_NULL_FACTORY)
    *factory = nullptr;
    return 0;
#else
#if defined(TAVCORES_VARIANT_ECHO)
    std::cout << "factory " << (modelName != nullptr ? modelName : "") << std::endl;
#endif
    if (modelName == nullptr || std::strcmp(modelName, tavcores::kModelName) != 0) {
        error = std::string("Unknown processor model '") + (modelName != nullptr ? modelName : "") + "'.\n";
        return 1;
    }
    *factory = new tavcores::ClusterFactory;
    return 0;
#endif
}
#endif

// The host's JSON-RPC connection: each core registers its own instance on it when its debug target is made.
TAVCORES_EXPORT int32_t selkInitPlugin(const SelkCConnectionTable* table)
{
    if (table != nullptr)
        tavcores::connectSelk(*table);
    return 0;
}

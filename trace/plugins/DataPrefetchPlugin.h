#pragma once

#include "runtime/core/CAInterface.h"
#include "trace/plugins/GenericPlugin.h"
#include "trace/plugins/PrefetchInterfaces.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A handler that does nothing: the base of real prefetchers.
class DataPrefetchHandler : public DataPrefetchHandlerInterface {
public:
    explicit DataPrefetchHandler(DataPrefetchCoreInterface* core) : core_(core) {}
    void release() override { delete this; }
    void reset() override {}
    void onAccess(uint64_t, uint64_t, uint64_t, uint64_t) override {}

protected:
    DataPrefetchCoreInterface* core_;
};

using DataPrefetchValues = std::map<uint32_t, eslapi::VEXIParameterValue_t>;

// Learns constant strides between missing lines within a 4 KiB page and prefetches along them.
class ExampleDataPrefetcher : public DataPrefetchHandler {
public:
    ExampleDataPrefetcher(const std::string& name, DataPrefetchCoreInterface* core, const DataPrefetchValues& values);
    // Prints the statistics, then deletes the handler.
    void release() override;
    void reset() override;
    void onAccess(uint64_t, uint64_t, uint64_t address, uint64_t size) override;

private:
    struct TrainingEntry {
        uint64_t line = 0;
        int32_t stride = 0;
        bool valid = false;
        bool strideSeen = false;
        uint64_t lastUsed = 0;
        uint64_t size = 0;
    };
    struct Stream {
        bool active = false;
        uint64_t base = 0;
        uint64_t remaining = 0;
        uint64_t next = 0;
        int32_t stride = 0;
        uint64_t lastUsed = 0;
        uint64_t size = 0;
    };
    struct Tracked {
        uint32_t stream;
        uint64_t clock;
    };

    void issue(uint32_t stream);
    void track(uint64_t address, uint32_t stream);
    void allocateStream(uint64_t line, int32_t stride, uint64_t size);
    void allocateTrainingEntry(uint64_t line, uint64_t size);

    std::string name_;
    uint32_t cacheLevels_;
    uint32_t historyLength_ = 12;
    uint32_t historyThreshold_ = 3;
    uint32_t lfbEntries_ = 8;
    uint32_t pfCount_ = 4;
    uint32_t mbsExpire_ = 256;
    bool prefetchAllLevels_ = false;
    uint32_t trackerCount_ = 64;
    uint32_t initialNumber_ = 4;
    uint64_t history_ = 0;
    uint64_t historyMask_ = 0;
    uint64_t clock_ = 0;
    std::vector<TrainingEntry> training_;
    std::vector<Stream> streams_;
    uint32_t rotation_ = 0;
    std::vector<std::pair<bool, uint64_t>> tracker_;
    uint32_t trackerPosition_ = 0;
    std::map<uint64_t, Tracked> tracked_;
    uint64_t issued_ = 0;
    uint64_t hits_ = 0;
};

class DataPrefetchPlugin : public DataPrefetchPluginInterface {
public:
    DataPrefetchPlugin(std::string name, DataPrefetchValues values) : name_(std::move(name)), values_(std::move(values)) {}
    // Parameters 0 and 1 must equal the cluster and subcluster, and parameter 2 have the core's bit.
    bool bindsTo(uint32_t cluster, uint32_t subcluster, uint32_t core) override;
    DataPrefetchHandlerInterface* createHandler(DataPrefetchCoreInterface* core) override;

private:
    int64_t value(uint32_t id) const;

    std::string name_;
    DataPrefetchValues values_;
};

// The built-in instance "DataPrefetch": eleven parameters, registers with the cluster's component.
class DataPrefetchFactoryPlugin : public kl::FactoryPlugin<DataPrefetchPluginInterface> {
public:
    DataPrefetchFactoryPlugin(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values);

    DataPrefetchPluginInterface* create() override { return new DataPrefetchPlugin(GetName(), values_); }

    static const char* type() { return "DataPrefetch"; }
    static void initParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos);
    static eslapi::CAInterface* instantiate(const char* name, uint32_t count, const eslapi::VEXIParameterValue_t* values)
    {
        return new DataPrefetchFactoryPlugin(name, count, values);
    }

private:
    DataPrefetchValues values_;
};

// The built-in's entry point: its static factory.
eslapi::CAInterface* DataPrefetchGetCAInterface();

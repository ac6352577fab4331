#include "trace/plugins/DataPrefetchPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

enum ParameterId : uint32_t {
    kCluster = 0,
    kSubcluster = 1,
    kCores = 2,
    kHistoryLength = 9973,
    kLfbEntries = 9974,
    kPfCount = 9975,
    kHistoryThreshold = 9976,
    kMbsExpire = 9977,
    kPrefetchAllLevels = 9978,
    kPfTrackerCount = 9979,
    kPfInitialNumber = 9980,
};

const eslapi::VEXIParameterInfo_t kParameters[] = {
    {kHistoryLength, "history_length", eslapi::VEXI_PARAM_INT, "Length of history to maintain", 0, 1, 63, 12, ""},
    {kHistoryThreshold, "history_threshold", eslapi::VEXI_PARAM_INT, "Number of historic misses before issuing pf", 0,
     1, 63, 3, ""},
    {kLfbEntries, "lfb_entries", eslapi::VEXI_PARAM_INT, "Number of access streams to track", 0, 1, 1024, 8, ""},
    {kPfCount, "pf_count", eslapi::VEXI_PARAM_INT, "Number of prefetch streams available", 0, 1, 1024, 4, ""},
    {kPfTrackerCount, "pf_tracker_count", eslapi::VEXI_PARAM_INT, "Number of prefetches tracked for utility measurement",
     0, 1, 1024, 100, ""},
    {kPfInitialNumber, "pf_initial_number", eslapi::VEXI_PARAM_INT, "Initial number of prefetches to issue for new stream",
     0, 1, 1024, 4, ""},
    {kMbsExpire, "mbs_expire", eslapi::VEXI_PARAM_INT, "Lifetime for unused potential stride detection", 0, 1, 1024, 256,
     ""},
    {kPrefetchAllLevels, "prefetch_all_levels", eslapi::VEXI_PARAM_BOOL, "Prefetch to all cache levels", 0, 1, 0, 0, ""},
    {kCluster, "cluster", eslapi::VEXI_PARAM_INT, "Cluster number to bind to", 0, 0, 7, 0, ""},
    {kSubcluster, "subcluster", eslapi::VEXI_PARAM_INT, "Subcluster number to bind to", 0, 0, 7, 0, ""},
    {kCores, "cores", eslapi::VEXI_PARAM_INT, "Bitmap of cores to bind to", 0, 0, 0xFFFF, 0xFFFF, ""},
};

constexpr uint32_t kAnyLevel = 0xFFFF;
constexpr uint64_t kPageMask = 0x1000;
constexpr int64_t kMatchDistance = 192;

// A tuning value from the instance's values, clamped into its description's range; the handler's
// own starting value when the instance has none.
void tuning(const DataPrefetchValues& values, uint32_t id, uint32_t& target)
{
    auto found = values.find(id);
    if (found == values.end())
        return;
    for (const eslapi::VEXIParameterInfo_t& info : kParameters) {
        if (info.id == id) {
            target = static_cast<uint32_t>(std::clamp(found->second.intValue, info.minValue, info.maxValue));
            return;
        }
    }
}

bool samePage(uint64_t a, uint64_t b)
{
    return (a ^ b) < kPageMask;
}

} // namespace

ExampleDataPrefetcher::ExampleDataPrefetcher(const std::string& name, DataPrefetchCoreInterface* core,
                                             const DataPrefetchValues& values)
    : DataPrefetchHandler(core), name_(name), cacheLevels_(core->cacheLevels())
{
    tuning(values, kHistoryLength, historyLength_);
    tuning(values, kHistoryThreshold, historyThreshold_);
    tuning(values, kLfbEntries, lfbEntries_);
    tuning(values, kPfCount, pfCount_);
    tuning(values, kMbsExpire, mbsExpire_);
    tuning(values, kPfTrackerCount, trackerCount_);
    tuning(values, kPfInitialNumber, initialNumber_);
    auto all = values.find(kPrefetchAllLevels);
    if (all != values.end())
        prefetchAllLevels_ = static_cast<uint32_t>(all->second.intValue) != 0;
    historyMask_ = (uint64_t(1) << historyLength_) - 1;
}

void ExampleDataPrefetcher::release()
{
    std::printf("%s: %llu prefetches issued\n", name_.c_str(), static_cast<unsigned long long>(issued_));
    std::printf("%s: %llu hits detected on recent prefetches\n", name_.c_str(), static_cast<unsigned long long>(hits_));
    std::fflush(stdout);
    delete this;
}

void ExampleDataPrefetcher::reset()
{
    training_.assign(lfbEntries_, TrainingEntry());
    streams_.assign(pfCount_, Stream());
    tracker_.assign(trackerCount_, {false, 0});
    rotation_ = 0;
    trackerPosition_ = 0;
    tracked_.clear();
}

void ExampleDataPrefetcher::track(uint64_t address, uint32_t stream)
{
    if (tracked_.count(address) != 0)
        return;
    std::pair<bool, uint64_t>& slot = tracker_[trackerPosition_];
    if (slot.first)
        tracked_.erase(slot.second);
    slot = {true, address};
    tracked_[address] = {stream, clock_};
    trackerPosition_ = (trackerPosition_ + 1) % trackerCount_;
}

void ExampleDataPrefetcher::issue(uint32_t index)
{
    Stream& s = streams_[index];
    ++issued_;
    track(s.next, index);
    if (prefetchAllLevels_) {
        for (uint32_t level = 0; level < cacheLevels_; ++level)
            core_->prefetch(s.next, s.size, level);
    } else {
        core_->prefetch(s.next, s.size, kAnyLevel);
    }
    --s.remaining;
    s.next += static_cast<int64_t>(s.stride);
    s.lastUsed = clock_;
    if (!samePage(s.next, s.base) || s.remaining == 0)
        s.active = false;
}

void ExampleDataPrefetcher::allocateStream(uint64_t line, int32_t stride, uint64_t size)
{
    std::vector<uint32_t> inactive;
    for (uint32_t i = 0; i < streams_.size(); ++i) {
        if (!streams_[i].active)
            inactive.push_back(i);
    }
    uint32_t chosen = 0;
    if (!inactive.empty()) {
        chosen = inactive[static_cast<uint32_t>(std::rand()) % inactive.size()];
    } else {
        for (uint32_t i = 1; i < streams_.size(); ++i) {
            if (streams_[i].lastUsed < streams_[chosen].lastUsed)
                chosen = i;
        }
    }
    Stream& s = streams_[chosen];
    s.active = true;
    s.base = line;
    s.next = line + static_cast<int64_t>(stride);
    s.stride = stride;
    s.size = size;
    s.lastUsed = clock_;
    s.remaining = initialNumber_;
}

void ExampleDataPrefetcher::allocateTrainingEntry(uint64_t line, uint64_t size)
{
    std::vector<uint32_t> candidates;
    for (uint32_t i = 0; i < training_.size(); ++i) {
        if (!training_[i].valid)
            candidates.push_back(i);
    }
    uint32_t chosen = 0;
    if (!candidates.empty()) {
        chosen = candidates[static_cast<uint32_t>(std::rand()) % candidates.size()];
    } else {
        bool found = false;
        for (uint32_t i = 0; i < training_.size(); ++i) {
            if (!training_[i].strideSeen && (!found || training_[i].lastUsed < training_[chosen].lastUsed)) {
                chosen = i;
                found = true;
            }
        }
        if (!found)
            chosen = static_cast<uint32_t>(std::rand()) % training_.size();
    }
    TrainingEntry& e = training_[chosen];
    e.valid = true;
    e.strideSeen = false;
    e.line = line;
    e.size = size;
    e.lastUsed = clock_;
}

void ExampleDataPrefetcher::onAccess(uint64_t, uint64_t, uint64_t address, uint64_t size)
{
    // The cluster resets before the first access; tables are never used unsized.
    if (streams_.empty())
        reset();
    ++clock_;
    const bool hit = core_->lookup(address, size, kAnyLevel);
    if (hit) {
        auto found = tracked_.find(address);
        if (found != tracked_.end()) {
            ++streams_[found->second.stream].remaining;
            ++hits_;
        }
    }
    history_ = ((history_ << 1) & historyMask_) | (hit ? 0 : 1);
    if (static_cast<uint32_t>(__builtin_popcountll(history_)) <= historyThreshold_) {
        for (uint32_t k = 0; k < pfCount_; ++k) {
            const uint32_t i = (rotation_ + k) % pfCount_;
            if (streams_[i].active) {
                issue(i);
                break;
            }
        }
        rotation_ = (rotation_ + 1) % pfCount_;
    }
    if (hit)
        return;

    const uint64_t line = address & ~uint64_t(63);
    for (TrainingEntry& e : training_) {
        if (e.valid && e.strideSeen && clock_ - e.lastUsed > mbsExpire_) {
            e.valid = false;
            e.strideSeen = false;
        }
    }
    bool matched = false;
    for (TrainingEntry& e : training_) {
        if (!e.valid || (e.line ^ line) >= 0xFFF)
            continue;
        if (line == e.line) {
            matched = true;
            continue;
        }
        const int64_t distance = static_cast<int64_t>(line - e.line);
        if (distance < -kMatchDistance || distance > kMatchDistance)
            continue;
        matched = true;
        e.lastUsed = clock_;
        e.line = line;
        if (!e.strideSeen) {
            e.strideSeen = true;
            e.stride = static_cast<int32_t>(distance);
        } else if (e.stride == distance) {
            allocateStream(line, e.stride, e.size);
        } else {
            e.strideSeen = false;
        }
    }
    if (!matched)
        allocateTrainingEntry(line, size);
}

int64_t DataPrefetchPlugin::value(uint32_t id) const
{
    auto found = values_.find(id);
    return found != values_.end() ? found->second.intValue : 0;
}

bool DataPrefetchPlugin::bindsTo(uint32_t cluster, uint32_t subcluster, uint32_t core)
{
    return value(kCluster) == cluster && value(kSubcluster) == subcluster &&
           ((static_cast<uint64_t>(value(kCores)) >> (core % 64)) & 1) != 0;
}

DataPrefetchHandlerInterface* DataPrefetchPlugin::createHandler(DataPrefetchCoreInterface* core)
{
    if (core == nullptr)
        return nullptr;
    return new ExampleDataPrefetcher(name_, core, values_);
}

DataPrefetchFactoryPlugin::DataPrefetchFactoryPlugin(const char* name, uint32_t count,
                                                     const eslapi::VEXIParameterValue_t* values)
    : kl::FactoryPlugin<DataPrefetchPluginInterface>(name)
{
    for (uint32_t i = 0; i < count; ++i)
        values_[values[i].parameterID] = values[i];
}

void DataPrefetchFactoryPlugin::initParameterInfos(std::vector<eslapi::VEXIParameterInfo_t>& infos)
{
    infos.assign(std::begin(kParameters), std::end(kParameters));
}

eslapi::CAInterface* DataPrefetchGetCAInterface()
{
    static kl::GenericPluginFactory<DataPrefetchFactoryPlugin> factory;
    return &factory;
}

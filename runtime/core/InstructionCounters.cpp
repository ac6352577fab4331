#include "runtime/core/InstructionCounters.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkInstance.h"
#include "selk/SelkStrings.h"

#include <vector>

namespace kl {

namespace {

const char* const kCounterGroup = "Simulation";
const char* const kCounterTag = "isInstructionCounter";

bool isTrueTag(const selk::r0master::SelkValue& value)
{
    if (value.getType() != selk::r0master::SelkValue::String)
        return !value.isEmpty();
    bool error = false;
    const bool result = selk::r0master::parseBoolWord(value.text(), error);
    return result && !error;
}

const selk::r0master::ResourceInfo* findCounter(const std::vector<selk::r0master::ResourceInfo>& resources)
{
    for (const selk::r0master::ResourceInfo& resource : resources) {
        const auto tag = resource.tags.find(kCounterTag);
        if (tag != resource.tags.end() && isTrueTag(tag->second))
            return &resource;
    }
    return nullptr;
}

} // namespace

uint64_t getInstructionCounters(selk::r0master::SelkInstance* instance, uint32_t* count)
{
    // A raising caller's failure counts like an error code: failed requests are skipped silently.
    using selk::r0master::selkErrorCodeOf;
    selk::r0master::SelkFunctionCaller& caller = instance->getFunctionCaller();
    std::vector<selk::r0master::InstanceInfo> instances;
    if (selkErrorCodeOf([&] { return caller.instanceRegistry_getList(instances, std::string()); }) !=
        selk::r0master::E_ok)
        return 0;

    uint64_t sum = 0;
    uint32_t counters = 0;
    for (const selk::r0master::InstanceInfo& info : instances) {
        std::vector<selk::r0master::ResourceInfo> resources;
        if (selkErrorCodeOf([&] {
                return selkCallResourceGetList(caller, info.instId, resources, selk::r0master::ResourceInfo::kNone,
                                               kCounterGroup);
            }) != selk::r0master::E_ok)
            continue;
        const selk::r0master::ResourceInfo* counter = findCounter(resources);
        if (counter == nullptr)
            continue;
        std::vector<uint64_t> values;
        if (selkErrorCodeOf([&] { return selkCallResourceRead(caller, info.instId, values, counter->rscId); }) ==
                selk::r0master::E_ok &&
            !values.empty()) {
            sum += values.front();
            ++counters;
        }
    }
    if (count != nullptr)
        *count = counters;
    return sum;
}

} // namespace kl

#include "runtime/core/InstructionCounters.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using selk::r0master::InstanceInfo;
using selk::r0master::ResourceInfo;
using selk::r0master::SelkValue;

constexpr int32_t kFailure = 0xE100;

// The instances of a simulation as the registry and their resource functions answer.
class FakeCaller : public selk::r0master::SelkFunctionCaller {
public:
    FakeCaller() : SelkFunctionCaller(nullptr, false) {}

    struct Instance {
        int32_t listResult = selk::r0master::E_ok;
        std::vector<ResourceInfo> resources;
        int32_t readResult = selk::r0master::E_ok;
        std::map<uint64_t, std::vector<uint64_t>> values;
    };

    int32_t instanceRegistry_getList(std::vector<InstanceInfo>& list, const std::string& prefix) override
    {
        prefixes.push_back(prefix);
        if (listResult != selk::r0master::E_ok)
            return listResult;
        for (const auto& [id, instance] : instances)
            list.push_back(InstanceInfo{id, "i" + std::to_string(id)});
        return selk::r0master::E_ok;
    }
    int32_t resource_getList(uint64_t instId, std::vector<ResourceInfo>& list, uint64_t rscId,
                             const std::string& group) override
    {
        EXPECT_EQ(rscId, ResourceInfo::kNone);
        EXPECT_EQ(group, "Simulation");
        const Instance& instance = instances.at(instId);
        if (instance.listResult == selk::r0master::E_ok)
            list = instance.resources;
        return instance.listResult;
    }
    int32_t resource_read(uint64_t instId, std::vector<uint64_t>& data, const std::vector<uint64_t>& rscIds) override
    {
        reads.emplace_back(instId, rscIds);
        const Instance& instance = instances.at(instId);
        if (instance.readResult == selk::r0master::E_ok && rscIds.size() == 1)
            data = instance.values.count(rscIds[0]) ? instance.values.at(rscIds[0]) : std::vector<uint64_t>{};
        return instance.readResult;
    }

    int32_t listResult = selk::r0master::E_ok;
    std::map<uint64_t, Instance> instances;
    std::vector<std::string> prefixes;
    std::vector<std::pair<uint64_t, std::vector<uint64_t>>> reads;
};

class FakeInstance : public selk::r0master::SelkInstance {
public:
    FakeInstance() : SelkInstance(nullptr, "component.uart", THROW_ON_ERROR) {}
    selk::r0master::SelkFunctionCaller& getFunctionCaller() override { return caller; }
    FakeCaller caller;
};

ResourceInfo resource(uint64_t id, const SelkValue* tag)
{
    ResourceInfo info;
    info.rscId = id;
    if (tag != nullptr)
        info.tags["isInstructionCounter"] = *tag;
    return info;
}

TEST(InstructionCounters, AddsTheFirstTrueCounterOfEveryInstance)
{
    const SelkValue yes(" Yes ");
    const SelkValue maybe("maybe");
    const SelkValue zero(uint64_t(0));
    const SelkValue flag(true);
    const SelkValue number(uint64_t(2));
    FakeInstance instance;
    auto& instances = instance.caller.instances;
    instances[1].resources = {resource(0, nullptr), resource(1, &yes)};
    instances[1].values[1] = {100, 999};
    instances[2].resources = {resource(0, &maybe), resource(1, &zero)};
    instances[2].values = {{0, {1}}, {1, {2}}};
    instances[3].resources = {resource(4, &flag), resource(5, &yes)};
    instances[3].values = {{4, {20}}, {5, {3000}}};
    instances[4].resources = {resource(7, &number)};
    instances[4].values[7] = {5};

    uint32_t count = 99;
    EXPECT_EQ(kl::getInstructionCounters(&instance, &count), 125u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(instance.caller.prefixes, std::vector<std::string>{""});
    using Read = std::pair<uint64_t, std::vector<uint64_t>>;
    EXPECT_EQ(instance.caller.reads, (std::vector<Read>{{1, {1}}, {3, {4}}, {4, {7}}}));

    EXPECT_EQ(kl::getInstructionCounters(&instance, nullptr), 125u);
}

TEST(InstructionCounters, FailedRequestsAreSkipped)
{
    const SelkValue yes("yes");
    FakeInstance instance;
    auto& instances = instance.caller.instances;
    instances[1].listResult = kFailure;
    instances[2].resources = {resource(0, &yes)};
    instances[2].readResult = kFailure;
    instances[3].resources = {resource(0, &yes), resource(1, &yes)};
    instances[3].values = {{1, {50}}};
    instances[4].resources = {resource(0, &yes)};
    instances[4].values = {{0, {7}}};

    uint32_t count = 99;
    EXPECT_EQ(kl::getInstructionCounters(&instance, &count), 7u);
    EXPECT_EQ(count, 1u);
    // A counter read without a value ends that instance's search.
    using Read = std::pair<uint64_t, std::vector<uint64_t>>;
    EXPECT_EQ(instance.caller.reads, (std::vector<Read>{{2, {0}}, {3, {0}}, {4, {0}}}));
}

TEST(InstructionCounters, NoCountersGiveZero)
{
    FakeInstance instance;
    instance.caller.instances[1].resources = {resource(0, nullptr)};
    uint32_t count = 99;
    EXPECT_EQ(kl::getInstructionCounters(&instance, &count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST(InstructionCounters, AFailingInstanceListLeavesTheCountAlone)
{
    FakeInstance instance;
    instance.caller.listResult = kFailure;
    uint32_t count = 99;
    EXPECT_EQ(kl::getInstructionCounters(&instance, &count), 0u);
    EXPECT_EQ(count, 99u);
}

TEST(InstructionCounters, WithoutATransportNothingIsFound)
{
    selk::r0master::SelkInstance instance(nullptr, "component.uart", selk::r0master::SelkInstance::THROW_ON_ERROR);
    uint32_t count = 99;
    EXPECT_EQ(kl::getInstructionCounters(&instance, &count), 0u);
    EXPECT_EQ(count, 99u);
}

// A core instance that answers the two resource functions with one instruction counter.
class CounterInstance : public selk::r0master::SelkInstance {
public:
    CounterInstance(selk::r0master::SelkConnectionInterface* connection, const std::string& name, uint64_t count)
        : SelkInstance(connection, name, THROW_ON_ERROR), count_(count)
    {
        getDecoder().registerFunction(this, "resource_getList", &CounterInstance::getList,
                                      "{description:'', args:{group:{type:'String'}}, retval:{type:'Array'}}", "Test");
        getDecoder().registerFunction(this, "resource_read", &CounterInstance::read,
                                      "{description:'', args:{rscIds:{type:'Array'}}, retval:{type:'Object'}}", "Test");
    }

private:
    void getList(selk::r0master::SelkIncomingRequest& request)
    {
        ResourceInfo plain;
        plain.rscId = 1;
        plain.name = "cycles";
        ResourceInfo counter;
        counter.rscId = 7;
        counter.name = "instructions";
        counter.tags["isInstructionCounter"] = SelkValue("True ");
        selk::r0master::selkWriteValue(request.beginResult(), std::vector<ResourceInfo>{plain, counter});
        getDecoder().sendResponse(request, request.closeResponse());
    }
    void read(selk::r0master::SelkIncomingRequest& request)
    {
        const std::vector<uint64_t> ids = request.getArg<std::vector<uint64_t>>("rscIds");
        selk::r0master::SelkU64JsonEncoder& result = request.beginResult();
        {
            selk::r0master::SelkU64JsonObjectWriter object = result.beginObject();
            object.addMember("data", std::vector<uint64_t>{ids == std::vector<uint64_t>{7} ? count_ : 0});
        }
        getDecoder().sendResponse(request, request.closeResponse());
    }
    uint64_t count_;
};

TEST(InstructionCounters, CountersOfRegisteredInstancesAddUpOverTheGlobalInstance)
{
    selk::r0master::SelkGlobalInstance global;
    CounterInstance core0(&global, "component.core0", 1000);
    CounterInstance core1(&global, "component.core1", 234);
    // An instance without resource functions answers with errors, which the raising caller throws.
    selk::r0master::SelkInstance uart(&global, "component.uart", selk::r0master::SelkInstance::THROW_ON_ERROR);
    uint32_t count = 0;
    EXPECT_EQ(kl::getInstructionCounters(&uart, &count), 1234u);
    EXPECT_EQ(count, 2u);
}

} // namespace

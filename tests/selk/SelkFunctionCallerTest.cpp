#include "selk/SelkFunctionCaller.h"

#include "selk/SelkErrorCodes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace selk::r0master;

// A caller that answers only the data form of "resource_read".
class DataOnlyCaller : public SelkFunctionCaller {
public:
    DataOnlyCaller() : SelkFunctionCaller(nullptr, false) {}
    using SelkFunctionCaller::resource_read;
    int32_t resource_read(uint64_t instId, std::vector<uint64_t>& data, const std::vector<uint64_t>& rscIds) override
    {
        data = rscIds;
        data.push_back(instId);
        return code;
    }
    int32_t code = E_ok;
};

TEST(SelkFunctionCaller, WholeReadResultFallsBackOnTheDataForm)
{
    DataOnlyCaller caller;
    ResourceReadResult result;
    result.strings = {"stale"};
    EXPECT_EQ(caller.resource_read(9, result, {1, 2}), E_ok);
    EXPECT_EQ(result.data, (std::vector<uint64_t>{1, 2, 9}));
    EXPECT_TRUE(result.strings.empty());
    caller.code = E_unknown_resource_id;
    EXPECT_EQ(caller.resource_read(9, result, {1}), E_unknown_resource_id);
}

TEST(SelkFunctionCaller, UnconnectedCallsFailWithEmptyResults)
{
    SelkFunctionCaller caller(nullptr, false);
    std::map<std::string, SelkValue> properties{{"stale", SelkValue(true)}};
    EXPECT_EQ(caller.instance_getProperties(1, properties), E_not_connected);
    EXPECT_TRUE(properties.empty());
    std::vector<ResourceGroupInfo> groups(2);
    EXPECT_EQ(caller.resource_getListOfResourceGroups(1, groups), E_not_connected);
    EXPECT_TRUE(groups.empty());
    ResourceReadResult result;
    EXPECT_EQ(caller.resource_read(1, result, {1}), E_not_connected);
    EXPECT_TRUE(result.data.empty());
}

} // namespace

#include "selk/SelkFunctionCaller.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkInterfaces.h"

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

namespace {

using namespace selk::r0master;

// A connection that is never used by the typed calls themselves: only its presence counts.
class FakeConnection : public SelkConnectionInterface {
public:
    uint64_t registerChannel(SelkInterface*) override { return 1; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return E_ok; }
    SelkInterface* getRemoteInterface() override { return nullptr; }
    void setProxyInterface(SelkProxyInterface*) override {}
};

// Answers "instance_getProperties" with a fixed code and result, recording each call.
class PropertiesCaller : public SelkFunctionCaller {
public:
    explicit PropertiesCaller(SelkConnectionInterface* connection) : SelkFunctionCaller(connection, false) {}
    int32_t instance_getProperties(uint64_t instId, std::map<std::string, SelkValue>& properties) override
    {
        calls.push_back(instId);
        properties = {{"component_name", SelkValue("answer")}};
        return code;
    }
    int32_t code = E_ok;
    std::vector<uint64_t> calls;
};

TEST(RequestSelkInstanceProperties, SuccessFillsFailureKeepsNoConnectionReturnsAtOnce)
{
    FakeConnection connection;
    struct Case {
        SelkConnectionInterface* connection;
        int32_t answer;
        int32_t expected;
        const char* name; // what "component_name" holds afterwards
        size_t calls;
    };
    const Case cases[] = {
        {&connection, E_ok, E_ok, "answer", 1},
        {&connection, E_unknown_resource_id, E_unknown_resource_id, "kept", 1},
        {nullptr, E_ok, E_not_connected, "kept", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        PropertiesCaller caller(c.connection);
        caller.code = c.answer;
        std::map<std::string, SelkValue> properties{{"component_name", SelkValue("kept")}};
        EXPECT_EQ(caller.requestSelkInstanceProperties(7, properties), c.expected);
        EXPECT_EQ(properties.size(), 1u);
        EXPECT_EQ(properties.at("component_name").text(), c.name);
        EXPECT_EQ(caller.calls.size(), c.calls);
    }
}

} // namespace

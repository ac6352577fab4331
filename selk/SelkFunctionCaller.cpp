#include "selk/SelkFunctionCaller.h"

#include "selk/SelkErrorCodes.h"

#include <utility>

namespace selk::r0master {

SelkFunctionCaller::SelkFunctionCaller(SelkConnectionInterface* connection, bool throwOnError)
    : connection_(connection), throwOnError_(throwOnError)
{
}

SelkFunctionCaller::~SelkFunctionCaller() = default;

// Requests travel once the message transport is attached; until then nothing is connected.
int32_t SelkFunctionCaller::instanceRegistry_getList(std::vector<InstanceInfo>&, const std::string&)
{
    return E_not_connected;
}

int32_t SelkFunctionCaller::instance_getProperties(uint64_t, std::map<std::string, SelkValue>& properties)
{
    properties.clear();
    return E_not_connected;
}

int32_t SelkFunctionCaller::requestSelkInstanceProperties(uint64_t instId, std::map<std::string, SelkValue>& properties)
{
    if (connection_ == nullptr)
        return E_not_connected;
    std::map<std::string, SelkValue> answer;
    const int32_t code = instance_getProperties(instId, answer);
    if (code == E_ok)
        properties = std::move(answer);
    return code;
}

int32_t SelkFunctionCaller::resource_getListOfResourceGroups(uint64_t, std::vector<ResourceGroupInfo>& list)
{
    list.clear();
    return E_not_connected;
}

int32_t SelkFunctionCaller::resource_getList(uint64_t, std::vector<ResourceInfo>&, uint64_t, const std::string&)
{
    return E_not_connected;
}

int32_t SelkFunctionCaller::resource_read(uint64_t, std::vector<uint64_t>&, const std::vector<uint64_t>&)
{
    return E_not_connected;
}

int32_t SelkFunctionCaller::resource_read(uint64_t instId, ResourceReadResult& result,
                                          const std::vector<uint64_t>& rscIds)
{
    result = ResourceReadResult();
    return resource_read(instId, result.data, rscIds);
}

int32_t SelkFunctionCaller::tcpServer_start(uint64_t, uint64_t, uint16_t&)
{
    return E_not_connected;
}

int32_t SelkFunctionCaller::tcpServer_getPort(uint16_t&)
{
    return E_not_connected;
}

int32_t SelkFunctionCaller::tcpServer_stop()
{
    return E_not_connected;
}

} // namespace selk::r0master

int32_t selkCallResourceGetList(selk::r0master::SelkFunctionCaller& caller, uint64_t instId,
                                std::vector<selk::r0master::ResourceInfo>& list, uint64_t rscId,
                                const std::string& group)
{
    return caller.resource_getList(instId, list, rscId, group);
}

int32_t selkCallResourceRead(selk::r0master::SelkFunctionCaller& caller, uint64_t instId, std::vector<uint64_t>& values,
                             uint64_t rscId)
{
    return caller.resource_read(instId, values, std::vector<uint64_t>{rscId});
}

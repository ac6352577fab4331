#include "selk/SelkFunctionCaller.h"

#include "selk/SelkCallContext.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkInstanceBreakpoint.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

#include "runtime/platform/Process.h"

#include <cstring>
#include <utility>

namespace selk::r0master {

namespace {

constexpr SelkU64JsonEncodedName kInstName("instName");
constexpr SelkU64JsonEncodedName kChannelId("channelId");
constexpr SelkU64JsonEncodedName kUniquify("uniquify");
constexpr SelkU64JsonEncodedName kAInstId("aInstId");
constexpr SelkU64JsonEncodedName kPrefix("prefix");
constexpr SelkU64JsonEncodedName kPayload("payload");
constexpr SelkU64JsonEncodedName kFunctions("functions");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kTargetInstId("targetInstId");
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kGroup("group");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kStrings("strings");
constexpr SelkU64JsonEncodedName kUndefinedBits("undefinedBits");
constexpr SelkU64JsonEncodedName kError("error");
constexpr SelkU64JsonEncodedName kEnable("enable");
constexpr SelkU64JsonEncodedName kMinPort("minPort");
constexpr SelkU64JsonEncodedName kMaxPort("maxPort");
constexpr SelkU64JsonEncodedName kPath("path");
constexpr SelkU64JsonEncodedName kParamValues("paramValues");
constexpr SelkU64JsonEncodedName kEsId("esId");
constexpr SelkU64JsonEncodedName kAction("action");
constexpr SelkU64JsonEncodedName kTag("tag");
constexpr SelkU64JsonEncodedName kPosition("position");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kEnd("end");
constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kAttrib("attrib");

const char kGetCppInterface[] = "instance_getCppInterface";

void readNothing(SelkU64JsonReader&, void*)
{
}

} // namespace

SelkFunctionCaller::SelkFunctionCaller(SelkConnectionInterface* connection, bool throwOnError)
    : connection_(connection), throwOnError_(throwOnError)
{
}

SelkFunctionCaller::SelkFunctionCaller(SelkCallContext& context, bool throwOnError)
    : context_(&context), throwOnError_(throwOnError)
{
}

SelkFunctionCaller::~SelkFunctionCaller() = default;

SelkConnectionInterface* SelkFunctionCaller::getConnection() const
{
    return context_ != nullptr ? context_->connection : connection_;
}

std::string SelkFunctionCaller::getLastError() const
{
    return context_ != nullptr ? context_->getLastError() : std::string();
}

int32_t SelkFunctionCaller::callAndRead(SelkRequest& request, ResultReader reader, void* result)
{
    if (context_ == nullptr)
        return E_not_connected;
    if (!callAndWait(*context_, request, throwOnError_)) {
        if (!request.expectsResponse())
            return E_ok;
        const int32_t code = request.getErrorCode();
        return code == E_no_response_yet ? E_not_connected : code;
    }
    const std::vector<uint64_t> answer = request.getResponse();
    SelkU64JsonReader words(answer);
    SelkU64JsonObjectReader body = words.readResponse();
    SelkU64JsonReader value(answer.data() + 4, static_cast<size_t>(body.end() - (answer.data() + 4)));
    try {
        reader(value, result);
    } catch (const SelkErrorException& e) {
        // An answer of the wrong shape is the callee's fault: reported like an error answer.
        if (throwOnError_)
            throw;
        context_->setLastError(e.getMessage());
        return e.getErrorCode();
    }
    return E_ok;
}

int32_t SelkFunctionCaller::call(SelkRequest& request)
{
    return callAndRead(request, readNothing, nullptr);
}

int32_t SelkFunctionCaller::instanceRegistry_registerInstance(const std::string& instName, uint64_t channelId,
                                                              bool uniquify, InstanceInfo& info)
{
    SelkRequest request;
    request.setMethod("instanceRegistry_registerInstance", 0);
    request.addParam(kInstName, instName);
    request.addParam(kChannelId, channelId);
    if (uniquify)
        request.addParam(kUniquify, true);
    return call(request, info);
}

int32_t SelkFunctionCaller::instanceRegistry_unregisterInstance(uint64_t aInstId)
{
    SelkRequest request;
    request.setMethod("instanceRegistry_unregisterInstance", 0);
    request.addParam(kAInstId, aInstId);
    return call(request);
}

int32_t SelkFunctionCaller::instanceRegistry_getList(std::vector<InstanceInfo>& list, const std::string& prefix)
{
    SelkRequest request;
    request.setMethod("instanceRegistry_getList", 0);
    if (!prefix.empty())
        request.addParam(kPrefix, prefix);
    return call(request, list);
}

int32_t SelkFunctionCaller::instanceRegistry_getInstanceInfoByInstId(uint64_t aInstId, InstanceInfo& info)
{
    SelkRequest request;
    request.setMethod("instanceRegistry_getInstanceInfoByInstId", 0);
    request.addParam(kAInstId, aInstId);
    return call(request, info);
}

int32_t SelkFunctionCaller::simulationTime_get(uint64_t instId, SimulationTimeAnswer& answer)
{
    SelkRequest request;
    request.setMethod("simulationTime_get", instId);
    return call(request, answer);
}

int32_t SelkFunctionCaller::instanceRegistry_getInstanceInfoByName(const std::string& instName, InstanceInfo& info)
{
    SelkRequest request;
    request.setMethod("instanceRegistry_getInstanceInfoByName", 0);
    request.addParam(kInstName, instName);
    return call(request, info);
}

int32_t SelkFunctionCaller::instance_getProperties(uint64_t instId, std::map<std::string, SelkValue>& properties)
{
    properties.clear();
    SelkRequest request;
    request.setMethod("instance_getProperties", instId);
    return call(request, properties);
}

int32_t SelkFunctionCaller::requestSelkInstanceProperties(uint64_t instId, std::map<std::string, SelkValue>& properties)
{
    if (getConnection() == nullptr)
        return E_not_connected;
    std::map<std::string, SelkValue> answer;
    const int32_t code = instance_getProperties(instId, answer);
    if (code == E_ok)
        properties = std::move(answer);
    return code;
}

int32_t SelkFunctionCaller::instance_ping(uint64_t instId, const SelkValue& payload, SelkValue& answer)
{
    SelkRequest request;
    request.setMethod("instance_ping", instId);
    request.addParam(kPayload, payload);
    return call(request, answer);
}

int32_t SelkFunctionCaller::instance_getFunctionInfo(uint64_t instId, std::map<std::string, FunctionInfo>& functions,
                                                     const std::string& prefix)
{
    SelkRequest request;
    request.setMethod("instance_getFunctionInfo", instId);
    if (!prefix.empty())
        request.addParam(kPrefix, prefix);
    return callAndRead(
        request,
        [](SelkU64JsonReader& reader, void* destination) {
            auto& out = *static_cast<std::map<std::string, FunctionInfo>*>(destination);
            out.clear();
            SelkU64JsonObjectReader object = reader.openObject();
            std::string name;
            while (object.nextMemberName(name))
                readFunctionInfo(reader, out[name]);
        },
        &functions);
}

int32_t SelkFunctionCaller::instance_checkFunctionSupport(uint64_t instId,
                                                          const std::vector<FunctionSupportRequest>& functions,
                                                          bool& supported)
{
    supported = false;
    SelkRequest request;
    request.setMethod("instance_checkFunctionSupport", instId);
    request.addParam(kFunctions, functions);
    return call(request, supported);
}

int32_t SelkFunctionCaller::instance_registerProxyFunction(uint64_t proxyInstId, const std::string& name,
                                                           uint64_t targetInstId)
{
    SelkRequest request;
    request.setMethod("instance_registerProxyFunction", proxyInstId);
    request.addParam(kName, name);
    request.addParam(kTargetInstId, targetInstId);
    return call(request);
}

int32_t SelkFunctionCaller::instance_unregisterProxyFunction(uint64_t proxyInstId, const std::string& name)
{
    SelkRequest request;
    request.setMethod("instance_unregisterProxyFunction", proxyInstId);
    request.addParam(kName, name);
    return call(request);
}

int32_t SelkFunctionCaller::instance_getCppInterface(uint64_t instId, const std::string& suffix,
                                                     CppInterfacePointer& record)
{
    SelkRequest request;
    const std::string method = kGetCppInterface + suffix;
    request.setMethod(method.c_str(), instId);
    return call(request, record);
}

int32_t SelkFunctionCaller::event_getEventSource(uint64_t instId, EventSourceInfo& info, const std::string& name)
{
    SelkRequest request;
    request.setMethod("event_getEventSource", instId);
    request.addParam(kName, name);
    EventSourceInfo answer;
    const int32_t code = call(request, answer);
    if (code == E_ok)
        info = std::move(answer);
    return code;
}

int32_t SelkFunctionCaller::resource_getListOfResourceGroups(uint64_t instId, std::vector<ResourceGroupInfo>& list)
{
    list.clear();
    SelkRequest request;
    request.setMethod("resource_getListOfResourceGroups", instId);
    return call(request, list);
}

int32_t SelkFunctionCaller::resource_getList(uint64_t instId, std::vector<ResourceInfo>& list, uint64_t rscId,
                                             const std::string& group)
{
    SelkRequest request;
    request.setMethod("resource_getList", instId);
    if (rscId != ResourceInfo::kNone)
        request.addParam(kRscId, rscId);
    if (!group.empty())
        request.addParam(kGroup, group);
    return call(request, list);
}

int32_t SelkFunctionCaller::resource_read(uint64_t instId, std::vector<uint64_t>& data,
                                          const std::vector<uint64_t>& rscIds)
{
    if (context_ == nullptr)
        return E_not_connected;
    ResourceReadResult result;
    const int32_t code = resource_read(instId, result, rscIds);
    data = std::move(result.data);
    return code;
}

int32_t SelkFunctionCaller::resource_read(uint64_t instId, ResourceReadResult& result,
                                          const std::vector<uint64_t>& rscIds)
{
    result = ResourceReadResult();
    // A caller bound to nothing answers through its data form, which test doubles replace.
    if (context_ == nullptr)
        return resource_read(instId, result.data, rscIds);
    SelkRequest request;
    request.setMethod("resource_read", instId);
    request.addParam(kRscIds, rscIds);
    return callAndRead(
        request,
        [](SelkU64JsonReader& reader, void* destination) {
            auto& out = *static_cast<ResourceReadResult*>(destination);
            SelkU64JsonObjectReader object = reader.openObject();
            object.getOptionalMember(kData, out.data);
            object.getOptionalMember(kStrings, out.strings);
            object.getOptionalMember(kUndefinedBits, out.undefinedBits);
            object.getOptionalMember(kError, out.error);
        },
        &result);
}

int32_t SelkFunctionCaller::simulationTime_stop(uint64_t instId)
{
    SelkRequest request;
    request.setMethod("simulationTime_stop", instId);
    return call(request);
}

int32_t SelkFunctionCaller::eventStream_enable(uint64_t instId, uint64_t esId)
{
    SelkRequest request;
    return eventStream_enable(request, instId, esId);
}

int32_t SelkFunctionCaller::eventStream_disable(uint64_t instId, uint64_t esId)
{
    SelkRequest request;
    return eventStream_disable(request, instId, esId);
}

int32_t SelkFunctionCaller::eventStream_action(uint64_t instId, uint64_t esId, const BreakpointAction& action)
{
    SelkRequest request;
    return eventStream_action(request, instId, esId, action);
}

int32_t SelkFunctionCaller::eventStream_enable(SelkRequest& request, uint64_t instId, uint64_t esId)
{
    if (request.getMessageWords().empty() && !request.isStarted()) {
        request.setMethod("eventStream_enable", instId);
        request.addParam(kEsId, esId);
    }
    return call(request);
}

int32_t SelkFunctionCaller::eventStream_disable(SelkRequest& request, uint64_t instId, uint64_t esId)
{
    if (request.getMessageWords().empty() && !request.isStarted()) {
        request.setMethod("eventStream_disable", instId);
        request.addParam(kEsId, esId);
    }
    return call(request);
}

int32_t SelkFunctionCaller::eventStream_action(SelkRequest& request, uint64_t instId, uint64_t esId,
                                               const BreakpointAction& action)
{
    if (request.getMessageWords().empty() && !request.isStarted()) {
        request.setMethod("eventStream_action", instId);
        request.addParam(kEsId, esId);
        request.addParam(kAction, action);
    }
    return call(request);
}

int32_t SelkFunctionCaller::perInstanceExecution_setState(uint64_t instId, bool enable)
{
    SelkRequest request;
    request.setMethod("perInstanceExecution_setState", instId);
    request.addParam(kEnable, enable);
    return call(request);
}

int32_t SelkFunctionCaller::perInstanceExecution_getState(uint64_t instId, bool& enable)
{
    SelkRequest request;
    request.setMethod("perInstanceExecution_getState", instId);
    return callAndRead(
        request,
        [](SelkU64JsonReader& reader, void* destination) {
            SelkU64JsonObjectReader object = reader.openObject();
            // An answer without "enable" reads as disabled.
            *static_cast<bool*>(destination) = false;
            object.getOptionalMember(kEnable, *static_cast<bool*>(destination));
        },
        &enable);
}

int32_t SelkFunctionCaller::image_loadDataRead(uint64_t instId, uint64_t tag, uint64_t position, uint64_t size,
                                               bool end, std::vector<uint64_t>& data, uint64_t& bytes)
{
    SelkRequest request;
    request.setMethod("image_loadDataRead", instId);
    request.addParam(kTag, tag);
    request.addParam(kPosition, position);
    request.addParam(kSize, size);
    if (end)
        request.addParam(kEnd, true);
    struct Chunk {
        std::vector<uint64_t>* data;
        uint64_t* bytes;
    } chunk{&data, &bytes};
    data.clear();
    bytes = 0;
    return callAndRead(
        request,
        [](SelkU64JsonReader& reader, void* destination) {
            Chunk& out = *static_cast<Chunk*>(destination);
            SelkU64JsonObjectReader object = reader.openObject();
            object.getMember(kData, *out.data);
            object.getMember(kSize, *out.bytes);
        },
        &chunk);
}

int32_t SelkFunctionCaller::memory_write(uint64_t instId, uint64_t spaceId, uint64_t address, uint64_t byteWidth,
                                         uint64_t count, const std::vector<uint64_t>& data,
                                         const std::map<std::string, SelkValue>* attributes,
                                         std::vector<uint64_t>& errors)
{
    SelkRequest request;
    request.setMethod("memory_write", instId);
    request.addParam(kSpaceId, spaceId);
    request.addParam(kAddress, address);
    request.addParam(kByteWidth, byteWidth);
    request.addParam(kCount, count);
    request.addParam(kData, data);
    if (attributes != nullptr)
        request.addParam(kAttrib, *attributes);
    errors.clear();
    return callAndRead(
        request,
        [](SelkU64JsonReader& reader, void* destination) {
            SelkU64JsonObjectReader object = reader.openObject();
            object.getOptionalMember(kError, *static_cast<std::vector<uint64_t>*>(destination));
        },
        &errors);
}

int32_t SelkFunctionCaller::tcpServer_start(uint64_t minPort, uint64_t maxPort, uint16_t& port)
{
    SelkRequest request;
    request.setMethod("tcpServer_start", 0);
    request.addParam(kMaxPort, maxPort);
    request.addParam(kMinPort, minPort);
    uint64_t answer = 0;
    const int32_t code = call(request, answer);
    if (code == E_ok)
        port = static_cast<uint16_t>(answer);
    return code;
}

int32_t SelkFunctionCaller::tcpServer_getPort(uint16_t& port)
{
    SelkRequest request;
    request.setMethod("tcpServer_getPort", 0);
    uint64_t answer = 0;
    const int32_t code = call(request, answer);
    if (code == E_ok)
        port = static_cast<uint16_t>(answer);
    return code;
}

int32_t SelkFunctionCaller::tcpServer_stop()
{
    SelkRequest request;
    request.setMethod("tcpServer_stop", 0);
    return call(request);
}

int32_t SelkFunctionCaller::plugin_load(const std::string& path, std::vector<InstanceInfo>& instances)
{
    instances.clear();
    SelkRequest request;
    request.setMethod("plugin_load", 0);
    request.addParam(kPath, path);
    return call(request, instances);
}

int32_t SelkFunctionCaller::plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& infos)
{
    infos.clear();
    SelkRequest request;
    request.setMethod("plugin_getInstantiationParameterInfo", instId);
    return call(request, infos);
}

int32_t SelkFunctionCaller::plugin_instantiate(uint64_t instId, const std::string& instName,
                                               const std::vector<InstantiationParameterValue>& values,
                                               InstantiationResult& result)
{
    result = InstantiationResult();
    SelkRequest request;
    request.setMethod("plugin_instantiate", instId);
    if (!instName.empty())
        request.addParam(kInstName, instName);
    request.addParam(kParamValues, values);
    return call(request, result);
}

bool isCompatibleWith(const CppInterfacePointer& record, const std::type_info& type, uint64_t size)
{
    // Compared by name text: type identity does not hold across modules.
    return record.typeidName == type.name() && record.typeidHashCode == type.hash_code() && record.size == size &&
           record.pid == kl::platform::processId();
}

CppInterfacePointer makeCppInterfacePointer(const void* pointer, const std::type_info& dynamicType, uint64_t size)
{
    CppInterfacePointer record;
    record.pointer = reinterpret_cast<uintptr_t>(pointer);
    record.typeidName = dynamicType.name();
    record.typeidHashCode = dynamicType.hash_code();
    record.size = size;
    record.pid = kl::platform::processId();
    return record;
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

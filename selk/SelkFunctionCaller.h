#pragma once

#include "selk/SelkErrorCodes.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkRecords.h"
#include "selk/SelkU64Json.h"

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace selk::r0master {

struct SelkCallContext;
class SelkConnectionInterface;
class SelkInstance;
class SelkRequest;
struct BreakpointAction;

// Typed synchronous calls of other instances' functions from one instance. Each call waits for its
// answer and returns its error code (E_ok on success); a throwing caller raises
// SelkErrorExceptionString for an error answer instead.
class SelkFunctionCaller {
public:
    // Bound to nothing: every call fails with E_not_connected (test doubles override the calls).
    SelkFunctionCaller(SelkConnectionInterface* connection, bool throwOnError);
    // Calls through an instance's outgoing-call context.
    SelkFunctionCaller(SelkCallContext& context, bool throwOnError);
    virtual ~SelkFunctionCaller();
    SelkFunctionCaller(const SelkFunctionCaller&) = delete;
    SelkFunctionCaller& operator=(const SelkFunctionCaller&) = delete;

    // Sends a prepared request and waits: E_ok or the answer's code; the second form reads a successful
    // answer's result.
    int32_t call(SelkRequest& request);
    template <typename T>
    int32_t call(SelkRequest& request, T& result);

    virtual int32_t instanceRegistry_registerInstance(const std::string& instName, uint64_t channelId, bool uniquify,
                                                      InstanceInfo& info);
    virtual int32_t instanceRegistry_unregisterInstance(uint64_t aInstId);
    // Every registered instance whose name starts with the prefix; all of them for an empty prefix.
    virtual int32_t instanceRegistry_getList(std::vector<InstanceInfo>& list, const std::string& prefix);
    virtual int32_t instanceRegistry_getInstanceInfoByInstId(uint64_t aInstId, InstanceInfo& info);
    virtual int32_t instanceRegistry_getInstanceInfoByName(const std::string& instName, InstanceInfo& info);
    // "instance_getProperties": every property of the instance, by name.
    virtual int32_t instance_getProperties(uint64_t instId, std::map<std::string, SelkValue>& properties);
    // "instance_getProperties" for a caller that keeps what it has on failure: the map is filled only
    // when the call succeeds. Without a connection the call fails at once with E_not_connected.
    int32_t requestSelkInstanceProperties(uint64_t instId, std::map<std::string, SelkValue>& properties);
    virtual int32_t instance_ping(uint64_t instId, const SelkValue& payload, SelkValue& answer);
    // The instance's function descriptions, by name; an empty prefix leaves the argument out.
    virtual int32_t instance_getFunctionInfo(uint64_t instId, std::map<std::string, FunctionInfo>& functions,
                                             const std::string& prefix);
    virtual int32_t instance_checkFunctionSupport(uint64_t instId, const std::vector<FunctionSupportRequest>& functions,
                                                  bool& supported);
    virtual int32_t instance_registerProxyFunction(uint64_t proxyInstId, const std::string& name,
                                                   uint64_t targetInstId);
    virtual int32_t instance_unregisterProxyFunction(uint64_t proxyInstId, const std::string& name);
    // "instance_getCppInterface" followed by the suffix.
    virtual int32_t instance_getCppInterface(uint64_t instId, const std::string& suffix, CppInterfacePointer& record);
    // The pointer only when the record was made for T by this build and process; else E_not_compatible.
    template <typename T>
    int32_t getCppInterface(uint64_t instId, const std::string& suffix, T** pointer);

    // "event_getEventSource": the record is changed only when the call succeeds.
    virtual int32_t event_getEventSource(uint64_t instId, EventSourceInfo& info, const std::string& name);
    // "resource_getListOfResourceGroups": the instance's resource groups.
    virtual int32_t resource_getListOfResourceGroups(uint64_t instId, std::vector<ResourceGroupInfo>& list);
    // "resource_getList": rscId ResourceInfo::kNone and an empty group leave those arguments out.
    virtual int32_t resource_getList(uint64_t instId, std::vector<ResourceInfo>& list, uint64_t rscId,
                                     const std::string& group);
    // "resource_read" of the listed resources; data receives the value words.
    virtual int32_t resource_read(uint64_t instId, std::vector<uint64_t>& data, const std::vector<uint64_t>& rscIds);
    // "resource_read" with the whole result: data words, strings, undefined bits and failed reads. By
    // default the data form answers and the other members stay empty.
    virtual int32_t resource_read(uint64_t instId, ResourceReadResult& result, const std::vector<uint64_t>& rscIds);
    // "simulationTime_get" of the instance: ticks, tick rate and whether time runs.
    virtual int32_t simulationTime_get(uint64_t instId, SimulationTimeAnswer& answer);
    virtual int32_t simulationTime_stop(uint64_t instId);
    // Event streams of an instance, as breakpoint actions run them. The forms with a request encode it only
    // while it is empty (a caller may send a prepared one again unchanged).
    virtual int32_t eventStream_enable(uint64_t instId, uint64_t esId);
    virtual int32_t eventStream_disable(uint64_t instId, uint64_t esId);
    virtual int32_t eventStream_action(uint64_t instId, uint64_t esId, const BreakpointAction& action);
    int32_t eventStream_enable(SelkRequest& request, uint64_t instId, uint64_t esId);
    int32_t eventStream_disable(SelkRequest& request, uint64_t instId, uint64_t esId);
    int32_t eventStream_action(SelkRequest& request, uint64_t instId, uint64_t esId, const BreakpointAction& action);
    virtual int32_t perInstanceExecution_setState(uint64_t instId, bool enable);
    virtual int32_t perInstanceExecution_getState(uint64_t instId, bool& enable);
    // The global instance's TCP server: start on the first free port of the range, ask its port, stop it.
    virtual int32_t tcpServer_start(uint64_t minPort, uint64_t maxPort, uint16_t& port);
    virtual int32_t tcpServer_getPort(uint16_t& port);
    virtual int32_t tcpServer_stop();
    // The global instance loads a plug-in library: the instances it registered.
    virtual int32_t plugin_load(const std::string& path, std::vector<InstanceInfo>& instances);
    virtual int32_t plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& infos);
    // An empty name leaves the argument out.
    virtual int32_t plugin_instantiate(uint64_t instId, const std::string& instName,
                                       const std::vector<InstantiationParameterValue>& values,
                                       InstantiationResult& result);

    // "image_loadDataRead" on the caller of a pull: the chunk's data words and its size in bytes.
    virtual int32_t image_loadDataRead(uint64_t instId, uint64_t tag, uint64_t position, uint64_t size, bool end,
                                       std::vector<uint64_t>& data, uint64_t& bytes);
    // "memory_write"; null attributes leave "attrib" out. errors: the failed elements the answer lists.
    virtual int32_t memory_write(uint64_t instId, uint64_t spaceId, uint64_t address, uint64_t byteWidth,
                                 uint64_t count, const std::vector<uint64_t>& data,
                                 const std::map<std::string, SelkValue>* attributes, std::vector<uint64_t>& errors);

    SelkConnectionInterface* getConnection() const;
    bool throwsOnError() const { return throwOnError_; }
    void setThrowOnError(bool on) { throwOnError_ = on; }
    // The text of the last error answer of a caller that does not throw.
    std::string getLastError() const;

private:
    typedef void (*ResultReader)(SelkU64JsonReader& reader, void* result);
    int32_t callAndRead(SelkRequest& request, ResultReader reader, void* result);

    SelkCallContext* context_ = nullptr;
    SelkConnectionInterface* connection_ = nullptr;
    bool throwOnError_;
};

// Whether the record describes an object of exactly this type in this process.
bool isCompatibleWith(const CppInterfacePointer& record, const std::type_info& type, uint64_t size);
// The record of an object registered under its interface type T.
CppInterfacePointer makeCppInterfacePointer(const void* pointer, const std::type_info& dynamicType, uint64_t size);

template <typename T>
int32_t SelkFunctionCaller::call(SelkRequest& request, T& result)
{
    return callAndRead(
        request,
        [](SelkU64JsonReader& reader, void* destination) { selkReadValue(reader, *static_cast<T*>(destination)); },
        &result);
}

template <typename T>
int32_t SelkFunctionCaller::getCppInterface(uint64_t instId, const std::string& suffix, T** pointer)
{
    *pointer = nullptr;
    CppInterfacePointer record;
    const int32_t code = instance_getCppInterface(instId, suffix, record);
    if (code != 0)
        return code;
    if (!isCompatibleWith(record, typeid(T), sizeof(T)))
        return E_not_compatible;
    *pointer = reinterpret_cast<T*>(static_cast<uintptr_t>(record.pointer));
    return 0;
}

} // namespace selk::r0master

// The "resource_getList" request of one instance.
int32_t selkCallResourceGetList(selk::r0master::SelkFunctionCaller& caller, uint64_t instId,
                                std::vector<selk::r0master::ResourceInfo>& list, uint64_t rscId,
                                const std::string& group);
// The "resource_read" request of one resource.
int32_t selkCallResourceRead(selk::r0master::SelkFunctionCaller& caller, uint64_t instId, std::vector<uint64_t>& values,
                             uint64_t rscId);

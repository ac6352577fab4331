#pragma once

#include "selk/SelkRecords.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkConnectionInterface;

// Typed synchronous calls of other instances' functions from one instance. Each
// call waits for its answer and returns its error code (E_ok on success).
class SelkFunctionCaller {
public:
    SelkFunctionCaller(SelkConnectionInterface* connection, bool throwOnError);
    virtual ~SelkFunctionCaller();
    SelkFunctionCaller(const SelkFunctionCaller&) = delete;
    SelkFunctionCaller& operator=(const SelkFunctionCaller&) = delete;

    // Every registered instance whose name starts with the prefix; all of them for an empty prefix.
    virtual int32_t instanceRegistry_getList(std::vector<InstanceInfo>& list, const std::string& prefix);
    // "instance_getProperties": every property of the instance, by name.
    virtual int32_t instance_getProperties(uint64_t instId, std::map<std::string, SelkValue>& properties);
    // "instance_getProperties" for a caller that keeps what it has on failure: the map is filled only
    // when the call succeeds. Without a connection the call fails at once with E_not_connected.
    int32_t requestSelkInstanceProperties(uint64_t instId, std::map<std::string, SelkValue>& properties);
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
    // The global instance's TCP server: start on the first free port of the range, ask its port, stop it.
    virtual int32_t tcpServer_start(uint64_t minPort, uint64_t maxPort, uint16_t& port);
    virtual int32_t tcpServer_getPort(uint16_t& port);
    virtual int32_t tcpServer_stop();

    SelkConnectionInterface* getConnection() const { return connection_; }
    bool throwsOnError() const { return throwOnError_; }
    void setThrowOnError(bool on) { throwOnError_ = on; }

private:
    SelkConnectionInterface* connection_;
    bool throwOnError_;
};

} // namespace selk::r0master

// The "resource_getList" request of one instance.
int32_t selkCallResourceGetList(selk::r0master::SelkFunctionCaller& caller, uint64_t instId,
                                std::vector<selk::r0master::ResourceInfo>& list, uint64_t rscId,
                                const std::string& group);
// The "resource_read" request of one resource.
int32_t selkCallResourceRead(selk::r0master::SelkFunctionCaller& caller, uint64_t instId, std::vector<uint64_t>& values,
                             uint64_t rscId);

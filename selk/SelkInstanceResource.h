#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkLog.h"
#include "selk/SelkRecords.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

typedef SelkDelegate<int32_t(const ResourceInfo&, ResourceReadResult&)> ResourceReadDelegate;
typedef SelkDelegate<int32_t(const ResourceInfo&, const ResourceWriteValue&)> ResourceWriteDelegate;

// A declared resource with its accessors.
struct ResourceInfoAndAccess {
    ResourceInfo info;
    ResourceReadDelegate readDelegate;
    ResourceWriteDelegate writeDelegate;
};

// The resource add-on of an instance: declared groups and resources, served by resource_getList,
// resource_getListOfResourceGroups, resource_read and resource_write.
class SelkInstanceResource {
public:
    explicit SelkInstanceResource(SelkInstance* instance);
    SelkInstanceResource(const SelkInstanceResource&) = delete;
    SelkInstanceResource& operator=(const SelkInstanceResource&) = delete;

    void attachTo(SelkInstance& instance);

    // Creates or reopens the group and makes it current; an empty cname is derived from the name.
    void beginResourceGroup(const std::string& name, const std::string& description, uint64_t subRscIdStart,
                            const std::string& cname);
    // The reference stays valid until the next addResource. Without a current group: SelkInternalError.
    ResourceInfoAndAccess& addResource(const std::string& type, const std::string& name,
                                       const std::string& description);
    // Null when the id is not below the number of resources.
    ResourceInfoAndAccess* getResourceInfo(uint64_t rscId);
    void setTag(uint64_t rscId, const std::string& name);

    size_t getResourceCount() const { return resources_.size(); }
    const std::vector<ResourceGroupInfo>& getGroups() const { return groups_; }
    // Every delegate bound to the object answers E_not_implemented from now on.
    void dropDelegatesOf(const void* object);

private:
    void resource_getList(SelkIncomingRequest& request);
    void resource_getListOfResourceGroups(SelkIncomingRequest& request);
    void resource_read(SelkIncomingRequest& request);
    void resource_write(SelkIncomingRequest& request);
    void sendResponse(SelkIncomingRequest& request, const std::vector<uint64_t>& words);

    SelkInstance* instance_ = nullptr;
    SelkLogChannel log_;
    std::vector<ResourceInfoAndAccess> resources_;
    std::vector<ResourceGroupInfo> groups_;
    std::map<std::string, size_t> groupIndex_;
    // Index into groups_ (which may move); none before the first group.
    size_t currentGroup_ = ~size_t(0);
    uint64_t nextSubRscId_ = ~uint64_t(0);
};


} // namespace selk::r0master

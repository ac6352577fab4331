/*
 * Lets clients list, read and write an instance's resources through delegates. Set-up code begins
 * a group, adds resources to it and fills in their delegates; the registered handlers then work on
 * these tables. A resource's id is its index in resources_, and groups store such ids, so checking
 * an id means comparing it with the table's size. Reads and writes walk the requested ids in
 * order, packing numbers into 64-bit words and strings into a separate list, so a value's position
 * depends on the resources before it. A delegate's failure is reported per id, while an unknown id
 * fails the whole request.
 */
#include "selk/SelkInstanceResource.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkStrings.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceResource";
// Spliced into the middle of all four texts below, so it carries no comma of its own; the
// neighbouring pieces supply them.
constexpr const char* kInstIdArg = "\"instId\": {\"description\": \"Opaque number uniquely identifying the target "
                                   "instance.\", \"type\": \"NumberU64\"}";

// The leading std::string makes + a string concatenation, as two character pointers cannot be
// added. The pieces are joined during static initialization, when the constexpr kInstIdArg already
// has its value.
const std::string kGetListInfo =
    std::string("{\"description\": \"Retrieve the static information of resources. Without 'group' and 'rscId' "
                "all resources are returned.\", \"args\": {\"group\": {\"description\": \"Only return resources of "
                "this group.\", \"optional\": true, \"type\": \"String\"}, ") +
    kInstIdArg +
    ", \"rscId\": {\"description\": \"Only return this resource.\", \"optional\": true, \"type\": \"NumberU64\"}}, "
    "\"errors\": [\"E_unknown_instance_id\", \"E_unknown_resource_id\", \"E_unknown_resource_group\"], \"retval\": "
    "{\"description\": \"Zero or more ResourceInfo Objects.\", \"type\": \"ResourceInfo[]\"}}";
const std::string kGetGroupsInfo =
    std::string("{\"description\": \"Return the meta information of all resource groups.\", \"args\": {") +
    kInstIdArg +
    "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"Zero or more ResourceGroupInfo "
    "Objects.\", \"type\": \"ResourceGroupInfo[]\"}}";
const std::string kReadInfo =
    std::string("{\"description\": \"Read the values of a set of resources, with peek semantics.\", \"args\": {") +
    kInstIdArg +
    ", \"rscIds\": {\"description\": \"Ids of the resources to read.\", \"type\": \"NumberU64[]\"}}, \"errors\": "
    "[\"E_unknown_instance_id\", \"E_unknown_resource_id\"], \"retval\": {\"description\": \"Resource data, "
    "undefined bits, and errors.\", \"type\": \"ResourceReadResult\"}}";
const std::string kWriteInfo =
    std::string("{\"description\": \"Write values to a set of resources, with poke semantics.\", \"args\": "
                "{\"data\": {\"description\": \"The numeric values, in the order of the resources in rscIds.\", "
                "\"type\": \"NumberU64[]\"}, ") +
    kInstIdArg +
    ", \"rscIds\": {\"description\": \"Ids of the resources to write.\", \"type\": \"NumberU64[]\"}, \"strings\": "
    "{\"description\": \"The string values, in the order of the string resources in rscIds.\", \"optional\": true, "
    "\"type\": \"String[]\"}}, \"errors\": [\"E_unknown_instance_id\", \"E_unknown_resource_id\", "
    "\"E_data_size_error\"], \"retval\": {\"description\": \"Write errors.\", \"type\": \"ResourceWriteResult\"}}";

constexpr SelkU64JsonEncodedName kGroup("group");
constexpr SelkU64JsonEncodedName kRscId("rscId");
constexpr SelkU64JsonEncodedName kRscIds("rscIds");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kStrings("strings");
constexpr SelkU64JsonEncodedName kUndefinedBits("undefinedBits");
constexpr SelkU64JsonEncodedName kError("error");

constexpr const char* kNoGroup = "Please call SelkInstanceResource::beginResourceGroup() before calling "
                                 "addResource(). All resources must be in (at least one) resource group.";

// Number of 64-bit words a numeric value takes, rounded up: 0 bits give 0, 64 give 1 and 65 give
// 2. Dividing before rounding avoids the overflow that adding 63 first could cause for huge
// widths.
uint64_t wordsOf(const ResourceInfo& info)
{
    return (info.bitWidth / 64) + (info.bitWidth % 64 != 0 ? 1 : 0);
}

} // namespace

SelkInstanceResource::SelkInstanceResource(SelkInstance* instance) : log_("unattached SelkInstanceResource")
{
    if (instance != nullptr)
        attachTo(*instance);
}

void SelkInstanceResource::attachTo(SelkInstance& instance)
{
    // An object serves one instance for its lifetime; a second attach throws before anything is
    // changed.
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceResource already attached to an Selk instance");
    instance_ = &instance;
    log_.setPrefix(instance.getLogChannel().getPrefix());
    SelkFunctionDecoder& decoder = instance.getDecoder();
    decoder.registerFunction(this, "resource_getList", &SelkInstanceResource::resource_getList, kGetListInfo,
                             kInstanceType);
    decoder.registerFunction(this, "resource_getListOfResourceGroups",
                             &SelkInstanceResource::resource_getListOfResourceGroups, kGetGroupsInfo, kInstanceType);
    decoder.registerFunction(this, "resource_read", &SelkInstanceResource::resource_read, kReadInfo, kInstanceType);
    decoder.registerFunction(this, "resource_write", &SelkInstanceResource::resource_write, kWriteInfo,
                             kInstanceType);
}

// Naming an existing group reopens it: its cname and description stay as they were and the new
// ones are ignored. In both cases sub-id numbering restarts at subRscIdStart.
void SelkInstanceResource::beginResourceGroup(const std::string& name, const std::string& description,
                                              uint64_t subRscIdStart, const std::string& cname)
{
    const auto found = groupIndex_.find(name);
    if (found == groupIndex_.end()) {
        ResourceGroupInfo group;
        group.name = name;
        group.cname = cname.empty() ? makeCName(name) : cname;
        group.description = description;
        // The size before push_back is the index the new group will get, for example 2 when two
        // groups exist.
        groupIndex_[name] = groups_.size();
        currentGroup_ = groups_.size();
        groups_.push_back(std::move(group));
    } else {
        currentGroup_ = found->second;
    }
    nextSubRscId_ = subRscIdStart;
}

ResourceInfoAndAccess& SelkInstanceResource::addResource(const std::string& type, const std::string& name,
                                                         const std::string& description)
{
    ResourceInfoAndAccess entry;
    // Ids are handed out densely from 0, which lets the handlers use an id directly as an index.
    entry.info.rscId = resources_.size();
    entry.info.name = name;
    entry.info.cname = makeCName(name);
    entry.info.description = description;
    entry.info.type = type;
    entry.info.subRscId = nextSubRscId_;
    // kNone means the group has no sub-ids and must not be incremented into a real number. A start
    // of 4 numbers the next resources 4, 5 and so on.
    if (nextSubRscId_ != ResourceInfo::kNone)
        ++nextSubRscId_;
    resources_.push_back(std::move(entry));
    // While no group has been begun, groups_ is empty and no index can pass this test.
    if (currentGroup_ >= groups_.size())
        throw SelkInternalError(kNoGroup);
    groups_[currentGroup_].resourceList.push_back(resources_.back().info.rscId);
    return resources_.back();
}

ResourceInfoAndAccess* SelkInstanceResource::getResourceInfo(uint64_t rscId)
{
    return rscId < resources_.size() ? &resources_[rscId] : nullptr;
}

// A tag is an entry with the value true, so setting the same tag twice leaves one entry.
void SelkInstanceResource::setTag(uint64_t rscId, const std::string& name)
{
    ResourceInfoAndAccess* entry = getResourceInfo(rscId);
    if (entry == nullptr)
        throw SelkInternalError("setTag(): invalid rscId");
    entry->info.tags[name] = SelkValue(true);
}

void SelkInstanceResource::dropDelegatesOf(const void* object)
{
    for (ResourceInfoAndAccess& entry : resources_) {
        if (entry.readDelegate.getObject() == object)
            entry.readDelegate = ResourceReadDelegate();
        if (entry.writeDelegate.getObject() == object)
            entry.writeDelegate = ResourceWriteDelegate();
    }
}

void SelkInstanceResource::sendResponse(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    instance_->getDecoder().sendResponse(request, words);
}

// Both filters are optional and combine: with a group and an id, the array holds that resource if
// the group lists it and is empty otherwise. Both are checked before beginResult(), while an error
// can still be the whole answer.
void SelkInstanceResource::resource_getList(SelkIncomingRequest& request)
{
    uint64_t rscId = ResourceInfo::kNone;
    const bool byId = request.getOptionalArg(kRscId, rscId);
    std::string groupName;
    const bool byGroup = request.getOptionalArg(kGroup, groupName);
    // The id is tested first, so a request with a bad id and a bad group gets the id error.
    if (byId && rscId >= resources_.size()) {
        sendResponse(request, request.setError(E_unknown_resource_id, "Unknown resource id.", std::string()));
        return;
    }
    // Without a group argument the iterator is end() as well, so the test below must look at
    // byGroup to tell this from an unknown name.
    const auto group = byGroup ? groupIndex_.find(groupName) : groupIndex_.end();
    if (byGroup && group == groupIndex_.end()) {
        sendResponse(request, request.setError(E_unknown_resource_group, "Unknown resource group.", std::string()));
        return;
    }
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        if (byGroup) {
            // Elements follow the order in which resources were added to the group, which may have
            // been reopened in between.
            for (uint64_t id : groups_[group->second].resourceList) {
                if (!byId || id == rscId)
                    array.addElement(resources_[id].info);
            }
        } else {
            for (const ResourceInfoAndAccess& entry : resources_) {
                if (!byId || entry.info.rscId == rscId)
                    array.addElement(entry.info);
            }
        }
    }
    sendResponse(request, request.closeResponse());
}

void SelkInstanceResource::resource_getListOfResourceGroups(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const ResourceGroupInfo& group : groups_)
            array.addElement(group);
    }
    sendResponse(request, request.closeResponse());
}

// Results are gathered in a local object and encoded only after the loop, so an unknown id late in
// the list can still turn the answer into an error. Values already read are then discarded.
void SelkInstanceResource::resource_read(SelkIncomingRequest& request)
{
    std::vector<uint64_t> rscIds;
    request.getArg(kRscIds, rscIds);
    ResourceReadResult result;
    for (uint64_t id : rscIds) {
        if (id >= resources_.size()) {
            sendResponse(request, request.setError(E_unknown_resource_id, "Unknown resource id.", std::string()));
            return;
        }
        const ResourceInfoAndAccess& entry = resources_[id];
        // Delegates append to the shared result; these sizes mark where this resource's output
        // begins, so it can be cut off or padded afterwards.
        const size_t d = result.data.size();
        const size_t s = result.strings.size();
        const size_t u = result.undefinedBits.size();
        const bool isString = entry.info.type == "string";
        const int32_t code = entry.readDelegate(entry.info, result);
        // Errors are stored as flat pairs of id and code. The cast through int64_t keeps the sign,
        // so -1 becomes a word with all bits set. Whatever the failing delegate appended is
        // removed, and the padding below fills its place.
        if (code != E_ok) {
            result.error.push_back(id);
            result.error.push_back(static_cast<uint64_t>(static_cast<int64_t>(code)));
            if (isString)
                result.strings.resize(s);
            else
                result.data.resize(d);
            result.undefinedBits.resize(u);
        }
        if (isString) {
            // A string resource takes exactly one slot, empty if the read failed, and adds no data
            // words.
            result.strings.resize(s + 1);
            continue;
        }
        const size_t n = wordsOf(entry.info);
        // Forces the output to exactly n words whatever the delegate appended. A failed 128-bit
        // read therefore yields two zero words, and later values stay where the client expects
        // them.
        result.data.resize(d + n, 0);
        // undefinedBits stays empty until some delegate reports any, and from then on runs
        // parallel to data. If a 64-bit value without them is followed by a 128-bit one that
        // appends two words, d is 1 and n is 2: one zero goes in front, giving three. A later
        // resource that reports none is padded with zeros.
        if (!result.undefinedBits.empty() && result.undefinedBits.size() != d + n) {
            if (u == 0)
                result.undefinedBits.insert(result.undefinedBits.begin(), d, 0);
            result.undefinedBits.resize(d + n, 0);
        }
    }
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter object = encoder.beginObject();
        object.addMember(kData, result.data);
        object.addMemberIf(kStrings, result.strings, !result.strings.empty());
        object.addMemberIf(kUndefinedBits, result.undefinedBits, !result.undefinedBits.empty());
        object.addMemberIf(kError, result.error, !result.error.empty());
    }
    sendResponse(request, request.closeResponse());
}

// Ids are checked one by one as the loop reaches them, so resources ahead of a bad id or a
// shortage have already been through their write delegates when the error is sent.
void SelkInstanceResource::resource_write(SelkIncomingRequest& request)
{
    std::vector<uint64_t> rscIds;
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    request.getArg(kRscIds, rscIds);
    request.getArg(kData, data);
    request.getOptionalArg(kStrings, strings);
    std::vector<uint64_t> errors;
    // p counts consumed data words and q consumed strings. For resources of 128 bits, a string and
    // 64 bits, the last one reads data[2], and strings[0] belongs to the second.
    size_t p = 0;
    size_t q = 0;
    for (uint64_t id : rscIds) {
        if (id >= resources_.size()) {
            sendResponse(request, request.setError(E_unknown_resource_id, "Unknown resource id.", std::string()));
            return;
        }
        const ResourceInfoAndAccess& entry = resources_[id];
        ResourceWriteValue value;
        const bool isString = entry.info.type == "string";
        const uint64_t n = isString ? 0 : wordsOf(entry.info);
        if (isString) {
            if (q >= strings.size()) {
                sendResponse(request, request.setError(E_data_size_error, "Not enough strings for specified resources.",
                                                       std::string()));
                return;
            }
            value.str = &strings[q];
        } else if (entry.info.type != "noValue") {
            // p can lie beyond the end, because a noValue resource advances it by its width
            // without this test. Comparing p first keeps the unsigned subtraction from wrapping
            // around.
            if (data.size() < p || data.size() - p < n) {
                sendResponse(request, request.setError(E_data_size_error, "Not enough data for specified resources.",
                                                       std::string()));
                return;
            }
            // Points into the request's own array without copying; the test above ensures that n
            // words follow.
            value.data = data.data() + p;
        }
        const int32_t code = entry.writeDelegate(entry.info, value);
        // Runs after each delegate call, including one that returned an error.
        if (instance_ != nullptr)
            instance_->notifyStateChanged();
        if (code != E_ok) {
            errors.push_back(id);
            errors.push_back(static_cast<uint64_t>(static_cast<int64_t>(code)));
        }
        // The cursors advance after a failed write too, so the following resources still get their
        // own values.
        if (isString)
            ++q;
        else
            p += n;
    }
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter object = encoder.beginObject();
        // If no write failed, the result is an empty object.
        object.addMemberIf(kError, errors, !errors.empty());
    }
    sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master

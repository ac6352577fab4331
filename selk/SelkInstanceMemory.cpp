#include "selk/SelkInstanceMemory.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr const char* kInstanceType = "SelkInstanceMemory";
constexpr const char* kInstIdArg = "\"instId\": {\"description\": \"Opaque number uniquely identifying the target "
                                   "instance.\", \"type\": \"NumberU64\"}";
constexpr const char* kAccessArgs =
    "\"address\": {\"description\": \"Start address; must lie within [minAddr...maxAddr] and be aligned to "
    "byteWidth.\", \"type\": \"NumberU64\"}, \"attrib\": {\"description\": \"Transaction attributes overriding the "
    "defaults of the memory space.\", \"optional\": true, \"type\": \"Map[String]Value\"}, \"byteWidth\": "
    "{\"description\": \"Size of one element in bytes, a power of 2.\", \"type\": \"NumberU64\"}, \"count\": "
    "{\"description\": \"Number of elements, non-zero.\", \"type\": \"NumberU64\"}, ";
#define SELK_ADDRESS_ERRORS                                                                                            \
    "\"E_address_out_of_range\", \"E_unaligned_access\", \"E_unsupported_attribute_name\", "                         \
    "\"E_unsupported_attribute_value\", \"E_unsupported_attribute_combination\"]"
constexpr const char* kAccessErrors =
    "\"errors\": [\"E_unknown_instance_id\", \"E_unknown_memory_space_id\", \"E_data_size_error\", " SELK_ADDRESS_ERRORS;
// One address: no element count that could be wrong.
constexpr const char* kSidebandErrors =
    "\"errors\": [\"E_unknown_instance_id\", \"E_unknown_memory_space_id\", " SELK_ADDRESS_ERRORS;

const std::string kGetSpacesInfo =
    std::string("{\"description\": \"List all memory spaces with their static information.\", \"args\": {") +
    kInstIdArg +
    "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"Zero or more MemorySpaceInfo "
    "Objects.\", \"type\": \"MemorySpaceInfo[]\"}}";
const std::string kReadInfo =
    std::string("{\"description\": \"Read memory of a memory space, with peek semantics.\", \"args\": {") +
    kAccessArgs + kInstIdArg +
    ", \"spaceId\": {\"description\": \"Memory space id.\", \"type\": \"NumberU64\"}}, " + kAccessErrors +
    ", \"retval\": {\"description\": \"Data read and failed elements.\", \"type\": \"MemoryReadResult\"}}";
const std::string kWriteInfo =
    std::string("{\"description\": \"Write memory of a memory space, with poke semantics.\", \"args\": {") +
    kAccessArgs +
    "\"data\": {\"description\": \"The elements, packed into 64-bit words, lowest address in the lowest bits.\", "
    "\"type\": \"NumberU64[]\"}, " +
    kInstIdArg + ", \"spaceId\": {\"description\": \"Memory space id.\", \"type\": \"NumberU64\"}}, " +
    kAccessErrors + ", \"retval\": {\"description\": \"Failed elements.\", \"type\": \"MemoryWriteResult\"}}";
const std::string kTranslateInfo =
    std::string("{\"description\": \"Translate an address of one memory space into another memory space.\", "
                "\"args\": {\"address\": {\"description\": \"Address in spaceId.\", \"type\": \"NumberU64\"}, ") +
    kInstIdArg +
    ", \"outSpaceId\": {\"description\": \"Memory space to translate into.\", \"type\": \"NumberU64\"}, "
    "\"spaceId\": {\"description\": \"Memory space of the address.\", \"type\": \"NumberU64\"}}, \"errors\": "
    "[\"E_unknown_instance_id\", \"E_unknown_memory_space_id\", \"E_address_out_of_range\", "
    "\"E_unsupported_translation\"], \"retval\": {\"description\": \"The translated addresses.\", \"type\": "
    "\"MemoryAddressTranslationResult\"}}";
const std::string kTranslationsInfo =
    std::string("{\"description\": \"List the address translations memory_translateAddress supports.\", \"args\": {") +
    kInstIdArg +
    "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"Supported translations.\", "
    "\"type\": \"MemorySupportedAddressTranslationResult[]\"}}";
const std::string kSidebandInfo =
    std::string("{\"description\": \"Sideband information of one address of a memory space.\", \"args\": "
                "{\"address\": {\"description\": \"Address.\", \"type\": \"NumberU64\"}, \"attrib\": "
                "{\"description\": \"Transaction attributes.\", \"optional\": true, \"type\": "
                "\"Map[String]Value\"}, ") +
    kInstIdArg +
    ", \"request\": {\"description\": \"Names of the wanted fields; absent means all.\", \"optional\": true, "
    "\"type\": \"String[]\"}, \"spaceId\": {\"description\": \"Memory space id.\", \"type\": \"NumberU64\"}}, " +
    kSidebandErrors + ", \"retval\": {\"description\": \"Sideband fields by name.\", \"type\": \"Map[String]Value\"}}";

constexpr SelkU64JsonEncodedName kSpaceId("spaceId");
constexpr SelkU64JsonEncodedName kOutSpaceId("outSpaceId");
constexpr SelkU64JsonEncodedName kInSpaceId("inSpaceId");
constexpr SelkU64JsonEncodedName kAddress("address");
constexpr SelkU64JsonEncodedName kByteWidth("byteWidth");
constexpr SelkU64JsonEncodedName kCount("count");
constexpr SelkU64JsonEncodedName kAttrib("attrib");
constexpr SelkU64JsonEncodedName kAttribDefaults("attribDefaults");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kError("error");
constexpr SelkU64JsonEncodedName kRequest("request");
constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kDescription("description");
constexpr SelkU64JsonEncodedName kMinAddr("minAddr");
constexpr SelkU64JsonEncodedName kMaxAddr("maxAddr");
constexpr SelkU64JsonEncodedName kCanonicalMsn("canonicalMsn");
constexpr SelkU64JsonEncodedName kEndianness("endianness");

// The largest write one request may carry, in bytes.
constexpr uint64_t kMaxWriteBytes = 0x10400000;

bool isPowerOfTwo(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

bool acceptsKind(const std::string& type, const SelkValue& value)
{
    switch (value.getType()) {
    case SelkValue::Boolean:
        return type == "Boolean";
    case SelkValue::NumberU64:
        return type == "NumberU64";
    case SelkValue::NumberS64:
        return type == "NumberS64";
    case SelkValue::NumberDouble:
        return type == "NumberDouble";
    case SelkValue::String:
        return type == "String";
    case SelkValue::Array:
        return type == "Array";
    case SelkValue::Object:
        return type == "Object";
    default:
        return false;
    }
}

// E_ok, or the code of the first attribute (in name order) the space does not accept.
int32_t checkAttributes(const MemorySpaceInfo& space, const MemoryAttributes& attributes)
{
    for (const auto& [name, value] : attributes) {
        const auto declared = space.attrib.find(name);
        if (declared == space.attrib.end())
            return E_unsupported_attribute_name;
        if (!acceptsKind(declared->second.type, value))
            return E_unsupported_attribute_value;
    }
    return E_ok;
}

} // namespace

SelkInstanceMemory::SelkInstanceMemory(SelkInstance* instance) : log_(std::string())
{
    defaultSideband_ = builtInSideband();
    if (instance != nullptr)
        attachTo(*instance);
}

MemoryGetSidebandInfoDelegate SelkInstanceMemory::builtInSideband()
{
    return MemoryGetSidebandInfoDelegate::fromMember<SelkInstanceMemory, &SelkInstanceMemory::emptySideband>(this);
}

int32_t SelkInstanceMemory::emptySideband(const MemorySpaceInfo&, uint64_t, const MemoryAttributes&,
                                          const std::vector<std::string>&, std::map<std::string, SelkValue>&)
{
    return E_ok;
}

void SelkInstanceMemory::attachTo(SelkInstance& instance)
{
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceMemory already attached to an Selk instance");
    instance_ = &instance;
    log_.setPrefix(instance.getInstanceName());
    SelkFunctionDecoder& decoder = instance.getDecoder();
    decoder.registerFunction(this, "memory_getMemorySpaces", &SelkInstanceMemory::memory_getMemorySpaces,
                             kGetSpacesInfo, kInstanceType);
    decoder.registerFunction(this, "memory_read", &SelkInstanceMemory::memory_read, kReadInfo, kInstanceType);
    decoder.registerFunction(this, "memory_write", &SelkInstanceMemory::memory_write, kWriteInfo, kInstanceType);
    decoder.registerFunction(this, "memory_translateAddress", &SelkInstanceMemory::memory_translateAddress,
                             kTranslateInfo, kInstanceType);
    decoder.registerFunction(this, "memory_getUsefulAddressTranslations",
                             &SelkInstanceMemory::memory_getUsefulAddressTranslations, kTranslationsInfo,
                             kInstanceType);
    decoder.registerFunction(this, "memory_getSidebandInfo", &SelkInstanceMemory::memory_getSidebandInfo,
                             kSidebandInfo, kInstanceType);
}

MemorySpaceInfo& SelkInstanceMemory::addMemorySpace(const std::string& name)
{
    MemorySpaceInfo space;
    space.spaceId = spaces_.size();
    space.name = name;
    space.readDelegate = defaultRead_;
    space.writeDelegate = defaultWrite_;
    space.sidebandDelegate = defaultSideband_;
    spaces_.push_back(std::move(space));
    return spaces_.back();
}

AddressTranslationEntry& SelkInstanceMemory::addAddressTranslation(uint64_t inSpaceId, uint64_t outSpaceId,
                                                                   const std::string& description)
{
    translations_.push_back(AddressTranslationEntry{inSpaceId, outSpaceId, description, defaultTranslate_});
    return translations_.back();
}

void SelkInstanceMemory::setDefaultSidebandDelegate(const MemoryGetSidebandInfoDelegate& delegate)
{
    defaultSideband_ = delegate.isNotImplemented() ? builtInSideband() : delegate;
}

MemorySpaceInfo* SelkInstanceMemory::getMemorySpace(uint64_t spaceId)
{
    return spaceId < spaces_.size() ? &spaces_[spaceId] : nullptr;
}

void SelkInstanceMemory::dropDelegatesOf(const void* object)
{
    for (MemorySpaceInfo& space : spaces_) {
        if (space.readDelegate.getObject() == object)
            space.readDelegate = MemoryReadDelegate();
        if (space.writeDelegate.getObject() == object)
            space.writeDelegate = MemoryWriteDelegate();
        if (space.sidebandDelegate.getObject() == object)
            space.sidebandDelegate = builtInSideband();
    }
    for (AddressTranslationEntry& entry : translations_) {
        if (entry.translateDelegate.getObject() == object)
            entry.translateDelegate = MemoryTranslateDelegate();
    }
    if (defaultRead_.getObject() == object)
        defaultRead_ = MemoryReadDelegate();
    if (defaultWrite_.getObject() == object)
        defaultWrite_ = MemoryWriteDelegate();
    if (defaultTranslate_.getObject() == object)
        defaultTranslate_ = MemoryTranslateDelegate();
    if (defaultSideband_.getObject() == object)
        defaultSideband_ = builtInSideband();
}

void SelkInstanceMemory::send(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    instance_->getDecoder().sendResponse(request, words);
}

void SelkInstanceMemory::sendError(SelkIncomingRequest& request, int32_t code, const char* message)
{
    send(request, request.setError(code, message, std::string()));
}

void SelkInstanceMemory::memory_getMemorySpaces(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const MemorySpaceInfo& space : spaces_) {
            writeMemorySpaceInfo(encoder, space);
            array.countItem();
        }
    }
    send(request, request.closeResponse());
}

bool SelkInstanceMemory::readAccess(SelkIncomingRequest& request, const AccessTexts& texts, Access& access)
{
    const uint64_t spaceId = request.getArg<uint64_t>(kSpaceId);
    if (spaceId >= spaces_.size()) {
        sendError(request, E_unknown_memory_space_id, "Unknown memory space id.");
        return false;
    }
    access.space = &spaces_[spaceId];
    access.address = request.getArg<uint64_t>(kAddress);
    if (access.address < access.space->minAddr || access.address > access.space->maxAddr) {
        sendError(request, E_address_out_of_range, texts.range);
        return false;
    }
    access.byteWidth = request.getArg<uint64_t>(kByteWidth);
    if (!isPowerOfTwo(access.byteWidth)) {
        sendError(request, E_data_size_error, texts.width);
        return false;
    }
    if (access.address % access.byteWidth != 0) {
        sendError(request, E_unaligned_access, "address must be naturally aligned");
        return false;
    }
    access.count = request.getArg<uint64_t>(kCount);
    if (access.count == 0) {
        sendError(request, E_data_size_error, texts.count);
        return false;
    }
    request.getOptionalArg(kAttrib, access.attributes);
    const int32_t check = checkAttributes(*access.space, access.attributes);
    if (check != E_ok) {
        sendError(request, check,
                  check == E_unsupported_attribute_name ? "Unsupported attribute name." : "Unsupported attribute value.");
        return false;
    }
    return true;
}

void SelkInstanceMemory::memory_read(SelkIncomingRequest& request)
{
    Access access;
    if (!readAccess(request, {"address must be within [minAddr...maxAddr]", "byteWidth must be power of 2",
                              "Count must be non-zero"},
                    access))
        return;
    const MemorySpaceInfo& space = *access.space;
    const uint64_t address = access.address, byteWidth = access.byteWidth, count = access.count;
    const MemoryAttributes& attributes = access.attributes;
    {
        MemoryReadResult result;
        const int32_t code = space.readDelegate(space, address, byteWidth, count, attributes, result);
        if (code != E_ok)
            return sendError(request, code, "Failed to read memory");
        SelkU64JsonEncoder& encoder = request.beginResult();
        SelkU64JsonObjectWriter object = encoder.beginObject();
        object.addMember(kData, result.data);
        object.addMemberIf(kError, result.error, !result.error.empty());
    }
    // The data read is gone before the answer is framed: a large answer is held twice at most.
    send(request, request.closeResponse());
}

void SelkInstanceMemory::memory_write(SelkIncomingRequest& request)
{
    Access access;
    if (!readAccess(request, {"address should be within [minAddr...maxAddr]", "byteWidth should be power of 2",
                              "Count should be non-zero"},
                    access))
        return;
    const MemorySpaceInfo& space = *access.space;
    const uint64_t address = access.address, byteWidth = access.byteWidth, count = access.count;
    const MemoryAttributes& attributes = access.attributes;
    std::vector<uint64_t> data;
    request.getArg(kData, data);
    // The delegate reads exactly floor((byteWidth * count + 7) / 8) words; the byte total is checked before
    // it is multiplied out.
    if (count > kMaxWriteBytes / byteWidth)
        return sendError(request, E_data_size_error, "byteWidth*count too large");
    if (data.size() != (byteWidth * count + 7) / 8)
        return sendError(request, E_data_size_error, "Data must be floor((byteWidth*count+7)/8) words");
    MemoryWriteResult result;
    const int32_t code = space.writeDelegate(space, address, byteWidth, count, attributes, data.data(), result);
    // A failed write may have changed part of the memory.
    if (instance_ != nullptr)
        instance_->notifyStateChanged();
    if (code != E_ok)
        return sendError(request, code, "Failed to write memory");
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter object = encoder.beginObject();
        object.addMemberIf(kError, result.error, !result.error.empty());
    }
    send(request, request.closeResponse());
}

void SelkInstanceMemory::memory_translateAddress(SelkIncomingRequest& request)
{
    const uint64_t spaceId = request.getArg<uint64_t>(kSpaceId);
    const uint64_t outSpaceId = request.getArg<uint64_t>(kOutSpaceId);
    if (spaceId >= spaces_.size() || outSpaceId >= spaces_.size())
        return sendError(request, E_unknown_memory_space_id, "Unknown memory space id.");
    const uint64_t address = request.getArg<uint64_t>(kAddress);
    if (address < spaces_[spaceId].minAddr || address > spaces_[spaceId].maxAddr)
        return sendError(request, E_address_out_of_range, "address should be within [minAddr...maxAddr]");
    for (const AddressTranslationEntry& entry : translations_) {
        if (entry.inSpaceId != spaceId || entry.outSpaceId != outSpaceId)
            continue;
        std::vector<uint64_t> addresses;
        const int32_t code = entry.translateDelegate(spaceId, address, outSpaceId, addresses);
        if (code != E_ok)
            return sendError(request, code, "Failed to translate address");
        SelkU64JsonEncoder& encoder = request.beginResult();
        {
            SelkU64JsonObjectWriter object = encoder.beginObject();
            object.addMember(kAddress, addresses);
        }
        return send(request, request.closeResponse());
    }
    sendError(request, E_unsupported_translation, "Unsupported translation.");
}

void SelkInstanceMemory::memory_getUsefulAddressTranslations(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const AddressTranslationEntry& entry : translations_) {
            {
                SelkU64JsonObjectWriter object = encoder.beginObject();
                object.addMember(kInSpaceId, entry.inSpaceId);
                object.addMember(kOutSpaceId, entry.outSpaceId);
                object.addMember(kDescription, entry.description);
            }
            array.countItem();
        }
    }
    send(request, request.closeResponse());
}

void SelkInstanceMemory::memory_getSidebandInfo(SelkIncomingRequest& request)
{
    const uint64_t spaceId = request.getArg<uint64_t>(kSpaceId);
    const uint64_t address = request.getArg<uint64_t>(kAddress);
    MemoryAttributes attributes;
    request.getOptionalArg(kAttrib, attributes);
    std::vector<std::string> names;
    request.getOptionalArg(kRequest, names);
    if (spaceId >= spaces_.size())
        return sendError(request, E_unknown_memory_space_id, "Unknown memory space id.");
    const MemorySpaceInfo& space = spaces_[spaceId];
    if (address < space.minAddr || address > space.maxAddr)
        return sendError(request, E_address_out_of_range, "The address is out of range");
    const int32_t check = checkAttributes(space, attributes);
    if (check != E_ok)
        return sendError(request, check, "Invalid attribute.");
    std::map<std::string, SelkValue> info;
    const int32_t code = space.sidebandDelegate(space, address, attributes, names, info);
    if (code != E_ok)
        return sendError(request, code, "Failed to get sideband info.");
    selkWriteValue(request.beginResult(), info);
    send(request, request.closeResponse());
}

void writeMemorySpaceInfo(SelkU64JsonEncoder& encoder, const MemorySpaceInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kSpaceId, record.spaceId);
    object.addMember(kName, record.name);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMemberIf(kMinAddr, record.minAddr, record.minAddr != 0);
    object.addMemberIf(kMaxAddr, record.maxAddr, record.maxAddr != ~uint64_t(0));
    object.addMemberIf(kCanonicalMsn, record.canonicalMsn, record.canonicalMsn != ~uint64_t(0));
    object.addMemberIf(kEndianness, record.endianness, !record.endianness.empty());
    if (!record.attrib.empty()) {
        encoder.writeMemberName(kAttrib);
        {
            SelkU64JsonObjectWriter attrib = encoder.beginObject();
            for (const auto& [name, info] : record.attrib) {
                encoder.writeString(name);
                writeEventSourceOptionInfo(encoder, info);
                attrib.countItem();
            }
        }
        object.countItem();
    }
    object.addMemberIf(kAttribDefaults, record.attribDefaults, !record.attribDefaults.empty());
}

} // namespace selk::r0master

#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkEventSourceInfo.h"
#include "selk/SelkLog.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

typedef std::map<std::string, SelkValue> MemoryAttributes;

// What a read delegate fills: packed data words and (address, code) pairs of failed units.
struct MemoryReadResult {
    std::vector<uint64_t> data;
    std::vector<uint64_t> error;
};

struct MemoryWriteResult {
    std::vector<uint64_t> error;
};

struct MemorySpaceInfo;

typedef SelkDelegate<int32_t(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                             const MemoryAttributes&, MemoryReadResult&)>
    MemoryReadDelegate;
// The data pointer addresses at least floor((byteWidth * count + 7) / 8) words.
typedef SelkDelegate<int32_t(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                             const MemoryAttributes&, const uint64_t* data, MemoryWriteResult&)>
    MemoryWriteDelegate;
typedef SelkDelegate<int32_t(uint64_t inSpaceId, uint64_t address, uint64_t outSpaceId, std::vector<uint64_t>&)>
    MemoryTranslateDelegate;
typedef SelkDelegate<int32_t(const MemorySpaceInfo&, uint64_t address, const MemoryAttributes&,
                             const std::vector<std::string>& request, std::map<std::string, SelkValue>&)>
    MemoryGetSidebandInfoDelegate;

// One memory space of an instance; its position in the add-on is its spaceId.
struct MemorySpaceInfo {
    uint64_t spaceId = 0;
    std::string name;
    std::string description;
    uint64_t minAddr = 0;
    uint64_t maxAddr = ~uint64_t(0);
    uint64_t canonicalMsn = ~uint64_t(0);
    std::string endianness;
    std::map<std::string, AttributeInfo> attrib;
    std::map<std::string, SelkValue> attribDefaults;
    MemoryReadDelegate readDelegate;
    MemoryWriteDelegate writeDelegate;
    MemoryGetSidebandInfoDelegate sidebandDelegate;
};

struct AddressTranslationEntry {
    uint64_t inSpaceId = 0;
    uint64_t outSpaceId = 0;
    std::string description;
    MemoryTranslateDelegate translateDelegate;
};

// The memory add-on of an instance: memory spaces and translations, served by the memory_* functions,
// which check each request before handing it to the space's delegate.
class SelkInstanceMemory {
public:
    explicit SelkInstanceMemory(SelkInstance* instance);
    SelkInstanceMemory(const SelkInstanceMemory&) = delete;
    SelkInstanceMemory& operator=(const SelkInstanceMemory&) = delete;

    void attachTo(SelkInstance& instance);

    // The reference stays valid until the next space is added.
    MemorySpaceInfo& addMemorySpace(const std::string& name);
    AddressTranslationEntry& addAddressTranslation(uint64_t inSpaceId, uint64_t outSpaceId,
                                                   const std::string& description);
    void setDefaultReadDelegate(const MemoryReadDelegate& delegate) { defaultRead_ = delegate; }
    void setDefaultWriteDelegate(const MemoryWriteDelegate& delegate) { defaultWrite_ = delegate; }
    void setDefaultTranslateDelegate(const MemoryTranslateDelegate& delegate) { defaultTranslate_ = delegate; }
    // A not-implemented delegate installs the built-in one, which answers an empty map.
    void setDefaultSidebandDelegate(const MemoryGetSidebandInfoDelegate& delegate);

    const std::vector<MemorySpaceInfo>& getMemorySpaces() const { return spaces_; }
    MemorySpaceInfo* getMemorySpace(uint64_t spaceId);
    // Every delegate bound to the object answers E_not_implemented from now on.
    void dropDelegatesOf(const void* object);

private:
    int32_t emptySideband(const MemorySpaceInfo&, uint64_t, const MemoryAttributes&, const std::vector<std::string>&,
                          std::map<std::string, SelkValue>&);
    MemoryGetSidebandInfoDelegate builtInSideband();
    void memory_getMemorySpaces(SelkIncomingRequest& request);
    void memory_read(SelkIncomingRequest& request);
    void memory_write(SelkIncomingRequest& request);
    // A read's or write's arguments: where, how wide, how many, which attributes.
    struct Access {
        const MemorySpaceInfo* space = nullptr;
        uint64_t address = 0;
        uint64_t byteWidth = 0;
        uint64_t count = 0;
        MemoryAttributes attributes;
    };
    // Texts of the argument errors, which reads and writes word apart.
    struct AccessTexts {
        const char* range;
        const char* width;
        const char* count;
    };
    // Reads and checks the arguments both share, in order; on the first that fails it answers the
    // error and returns false.
    bool readAccess(SelkIncomingRequest& request, const AccessTexts& texts, Access& access);
    void memory_translateAddress(SelkIncomingRequest& request);
    void memory_getUsefulAddressTranslations(SelkIncomingRequest& request);
    void memory_getSidebandInfo(SelkIncomingRequest& request);
    void send(SelkIncomingRequest& request, const std::vector<uint64_t>& words);
    void sendError(SelkIncomingRequest& request, int32_t code, const char* message);

    SelkInstance* instance_ = nullptr;
    std::vector<MemorySpaceInfo> spaces_;
    std::vector<AddressTranslationEntry> translations_;
    MemoryReadDelegate defaultRead_;
    MemoryWriteDelegate defaultWrite_;
    MemoryTranslateDelegate defaultTranslate_;
    MemoryGetSidebandInfoDelegate defaultSideband_;
    SelkLogChannel log_;
};

void writeMemorySpaceInfo(SelkU64JsonEncoder& encoder, const MemorySpaceInfo& record);

} // namespace selk::r0master

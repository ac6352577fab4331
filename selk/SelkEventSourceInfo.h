#pragma once

#include "selk/SelkRecords.h"
#include "selk/SelkValue.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkU64JsonReader;
class SelkU64JsonEncoder;

// One field an event of a source can carry.
struct EventSourceFieldInfo {
    std::string name;
    std::string type;
    uint64_t size = 0;
    std::string description;
    std::vector<EnumElementInfo> enums;

    EventSourceFieldInfo& addEnumElement(const SelkValue& value, const std::string& symbol,
                                         const std::string& description);
};

// One option of an event stream, or one transaction attribute of a memory space.
struct EventSourceOptionInfo {
    std::string type;
    std::string description;
    std::vector<EnumElementInfo> enums;
    bool optional = false;
    SelkValue defval;
};
typedef EventSourceOptionInfo AttributeInfo;

// One event source of an instance.
struct EventSourceInfo {
    std::string name;
    std::string description;
    std::string format;
    std::vector<EventSourceFieldInfo> fields;
    bool counter = false;
    uint64_t evSrcId = ~uint64_t(0);
    // Hidden sources are found by name but not listed; never sent.
    bool isHidden = false;
    std::map<std::string, EventSourceOptionInfo> options;

    // The reference stays valid until the next field is added.
    EventSourceFieldInfo& addField(const std::string& name, const std::string& type, uint64_t size,
                                   const std::string& description);
    // On the last field; a source without fields raises SelkInternalError.
    EventSourceFieldInfo& addEnumElement(const SelkValue& value, const std::string& symbol,
                                         const std::string& description);
};

// Readers of one object at the reader's position; required members missing raise SelkErrorUnknownMember.
void readEventSourceInfo(SelkU64JsonReader& reader, EventSourceInfo& record);
void readEventSourceFieldInfo(SelkU64JsonReader& reader, EventSourceFieldInfo& record);
void readEventSourceOptionInfo(SelkU64JsonReader& reader, EventSourceOptionInfo& record);
// Clears the map first; a repeated option name keeps the last value.
void readEventSourceOptions(SelkU64JsonReader& reader, std::map<std::string, EventSourceOptionInfo>& options);

void writeEventSourceInfo(SelkU64JsonEncoder& encoder, const EventSourceInfo& record);
void writeEventSourceFieldInfo(SelkU64JsonEncoder& encoder, const EventSourceFieldInfo& record);
void writeEventSourceOptionInfo(SelkU64JsonEncoder& encoder, const EventSourceOptionInfo& record);

void selkReadValue(SelkU64JsonReader& reader, EventSourceInfo& record);
void selkReadValue(SelkU64JsonReader& reader, std::vector<EventSourceInfo>& list);
void selkWriteValue(SelkU64JsonEncoder& encoder, const EventSourceInfo& record);
void selkReadValue(SelkU64JsonReader& reader, std::vector<EventSourceFieldInfo>& fields);
void selkReadValue(SelkU64JsonReader& reader, std::map<std::string, EventSourceOptionInfo>& options);

} // namespace selk::r0master

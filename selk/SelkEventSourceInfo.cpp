#include "selk/SelkEventSourceInfo.h"

#include "selk/SelkException.h"
#include "selk/SelkU64Json.h"

namespace selk::r0master {

namespace {

constexpr SelkU64JsonEncodedName kName("name");
constexpr SelkU64JsonEncodedName kFields("fields");
constexpr SelkU64JsonEncodedName kEvSrcId("evSrcId");
constexpr SelkU64JsonEncodedName kDescription("description");
constexpr SelkU64JsonEncodedName kFormat("format");
constexpr SelkU64JsonEncodedName kCounter("counter");
constexpr SelkU64JsonEncodedName kOptions("options");
constexpr SelkU64JsonEncodedName kType("type");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kEnums("enums");
constexpr SelkU64JsonEncodedName kOptional("optional");
constexpr SelkU64JsonEncodedName kDefval("defval");

} // namespace

// Found by the member readers through the element types.
void selkReadValue(SelkU64JsonReader& reader, std::vector<EventSourceFieldInfo>& fields)
{
    SelkU64JsonObjectReader array = reader.openArray();
    if (array.count() > static_cast<uint64_t>(array.end() - array.begin()))
        throw SelkErrorU64JsonEncodingError("Malformatted array.");
    fields.clear();
    fields.resize(array.count());
    for (EventSourceFieldInfo& field : fields)
        readEventSourceFieldInfo(reader, field);
}

void selkReadValue(SelkU64JsonReader& reader, std::map<std::string, EventSourceOptionInfo>& options)
{
    readEventSourceOptions(reader, options);
}

EventSourceFieldInfo& EventSourceFieldInfo::addEnumElement(const SelkValue& value, const std::string& symbol,
                                                           const std::string& text)
{
    enums.push_back(EnumElementInfo{value, symbol, text});
    return *this;
}

EventSourceFieldInfo& EventSourceInfo::addEnumElement(const SelkValue& value, const std::string& symbol,
                                                      const std::string& text)
{
    if (fields.empty())
        throw SelkInternalError("EventSourceInfo has no fields to add an enum element to.");
    return fields.back().addEnumElement(value, symbol, text);
}

EventSourceFieldInfo& EventSourceInfo::addField(const std::string& fieldName, const std::string& type, uint64_t size,
                                                const std::string& text)
{
    EventSourceFieldInfo field;
    field.name = fieldName;
    field.type = type;
    field.size = size;
    field.description = text;
    fields.push_back(std::move(field));
    return fields.back();
}

void readEventSourceInfo(SelkU64JsonReader& reader, EventSourceInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kName, record.name);
    object.getMember(kFields, record.fields);
    object.getMember(kEvSrcId, record.evSrcId);
    if (!object.getOptionalMember(kDescription, record.description))
        record.description.clear();
    if (!object.getOptionalMember(kFormat, record.format))
        record.format.clear();
    object.getOptionalMember(kCounter, record.counter);
    if (!object.getOptionalMember(kOptions, record.options))
        record.options.clear();
}

void readEventSourceFieldInfo(SelkU64JsonReader& reader, EventSourceFieldInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kName, record.name);
    object.getMember(kType, record.type);
    object.getMember(kSize, record.size);
    if (!object.getOptionalMember(kDescription, record.description))
        record.description.clear();
    if (!object.getOptionalMember(kEnums, record.enums))
        record.enums.clear();
}

void readEventSourceOptionInfo(SelkU64JsonReader& reader, EventSourceOptionInfo& record)
{
    SelkU64JsonObjectReader object = reader.openObject();
    object.getMember(kType, record.type);
    if (!object.getOptionalMember(kDescription, record.description))
        record.description.clear();
    if (!object.getOptionalMember(kEnums, record.enums))
        record.enums.clear();
    object.getOptionalMember(kOptional, record.optional);
    if (!object.getOptionalMember(kDefval, record.defval))
        record.defval = SelkValue();
}

void readEventSourceOptions(SelkU64JsonReader& reader, std::map<std::string, EventSourceOptionInfo>& options)
{
    options.clear();
    SelkU64JsonObjectReader object = reader.openObject();
    std::string name;
    while (object.nextMemberName(name)) {
        EventSourceOptionInfo option;
        readEventSourceOptionInfo(reader, option);
        options[name] = std::move(option);
    }
}

void writeEventSourceFieldInfo(SelkU64JsonEncoder& encoder, const EventSourceFieldInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, record.name);
    object.addMember(kType, record.type);
    object.addMember(kSize, record.size);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMemberIf(kEnums, record.enums, !record.enums.empty());
}

void writeEventSourceOptionInfo(SelkU64JsonEncoder& encoder, const EventSourceOptionInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kType, record.type);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMemberIf(kEnums, record.enums, !record.enums.empty());
    object.addMemberIf(kOptional, true, record.optional);
    object.addMemberIf(kDefval, record.defval, !record.defval.isEmpty());
}

void writeEventSourceInfo(SelkU64JsonEncoder& encoder, const EventSourceInfo& record)
{
    SelkU64JsonObjectWriter object = encoder.beginObject();
    object.addMember(kName, record.name);
    {
        encoder.writeMemberName(kFields);
        SelkU64JsonObjectWriter fields = encoder.beginArray();
        for (const EventSourceFieldInfo& field : record.fields) {
            writeEventSourceFieldInfo(encoder, field);
            fields.countItem();
        }
    }
    object.countItem();
    object.addMember(kEvSrcId, record.evSrcId);
    object.addMemberIf(kDescription, record.description, !record.description.empty());
    object.addMemberIf(kFormat, record.format, !record.format.empty());
    object.addMemberIf(kCounter, true, record.counter);
    if (!record.options.empty()) {
        encoder.writeMemberName(kOptions);
        {
            SelkU64JsonObjectWriter options = encoder.beginObject();
            for (const auto& [name, option] : record.options) {
                encoder.writeString(name);
                writeEventSourceOptionInfo(encoder, option);
                options.countItem();
            }
        }
        object.countItem();
    }
}

void selkReadValue(SelkU64JsonReader& reader, EventSourceInfo& record)
{
    readEventSourceInfo(reader, record);
}

void selkReadValue(SelkU64JsonReader& reader, std::vector<EventSourceInfo>& list)
{
    SelkU64JsonObjectReader array = reader.openArray();
    if (array.count() > static_cast<uint64_t>(array.end() - array.begin()))
        throw SelkErrorU64JsonEncodingError("Malformatted array.");
    list.clear();
    list.resize(array.count());
    for (EventSourceInfo& record : list)
        readEventSourceInfo(reader, record);
}

void selkWriteValue(SelkU64JsonEncoder& encoder, const EventSourceInfo& record)
{
    writeEventSourceInfo(encoder, record);
}

} // namespace selk::r0master

#include "selk/SelkMessages.h"

#include "selk/SelkStrings.h"

#include <algorithm>

namespace selk::r0master {

namespace {

constexpr SelkU64JsonEncodedName kInstIdName("instId");
// Constant-initialised: the engine's end at exit still unregisters instances after the exit has destroyed
// the statics made after the engine.
constexpr SelkU64JsonEncodedName kRegisterInstanceName("instanceRegistry_registerInstance");

void writeLevel(SelkU64JsonEncoder& out, SelkU64JsonReader* source, const std::vector<std::string>& parts, size_t level,
                const uint64_t* value, size_t valueWords)
{
    if (level == parts.size()) {
        if (source != nullptr)
            source->skipValue();
        out.writeWords(value, valueWords);
        return;
    }
    if (source != nullptr && source->peekType() == SelkValue::Object) {
        SelkU64JsonObjectWriter object = out.beginObject();
        SelkU64JsonObjectReader members = source->openObject();
        bool found = false;
        std::string name;
        while (members.nextMemberName(name)) {
            out.writeString(name);
            if (!found && name == parts[level]) {
                found = true;
                writeLevel(out, source, parts, level + 1, value, valueWords);
            } else {
                const uint64_t* start = source->position();
                source->skipValue();
                out.writeWords(start, static_cast<size_t>(source->position() - start));
            }
            object.countItem();
        }
        if (!found) {
            out.writeString(parts[level]);
            writeLevel(out, nullptr, parts, level + 1, value, valueWords);
            object.countItem();
        }
        return;
    }
    if (source != nullptr)
        source->skipValue();
    SelkU64JsonObjectWriter object = out.beginObject();
    out.writeString(parts[level]);
    writeLevel(out, nullptr, parts, level + 1, value, valueWords);
    object.countItem();
}

} // namespace

void retargetMessage(SelkU64JsonEncoder& destination, const uint64_t* message, uint64_t newInstId)
{
    const size_t length = static_cast<size_t>(message[0] & 0xFFFFFFFFFFFFull);
    destination.clear();
    destination.writeWords(message, length);
    uint64_t* words = destination.data();
    if (length < 4)
        return;
    words[2] = newInstId;
    SelkU64JsonReader reader(words, length);
    reader.setPosition(words + 3);
    reader.skipValue();
    SelkU64JsonObjectReader params = reader.openObject();
    const uint64_t* pos = params.begin();
    while (pos < params.end()) {
        reader.setPosition(pos);
        const uint64_t* name = pos;
        reader.skipValue();
        const uint64_t* member = reader.position();
        reader.skipValue();
        pos = reader.position();
        if (name + 1 == member && *name == kInstIdName.words()[0] && pos - member == 1) {
            words[member - words] = newInstId;
            break;
        }
    }
}

void setMemberAtPath(SelkU64JsonEncoder& destination, SelkU64JsonReader& source, const std::string& path,
                     const uint64_t* value, size_t valueWords)
{
    std::vector<std::string> parts;
    splitString(path, '.', 0, false, parts);
    writeLevel(destination, &source, parts, 0, value, valueWords);
}

SelkValue makeByteArrayValue(const void* bytes, size_t length)
{
    SelkU64JsonEncoder encoder;
    encoder.writeBytes(bytes, length);
    SelkValue value;
    value.setU64JsonDataForObjectOrArray(SelkValue::Array, encoder.data(), encoder.size());
    return value;
}

SelkValue makeU64ArrayValue(const std::vector<uint64_t>& values)
{
    SelkU64JsonEncoder encoder;
    encoder.writePackedU64Array(values);
    SelkValue value;
    value.setU64JsonDataForObjectOrArray(SelkValue::Array, encoder.data(), encoder.size());
    return value;
}

bool isRegisterInstanceRequest(const uint64_t* message, size_t words)
{
    const uint64_t* method = kRegisterInstanceName.words();
    const size_t count = kRegisterInstanceName.wordCount();
    if (words < 3 + count || (message[0] >> 57) != (0xE0 >> 1))
        return false;
    return std::equal(method, method + count, message + 3);
}

} // namespace selk::r0master

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "selk/SelkRecords.h"
#include "selk/SelkU64Json.h"

using namespace selk::r0master;

namespace {

// Walks every value the reader can reach; only protocol exceptions may come out, never a read past the
// words given.
void walk(SelkU64JsonReader& reader, unsigned depth)
{
    // Past the depth bound the value is stepped over, not left where it is: a caller's loop over an
    // array or object only ends when each call moves the reader.
    if (depth > 64) {
        reader.skipValue();
        return;
    }
    switch (reader.peekType()) {
    case SelkValue::Array: {
        if ((*reader.position() >> 60) == 0x8) {
            std::vector<uint64_t> values;
            reader.readU64Array(values);
            return;
        }
        SelkU64JsonObjectReader array = reader.openArray();
        while (!array.atEnd())
            walk(reader, depth + 1);
        return;
    }
    case SelkValue::Object: {
        SelkU64JsonObjectReader object = reader.openObject();
        std::string name;
        while (object.nextMemberName(name))
            walk(reader, depth + 1);
        return;
    }
    case SelkValue::Message: {
        const uint64_t* start = reader.position();
        try {
            SelkRequestView view = reader.readRequest();
            uint64_t instId = 0;
            view.getOptionalMember("instId", instId);
        } catch (const SelkErrorException&) {
            reader.setPosition(start);
            SelkU64JsonObjectReader body = reader.readResponse();
        }
        reader.setPosition(start);
        reader.skipValue();
        return;
    }
    default: reader.read(); return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint64_t> words(size / sizeof(uint64_t));
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * sizeof(uint64_t));
    try {
        SelkU64JsonReader reader(words);
        while (!reader.atEnd())
            walk(reader, 0);
    } catch (const SelkErrorException&) {
    }
    try {
        SelkU64JsonReader reader(words);
        std::vector<ResourceInfo> resources;
        readResourceInfoArray(reader, resources);
    } catch (const SelkErrorException&) {
    }
    try {
        SelkU64JsonReader reader(words);
        std::map<std::string, SelkValue> map;
        reader.readMap(map);
    } catch (const SelkErrorException&) {
    }
    return 0;
}

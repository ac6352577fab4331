/*
 * Parses the input and, if that succeeds, sends the value through four writers, each of which must
 * repeat its own text after a second parse. Texts are compared, not values, so a writer may change
 * a value's form as long as it does so the same way twice.
 */
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "runtime/services/JSONReader.h"
#include "runtime/services/JSONStreamWriter.h"

namespace {

bool parse(const std::string& text, kl::JSONValue& value)
{
    std::istringstream in(text);
    kl::JSONStreamReader reader(in);
    return reader.parse(value, false);
}

std::string written(kl::JSONStreamWriter& writer, const kl::JSONValue& value)
{
    std::ostringstream out;
    writer.write(out, value);
    return out.str();
}

} // namespace

// Whatever the reader accepts, every writer form must write text that reads back
// to a value written the same way again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kl::JSONValue value;
    if (!parse(std::string(reinterpret_cast<const char*>(data), size), value))
        return 0;
    kl::JSONStreamWriter pretty(false, true), compact(false, false), hexadecimal(true, false);
    kl::JSONCheckpointWriter checkpoint;
    // The cast gives the braced list a single pointer type, without which its element type can't
    // be deduced.
    for (kl::JSONStreamWriter* writer : {&pretty, &compact, &hexadecimal,
                                         static_cast<kl::JSONStreamWriter*>(&checkpoint)}) {
        const std::string text = written(*writer, value);
        kl::JSONValue again;
        if (!parse(text, again) || written(*writer, again) != text)
            __builtin_trap();
    }
    return 0;
}

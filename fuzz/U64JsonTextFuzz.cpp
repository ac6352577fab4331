#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "selk/SelkErrorCodes.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"

// Peer words printed as JSON text in every format: never past the words given, and every result is
// success or the encoding error. Strict text that printed is JSON: the parser takes it, unless it nests
// deeper than the parser goes or holds messages whose members the message readers refuse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint64_t> words(size / sizeof(uint64_t));
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * sizeof(uint64_t));
    for (int format = 0; format <= 4; ++format) {
        std::ostringstream out;
        const int32_t result = selk::r0master::printU64JsonWords(format, words.data(), words.size(), out);
        if (result != selk::r0master::E_ok && result != selk::r0master::E_u64json_encoding_error)
            std::abort();
        if (result != selk::r0master::E_ok || format > 2)
            continue;
        selk::r0master::SelkU64JsonEncoder parsed;
        try {
            selk::r0master::parseJsonToU64Json(out.str(), parsed);
        } catch (const selk::r0master::SelkErrorJsonParseError& e) {
            if (e.getMessage().rfind("JSON nesting deeper than 1000 levels", 0) != 0)
                std::abort();
        } catch (const selk::r0master::SelkErrorException&) {
        }
    }
    return 0;
}

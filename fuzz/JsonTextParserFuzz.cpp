#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "selk/SelkErrorCodes.h"
#include "selk/SelkJsonParser.h"
#include "selk/SelkJsonText.h"

using namespace selk::r0master;

namespace {

std::string print(const SelkU64JsonEncoder& encoder, int format)
{
    std::ostringstream out;
    if (printU64JsonWords(format, encoder.data(), encoder.size(), out) != E_ok)
        std::abort();
    return out.str();
}

} // namespace

// Text that parses prints in every format; strict text parses again, and after one round (which turns
// stray bytes into characters) printing and parsing reach a fixed point.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    SelkU64JsonEncoder first;
    bool isResponse = false;
    uint64_t id = 0;
    const bool envelope = readJsonRpcEnvelope(text, isResponse, id);
    try {
        parseJsonToU64Json(text, first);
    } catch (const SelkErrorException&) {
        return 0;
    }
    // A message with an id that converts shows the same kind and id without converting.
    const unsigned top = static_cast<unsigned>(first.words()[0] >> 56);
    if (top == 0xE0 || top == 0xE2) {
        if (!envelope || isResponse != (top == 0xE2) || id != first.words()[1])
            std::abort();
    } else if (envelope) {
        std::abort();
    }
    for (int format = 3; format <= 4; ++format)
        print(first, format);
    for (int format = 0; format <= 2; ++format) {
        const std::string once = print(first, format);
        SelkU64JsonEncoder second;
        parseJsonToU64Json(once, second);
        const std::string twice = print(second, format);
        SelkU64JsonEncoder third;
        parseJsonToU64Json(twice, third);
        // Messages gain their "instId" member on every parse; other values are stable.
        if (twice.find("jsonrpc") == std::string::npos && print(third, format) != twice)
            std::abort();
    }
    return 0;
}

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "selk/SelkFunctionDecoder.h"
#include "selk/SelkJsonText.h"

using namespace selk::r0master;

namespace {

// Prints every response it is given: a response the decoder built must be well-formed.
class Sink : public SelkInterface {
public:
    void selkHandleMessage(const uint64_t* message) override
    {
        if ((message[0] >> 56) != 0xE2 || u64JsonToString(message).find("(encoding error") != std::string::npos)
            std::abort();
    }
};

} // namespace

// Random words whose header length fits them, dispatched as a message: only protocol exceptions may
// come out, and whatever is answered is a complete response.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static SelkLogChannel log("fuzz");
    static Sink sink;
    static SelkFunctionDecoder decoder(&log, nullptr);
    static bool ready = [] {
        decoder.setRemoteSelkInterface(&sink);
        decoder.forwardResponsesTo(&sink);
        return true;
    }();
    (void)ready;
    std::vector<uint64_t> words(size / sizeof(uint64_t));
    if (words.empty())
        return 0;
    std::memcpy(words.data(), data, words.size() * sizeof(uint64_t));
    const unsigned top = static_cast<unsigned>(words[0] >> 56);
    if ((top != 0xE0 && top != 0xE1) || (words[0] & 0xFFFFFFFFFFFFull) > words.size())
        return 0;
    try {
        decoder.selkHandleMessage(words.data());
    } catch (const SelkErrorException&) {
    }
    return 0;
}

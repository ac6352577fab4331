/*
 * Runs one text through the range, number, key-value and name scanners with the same start and
 * end, and checks their results against each other and against the bounds. Bits of the flag byte
 * select strict mode (1), no end (2) and the last argument of parseNumberToken (4).
 */
#include "runtime/services/Scanners.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// Input: two bytes of maximum, a flag byte, a start byte, an end byte, then the text.
namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A reported position is the end argument or lies within the text.
void checkPosition(uint64_t position, uint64_t end, const std::string& text)
{
    check(position == end || position <= text.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    // Low byte first: 0x34, 0x12 gives 0x1234.
    const uint32_t maximum = data[0] | uint32_t(data[1]) << 8;
    const bool strict = (data[2] & 1) != 0;
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
    // Start is held within the text, but end may pass it: ten characters, start byte 200 and end
    // byte 5 give start 10 and end 15. That is why checkPosition also accepts the end itself.
    const uint64_t start = std::min<uint64_t>(data[3], text.size());
    const uint64_t end = (data[2] & 2) != 0 ? kl::kNoPosition : start + data[4];

    std::vector<bool> bits;
    std::ostringstream err;
    const kl::ParseOutcome outcome =
        kl::parseRangeList(bits, err, "fuzz", text, maximum, strict, start, end);
    checkPosition(outcome.position, end, text);
    // Bits stand for 0 up to and including the maximum, hence one more.
    check(bits.size() <= uint64_t(maximum) + 1);
    check(outcome.ok == err.str().empty());
    if (!outcome.ok)
        check(bits.empty());

    // The range reader is the pair reader with '-' as the pair separator.
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::vector<kl::NumberPair> pairs;
    const uint64_t rangesEnd = kl::parseRanges(text, ranges, start, end);
    check(rangesEnd == kl::parseNumberPairs(text, '-', pairs, start, end));
    check(ranges.size() == pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        check(ranges[i].first == pairs[i].first);
        // A lone number is a range of itself: "7" becomes 7 to 7.
        check(ranges[i].second == (pairs[i].hasSecond ? pairs[i].second : pairs[i].first));
    }

    std::vector<uint64_t> numbers;
    checkPosition(kl::parseNumberList(text, numbers, start, end), end, text);

    const kl::NumberToken number = kl::parseNumberToken(text, start, end, (data[2] & 4) != 0);
    check(!number.overflow || !number.ok);
    checkPosition(number.next, end, text);

    const kl::KeyValueToken token = kl::parseKeyValueToken(text, ",;", start, end);
    std::ostringstream description;
    kl::describeKeyValueToken(description, token, text);
    // Unlike the other scanners, this one may also return kNoPosition.
    check(token.next == kl::kNoPosition || token.next == end || token.next <= text.size());

    checkPosition(kl::scanScopedName(text, start, end).position, end, text);
    checkPosition(kl::scanQualifiedName(text, start, end).position, end, text);
    return 0;
}

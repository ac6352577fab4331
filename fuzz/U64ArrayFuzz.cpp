#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "selk/SelkValue.h"

// Peer words read as an array of unsigned numbers: never past the words given, and a packed
// array reads back exactly its values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint64_t> words(size / sizeof(uint64_t));
    if (!words.empty())
        std::memcpy(words.data(), data, words.size() * sizeof(uint64_t));
    std::vector<uint64_t> values;
    const bool read = selk::r0master::readU64Array(words.data(), words.size(), values);
    if (!read && !values.empty())
        std::abort();
    if (read && values.size() >= words.size())
        std::abort();
    if (read && (words[0] >> 60) == 0x8 &&
        (values.size() != (words[0] & 0x0FFFFFFFFFFFFFFFull) ||
         !std::equal(values.begin(), values.end(), words.begin() + 1)))
        std::abort();
    return 0;
}

#include "runtime/services/ConversionHelpers.h"

#include <strings.h>

namespace kl {

namespace {

bool isOneOf(const std::string& text, const char* const* words)
{
    for (; *words; ++words)
        if (strcasecmp(text.c_str(), *words) == 0 && text.size() == std::char_traits<char>::length(*words))
            return true;
    return false;
}

const char* const kTrueWords[] = {"1", "t", "y", "yes", "on", "true", nullptr};
const char* const kFalseWords[] = {"0", "f", "n", "no", "off", "false", nullptr};

} // namespace

bool stringToBool(const std::string& text, bool* error)
{
    const bool isTrue = isOneOf(text, kTrueWords);
    const bool known = isTrue || isOneOf(text, kFalseWords);
    if (error)
        *error = !known;
    return isTrue;
}

std::string boolToString(bool value)
{
    return value ? "true" : "false";
}

} // namespace kl

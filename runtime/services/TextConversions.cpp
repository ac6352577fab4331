#include "runtime/services/TextConversions.h"

namespace kl {

std::string toLower(const std::string& text)
{
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lowered;
}

void trimBlanks(std::string& text)
{
    static const char blanks[] = " \t\n";
    const std::string::size_type first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const std::string::size_type last = text.find_last_not_of(blanks);
    text.erase(last + 1);
    text.erase(0, first);
}

} // namespace kl

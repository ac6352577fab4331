#include "plugins/murrow/MurrowDiagnostics.h"

#include <cstdio>
#include <iostream>

namespace murrow {

uint32_t interceptorLevel = 0;
uint32_t semihostLevel = 0;

std::ostream& out()
{
    return std::cout;
}

void reportError(const std::string& text)
{
    std::cout.flush();
    std::cerr << text << std::endl;
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace murrow

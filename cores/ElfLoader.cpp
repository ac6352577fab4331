// Placeholder until the loader lands.
#include "cores/ElfLoader.h"

namespace tavcores {

bool readElf(const std::string&, ElfImage&, std::string& error)
{
    error = "ELF loading is not available";
    return false;
}

bool loadElf(const ElfImage&, const std::function<bool(uint32_t, uint32_t)>&,
             const std::function<bool(uint32_t, const uint8_t*, uint32_t)>&, std::string& error)
{
    error = "ELF loading is not available";
    return false;
}

} // namespace tavcores

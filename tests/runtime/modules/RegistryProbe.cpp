// Started with QZ_SINGLETON_REGISTRY_<pid> preset: prints the variable's name,
// the table this program attached to and the variable's value afterwards.
// "--fakes" prints the addresses of two table look-alikes instead; the program
// is linked at a fixed address, so they are the same in every run.
#include "runtime/services/ProcessSingletonRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"

#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

using Registry = kl::ProcessSingletonRegistry;

alignas(Registry) unsigned char wrongPid[sizeof(Registry)];
alignas(Registry) unsigned char wrongMagic[sizeof(Registry)];

void fillHeader(unsigned char* storage, uint64_t magic, int64_t pid)
{
    auto* header = reinterpret_cast<Registry*>(storage);
    header->size = sizeof(Registry);
    header->version = Registry::kVersion;
    header->tag = Registry::kTag;
    header->refCount = 1;
    header->released = 0;
    header->magic = magic;
    header->ownerPid = pid;
}

// Runs before the runtime attaches to its table.
struct FillFakes {
    FillFakes()
    {
        fillHeader(wrongPid, Registry::kMagic, static_cast<int64_t>(getpid()) + 1);
        fillHeader(wrongMagic, Registry::kMagic ^ 1, getpid());
    }
};
__attribute__((init_priority(101))) FillFakes fillFakes;

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--fakes") == 0) {
        std::cout << static_cast<const void*>(wrongPid) << "\n" << static_cast<const void*>(wrongMagic) << "\n";
        return 0;
    }
    const std::string name = Registry::variableName();
    std::string value;
    QZEnvironmentVariables::try_get_env(name.c_str(), value, true);
    std::cout << name << "\n" << static_cast<const void*>(Registry::instance()) << "\n" << value << "\n";
    return 0;
}

// A second program that uses the object registry beside the tests.
#include "runtime/services/HostLibraries.h"
#include "runtime/services/ObjectRegistry.h"
#include "runtime/services/ProcessPrimitives.h"
#include "tests/runtime/modules/SysprimsSharedObject.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int sysprims_helper_export()
{
    return 1;
}

namespace {

// The process ids of the section's entries, without purging any.
void printEntries()
{
    kl::ObjectRegistry::Header* header = kl::ObjectRegistry::open();
    std::printf("entries:");
    for (uint64_t i = 0; i < header->processCount; ++i)
        std::printf(" %llu", static_cast<unsigned long long>(header->processes[i].processId));
    std::printf("\n");
    kl::ObjectRegistry::releaseLock(header);
}

} // namespace

int main(int argc, char** argv)
{
    const char* command = argc > 1 ? argv[1] : "";
    if (std::strcmp(command, "proc-address") == 0) {
        std::printf("%d %d\n", kl::getProcAddressInProcess("sysprims_helper_export") != nullptr,
                    kl::getProcAddressInProcess("printf") != nullptr);
        return 0;
    }
    // The handle is never released: the entry goes with the exit handler, or
    // stays behind when the process ends without running it.
    auto* handle = new ProcessSingleton::Pointer<SysprimsSharedObject>();
    std::printf("pid: %u\n", kl::currentProcessId());
    printEntries();
    std::fflush(stdout);
    if (handle->get()->marker != SysprimsSharedObject::kMarker)
        return 2;
    if (std::strcmp(command, "hold-crash") == 0)
        _exit(0);
    return 0;
}

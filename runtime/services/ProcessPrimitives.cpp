#include "runtime/services/ProcessPrimitives.h"

#include "runtime/platform/Process.h"
#include "runtime/platform/SharedMemory.h"
#include "runtime/platform/SystemError.h"

#include <cstdio>
#include <cstdlib>

namespace kl {

namespace {

constexpr size_t kMaxUserNameLength = 256;

} // namespace

uint32_t currentProcessId()
{
    return platform::processId();
}

uint64_t processCreationTime()
{
    uint64_t time = 0;
    if (!platform::processStartTime(platform::processId(), time))
        fatalOsError("open");
    return time;
}

bool isProcessGone(uint32_t processId)
{
    return !platform::processIsRunning(processId);
}

std::string currentUserName()
{
    std::string name;
    if (!platform::effectiveUserName(name))
        fatalOsError("getpwuid_r");
    if (name.size() > kMaxUserNameLength)
        name.resize(kMaxUserNameLength);
    return name;
}

size_t pageSize()
{
    return platform::pageSize();
}

size_t roundUpToPageSize(size_t bytes)
{
    return platform::roundUpToPages(bytes);
}

NamedMutexHandle createAndLockNamedMutex(const std::string& baseName)
{
    const char* failedCall = "";
    void* handle = platform::lockNamedMutex(baseName + currentUserName() + "_lk", failedCall);
    if (handle == nullptr)
        fatalOsError(failedCall);
    return handle;
}

void closeNamedMutex(NamedMutexHandle handle)
{
    const char* failedCall = "";
    if (!platform::unlockNamedMutex(handle, failedCall))
        fatalOsError(failedCall);
}

void* openSharedMemory(const std::string& baseName, size_t bytes, SharedMemoryHandle& handle)
{
    const char* failedCall = "";
    void* view = platform::openSection(baseName + currentUserName(), bytes, handle, failedCall);
    if (view == nullptr)
        fatalOsError(failedCall);
    return view;
}

void unmapSharedMemory(void* view, const SharedMemoryHandle& handle)
{
    const char* failedCall = "";
    if (!platform::closeSection(view, handle, failedCall))
        fatalOsError(failedCall);
}

void fatalOsError(const char* callName)
{
    const uint32_t code = platform::lastErrorCode();
    std::fflush(stdout);
    std::fprintf(stderr, "FATAL ERROR: call to %s() failed ", callName);
    std::string message;
    if (platform::errorMessage(code, message))
        std::fprintf(stderr, "[%u - %s]\n", code, message.c_str());
    else
        std::fprintf(stderr, "[%u]\n", code);
    std::fflush(stderr);
    std::exit(1);
}

} // namespace kl

#include "runtime/platform/WriteFaultHandler.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

namespace kl::platform {
namespace {

// Bit 1 of the page-fault error code marks a write.
constexpr greg_t kWriteFaultBit = 2;
constexpr uintptr_t kFirstPageEnd = 4096;

std::atomic<WriteFaultCallback> faultCallback{nullptr};
struct sigaction previousAction;

} // namespace

void passSignalOn(const struct sigaction& previous, int signal, siginfo_t* info, void* context)
{
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default action: returning runs the faulting instruction again, which now ends the process.
    // An ignored fault would repeat forever, so it ends the process too.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGSEGV, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

namespace {

void passOn(int signal, siginfo_t* info, void* context)
{
    passSignalOn(previousAction, signal, info, context);
}

void onSegmentationFault(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const auto* machine = static_cast<const ucontext_t*>(context);
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    // Only faults raised by the processor carry an error code.
    const bool write =
        info->si_code > 0 && machine != nullptr && (machine->uc_mcontext.gregs[REG_ERR] & kWriteFaultBit) != 0;
    WriteFaultCallback callback = faultCallback.load(std::memory_order_acquire);
    if (write && address >= kFirstPageEnd && callback != nullptr && callback(address)) {
        errno = savedErrno;
        return;
    }
    errno = savedErrno;
    passOn(signal, info, context);
}

} // namespace

bool installWriteFaultHandler(WriteFaultCallback callback)
{
    static std::once_flag once;
    static bool installed = false;
    static int failure = 0;
    std::call_once(once, [callback] {
        faultCallback.store(callback, std::memory_order_release);
        struct sigaction action {};
        action.sa_sigaction = onSegmentationFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // The previous action is known before a fault can reach the new handler.
        installed = sigaction(SIGSEGV, nullptr, &previousAction) == 0 && sigaction(SIGSEGV, &action, nullptr) == 0;
        failure = installed ? 0 : errno;
    });
    if (!installed)
        errno = failure;
    return installed;
}

bool debuggerAttached()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    return tracer != 0;
}

void yieldThread()
{
    sched_yield();
}

void signalSafeFatal(const char* const* parts, int count)
{
    for (int i = 0; i < count; ++i) {
        const char* text = parts[i];
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t written = ::write(STDERR_FILENO, text, left);
            if (written <= 0)
                break;
            text += written;
            left -= size_t(written);
        }
    }
    std::abort();
}

const char* signalSafeDecimal(uint64_t value, char* buffer)
{
    char* end = buffer + 20;
    *end = '\0';
    char* p = end;
    do {
        *--p = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return p;
}

} // namespace kl::platform

#include "standalone/Coroutine.h"

#include <cstdio>
#include <cstdlib>

namespace kl {
namespace {

constexpr const char* kReturnedText = "coroutine finished with nowhere to go!\n";
constexpr const char* kEscapedText = "uncaught exception in coroutine!\n";

} // namespace

Coroutine::Coroutine(const char* name, uint32_t stackSize)
    : name_(name != nullptr ? name : ""), stackSize_(stackSize), context_(name_.c_str(), stackSize)
{
    if (stackSize != 0) {
        platform::ensureAlternateSignalStack();
        platform::installStackOverflowReport();
    }
}

Coroutine::~Coroutine() = default;

Coroutine* Coroutine::switchTo(Coroutine* from, Coroutine* to)
{
    return static_cast<Coroutine*>(platform::StackContext::switchTo(from->context_, to->context_, from));
}

Coroutine* Coroutine::start(Coroutine* from, Coroutine* to)
{
    // Coroutines may be made on one thread and run on another: the thread that
    // runs them needs the signal stack the overflow report runs on.
    platform::ensureAlternateSignalStack();
    // Only the assembly start calls entry, so entry itself is the coroutine's first frame.
    const auto startEntry = reinterpret_cast<platform::StackContext::Entry>(&Coroutine::entry);
    return static_cast<Coroutine*>(platform::StackContext::start(from->context_, to->context_, startEntry, from, to));
}

void Coroutine::entry(Coroutine* from, Coroutine* to)
{
    // Nothing above this frame can catch: the exception ends the process here.
    try {
        to->run();
    } catch (...) {
        std::fputs(kEscapedText, stdout);
        std::fflush(stdout);
        std::abort();
    }
    std::fputs(kReturnedText, stdout);
    std::fflush(stdout);
    std::abort();
}

} // namespace kl

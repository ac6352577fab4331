#pragma once

#include <cstddef>
#include <cstdint>

// Private stacks and the switch between them on one thread: guard-paged
// blocks, the thread's record of the running stack, and the sanitizers' fiber
// bookkeeping.
namespace kl::platform {

// The stack the current thread runs on: [limit, base). name is the owner's,
// for the overflow report; guarded marks a block with a guard page below limit.
struct StackBounds {
    uintptr_t base = 0;
    uintptr_t limit = 0;
    const char* name = nullptr;
    bool guarded = false;
};

// The bounds of the running stack; the thread's own stack until a private one runs.
StackBounds currentStackBounds();

// One execution context: a private stack block (or the thread's own stack) and
// the place its context is saved while it is suspended.
class StackContext {
public:
    // Size 0 stands for the calling thread's own stack. Otherwise reserves a
    // block of that many bytes (rounded up to whole pages) with an
    // inaccessible page below it; throws std::bad_alloc when the host refuses.
    StackContext(const char* name, size_t size);
    ~StackContext();
    StackContext(const StackContext&) = delete;
    StackContext& operator=(const StackContext&) = delete;

    // Suspends the running code as from, resumes the suspended to and returns,
    // in from, the value that the switch which later resumes from passes.
    static void* switchTo(StackContext& from, StackContext& to, void* value);

    // Suspends the running code as from and begins to on its own block with
    // entry(first, second), which never returns. Returns in from as switchTo does.
    using Entry = void (*)(void* first, void* second);
    static void* start(StackContext& from, StackContext& to, Entry entry, void* first, void* second);

    void* block() const { return block_; }
    size_t size() const { return size_; }
    // The top of the block (exclusive), 16-byte aligned; 0 without a block.
    uintptr_t top() const;

private:
    friend struct StackSwitchAccess;
    static void adoptThread(StackContext& from, const StackBounds& running);
    void* savedSp_ = nullptr;
    void* block_ = nullptr;       // usable block; the guard page lies below it
    size_t size_ = 0;
    size_t mapped_ = 0;           // bytes mapped, guard page included
    const char* name_;            // not owned; the owner keeps it alive
    StackBounds bounds_;          // for the thread's own stack: what it was when adopted
    void* tsanFiber_ = nullptr;
    void* asanFakeStack_ = nullptr;
};

// Reports a fault in the guard page of the running private stack as
// "coroutine stack overflow in <name>" on standard error and aborts. Faults
// elsewhere go on to the SIGSEGV action installed before, such as the write-fault
// handler, which may also be installed after this; either order keeps both.
// Idempotent; answers false (errno set) when the host refuses.
bool installStackOverflowReport();

// Gives the calling thread an alternate signal stack when it has none, so
// that the overflow report can run after a private stack is exhausted.
void ensureAlternateSignalStack();

} // namespace kl::platform

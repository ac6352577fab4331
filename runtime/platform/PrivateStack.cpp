/*
 * Runs code on separately mapped stacks and switches between them within a thread. A StackContext
 * holds the block and the saved stack pointer; start() enters a fresh block and switchTo() resumes
 * a suspended one, both through assembly routines. The thread-local runningBounds follows the
 * stack in use, because the SIGSEGV handler compares the fault address with it. That handler is
 * installed once per process, but each thread needs an alternate signal stack, since an exhausted
 * stack has no room for a handler frame.
 */
#include "runtime/platform/PrivateStack.h"

#include "runtime/platform/WriteFaultHandler.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

// gcc names the sanitizers by macro, clang by feature.
#if defined(__SANITIZE_ADDRESS__)
#define STACK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STACK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define STACK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define STACK_TSAN 1
#endif
#endif

#if defined(STACK_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(STACK_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

extern "C" {
void* tolvex_stack_switch(void** saveSp, void* newSp, void* value);
void* tolvex_stack_start(void** saveSp, void* newTop, void* record);
}

namespace kl::platform {

// Read by the assembly start through fixed offsets.
struct StackStartRecord {
    StackContext::Entry entry;  // 0
    void* first;                // 8
    void* second;               // 16
    void (*prepare)(StackStartRecord*); // 24
    StackContext* to;
};
static_assert(offsetof(StackStartRecord, entry) == 0 && offsetof(StackStartRecord, first) == 8 &&
              offsetof(StackStartRecord, second) == 16 && offsetof(StackStartRecord, prepare) == 24);

namespace {

thread_local StackBounds runningBounds;
thread_local bool runningBoundsKnown = false;

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Both bounds stay 0 when the lookup fails. guarded stays false either way, so the handler never
// reports a fault on a thread's own stack.
StackBounds threadStackBounds()
{
    StackBounds bounds;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        void* address = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
            bounds.limit = reinterpret_cast<uintptr_t>(address);
            bounds.base = bounds.limit + size;
        }
        pthread_attr_destroy(&attributes);
    }
    return bounds;
}

// The first call on a thread must come while it still runs on its own stack, the only one
// pthread_getattr_np describes. start() and switchTo() see to this by calling it before they
// leave.
StackBounds& running()
{
    if (!runningBoundsKnown) {
        runningBounds = threadStackBounds();
        runningBoundsKnown = true;
    }
    return runningBounds;
}

void beforeSwitch(void*& fakeStack, const StackBounds& toBounds)
{
#if defined(STACK_ASAN)
    __sanitizer_start_switch_fiber(&fakeStack, reinterpret_cast<const void*>(toBounds.limit),
                                   toBounds.base - toBounds.limit);
#endif
}

void afterSwitch(void* fakeStack)
{
#if defined(STACK_ASAN)
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#endif
}

struct sigaction actionBeforeReport;

void onStackFault(int signal, siginfo_t* info, void* context)
{
    // Reads the cached record directly: running() could call pthread_getattr_np, which is not
    // meant for signal handlers.
    const StackBounds& bounds = runningBounds;
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    // A positive si_code marks a fault raised by the kernel, not a signal sent with kill(). Only
    // the page just below limit counts: with limit 0x8000 and 4096-byte pages, addresses 0x7000 to
    // 0x7fff.
    if (info->si_code > 0 && runningBoundsKnown && bounds.guarded && address < bounds.limit &&
        address >= bounds.limit - pageSize()) {
        const char* parts[] = {"coroutine stack overflow in ", bounds.name != nullptr ? bounds.name : "(unnamed)",
                               "\n"};
        signalSafeFatal(parts, 3);
    }
    passSignalOn(actionBeforeReport, signal, info, context);
}

// The alternate signal stack this thread installed, released when it ends.
struct AlternateSignalStack {
    void* block = nullptr;
    size_t size = 0;
    ~AlternateSignalStack()
    {
        if (block == nullptr)
            return;
        // The kernel must let go of the block before it is unmapped, or a later signal on this
        // thread would run on freed memory.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(block, size);
    }
};
thread_local AlternateSignalStack alternateSignalStack;

} // namespace

StackBounds currentStackBounds()
{
    return running();
}

StackContext::StackContext(const char* name, size_t size) : name_(name)
{
    // block_ stays null here, and adoptThread(), top() and the destructor tell a thread's own
    // stack by that.
    if (size == 0) {
        bounds_ = running();
#if defined(STACK_TSAN)
        tsanFiber_ = __tsan_get_current_fiber();
#endif
        return;
    }
    const size_t page = pageSize();
    const size_t usable = (size + page - 1) / page * page;
    void* mapping = mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        throw std::bad_alloc();
    // Stacks grow downwards, so the guard is the lowest page. The destructor does not run when a
    // constructor throws, hence the explicit munmap.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, usable + page);
        throw std::bad_alloc();
    }
    mapped_ = usable + page;
    block_ = static_cast<char*>(mapping) + page;
#if defined(STACK_ASAN)
    // The frames of a stack abandoned at this address earlier left their poison behind.
    __asan_unpoison_memory_region(block_, usable);
#endif
    // Keeps the requested size: with 4096-byte pages a request of 10000 has 12288 usable bytes,
    // yet top() lies at offset 10000.
    size_ = size;
    bounds_.limit = reinterpret_cast<uintptr_t>(block_);
    bounds_.base = top();
    bounds_.name = name_;
    bounds_.guarded = true;
    savedSp_ = reinterpret_cast<void*>(top());
#if defined(STACK_TSAN)
    tsanFiber_ = __tsan_create_fiber(0);
#endif
}

// Frames still on the stack are dropped without running their destructors, and the context must
// not be the one running.
StackContext::~StackContext()
{
    if (block_ == nullptr)
        return;
#if defined(STACK_TSAN)
    __tsan_destroy_fiber(tsanFiber_);
#endif
    munmap(static_cast<char*>(block_) - pageSize(), mapped_);
}

uintptr_t StackContext::top() const
{
    if (block_ == nullptr)
        return 0;
    return (reinterpret_cast<uintptr_t>(block_) + size_) & ~uintptr_t(15);
}

struct StackSwitchAccess {
    static const StackBounds& bounds(const StackContext& context) { return context.bounds_; }
};

// A context without a block stands for whichever thread switches away from it:
// it may be made on one thread and first left on another.
void StackContext::adoptThread(StackContext& from, const StackBounds& running)
{
    if (from.block_ != nullptr)
        return;
    from.bounds_ = running;
#if defined(STACK_TSAN)
    from.tsanFiber_ = __tsan_get_current_fiber();
#endif
}

void* StackContext::switchTo(StackContext& from, StackContext& to, void* value)
{
    const StackBounds saved = running();
    adoptThread(from, saved);
    beforeSwitch(from.asanFakeStack_, to.bounds_);
#if defined(STACK_TSAN)
    __tsan_switch_to_fiber(to.tsanFiber_, 0);
#endif
    // Returns only once a later switch names from as its target, with that switch's value. Other
    // stacks have changed runningBounds by then, so it is put back from the copy kept on this
    // stack.
    void* result = tolvex_stack_switch(&from.savedSp_, to.savedSp_, value);
    afterSwitch(from.asanFakeStack_);
    runningBounds = saved;
    return result;
}

namespace {

// A fresh stack has no earlier switch call to return from, so the work that follows a switch
// elsewhere is done here: the sanitizer is told, with no fake stack to restore, and the bounds are
// recorded.
void prepareStart(StackStartRecord* record)
{
#if defined(STACK_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    runningBounds = StackSwitchAccess::bounds(*record->to);
    runningBoundsKnown = true;
}

} // namespace

void* StackContext::start(StackContext& from, StackContext& to, Entry entry, void* first, void* second)
{
    const StackBounds saved = running();
    adoptThread(from, saved);
    // Lives in the starter's frame, which stays intact while from is suspended, so the new stack
    // can read it.
    StackStartRecord record{entry, first, second, prepareStart, &to};
    beforeSwitch(from.asanFakeStack_, to.bounds_);
#if defined(STACK_TSAN)
    __tsan_switch_to_fiber(to.tsanFiber_, 0);
#endif
    void* result = tolvex_stack_start(&from.savedSp_, to.savedSp_, &record);
    afterSwitch(from.asanFakeStack_);
    runningBounds = saved;
    return result;
}

bool installStackOverflowReport()
{
    static std::once_flag once;
    static bool installed = false;
    static int failure = 0;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onStackFault;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // The earlier action is fetched before the handler goes in, so a fault right afterwards
        // finds it filled.
        installed = sigaction(SIGSEGV, nullptr, &actionBeforeReport) == 0 && sigaction(SIGSEGV, &action, nullptr) == 0;
        failure = installed ? 0 : errno;
    });
    if (!installed)
        errno = failure;
    return installed;
}

void ensureAlternateSignalStack()
{
    static thread_local bool checked = false;
    if (checked)
        return;
    // Set before the attempt: a thread that was refused does not try again.
    checked = true;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;
    const size_t size = size_t(SIGSTKSZ) < 65536 ? 65536 : size_t(SIGSTKSZ);
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return;
    stack_t stack{};
    stack.ss_sp = block;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(block, size);
        return;
    }
    alternateSignalStack.block = block;
    alternateSignalStack.size = size;
}

} // namespace kl::platform

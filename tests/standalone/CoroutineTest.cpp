/*
 * Drives kl::Coroutine through Body, a coroutine whose run() calls a stored function. The tests
 * check what start and switchTo return, the registers and floating-point controls they keep,
 * exceptions, stack bounds, backtraces and thousands of stacks alive at once. They begin with a
 * Body of size 0 for the test's own thread, which is the first "from" and the place bodies switch
 * back to. Bodies meant to survive end in an endless loop of switches to main, because a body that
 * returns aborts the process. Cases that must abort run in a child process, and the last test
 * checks SchedulerMutex with plain threads.
 */
#include "standalone/Coroutine.h"

#include "runtime/platform/PrivateStack.h"
#include "runtime/platform/WriteFaultHandler.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <cstdio>
#include <sys/mman.h>
#include <unwind.h>
#include <vector>

namespace {

// A coroutine whose body is a function; size 0 stands for the test's own thread.
class Body : public kl::Coroutine {
public:
    // The body may be left empty for a coroutine that is never started, such as main; running it
    // would throw std::bad_function_call.
    Body(const char* name, uint32_t size, std::function<void(Body*)> body = {})
        : kl::Coroutine(name, size), body_(std::move(body))
    {
    }
    // Hands the body its own coroutine, which it needs as the "from" argument of start and
    // switchTo.
    void run() override { body_(this); }

private:
    std::function<void(Body*)> body_;
};

// 2 MiB, for the tests that do not need a small stack.
constexpr uint32_t kStack = 0x200000;

// The order is main, A, B, A, main. B's switch to A makes A's start return B, and A's switch to
// main makes main's start return A.
TEST(CoroutineTest, SwitchReturnsTheCoroutineThatResumed)
{
    Body main("Main", 0);
    Body* a = nullptr;
    Body* b = nullptr;
    kl::Coroutine* seenInA = nullptr;
    kl::Coroutine* seenInMain = nullptr;
    // Both lambdas capture the pointers by reference, so A's body can name b although B is made
    // later; it reads b only once started, after both are assigned.
    a = new Body("A", kStack, [&](Body* self) {
        // Returns only when something switches back to A. That is B, not main, which started A.
        seenInA = kl::Coroutine::start(self, b);
        kl::Coroutine::switchTo(self, &main);
        for (;;)
            kl::Coroutine::switchTo(self, &main);
    });
    b = new Body("B", kStack, [&](Body* self) {
        kl::Coroutine::switchTo(self, a);
        for (;;)
            kl::Coroutine::switchTo(self, &main);
    });
    seenInMain = kl::Coroutine::start(&main, a);
    EXPECT_EQ(seenInA, b);
    EXPECT_EQ(seenInMain, a);
    // Both are deleted while suspended in their loops; neither body has returned.
    delete a;
    delete b;
}

} // namespace

// Calls fn(first, second) with known values in every callee-saved register, a
// non-default MXCSR and x87 control word, and stores what those hold after the
// call: rbx, rbp, r12-r15, then MXCSR and the control word in one word.
extern "C" void preserved_across_call(void* fn, void* first, void* second, uint64_t* out);
// The return address, seven pushes and 16 bytes of scratch make 80 bytes, so the stack is 16-byte
// aligned at the call, as the ABI demands. The scratch holds the caller's MXCSR at 0 and control
// word at 4, with the test values at 8 and 12. The out pointer in rcx would not survive the call,
// so it is pushed and read back from 16(%rsp). The results fill seven 64-bit words.
asm(R"(
    .text
    .globl preserved_across_call
    .type preserved_across_call, @function
preserved_across_call:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    pushq %rcx
    subq $16, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movl $0x7f80, 8(%rsp)
    ldmxcsr 8(%rsp)
    movw $0x0f7f, 12(%rsp)
    fldcw 12(%rsp)
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movabsq $0x1111111111111111, %rbx
    movabsq $0x2222222222222222, %rbp
    movabsq $0x3333333333333333, %r12
    movabsq $0x4444444444444444, %r13
    movabsq $0x5555555555555555, %r14
    movabsq $0x6666666666666666, %r15
    call *%rax
    movq 16(%rsp), %rax
    movq %rbx, (%rax)
    movq %rbp, 8(%rax)
    movq %r12, 16(%rax)
    movq %r13, 24(%rax)
    movq %r14, 32(%rax)
    movq %r15, 40(%rax)
    stmxcsr 48(%rax)
    fnstcw 52(%rax)
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $16, %rsp
    popq %rcx
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size preserved_across_call, .-preserved_across_call
)");

namespace {

// Gives start the plain two-pointer signature that the assembly calls, and drops its result.
void startCoroutine(void* from, void* to)
{
    kl::Coroutine::start(static_cast<kl::Coroutine*>(from), static_cast<kl::Coroutine*>(to));
}

// Same shape for switchTo. The target must have been started before, which the order of the cases
// below ensures.
void switchCoroutine(void* from, void* to)
{
    kl::Coroutine::switchTo(static_cast<kl::Coroutine*>(from), static_cast<kl::Coroutine*>(to));
}

// Overwrites every callee-saved register it may and the floating-point controls.
void clobberState()
{
    // These differ from the 0x7f80 and 0x0f7f that preserved_across_call loads, so a switch that
    // failed to restore the controls would show.
    uint32_t mxcsr = 0x3f80;
    uint16_t control = 0x077f;
    // rbp is left alone because the compiler may be addressing this function's frame through it.
    asm volatile("movq $-1, %%rbx\n\t"
                 "movq $-2, %%r12\n\t"
                 "movq $-3, %%r13\n\t"
                 "movq $-4, %%r14\n\t"
                 "movq $-5, %%r15\n\t"
                 "ldmxcsr %0\n\t"
                 "fldcw %1"
                 :
                 : "m"(mxcsr), "m"(control)
                 : "rbx", "r12", "r13", "r14", "r15");
}

// Enters the same coroutine twice, first by start and then by switchTo. Each time it clobbers the
// state before it switches back, and the caller's values must be intact on return.
TEST(CoroutineTest, StartAndSwitchKeepCalleeSavedState)
{
    Body main("Main", 0);
    Body* co = nullptr;
    co = new Body("Clobber", kStack, [&](Body* self) {
        for (;;) {
            clobberState();
            kl::Coroutine::switchTo(self, &main);
        }
    });
    const uint64_t expected[6] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333,
                                  0x4444444444444444, 0x5555555555555555, 0x6666666666666666};
    // The order matters: start may be used once on the coroutine, and switchTo needs it suspended
    // in its loop.
    struct Case {
        const char* what;
        void (*call)(void*, void*);
    } cases[] = {{"start", startCoroutine}, {"switchTo", switchCoroutine}};
    for (const Case& c : cases) {
        uint64_t out[7] = {};
        preserved_across_call(reinterpret_cast<void*>(c.call), &main, co, out);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(out[i], expected[i]) << c.what << " register " << i;
        // The seventh word holds MXCSR in its low 32 bits and the control word in bits 32 to 47;
        // the top 16 bits are never written.
        EXPECT_EQ(out[6] & 0xffffffffu, 0x7f80u) << c.what << " MXCSR";
        EXPECT_EQ((out[6] >> 32) & 0xffffu, 0x0f7fu) << c.what << " x87 control word";
    }
    delete co;
}

// The throw has to be unwound through frames on the coroutine's own stack, and switching must
// still work afterwards.
TEST(CoroutineTest, ExceptionCaughtInsideTheCoroutine)
{
    Body main("Main", 0);
    std::string caught;
    Body* co = nullptr;
    co = new Body("Thrower", kStack, [&](Body* self) {
        try {
            throw std::runtime_error("inside");
        } catch (const std::exception& e) {
            // Copied into a string, since the exception object is gone once the handler ends.
            caught = e.what();
        }
        for (;;)
            kl::Coroutine::switchTo(self, &main);
    });
    kl::Coroutine::start(&main, co);
    EXPECT_EQ(caught, "inside");
    delete co;
}

TEST(CoroutineTest, StackBoundsFollowTheRunningCoroutine)
{
    Body main("Main", 0);
    const kl::platform::StackBounds own = kl::platform::currentStackBounds();
    int local = 0;
    const auto here = reinterpret_cast<uintptr_t>(&local);
    // The stack grows down, so limit is the low end and base the high end.
    ASSERT_TRUE(own.limit < here && here < own.base);
    EXPECT_FALSE(own.guarded);

    kl::platform::StackBounds inside;
    uintptr_t insideLocal = 0;
    Body* co = nullptr;
    co = new Body("Bounded", 0x10000, [&](Body* self) {
        int onStack = 0;
        insideLocal = reinterpret_cast<uintptr_t>(&onStack);
        inside = kl::platform::currentStackBounds();
        for (;;)
            kl::Coroutine::switchTo(self, &main);
    });
    kl::Coroutine::start(&main, co);
    EXPECT_TRUE(inside.guarded);
    EXPECT_STREQ(inside.name, "Bounded");
    // Up to 16 bytes of the requested size may be missing at the ends: 65520 to 65536 bytes are
    // accepted.
    EXPECT_LE(inside.base - inside.limit, 0x10000u);
    EXPECT_GE(inside.base - inside.limit, 0x10000u - 16);
    EXPECT_TRUE(inside.limit < insideLocal && insideLocal < inside.base);

    // The same thread must report its original bounds again after the switch back.
    const kl::platform::StackBounds back = kl::platform::currentStackBounds();
    EXPECT_EQ(back.base, own.base);
    EXPECT_EQ(back.limit, own.limit);
    delete co;
}

// Instruction pointers, innermost frame first.
struct Trace {
    std::vector<uintptr_t> ips;
};

_Unwind_Reason_Code collect(_Unwind_Context* context, void* arg)
{
    // Some unwinders report the end of the stack as one more frame at address 0.
    if (_Unwind_GetIP(context) != 0)
        static_cast<Trace*>(arg)->ips.push_back(_Unwind_GetIP(context));
    // Stops a walk that never ends. _Unwind_Backtrace then does not return _URC_END_OF_STACK, so
    // the test fails instead of hanging.
    return static_cast<Trace*>(arg)->ips.size() < 200 ? _URC_NO_REASON : _URC_NORMAL_STOP;
}

// Walks the stack from inside a coroutine and checks that the unwinder finds a proper end just
// below Coroutine::entry, instead of running off the stack.
TEST(CoroutineTest, BacktraceEndsAtEntry)
{
    Body main("Main", 0);
    Trace trace;
    _Unwind_Reason_Code end = _URC_NO_REASON;
    Body* co = nullptr;
    co = new Body("Traced", kStack, [&](Body* self) {
        end = _Unwind_Backtrace(collect, &trace);
        for (;;)
            kl::Coroutine::switchTo(self, &main);
    });
    kl::Coroutine::start(&main, co);
    delete co;

    EXPECT_EQ(end, _URC_END_OF_STACK);
    const auto entry = reinterpret_cast<uintptr_t>(&kl::Coroutine::entry);
    // The size means "not found". The loop keeps the outermost address less than 4096 bytes past
    // the start of entry.
    size_t last = trace.ips.size();
    for (size_t i = 0; i < trace.ips.size(); ++i)
        if (trace.ips[i] > entry && trace.ips[i] < entry + 4096)
            last = i;
    ASSERT_LT(last, trace.ips.size()) << "entry is not on the coroutine's backtrace";
    // Only the stack's first frame, which has no caller, lies below entry.
    EXPECT_LE(trace.ips.size() - last, 2u) << [&] {
        // Built only on failure, because gtest evaluates the streamed message only then.
        std::ostringstream frames;
        for (uintptr_t ip : trace.ips)
            frames << std::hex << ip << ' ';
        return frames.str();
    }();
}

// 10000 stacks of 2 MiB span about 19.5 GiB of addresses, while each body touches only a few
// pages. All of them stay suspended together until the vector is cleared.
TEST(CoroutineTest, ManyCoroutinesWithFullStacks)
{
#if defined(__SANITIZE_THREAD__)
    constexpr int kCount = 4000; // the thread sanitizer dies above 8128 fibers
#else
    constexpr int kCount = 10000;
#endif
    Body main("Main", 0);
    std::vector<std::unique_ptr<Body>> all;
    int ran = 0;
    for (int i = 0; i < kCount; ++i) {
        all.push_back(std::make_unique<Body>("Many", kStack, [&](Body* self) {
            // Touches a few pages of the stack.
            volatile char deep[4096];
            // The volatile accesses keep the compiler from dropping the array, so the stack is
            // really written.
            deep[0] = 1;
            deep[4095] = deep[0];
            ++ran;
            for (;;)
                kl::Coroutine::switchTo(self, &main);
        }));
        kl::Coroutine::start(&main, all.back().get());
    }
    EXPECT_EQ(ran, kCount);
    // A second round resumes every suspended one.
    for (auto& co : all)
        kl::Coroutine::switchTo(&main, co.get());
    all.clear();
    // A coroutine that has a stack but was never started must also be destroyed without trouble.
    Body neverStarted("Never", kStack);
}

// Deep enough to pass any test stack; the bound only keeps the compiler quiet.
void recurse(volatile char* previous, long depth = 0)
{
    // At least 512 bytes per level, so a stack of 0x10000 bytes is used up within 128 levels.
    volatile char frame[512];
    frame[0] = previous != nullptr ? previous[0] : 0;
    if (depth < (1L << 40))
        recurse(frame, depth + 1);
    // A write after the call keeps it from becoming a tail call, which would reuse one frame and
    // never overflow.
    frame[1] = 0;
}

// Each case builds its coroutines inside a child process, so that SIGABRT ends the child and the
// parent can compare its signal and output.
TEST(CoroutineTest, FatalEndsAndTheirTexts)
{
    struct Case {
        const char* what;
        std::function<void(Body*)> body;
        const char* out;
        const char* err;
    } cases[] = {
        {"returning body", [](Body*) {}, "coroutine finished with nowhere to go!\n", ""},
        {"escaping exception", [](Body*) { throw std::runtime_error("away"); }, "uncaught exception in coroutine!\n",
         ""},
        {"guard-page overflow", [](Body*) { recurse(nullptr); }, "", "coroutine stack overflow in Fatal\n"},
    };
    for (const Case& c : cases) {
        const testsupport::ChildResult result = testsupport::runInChild([&] {
            Body main("Main", 0);
            Body co("Fatal", 0x10000, c.body);
            kl::Coroutine::start(&main, &co);
        });
        EXPECT_FALSE(result.exited) << c.what;
        EXPECT_EQ(result.signal, SIGABRT) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
        // A non-empty text need only occur somewhere in standard error; an empty one means that
        // nothing may be written there.
        if (*c.err != '\0')
            EXPECT_NE(result.err.find(c.err), std::string::npos) << c.what << ": " << result.err;
        else
            EXPECT_EQ(result.err, "") << c.what;
    }
}

// Volatile: the handler reads them between the test's own statements.
char* volatile protectedPage = nullptr;
// Only the child's copy is counted up, so both rounds of the test start from 0.
volatile int writeFaults = 0;

// Claims a fault only for the protected page. For other addresses, such as the coroutine's guard
// page, false leaves the fault to the overflow report.
bool unprotect(uintptr_t address)
{
    const auto page = reinterpret_cast<uintptr_t>(protectedPage);
    if (address < page || address >= page + 4096)
        return false;
    ++writeFaults;
    return mprotect(protectedPage, 4096, PROT_READ | PROT_WRITE) == 0;
}

// Causes a write fault that the handler repairs and then a stack overflow that it declines. With
// reportFirst false the test does not install the report itself, yet expects the same text.
TEST(CoroutineTest, OverflowReportChainsWithTheWriteFaultHandler)
{
    for (bool reportFirst : {true, false}) {
        const testsupport::ChildResult result = testsupport::runInChild([&] {
            if (reportFirst)
                kl::platform::installStackOverflowReport();
            kl::platform::installWriteFaultHandler(unprotect);
            Body main("Main", 0);
            Body co("Chained", 0x10000, [](Body*) { recurse(nullptr); });
            protectedPage = static_cast<char*>(
                mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            *static_cast<volatile char*>(protectedPage + 10) = 1;
            std::printf("write faults %d\n", int(writeFaults));
            // abort() need not flush stdio, so the line would be lost without this.
            std::fflush(stdout);
            kl::Coroutine::start(&main, &co);
        });
        EXPECT_EQ(result.out, "write faults 1\n") << "report first " << reportFirst;
        EXPECT_EQ(result.signal, SIGABRT) << "report first " << reportFirst;
        EXPECT_NE(result.err.find("coroutine stack overflow in Chained\n"), std::string::npos) << result.err;
    }
}

// The counter is a plain int, so lost updates would leave it below 4 x 10000 = 40000.
TEST(CoroutineTest, SchedulerMutexExcludes)
{
    kl::SchedulerMutex* mutex = kl::SchedulerMutex::create();
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                mutex->lock();
                ++counter;
                mutex->unlock();
            }
        });
    for (auto& thread : threads)
        thread.join();
    // Only after the joins, when no thread can still hold or want the mutex.
    mutex->destroy();
    EXPECT_EQ(counter, 40000);
}

} // namespace

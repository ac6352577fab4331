/*
 * Tests the registry through which separately built modules of one process share a single object,
 * and its shared-memory section with one entry per process. Each test first passes ISOLATE(),
 * which runs the test again in a child with a private /dev/shm; only that child goes on to the
 * test body. Some tests acquire and release through handles and modules, others write the section
 * directly and then let registry calls react to it. Fatal cases run in a further child, whose
 * signal and error text are compared. Looking up the own entry also purges stale ones, so the
 * order of the helper calls matters.
 */
#include "runtime/services/ObjectRegistry.h"

#include "runtime/platform/Process.h"
#include "runtime/services/HostLibraries.h"
#include "runtime/services/ProcessPrimitives.h"
#include "runtime/services/ProcessSingletonPointer.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "tests/runtime/modules/SysprimsSharedObject.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iomanip>
#include <memory>
#include <set>
#include <sstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testsupport::ChildResult;
using testsupport::runInChild;
using testsupport::runProgram;

// Set just before the program is started again. Its presence tells the new copy to run the test
// body; without it each copy would start another.
const char* const kIsolatedVariable = "SYSPRIMS_ISOLATED_REGISTRY";
// The child's exit status when no private file system could be made. It has to differ from 0, from
// the 127 of a failed exec and from the status of a failed test.
constexpr int kNoIsolation = 77;

// Opens without O_CREAT, since the targets are existing files under /proc. The text must go out in
// a single write, because the kernel accepts only one write to an id map; a short write counts as
// failure.
bool writeFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Gives this process a shared-memory file system of its own: in a mount
// namespace, or, without the right to make one, in a user namespace that maps
// the user onto itself (so the registry keeps the user's name and owner checks).
bool privateSharedMemory()
{
    if (unshare(CLONE_NEWNS) != 0) {
        // Both ids are read before unshare: inside a new user namespace without a map they would
        // read as the overflow ids.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        // The order matters here. The kernel lets an unprivileged process write gid_map only after
        // setgroups has been denied. Each map has a length of 1, so just the user's own id exists
        // inside, under the same number as outside.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !writeFile("/proc/self/setgroups", "deny") ||
            !writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return false;
    }
    // Making every mount private first keeps the new tmpfs from spreading to the parent namespace,
    // where it would hide the real /dev/shm.
    return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") == 0;
}

// The registry is per user and shared by every process of the user, so every
// test that uses it runs again in a fresh copy of this program that has a
// private shared-memory file system; the user's real registry is never touched.
enum class Isolation { RunHere, RanInChild, SkippedInChild, Impossible };

bool runningIsolated()
{
    return std::getenv(kIsolatedVariable) != nullptr;
}

// Decides how the calling test goes on. In the isolated copy it returns at once. In the first
// process it starts the copy, waits for it and turns its exit status and output into one of the
// other three results; failures of the copy are raised here as failures of the current test.
Isolation isolate()
{
    if (runningIsolated())
        return Isolation::RunHere;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The full suite and test name limits the copy to this one test.
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const ChildResult r = runInChild([&] {
        if (!privateSharedMemory())
            _exit(kNoIsolation);
        setenv(kIsolatedVariable, "1", 1);
        // The namespaces and the environment outlive exec, so the new program starts with the
        // private file system in place and with fresh static state. execl returns only on failure,
        // which then ends as 127.
        execl("/proc/self/exe", "runtime_tests", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    });
    // Looked at before the expectation below, so a machine that forbids namespaces leads to a skip
    // and not to a failure.
    if (r.exited && r.exitStatus == kNoIsolation)
        return Isolation::Impossible;
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.out << r.err;
    // A skipped test also exits with 0, so only the output tells it from one that passed.
    if (r.out.find("[  SKIPPED ] 1 test") != std::string::npos)
        return Isolation::SkippedInChild;
    // A filter that matches no test exits with 0 as well; the count of 1 proves that the test ran.
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
    return Isolation::RanInChild;
}

// Runs the rest of the test in an isolated copy of this program, or skips it.
#define ISOLATE()                                                                                            \
    do {                                                                                                     \
        switch (isolate()) {                                                                                 \
        case Isolation::RunHere:                                                                             \
            break;                                                                                           \
        case Isolation::RanInChild:                                                                          \
            return;                                                                                          \
        case Isolation::SkippedInChild:                                                                      \
            GTEST_SKIP() << "skipped in the isolated run";                                                   \
        case Isolation::Impossible:                                                                          \
            GTEST_SKIP() << "no private shared-memory file system (mount or user namespace)";                \
        }                                                                                                    \
    } while (0)

// A handle with a name and size of the test's choosing.
class TestPointer : public ProcessSingleton::PointerBase {
public:
    TestPointer(std::string name, uint64_t size) : name_(std::move(name)), size_(size) {}
    ~TestPointer() override
    {
        // The release must happen here and not in the base destructor, where a call to destroy
        // would no longer reach this class's override. A handle that is already empty is left
        // alone.
        if (address() != nullptr)
            release();
    }
    void* acquire()
    {
        PointerBase::acquire(name_.c_str(), size_);
        return address();
    }
    void release() { PointerBase::release(name_.c_str(), size_); }

    int constructed = 0;
    int destroyed = 0;

protected:
    // Both hooks only count. The memory itself is not written, so any size can be used.
    void construct(void*) override { ++constructed; }
    void destroy(void*) override { ++destroyed; }

private:
    std::string name_;
    uint64_t size_;
};

// The entries of the section as they stand, without purging.
std::vector<kl::ObjectRegistry::ProcessEntry> sectionEntries()
{
    // open() returns with the registry lock held, so every path has to call releaseLock(). The
    // entries are copied before that, as other processes may change them afterwards.
    kl::ObjectRegistry::Header* header = kl::ObjectRegistry::open();
    std::vector<kl::ObjectRegistry::ProcessEntry> entries(header->processes,
                                                          header->processes + header->processCount);
    kl::ObjectRegistry::releaseLock(header);
    return entries;
}

int ownEntryIndex()
{
    kl::ObjectRegistry::Header* header = kl::ObjectRegistry::open();
    // findOwnProcess() also drops stale entries from the section, so this call is not a mere look:
    // tests use it to cause a purge.
    const int index = kl::ObjectRegistry::findOwnProcess(header);
    kl::ObjectRegistry::releaseLock(header);
    return index;
}

uint64_t ownTableAddress()
{
    kl::ObjectRegistry::Header* header = kl::ObjectRegistry::open();
    const int index = kl::ObjectRegistry::findOwnProcess(header);
    // 0 stands for a process without an entry. The address means something only inside the process
    // that owns the entry.
    const uint64_t table = index >= 0 ? header->processes[index].table : 0;
    kl::ObjectRegistry::releaseLock(header);
    return table;
}

bool hasEntryOf(const std::vector<kl::ObjectRegistry::ProcessEntry>& entries, uint64_t pid)
{
    for (const auto& e : entries) {
        if (e.processId == pid)
            return true;
    }
    return false;
}

// The section written directly, as another process would see it.
kl::ObjectRegistry::Header* mapSectionDirectly()
{
    // No lock is taken, and the mapping stays in place for the rest of the test. Children made by
    // fork see the same memory, so what a test writes here is what they find.
    kl::SharedMemoryHandle handle;
    return static_cast<kl::ObjectRegistry::Header*>(
        kl::openSharedMemory("QZ_GLB_ObjectRegistry", kl::ObjectRegistry::kSectionSize, handle));
}

void expectAbortWith(const ChildResult& r, const std::string& text)
{
    // An abort ends the child by signal, so it must not count as exited. The error text is
    // compared whole, so any further output to stderr fails the test as well.
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, text);
}

template <class F>
bool symbol(kl::LibraryHandle module, const char* name, F*& function)
{
    // Returns false for a name the module does not export, so tests can stop before calling
    // through a null pointer.
    function = reinterpret_cast<F*>(kl::getProcAddress(module, name));
    return function != nullptr;
}

TEST(ObjectRegistry, TwoModulesShareOneObjectUntilTheLastRelease)
{
    ISOLATE();
    kl::LibraryHandle module = kl::loadLibrary(SYSPRIMS_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    void* (*moduleAcquire)() = nullptr;
    void (*moduleRelease)() = nullptr;
    int (*moduleConstructed)() = nullptr;
    int (*moduleDestroyed)() = nullptr;
    ASSERT_TRUE(symbol(module, "sysprims_acquire", moduleAcquire));
    ASSERT_TRUE(symbol(module, "sysprims_release", moduleRelease));
    ASSERT_TRUE(symbol(module, "sysprims_constructed", moduleConstructed));
    ASSERT_TRUE(symbol(module, "sysprims_destroyed", moduleDestroyed));
    // The program and the module each have their own copy of the static counters, and the one that
    // comes first does the constructing. Only the sum tells how often it happened.
    auto constructed = [&] { return SysprimsSharedObject::constructed + moduleConstructed(); };
    auto destroyed = [&] { return SysprimsSharedObject::destroyed + moduleDestroyed(); };

    ProcessSingleton::Pointer<SysprimsSharedObject> ours;
    ASSERT_NE(ours.get(), nullptr);
    EXPECT_EQ(ours->marker, SysprimsSharedObject::kMarker);
    EXPECT_EQ(moduleAcquire(), ours.get());
    EXPECT_EQ(constructed(), 1);
    const uint64_t firstTable = ownTableAddress();
    EXPECT_NE(firstTable, 0u);

    // Two references are held by now. This release empties our handle but destroys nothing; the
    // module's release is the last one, so it destroys the object and removes the process entry.
    ours.release();
    EXPECT_EQ(ours.get(), nullptr);
    EXPECT_EQ(destroyed(), 0);
    moduleRelease();
    EXPECT_EQ(destroyed(), 1);
    EXPECT_EQ(ownEntryIndex(), -1);
    // The closed table is still read through its old address, so its memory has to stay mapped
    // after the last release. The module's cached pointer relies on the same rule.
    EXPECT_TRUE(reinterpret_cast<kl::ProcessObjectTable*>(firstTable)->isClosed());

    // The module still caches the closed table; its next acquire makes a new one.
    void* again = moduleAcquire();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(constructed(), 2);
    EXPECT_GE(ownEntryIndex(), 0);
    // The first table was closed and not freed, so the new one cannot lie at the same address.
    EXPECT_NE(ownTableAddress(), firstTable);
    ours.acquire();
    EXPECT_EQ(ours.get(), again);
    moduleRelease();
    ours.release();
    EXPECT_EQ(destroyed(), 2);
    EXPECT_EQ(ownEntryIndex(), -1);
    kl::freeLibrary(module);
}

// The module that made the process's objects is closed: the next module still
// finds the registry entry, the same object, and the null port with its vtable
// (modules are never unmapped).
TEST(ObjectRegistry, ObjectsMadeByAClosedModuleServeTheNextModule)
{
    ISOLATE();
    // Without a published singleton table, module A makes the null port itself.
    ASSERT_EQ(unsetenv(kl::ProcessSingletonRegistry::variableName().c_str()), 0);
    kl::LibraryHandle a = kl::loadLibrary(TEST_MODULE_A_PATH);
    ASSERT_NE(a, nullptr);
    void* (*aTable)() = nullptr;
    void* (*aNullPort)() = nullptr;
    void* (*aAcquire)() = nullptr;
    int (*aConstructed)() = nullptr;
    ASSERT_TRUE(symbol(a, "test_module_table", aTable));
    ASSERT_TRUE(symbol(a, "test_module_null_port", aNullPort));
    ASSERT_TRUE(symbol(a, "test_module_acquire_shared", aAcquire));
    ASSERT_TRUE(symbol(a, "test_module_shared_constructed", aConstructed));
    void* table = aTable();
    void* nullPort = aNullPort();
    void* object = aAcquire();
    ASSERT_NE(object, nullptr);
    // This program holds the object as well, so nothing may free it when A goes.
    ProcessSingleton::Pointer<SysprimsSharedObject> ours;
    // The same address shows that this is a further reference to the object module A made.
    EXPECT_EQ(ours.get(), object);
    const uint64_t registryTable = ownTableAddress();
    ASSERT_NE(registryTable, 0u);
    ASSERT_TRUE(kl::freeLibrary(a));
    EXPECT_EQ(ownTableAddress(), registryTable);

    kl::LibraryHandle b = kl::loadLibrary(TEST_MODULE_B_PATH);
    ASSERT_NE(b, nullptr);
    void* (*bTable)() = nullptr;
    void* (*bNullPort)() = nullptr;
    void* (*bNullPortAsPort)() = nullptr;
    void* (*bAcquire)() = nullptr;
    int (*bConstructed)() = nullptr;
    ASSERT_TRUE(symbol(b, "test_module_table", bTable));
    ASSERT_TRUE(symbol(b, "test_module_null_port", bNullPort));
    ASSERT_TRUE(symbol(b, "test_module_null_port_as_port", bNullPortAsPort));
    ASSERT_TRUE(symbol(b, "test_module_acquire_shared", bAcquire));
    ASSERT_TRUE(symbol(b, "test_module_shared_constructed", bConstructed));
    EXPECT_EQ(bTable(), table);
    EXPECT_EQ(bNullPort(), nullPort);
    EXPECT_EQ(bNullPortAsPort(), nullPort);
    EXPECT_EQ(bAcquire(), object);
    // A's counter is read after A was closed, which works only because its code stays mapped. The
    // sum of 1 over three copies shows that neither this program nor B built a second object.
    EXPECT_EQ(SysprimsSharedObject::constructed + aConstructed() + bConstructed(), 1);
    EXPECT_EQ(ownTableAddress(), registryTable);
    EXPECT_TRUE(kl::freeLibrary(b));
}

// Runs both at once, on two threads.
void together(const std::function<void()>& first, const std::function<void()>& second)
{
    std::thread other(second);
    first();
    other.join();
}

TEST(ObjectRegistry, ThreadsOfTwoModulesAcquireAndReleaseTogether)
{
    ISOLATE();
    kl::LibraryHandle module = kl::loadLibrary(SYSPRIMS_MODULE_PATH);
    ASSERT_NE(module, nullptr);
    void* (*moduleAcquire)() = nullptr;
    void (*moduleRelease)() = nullptr;
    int (*moduleConstructed)() = nullptr;
    int (*moduleDestroyed)() = nullptr;
    ASSERT_TRUE(symbol(module, "sysprims_acquire", moduleAcquire));
    ASSERT_TRUE(symbol(module, "sysprims_release", moduleRelease));
    ASSERT_TRUE(symbol(module, "sysprims_constructed", moduleConstructed));
    ASSERT_TRUE(symbol(module, "sysprims_destroyed", moduleDestroyed));

    ProcessSingleton::Pointer<SysprimsSharedObject> ours(false);
    // Each round begins and ends without an object, so both counters rise by exactly one: after
    // round 3 they stand at 3. A lost reference or a double construction in a race would break the
    // match with round.
    for (int round = 1; round <= 20; ++round) {
        void* theirs = nullptr;
        together([&] { ours.acquire(); }, [&] { theirs = moduleAcquire(); });
        ASSERT_NE(ours.get(), nullptr);
        EXPECT_EQ(theirs, ours.get());
        together([&] { ours.release(); }, [&] { moduleRelease(); });
        EXPECT_EQ(SysprimsSharedObject::constructed + moduleConstructed(), round);
        EXPECT_EQ(SysprimsSharedObject::destroyed + moduleDestroyed(), round);
        EXPECT_EQ(ownEntryIndex(), -1);
    }
}

TEST(ObjectRegistry, TwoProcessesEachHaveAnEntryAndTheExitHandlerRemovesIt)
{
    ISOLATE();
    const uint64_t self = kl::currentProcessId();
    ProcessSingleton::Pointer<SysprimsSharedObject> ours;
    ASSERT_NE(ours.get(), nullptr);

    // The helper runs while this process holds its object, and it inherits the private file
    // system, so both use the same section.
    const ChildResult helper = runProgram(SYSPRIMS_HELPER_PATH, {"hold-exit"});
    ASSERT_EQ(helper.exitStatus, 0) << helper.err;
    std::istringstream out(helper.out);
    std::string word;
    uint64_t helperPid = 0;
    // The helper prints a word, its process id, the word "entries:" and then the ids it saw. The
    // loop below reads ids until the text ends or stops being a number.
    out >> word >> helperPid >> word;
    ASSERT_EQ(word, "entries:");
    std::set<uint64_t> seen;
    for (uint64_t pid; out >> pid;)
        seen.insert(pid);
    EXPECT_TRUE(seen.count(self)) << helper.out;
    EXPECT_TRUE(seen.count(helperPid)) << helper.out;

    const auto after = sectionEntries();
    EXPECT_TRUE(hasEntryOf(after, self));
    EXPECT_FALSE(hasEntryOf(after, helperPid));
}

TEST(ObjectRegistry, AnEntryLeftByACrashedProcessIsDroppedByTheNextOne)
{
    ISOLATE();
    const ChildResult helper = runProgram(SYSPRIMS_HELPER_PATH, {"hold-crash"});
    ASSERT_EQ(helper.exitStatus, 0) << helper.err;
    uint64_t helperPid = 0;
    std::string word;
    std::istringstream(helper.out) >> word >> helperPid;
    ASSERT_NE(helperPid, 0u);

    // The three calls depend on their order: the first shows the left-over entry, the second
    // purges it while looking for the own one, and the third shows that it is gone.
    EXPECT_TRUE(hasEntryOf(sectionEntries(), helperPid));
    EXPECT_EQ(ownEntryIndex(), -1);
    EXPECT_FALSE(hasEntryOf(sectionEntries(), helperPid));
}

TEST(ObjectRegistry, NamesAreComparedOnTheirFirst24Characters)
{
    ISOLATE();
    // The letters A to X are 24, so the first two names differ only beyond the compared part and
    // meet in one object. The third has 23 and is a name of its own. The first two also share a
    // size, as a known name with another size is fatal.
    TestPointer first("ABCDEFGHIJKLMNOPQRSTUVWX-first", 64);
    TestPointer second("ABCDEFGHIJKLMNOPQRSTUVWX-second", 64);
    TestPointer shorter("ABCDEFGHIJKLMNOPQRSTUVW", 64);
    ASSERT_NE(first.acquire(), nullptr);
    EXPECT_EQ(second.acquire(), first.address());
    EXPECT_NE(shorter.acquire(), first.address());
    EXPECT_EQ(first.constructed + second.constructed, 1);
    first.release();
    second.release();
    EXPECT_EQ(first.destroyed + second.destroyed, 1);
}

// A handle that can be made to hold an address of the test's choosing.
class StrayPointer : public TestPointer {
public:
    using TestPointer::TestPointer;
    // Writes the inherited pointer directly, without the registry learning of it.
    void pointAt(void* address) { address_ = address; }
};

TEST(ObjectRegistry, ReleasingAnAddressTheTableDoesNotKnowChangesNothing)
{
    ISOLATE();
    TestPointer held("SysprimsHeld", 64);
    ASSERT_NE(held.acquire(), nullptr);
    StrayPointer stray("SysprimsHeld", 64);
    int elsewhere = 0;
    stray.pointAt(&elsewhere);
    stray.release();
    // An unknown address leaves the handle as it was. A real release empties it, as the next
    // handle shows.
    EXPECT_EQ(stray.address(), &elsewhere);
    EXPECT_EQ(stray.destroyed, 0);

    // The held object kept its one reference: one more acquire and release leave it alive.
    TestPointer again("SysprimsHeld", 64);
    // The count goes from 1 to 2 and back to 1. Had the stray release taken a reference, again's
    // release would have been the last and destroyed the object.
    EXPECT_EQ(again.acquire(), held.address());
    again.release();
    EXPECT_EQ(again.address(), nullptr);
    EXPECT_EQ(again.destroyed, 0);
    held.release();
    EXPECT_EQ(held.destroyed, 1);
    // Emptied by hand, so that the destructor does not try to release the stray address again.
    stray.pointAt(nullptr);
}

TEST(ObjectRegistry, AnotherSizeForAKnownNameIsFatal)
{
    ISOLATE();
    // The second acquire aborts the process, so it needs a child of its own.
    const ChildResult r = runInChild([] {
        TestPointer a("SysprimsSized", 64);
        TestPointer b("SysprimsSized", 128);
        a.acquire();
        b.acquire();
    });
    expectAbortWith(r, "FATAL ERROR: KORROW - ObjectRegistry \"type mismatch\"\n");
}

TEST(ObjectRegistry, The681stObjectIsFatal)
{
    ISOLATE();
    const ChildResult r = runInChild([] {
        // The vector keeps all 680 handles alive; a handle that went out of scope would release
        // its object and free the slot.
        std::vector<std::unique_ptr<TestPointer>> handles;
        for (int i = 0; i < 680; ++i) {
            handles.push_back(std::make_unique<TestPointer>("object" + std::to_string(i), 8));
            handles.back()->acquire();
        }
        std::printf("680 held\n");
        // abort() does not flush stdio buffers, so without this the line would be lost. Its
        // arrival proves that the first 680 were accepted and the next one failed.
        std::fflush(stdout);
        TestPointer("object680", 8).acquire();
    });
    EXPECT_EQ(r.out, "680 held\n");
    expectAbortWith(r, "FATAL ERROR: KORROW - ObjectRegistry \"registry full\"\n");
}

TEST(ObjectRegistry, SectionLayoutAsOdReadsIt)
{
    ISOLATE();
    ProcessSingleton::Pointer<SysprimsSharedObject> ours;
    const std::string path = "/dev/shm/QZ_GLB_ObjectRegistry" + kl::currentUserName();
    // Reads 72 bytes as nine 8-byte words: six words of header, then the first process entry with
    // its id, creation time and table address.
    const ChildResult od = runProgram("/usr/bin/od", {"-An", "-tx8", "-v", "-N", "72", path});
    ASSERT_EQ(od.exitStatus, 0);
    std::ostringstream expected;
    expected << std::hex << std::setfill('0');
    // The two sizes fit the layout: 0x3ff0 is 16368, which is 48 bytes of header and 680 entries
    // of 24; 0x7fe0 is 32736, which is 96 bytes and 680 entries of 48.
    const uint64_t words[] = {
        0x6b1c3e906b1c3e90ULL,  0x94e3c16f94e3c16fULL,     0x3ff0,           0x7fe0, 0, 1,
        kl::currentProcessId(), kl::processCreationTime(), ownTableAddress()};
    // od prints two words to a line, so a line ends after each odd index and after the ninth word.
    for (size_t i = 0; i < 9; ++i)
        expected << ' ' << std::setw(16) << words[i] << (i % 2 == 1 || i == 8 ? "\n" : "");
    EXPECT_EQ(od.out, expected.str());
    const ChildResult size = runProgram("/usr/bin/stat", {"-c", "%a %s", path});
    // Only the user may read and write the file, and its size is rounded up to whole pages: 16368
    // becomes 16384 with pages of 4096 bytes.
    EXPECT_EQ(size.out, "600 " + std::to_string(kl::roundUpToPageSize(0x3FF0)) + "\n");
}

TEST(ObjectRegistry, BadHeaderFieldsAreFatal)
{
    ISOLATE();
    struct Case {
        uint64_t kl::ObjectRegistry::Header::*field;
        uint64_t value;
        const char* expected;
    };
    // Each value lies just beyond the accepted one: a size 8 bytes too large, or a count of 681
    // where 680 entries fit.
    const Case cases[] = {
        {&kl::ObjectRegistry::Header::sectionSize, 0x3FF8,
         "FATAL ERROR: KORROW - GlobalPointer \"table type mismatch\"\n"},
        {&kl::ObjectRegistry::Header::tableSize, 0x7FE8,
         "FATAL ERROR: KORROW - GlobalPointer \"pointer type mismatch\"\n"},
        {&kl::ObjectRegistry::Header::processCount, 681,
         "FATAL ERROR: KORROW - GlobalPointer \"table type mismatch\"\n"},
    };
    for (const Case& c : cases) {
        kl::ObjectRegistry::Header* header = mapSectionDirectly();
        // Sets the header up afresh, so the field spoilt by the previous case does not reach this
        // one.
        kl::ObjectRegistry::initialise(header);
        header->*c.field = c.value;
        expectAbortWith(runInChild([] { TestPointer("any", 8).acquire(); }), c.expected);
    }
}

TEST(ObjectRegistry, AWrongSecondMagicWordReinitialisesTheSection)
{
    ISOLATE();
    kl::ObjectRegistry::Header* header = mapSectionDirectly();
    kl::ObjectRegistry::initialise(header);
    header->processes[0] = {1, 1, 1};
    header->processes[1] = {2, 2, 2};
    header->processCount = 2;
    // The word should be the complement of the magic, so the plain magic is wrong here. The next
    // open() then starts the section anew and clears the old entries too, not just the count.
    header->magicComplement = kl::ObjectRegistry::kMagic;
    EXPECT_TRUE(sectionEntries().empty());
    EXPECT_EQ(header->magicComplement, ~kl::ObjectRegistry::kMagic);
    EXPECT_EQ(header->processes[1].processId, 0u);
}

TEST(ObjectRegistry, StaleEntriesOfEveryProcessArePurged)
{
    ISOLATE();
    uint64_t initStart = 0;
    // Process 1 stands in for a foreign live process: it exists throughout the test, and with its
    // real start time an entry for it is not stale.
    ASSERT_TRUE(kl::platform::processStartTime(1, initStart));
    const pid_t reaped = fork();
    if (reaped == 0)
        _exit(0);
    // Until it is waited for, the ended child remains as a zombie and its id still exists.
    ASSERT_EQ(waitpid(reaped, nullptr, 0), reaped);

    const uint64_t self = kl::currentProcessId();
    const uint64_t selfStart = kl::processCreationTime();
    kl::ObjectRegistry::Header* header = mapSectionDirectly();
    kl::ObjectRegistry::initialise(header);
    // An entry survives only if its id names a live process with the same start time, so a reused
    // id is recognised. Cut to 32 bits, 0x100000001 would be 1, the id of a live process. Of the
    // seven entries two remain.
    const kl::ObjectRegistry::ProcessEntry entries[] = {
        {self, selfStart + 1, 0x1000},              // an earlier process with this id
        {1, initStart, 0x2000},                     // live: kept
        {1, initStart + 1, 0x3000},                 // the id now names a newer process
        {static_cast<uint64_t>(reaped), 5, 0x4000}, // gone
        {0, 0, 0x5000},                             // no process
        {0x100000001ULL, 0, 0x6000},                // beyond the 32-bit ids
        {1, initStart, 0x7000},                     // live: kept
    };
    for (size_t i = 0; i < std::size(entries); ++i)
        header->processes[i] = entries[i];
    header->processCount = std::size(entries);

    // The only entry with this process's id has another start time, so it is dropped and not taken
    // for the own one.
    EXPECT_EQ(ownEntryIndex(), -1);
    ASSERT_EQ(header->processCount, 2u);
    // Compared as a set, since the order of the kept entries is not part of the rule.
    std::set<uint64_t> kept = {header->processes[0].table, header->processes[1].table};
    EXPECT_EQ(kept, (std::set<uint64_t>{0x2000, 0x7000}));
    EXPECT_EQ(header->processes[2].processId, 0u);
    EXPECT_EQ(header->processes[2].table, 0u);
}

TEST(ObjectRegistry, AFullProcessTableIsFatal)
{
    ISOLATE();
    uint64_t initStart = 0;
    ASSERT_TRUE(kl::platform::processStartTime(1, initStart));
    kl::ObjectRegistry::Header* header = mapSectionDirectly();
    kl::ObjectRegistry::initialise(header);
    // All entries name a live process, so a purge frees no slot and the child, which has no entry
    // yet, finds no room.
    for (uint64_t i = 0; i < kl::ObjectRegistry::kMaxProcesses; ++i)
        header->processes[i] = {1, initStart, 0x1000 + i};
    header->processCount = kl::ObjectRegistry::kMaxProcesses;
    expectAbortWith(runInChild([] { TestPointer("any", 8).acquire(); }),
                    "FATAL ERROR: KORROW - ObjectRegistry \"registry full\"\n");
    // The failed attempt must leave the shared count alone, as other processes go on using it.
    EXPECT_EQ(header->processCount, kl::ObjectRegistry::kMaxProcesses);
}

TEST(ObjectRegistry, AnOwnEntryNamingUnmappedMemoryGetsANewTable)
{
    ISOLATE();
    kl::ObjectRegistry::Header* header = mapSectionDirectly();
    kl::ObjectRegistry::initialise(header);
    // Id and start time are right, so the entry counts as live and as the own one; only its table
    // address is useless. The acquire must notice this without crashing, and the size of 1 below
    // shows that the entry is replaced and not doubled.
    header->processes[0] = {kl::currentProcessId(), kl::processCreationTime(), 0x10};
    header->processCount = 1;
    TestPointer handle("any", 8);
    ASSERT_NE(handle.acquire(), nullptr);
    const auto entries = sectionEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].table, 0x10u);
}

// Three live entries; the calling process's own entry at `ownIndex`.
std::vector<kl::ObjectRegistry::ProcessEntry> threeEntries(int ownIndex)
{
    uint64_t initStart = 0;
    EXPECT_TRUE(kl::platform::processStartTime(1, initStart));
    std::vector<kl::ObjectRegistry::ProcessEntry> entries = {{1, initStart, 0xA000}, {1, initStart, 0xB000},
                                                             {1, initStart, 0xC000}};
    // A negative index leaves all three entries to process 1, so the caller has none. The address
    // 0xD000 marks the own entry and must be missing after the removal.
    if (ownIndex >= 0)
        entries[ownIndex] = {kl::currentProcessId(), kl::processCreationTime(), 0xD000};
    return entries;
}

TEST(ObjectRegistry, RemovingTheOwnEntryMovesTheLastIntoItsPlace)
{
    ISOLATE();
    struct Case {
        int ownIndex;
        std::vector<uint64_t> tablesAfter;
        // Slot 2 afterwards.
        uint64_t slot2Table;
        uint64_t slot2Process;
    };
    const Case cases[] = {
        // A, B, C with A removed: C, B; the former last slot keeps its words.
        {0, {0xC000, 0xB000}, 0xC000, 1},
        // The last of three: cleared, nothing moves.
        {2, {0xA000, 0xB000}, 0, 0},
        // No entry of this process: nothing changes.
        {-1, {0xA000, 0xB000, 0xC000}, 0xC000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ownIndex);
        kl::ObjectRegistry::Header* header = mapSectionDirectly();
        kl::ObjectRegistry::initialise(header);
        const auto entries = threeEntries(c.ownIndex);
        for (size_t i = 0; i < entries.size(); ++i)
            header->processes[i] = entries[i];
        header->processCount = entries.size();
        // A non-zero value, so that the check at the end shows that the removal cleared it, also
        // when there was no entry to remove.
        header->lockHandle = 0x1234;

        kl::ObjectRegistry::removeOwnProcess();
        std::vector<uint64_t> tables;
        for (uint64_t i = 0; i < header->processCount; ++i)
            tables.push_back(header->processes[i].table);
        EXPECT_EQ(tables, c.tablesAfter);
        // Slot 2 is read even where it lies beyond the count, to tell a cleared slot from one that
        // was only left out.
        EXPECT_EQ(header->processes[2].table, c.slot2Table);
        EXPECT_EQ(header->processes[2].processId, c.slot2Process);
        EXPECT_EQ(header->lockHandle, 0u);
    }
}

TEST(ObjectRegistry, LocalTableAndObjectEntryLayout)
{
    ISOLATE();
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd";
    ASSERT_EQ(name.size(), 30u);
    TestPointer first(name, 64);
    TestPointer second("short", 128);
    ASSERT_NE(first.acquire(), nullptr);
    ASSERT_NE(second.acquire(), nullptr);
    const auto* table = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(ownTableAddress()));
    ASSERT_NE(table, nullptr);
    // Copies 8 bytes out instead of casting the pointer, which avoids breaking the aliasing rules.
    auto word = [&](size_t offset) {
        uint64_t value = 0;
        std::memcpy(&value, table + offset, sizeof value);
        return value;
    };
    // Byte 80 says whether the table is closed and the word at 88 counts its objects. Entries
    // start at 96 and take 48 bytes each, so the second is at 144: 24 bytes of name, then size,
    // reference count and object address at 24, 32 and 40.
    EXPECT_EQ(table[80], 0);
    EXPECT_EQ(word(88), 2u);
    // The first 24 characters of a longer name, without a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 96), 24), name.substr(0, 24));
    EXPECT_EQ(word(96 + 24), 64u);
    EXPECT_EQ(word(96 + 32), 1u);
    EXPECT_EQ(word(96 + 40), reinterpret_cast<uintptr_t>(first.address()));
    // A shorter name is filled up with NUL bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table + 144), 24), std::string("short") + std::string(19, '\0'));
    EXPECT_EQ(word(144 + 24), 128u);

    first.release();
    second.release();
    // The last release closes the table and removes the process's entry.
    EXPECT_EQ(table[80], 1);
    EXPECT_EQ(ownEntryIndex(), -1);
}

} // namespace

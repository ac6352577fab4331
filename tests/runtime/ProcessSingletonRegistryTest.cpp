#include "runtime/core/NullPort.h"
#include "runtime/platform/Process.h"
#include "runtime/services/ProcessSingletonRegistry.h"
#include "runtime/services/QZEnvironmentVariables.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Registry = kl::ProcessSingletonRegistry;

std::string address(const void* p)
{
    std::ostringstream text;
    text << p;
    return text.str();
}

std::string publishedValue()
{
    const char* v = std::getenv(Registry::variableName().c_str());
    return v ? v : "(unset)";
}

void publish(const std::string& value)
{
    ASSERT_EQ(setenv(Registry::variableName().c_str(), value.c_str(), 1), 0);
}

// A test module loaded with dlopen: its own copy of the runtime.
class Module {
public:
    explicit Module(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            ADD_FAILURE() << dlerror();
    }
    bool loaded() const { return handle_ != nullptr; }
    bool unload()
    {
        void* h = handle_;
        handle_ = nullptr;
        return dlclose(h) == 0;
    }

    Registry* table() { return static_cast<Registry*>(call<void* (*)()>("test_module_table")()); }
    void* nullPort() { return call<void* (*)()>("test_module_null_port")(); }
    void* lookup(const char* key, bool addReference)
    {
        return call<void* (*)(const char*, bool)>("test_module_lookup")(key, addReference);
    }
    void store(const char* key, void* object) { call<void (*)(const char*, void*)>("test_module_store")(key, object); }
    bool release(const char* key) { return call<bool (*)(const char*)>("test_module_release")(key); }
    void detach() { call<void (*)()>("test_module_detach")(); }
    bool setEnv(const char* name, const char* value)
    {
        return call<bool (*)(const char*, const char*)>("test_module_set_env")(name, value);
    }

private:
    template <class F>
    F call(const char* symbol)
    {
        void* f = dlsym(handle_, symbol);
        if (f == nullptr)
            std::abort();
        return reinterpret_cast<F>(f);
    }

    void* handle_;
};

// Modules stay loaded once loaded, so every test that loads them runs in a
// forked child; a failed expectation there makes the child exit with 3.
// The child takes over the table it inherited (which names the parent's pid),
// so that modules loaded there attach to it as in a freshly started program.
void inChild(const std::function<void()>& body)
{
    const testsupport::ChildResult result = testsupport::runInChild([&] {
        Registry* inherited = Registry::instance();
        inherited->ownerPid = getpid();
        publish(address(inherited));
        body();
        std::cout.flush();
        _exit(testing::Test::HasFailure() ? 3 : 0);
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.out << result.err;
    EXPECT_EQ(result.exitStatus, 0) << result.out << result.err;
}

int64_t entryCount(Registry* t, const char* key)
{
    auto it = t->map.find(key);
    return it == t->map.end() ? -1 : it->second.refCount;
}

const char* const nullPortKey = "kl::NullPort";

TEST(ProcessSingletonRegistryTest, TableIsPublishedUnderTheProcessId)
{
    Registry* t = Registry::instance();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Registry::instance(), t);
    EXPECT_EQ(Registry::variableName(), "QZ_SINGLETON_REGISTRY_" + std::to_string(getpid()));
    EXPECT_EQ(publishedValue(), address(t));
    EXPECT_EQ(t->size, sizeof(Registry));
    EXPECT_EQ(t->version, 1u);
    EXPECT_EQ(t->tag, 1916u);
    EXPECT_EQ(t->magic, Registry::kMagic);
    EXPECT_EQ(t->ownerPid, getpid());
    EXPECT_EQ(t->released, 0);
    // Stored at start-up by this program.
    EXPECT_EQ(t->lookup(nullPortKey, false), kl::NullPort::instance());
    EXPECT_NE(t->lookup("EnvMutex", false), nullptr);
    EXPECT_EQ(t->lookup("no such key", false), nullptr);
}

TEST(ProcessSingletonRegistryTest, ModulesShareOneTableOneEnvLockAndOneNullPort)
{
    inChild([] {
        Registry* t = Registry::instance();
        const int64_t tableCount = t->refCount;
        const int64_t nullPortCount = entryCount(t, nullPortKey);
        void* envMutex = t->lookup("EnvMutex", false);
        const int64_t envCount = entryCount(t, "EnvMutex");

        Module a(TEST_MODULE_A_PATH);
        ASSERT_TRUE(a.loaded());
        EXPECT_EQ(a.table(), t);
        EXPECT_EQ(t->refCount, tableCount + 1);
        EXPECT_EQ(a.nullPort(), kl::NullPort::instance());
        EXPECT_EQ(entryCount(t, nullPortKey), nullPortCount + 1);

        Module b(TEST_MODULE_B_PATH);
        ASSERT_TRUE(b.loaded());
        EXPECT_EQ(b.table(), t);
        EXPECT_EQ(t->refCount, tableCount + 2);
        EXPECT_EQ(b.nullPort(), kl::NullPort::instance());
        EXPECT_EQ(entryCount(t, nullPortKey), nullPortCount + 2);

        // Each module finds this program's environment lock instead of making one.
        EXPECT_TRUE(a.setEnv("PORTTESTS_FROM_MODULE", "a"));
        EXPECT_TRUE(b.setEnv("PORTTESTS_FROM_MODULE", "b"));
        EXPECT_EQ(QZEnvironmentVariables::get_env("PORTTESTS_FROM_MODULE"), "b");
        EXPECT_EQ(a.lookup("EnvMutex", false), envMutex);
        EXPECT_EQ(b.lookup("EnvMutex", false), envMutex);
        EXPECT_EQ(entryCount(t, "EnvMutex"), envCount + 2);
        EXPECT_EQ(publishedValue(), address(t));
    });
}

TEST(ProcessSingletonRegistryTest, StoreLookupAndReleaseAcrossModules)
{
    inChild([] {
        Registry* t = Registry::instance();
        Module a(TEST_MODULE_A_PATH);
        Module b(TEST_MODULE_B_PATH);
        ASSERT_TRUE(a.loaded() && b.loaded());
        int first = 0;
        int second = 0;
        const int64_t base = t->refCount;

        a.store("key", &first);
        EXPECT_EQ(t->refCount, base + 1);
        EXPECT_EQ(entryCount(t, "key"), 1);
        EXPECT_EQ(b.lookup("key", false), &first);
        EXPECT_EQ(entryCount(t, "key"), 1); // no reference taken
        EXPECT_EQ(t->lookup("key", true), &first);
        EXPECT_EQ(entryCount(t, "key"), 2);
        EXPECT_EQ(t->refCount, base + 1);

        EXPECT_FALSE(b.release("key")); // not the last reference
        EXPECT_EQ(entryCount(t, "key"), 1);
        EXPECT_TRUE(a.release("key")); // the last one, in the storing module
        EXPECT_EQ(entryCount(t, "key"), -1);
        EXPECT_EQ(b.lookup("key", false), nullptr);
        EXPECT_EQ(t->refCount, base);

        EXPECT_FALSE(a.release("key")); // absent
        EXPECT_EQ(t->refCount, base);

        // The last reference dropped by another module: gone, but false.
        a.store("other", &first);
        EXPECT_FALSE(b.release("other"));
        EXPECT_EQ(entryCount(t, "other"), -1);
        EXPECT_EQ(t->refCount, base);

        // Storing an existing key replaces object and owner and resets the count.
        a.store("shared", &first);
        t->lookup("shared", true);
        b.store("shared", &second);
        EXPECT_EQ(a.lookup("shared", false), &second);
        EXPECT_EQ(entryCount(t, "shared"), 1);
        EXPECT_FALSE(a.release("shared"));
        EXPECT_EQ(entryCount(t, "shared"), -1);
        EXPECT_EQ(t->refCount, base + 1); // each store left one reference

        t->store("mine", &first);
        EXPECT_TRUE(t->release("mine"));
    });
}

TEST(ProcessSingletonRegistryTest, OnlyTheFirstDetachDropsAReference)
{
    inChild([] {
        Registry* t = Registry::instance();
        Module a(TEST_MODULE_A_PATH);
        Module b(TEST_MODULE_B_PATH);
        ASSERT_TRUE(a.loaded() && b.loaded());
        const int64_t count = t->refCount;
        ASSERT_EQ(t->released, 0);
        a.detach();
        EXPECT_EQ(t->released, 1);
        EXPECT_EQ(t->refCount, count - 1);
        b.detach();
        a.detach();
        Registry::detach();
        EXPECT_EQ(t->refCount, count - 1);
        // The table stays usable.
        EXPECT_EQ(b.nullPort(), kl::NullPort::instance());
    });
}

// Counts a handler registered before the modules were loaded reads at exit,
// after every module has terminated.
struct ExitCounts {
    Registry* table = nullptr;
    int64_t nullPort = 0;
    int64_t envMutex = 0;
    int64_t tableCount = 0;
};
ExitCounts exitCounts;

void printCountsAtExit()
{
    Registry* t = exitCounts.table;
    std::printf("at exit: null port %+lld, env lock %+lld, table %+lld, released %d\n",
                static_cast<long long>(entryCount(t, nullPortKey) - exitCounts.nullPort),
                static_cast<long long>(entryCount(t, "EnvMutex") - exitCounts.envMutex),
                static_cast<long long>(t->refCount - exitCounts.tableCount), t->released);
    std::fflush(stdout);
}

// A closed module stays mapped and keeps its references, so the objects it made
// or uses stay valid; it releases them, and detaches, when the process exits.
TEST(ProcessSingletonRegistryTest, ModulesReleaseTheirReferencesWhenTheProcessExits)
{
    const testsupport::ChildResult r = testsupport::runInChild([] {
        Registry* t = Registry::instance();
        t->ownerPid = getpid();
        publish(address(t));
        exitCounts = {t, entryCount(t, nullPortKey), entryCount(t, "EnvMutex"), t->refCount};
        std::atexit(printCountsAtExit);

        Module a(TEST_MODULE_A_PATH);
        Module b(TEST_MODULE_B_PATH);
        Module env(TEST_MODULE_ENV_PATH);
        if (!a.loaded() || !b.loaded() || !env.loaded())
            _exit(3);
        void* nullPort = a.nullPort();
        const int64_t nullPortCount = entryCount(t, nullPortKey);
        const int64_t envCount = entryCount(t, "EnvMutex"); // the environment module takes it on first use
        env.setEnv("PORTTESTS_FROM_MODULE", "env");
        std::printf("env lock on first use %+lld\n", static_cast<long long>(entryCount(t, "EnvMutex") - envCount));
        a.unload();
        env.unload();
        std::printf("after closing: null port %+lld, env lock %+lld, released %d, same null port %d\n",
                    static_cast<long long>(entryCount(t, nullPortKey) - nullPortCount),
                    static_cast<long long>(entryCount(t, "EnvMutex") - envCount - 1), t->released,
                    b.nullPort() == nullPort);
        std::fflush(stdout);
        std::exit(0);
    });
    EXPECT_TRUE(r.exited) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Three modules attached; only the first to detach drops a reference.
    EXPECT_EQ(r.out, "env lock on first use +1\n"
                     "after closing: null port +0, env lock +0, released 0, same null port 1\n"
                     "at exit: null port +0, env lock +0, table +2, released 1\n");
}

TEST(ProcessSingletonRegistryTest, FirstModuleWithoutAVariableCreatesAndPublishesATable)
{
    inChild([] {
        Registry* own = Registry::instance();
        ASSERT_EQ(unsetenv(Registry::variableName().c_str()), 0);
        Module a(TEST_MODULE_A_PATH);
        ASSERT_TRUE(a.loaded());
        Registry* made = a.table();
        EXPECT_NE(made, own);
        EXPECT_EQ(publishedValue(), address(made));
        EXPECT_EQ(made->ownerPid, getpid());
        EXPECT_EQ(made->refCount, 3); // attached, the null port and the environment lock
        EXPECT_NE(a.nullPort(), kl::NullPort::instance());
        EXPECT_EQ(made->lookup(nullPortKey, false), a.nullPort());

        Module b(TEST_MODULE_B_PATH);
        EXPECT_EQ(b.table(), made);
        EXPECT_EQ(b.nullPort(), a.nullPort());
    });
}

// Its constructor fails the first time only.
struct FailsOnceSingleton {
    static inline int attempts = 0;
    FailsOnceSingleton()
    {
        if (attempts++ == 0)
            throw std::runtime_error("first construction fails");
    }
};

TEST(ProcessSingletonRegistryTest, FailedConstructionLeavesTheTableUnlocked)
{
    inChild([] {
        Registry* t = Registry::instance();
        const std::string key = kl::ProcessSingleton<FailsOnceSingleton>::key();
        EXPECT_THROW(kl::ProcessSingleton<FailsOnceSingleton>::get(), std::runtime_error);
        EXPECT_EQ(t->lookup(key, false), nullptr);

        // Another thread (as another module would) must still get the table lock.
        auto done = std::make_shared<std::promise<bool>>();
        std::future<bool> answered = done->get_future();
        std::thread([done, t] {
            t->lookup("EnvMutex", false);
            done->set_value(true);
        }).detach();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(5)), std::future_status::ready);

        FailsOnceSingleton* made = kl::ProcessSingleton<FailsOnceSingleton>::get();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(t->lookup(key, false), made);
    });
}

// A copy of this program's table header, altered by the caller.
struct LookAlike {
    alignas(Registry) unsigned char storage[sizeof(Registry)];
    Registry* header() { return reinterpret_cast<Registry*>(storage); }
    explicit LookAlike(const Registry* real) { std::memcpy(storage, static_cast<const void*>(real), sizeof storage); }
};

struct LookAlikeCase {
    const char* what;
    void (*alter)(Registry*);
};

std::ostream& operator<<(std::ostream& out, const LookAlikeCase& c)
{
    return out << c.what;
}

class InvalidTableTest : public testing::TestWithParam<LookAlikeCase> {};

TEST_P(InvalidTableTest, ModuleMakesAndPublishesATableOfItsOwn)
{
    const LookAlikeCase& c = GetParam();
    inChild([&] {
        Registry* own = Registry::instance();
        auto* fake = new LookAlike(own);
        c.alter(fake->header());
        publish(address(fake->header()));

        Module a(TEST_MODULE_A_PATH);
        ASSERT_TRUE(a.loaded());
        Registry* made = a.table();
        EXPECT_NE(made, own);
        EXPECT_NE(made, fake->header());
        EXPECT_EQ(made->ownerPid, getpid());
        EXPECT_EQ(publishedValue(), address(made));
        EXPECT_EQ(fake->header()->refCount, own->refCount); // left untouched
    });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidTableTest,
    testing::Values(
        // The parent's table as a forked child inherits it.
        LookAlikeCase{"other process", [](Registry* r) { r->ownerPid = getppid(); }},
        LookAlikeCase{"wrong magic", [](Registry* r) { r->magic ^= 1; }},
        LookAlikeCase{"wrong version", [](Registry* r) { r->version = 2; }},
        LookAlikeCase{"wrong tag", [](Registry* r) { r->tag = 1917; }}),
    [](const testing::TestParamInfo<LookAlikeCase>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            ch = ch == ' ' ? '_' : ch;
        return name;
    });

TEST(ProcessSingletonRegistryTest, TableOfAnotherLayoutIsNeitherAdoptedNorOverwritten)
{
    inChild([] {
        Registry* own = Registry::instance();
        auto* foreign = new LookAlike(own);
        foreign->header()->size = sizeof(Registry) + 16;
        const std::string foreignAddress = address(foreign->header());
        publish(foreignAddress);

        Module a(TEST_MODULE_A_PATH);
        ASSERT_TRUE(a.loaded());
        EXPECT_NE(a.table(), own);
        EXPECT_NE(a.table(), foreign->header());
        EXPECT_EQ(publishedValue(), foreignAddress);
        EXPECT_EQ(foreign->header()->refCount, own->refCount);
    });
}

// The address check reads /proc/self/maps. A mapped file whose path is long
// enough to wrap a 512-byte line buffer, and whose path text continues there
// like a mapping line, must not make an inaccessible page count as mapped.
TEST(ProcessSingletonRegistryTest, MappedMemoryCheckIsNotFooledByLongPaths)
{
    // The column where paths start in the maps listing.
    size_t pathColumn = std::string::npos;
    {
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line) && pathColumn == std::string::npos;)
            pathColumn = line.find('/');
    }
    ASSERT_NE(pathColumn, std::string::npos);
    const size_t wrapAt = 511 - pathColumn; // where a 512-byte buffer splits the path

    char base[] = "/tmp/porttests-maps-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::vector<std::string> dirs;
    std::string path = base;
    while (path.size() + 1 + 100 < wrapAt) {
        path += "/" + std::string(std::min<size_t>(150, wrapAt - path.size() - 1 - 100), 'd');
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        dirs.push_back(path);
    }
    path += "/" + std::string(wrapAt - path.size() - 1, 'f') + "0-7fffffffffff rw-p x";
    ASSERT_EQ(path.find("0-7fff"), wrapAt);

    const long page = sysconf(_SC_PAGESIZE);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 2 * page), 0);
    void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    close(fd);
    unlink(path.c_str());
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it)
        rmdir(it->c_str());
    rmdir(base);
    ASSERT_NE(map, MAP_FAILED);
    char* first = static_cast<char*>(map);
    char* second = first + page;
    ASSERT_EQ(mprotect(second, page, PROT_NONE), 0);

    EXPECT_TRUE(kl::platform::isMappedMemory(first, 64, true));
    EXPECT_FALSE(kl::platform::isMappedMemory(second, 64, false));
    EXPECT_FALSE(kl::platform::isMappedMemory(first + page - 8, 64, false));
    munmap(map, 2 * page);
}

// Runs the probe through a shell that presets the variable for its own pid
// and then execs the probe under that pid. The first output line is the pid.
struct ProbeRun {
    testsupport::ChildResult result;
    std::string pid;
    std::vector<std::string> lines; // what the probe printed
};

ProbeRun runProbe(const std::string& value)
{
    ProbeRun run;
    run.result = testsupport::runProgram(
        "/bin/sh", {"-c", "echo $$; export QZ_SINGLETON_REGISTRY_$$=\"$1\"; exec \"$0\"", REGISTRY_PROBE_PATH, value});
    std::istringstream in(run.result.out);
    std::getline(in, run.pid);
    for (std::string line; std::getline(in, line);)
        run.lines.push_back(line);
    return run;
}

class MalformedVariableTest : public testing::TestWithParam<const char*> {};

TEST_P(MalformedVariableTest, EndsTheProgramWithTheErrorText)
{
    const ProbeRun run = runProbe(GetParam());
    ASSERT_FALSE(run.pid.empty());
    EXPECT_TRUE(run.result.exited);
    EXPECT_EQ(run.result.exitStatus, 1);
    EXPECT_EQ(run.result.err,
              "ERROR: Invalid environment var QZ_SINGLETON_REGISTRY_" + run.pid + " value: " + GetParam());
    EXPECT_TRUE(run.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Values, MalformedVariableTest, testing::Values("zz", "0x12 ", "0", "", "12g", "0x0"));

std::vector<std::string> probeFakes()
{
    const testsupport::ChildResult r = testsupport::runProgram(REGISTRY_PROBE_PATH, {"--fakes"});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ProcessSingletonRegistryTest, ExecedProgramReplacesAVariableThatNamesNoTableOfIt)
{
    const std::vector<std::string> fakes = probeFakes();
    ASSERT_EQ(fakes.size(), 2u);
    // Unmapped, misaligned, then mapped look-alikes with a wrong pid and a wrong magic.
    for (const std::string& value : {std::string("0x10"), std::string("0x7f0000000001"), fakes[0], fakes[1]}) {
        const ProbeRun run = runProbe(value);
        EXPECT_EQ(run.result.exitStatus, 0) << value << "\n" << run.result.err;
        EXPECT_EQ(run.result.err, "") << value;
        ASSERT_EQ(run.lines.size(), 3u) << value << "\n" << run.result.out;
        EXPECT_EQ(run.lines[0], "QZ_SINGLETON_REGISTRY_" + run.pid);
        EXPECT_NE(run.lines[1], value);
        EXPECT_EQ(run.lines[2], run.lines[1]) << "the variable names the new table";
    }
}

} // namespace

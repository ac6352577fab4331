#include "bus/fastram/FastRAM.h"
#include "bus/BusMaster.h"
#include "bus/fastram/FastRAMConfig.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using FastRAM::BusMaster;
using FastRAM::kSlabSize;

// A configuration file in a directory of its own, both removed at the end.
class ConfigFile {
public:
    explicit ConfigFile(const std::string& text, const std::string& name = "fastram.cfg")
    {
        char pattern[] = "/tmp/fastram-test-XXXXXX";
        const char* dir = mkdtemp(pattern);
        dir_ = dir != nullptr ? dir : "/tmp";
        path_ = dir_ + "/" + name;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~ConfigFile()
    {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string path_;
};

std::unique_ptr<BusMaster> makeService()
{
    return std::make_unique<BusMaster>(BusMaster::Unconfigured());
}

FastRAM::ConfigurationResult applyText(BusMaster& service, const std::string& text)
{
    return FastRAM::applyConfiguration(service, text.data(), text.size(), "test.cfg");
}

std::string joined(const std::vector<FastRAM::Message>& messages, int stream)
{
    std::string out;
    for (const auto& m : messages) {
        if (m.stream == stream)
            out += m.text;
    }
    return out;
}

std::string traceBanner()
{
    return "FastRAM: CONSTRUCTED\n"
           "FastRAM: Address space size = 40 bits\n"
           "FastRAM: Slab size          = 64 Mb\n"
           "FastRAM: Page size          = 4 kb\n";
}

std::string monitorDefaults()
{
    return "FastRAM: Singleton size     = " + std::to_string(sizeof(BusMaster) / 1024) +
           " kb\n"
           "FastRAM: Default GlobalMonitor configuration...\n"
           "FastRAM:   GlobalMonitor.number_of_monitors                             = 16\n"
           "FastRAM:   GlobalMonitor.log2_granule_size                              = 6\n"
           "FastRAM:   GlobalMonitor.match_secure_state                             = true\n"
           "FastRAM:   GlobalMonitor.match_access_width                             = false\n"
           "FastRAM:   GlobalMonitor.apply_access_width_criteria_to_non_excl_stores = true\n"
           "FastRAM:   GlobalMonitor.clear_on_stex_success                          = true\n"
           "FastRAM:   GlobalMonitor.clear_on_stex_address_mismatch                 = true\n"
           "FastRAM:   GlobalMonitor.clear_on_store_from_same_master                = false\n"
           "FastRAM:   GlobalMonitor.clear_on_atomic_from_same_master               = true\n";
}

// A configuration file read by the process's object in a child: what it prints and how it ends.
struct ConfigCase {
    const char* name;
    std::string text;
    int status;
    std::string out;
    std::string err; // "<path>" stands for the file's path
};

TEST(FastRAMConfigFile, EachFileGivesItsOutputAndStatus)
{
    const std::string exitLine = "FastRAM: ERROR - exit because of configuration failure in '<path>'\n";
    const std::string storage = "FastRAM: ERROR in Storage - ";
    // With trace on and no id matching, the master is refused; the last handle destroys the object.
    const std::string kEnd = "FastRAM: Disable master 'board.cpu'\nFastRAM: DESTRUCT\n";
    std::string seventeen = "T\n";
    for (int i = 0; i < 17; ++i)
        seventeen += "M cpu" + std::to_string(i) + "\n";
    std::string enabledSeventeen;
    for (int i = 0; i < 17; ++i)
        enabledSeventeen += "FastRAM: Enable masters with an id containing 'cpu" + std::to_string(i) + "'\n";
    std::string nineAliases;
    for (int i = 0; i < 9; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "=%llx %llx 4000000\n", 0x8000000ULL * i, 0x1000000000ULL + 0x8000000ULL * i);
        nineAliases += line;
    }
    const std::string longComment = "#" + std::string(254, 'c') + "xyz\n";

    const ConfigCase cases[] = {
        {"empty file", "", 0, "", ""},
        {"comment", "# nothing\n", 0, "", ""},
        {"empty line", "\n", 1, "", "FastRAM: ERROR - Line 1, Unrecognised code '\n'\n" + exitLine},
        {"leading blank", "# one\n +0 4000000\n", 1, "", "FastRAM: ERROR - Line 2, Unrecognised code ' '\n" + exitLine},
        {"leading tab", "\t+0 4000000\n", 1, "", "FastRAM: ERROR - Line 1, Unrecognised code '\t'\n" + exitLine},
        {"unknown and lower-case codes", "x\nt\n", 1, "",
         "FastRAM: ERROR - Line 1, Unrecognised code 'x'\nFastRAM: ERROR - Line 2, Unrecognised code 't'\n" + exitLine},
        {"unaligned size", "+0 3ffffff\n", 1, "", storage + "range size must be aligned to slab size\n" + exitLine},
        {"unaligned base", "+2000000 4000000\n", 1, "",
         storage + "range base must be aligned to slab size\n" + exitLine},
        {"empty range", "-0 0\n", 1, "", storage + "range cannot be empty\n" + exitLine},
        {"base outside", "+10000000000 4000000\n", 1, "",
         storage + "range base outside of address space size\n" + exitLine},
        {"last slab outside", "+4000000 10000000000\n", 1, "",
         storage + "range size outside of address space size\n" + exitLine},
        {"end wrapping past 2^64", "+8000000 FFFFFFFFFC000000\n", 1, "",
         storage + "range size outside of address space size\n" + exitLine},
        {"whole space", "T\n+0 10000000000\n", 0,
         traceBanner() + monitorDefaults() + "FastRAM: Add range 0x00_00000000...ff_ffffffff\n" + kEnd, ""},
        {"0x prefixes and removal", "T\n+0x4000000 0x8000000\n-4000000 4000000\n-4000000 4000000\n", 0,
         traceBanner() + monitorDefaults() + "FastRAM: Add range 0x00_04000000...00_0bffffff\n" +
             "FastRAM: Remove range 0x00_04000000...00_07ffffff\n" + kEnd,
         ""},
        {"adjacent alias overlapping", "=0 4000000 8000000\n", 1, "",
         storage + "aliased ranges cannot be empty, equal or overlapping\n" + exitLine},
        {"adjacent alias", "T\n=0 4000000 4000000\n", 0,
         traceBanner() + monitorDefaults() + "FastRAM: Add range 0x00_00000000...00_03ffffff\n" +
             "FastRAM: Add range 0x00_04000000...00_07ffffff\n" +
             "FastRAM: Alias range 0x00_00000000...00_03ffffff <=> 0x00_04000000...00_07ffffff\n" + kEnd,
         ""},
        {"alias errors", "=1 4000000 4000000\n=0 4000000 1\n=0 FFFC000000 8000000\n=0 0 4000000\n", 1, "",
         storage + "aliased range bases must be aligned to slab size\n" + storage +
             "aliased range size must be aligned to slab size\n" + storage +
             "aliased range overflows address space size\n" + storage +
             "aliased ranges cannot be empty, equal or overlapping\n" + exitLine},
        {"ninth alias", nineAliases, 1, "", storage + "alias range table full\n" + exitLine},
        {"seventeenth master id", seventeen, 1, traceBanner() + monitorDefaults() + enabledSeventeen,
         "FastRAM: ERROR - too many master ids\n" + exitLine},
        {"ALL", "T\nM ALL\n", 0, traceBanner() + monitorDefaults() + "FastRAM: Enable ALL masters\nFastRAM: DESTRUCT\n",
         ""},
        {"no master id", "T\n", 0, traceBanner() + monitorDefaults() + kEnd, ""},
        {"short lines", "+0\n-\n=0 4000000\n+0 4000000\n", 1, "",
         "FastRAM: ERROR - Line 1, Too few numbers for code '+'\n"
         "FastRAM: ERROR - Line 2, Too few numbers for code '-'\n"
         "FastRAM: ERROR - Line 3, Too few numbers for code '='\n" +
             exitLine},
        {"not a number", "+zz 4000000\n", 1, "", "FastRAM: ERROR - Line 1, Too few numbers for code '+'\n" + exitLine},
        {"empty id", "M   \nM\n", 1, "",
         "FastRAM: ERROR - Line 1, Missing master id\nFastRAM: ERROR - Line 2, Missing master id\n" + exitLine},
        {"long line in chunks", longComment, 1, "", "FastRAM: ERROR - Line 2, Unrecognised code 'x'\n" + exitLine},
        {"line of 65536 characters", std::string(65536, '#') + "\n", 0, "", ""},
        {"line longer than 65536 characters", "# a\n" + std::string(65537, '#') + "\n+0 4000000\n", 1, "",
         "FastRAM: ERROR - Line 2, Line longer than 65536 characters\n" + exitLine},
        {"NUL code", std::string("#\n\0+0 4000000\n", 14), 1, "",
         std::string("FastRAM: ERROR - Line 2, Unrecognised code '\0'\n", 47) + exitLine},
        {"last line without newline", "# a\nz", 1, "", "FastRAM: ERROR - Line 2, Unrecognised code 'z'\n" + exitLine},
        {"modes and single thread", "T\nA\nD\nS\n", 0,
         traceBanner() + monitorDefaults() +
             "FastRAM: Allocate RAM\nFastRAM: Use platform DMI\nFastRAM: Configured for single-threaded use only\n" +
             kEnd,
         ""},
        {"trace off and on again", "T\nQ\nQ\nT\nS\nQ\nS\n", 0,
         traceBanner() + monitorDefaults() + "FastRAM: Trace disabled\n" + monitorDefaults() +
             "FastRAM: Configured for single-threaded use only\nFastRAM: Trace disabled\n",
         ""},
        {"monitor warning without trace", "g\n", 0,
         "FastRAM: WARNING: Global monitor configuration may not match IP being modelled.\n", ""},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigFile file(c.text);
        const std::string& path = file.path();
        const auto result = testsupport::runInChild([&] {
            setenv("KORROW_FASTRAM", path.c_str(), 1);
            ProcessSingleton::Pointer<BusMaster> handle(false);
            FastRAM::acquireForMaster(handle, "board.cpu");
        });
        std::string err = c.err;
        for (size_t at; (at = err.find("<path>")) != std::string::npos;)
            err.replace(at, 6, path);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitStatus, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, err);
    }
}

TEST(FastRAMConfigFile, AMissingFileEndsTheProcess)
{
    const auto result = testsupport::runInChild([] {
        setenv("KORROW_FASTRAM", "/nonexistent/fastram.cfg", 1);
        ProcessSingleton::Pointer<BusMaster> handle(false);
        FastRAM::acquireForMaster(handle, "board.cpu");
        std::puts("not reached");
    });
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "FastRAM: ERROR - Could not open '/nonexistent/fastram.cfg'\n");
}

// A device or FIFO never ends (or never arrives): it is refused with the reader's own error before a
// byte is read, instead of growing memory or holding start-up.
TEST(FastRAMConfigFile, ANonRegularFileIsRefusedBeforeItIsRead)
{
    const std::string fifo = ::testing::TempDir() + "fastram-fifo-" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {std::string("/dev/zero"), fifo}) {
        SCOPED_TRACE(path);
        const auto result = testsupport::runInChild([&] {
            setenv("KORROW_FASTRAM", path.c_str(), 1);
            ProcessSingleton::Pointer<BusMaster> handle(false);
            FastRAM::acquireForMaster(handle, "board.cpu");
            std::puts("not reached");
        });
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "FastRAM: ERROR - Could not open '" + path + "'\n");
    }
    ::unlink(fifo.c_str());
}

// A huge regular file is read a line at a time: a 16 GiB file of one line of NUL bytes is refused at the
// line bound, and the reader's memory stays small.
TEST(FastRAMConfigFile, AHugeFileIsRefusedAtTheLineBound)
{
    const ConfigFile file("");
    ASSERT_EQ(::truncate(file.path().c_str(), off_t(16) << 30), 0);
    const auto result = testsupport::runInChild([&] {
        setenv("KORROW_FASTRAM", file.path().c_str(), 1);
        ProcessSingleton::Pointer<BusMaster> handle(false);
        FastRAM::acquireForMaster(handle, "board.cpu");
        std::puts("not reached");
    });
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "FastRAM: ERROR - Line 1, Line longer than 65536 characters\n"
                          "FastRAM: ERROR - exit because of configuration failure in '" +
                              file.path() + "'\n");
    rusage usage{};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "kilobytes resident";
}

// A termination signal that came before or during the read ends it as a read that failed: nothing more
// is applied and the file counts as not read.
TEST(FastRAMConfigFile, ATerminationSignalFailsTheRead)
{
    const ConfigFile file("T\nM cpu\n");
    const auto result = testsupport::runInChild([&] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &term, nullptr);
        std::raise(SIGTERM);
        setenv("KORROW_FASTRAM", file.path().c_str(), 1);
        ProcessSingleton::Pointer<BusMaster> handle(false);
        std::printf("enabled %d\n", FastRAM::acquireForMaster(handle, "board.cpu") ? 1 : 0);
    });
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "FastRAM: ERROR - Line 1, Could not read the file\n"
                          "FastRAM: ERROR - exit because of configuration failure in '" +
                              file.path() + "'\n");
}

// "1" names FastRAM.cfg in the working directory; "0" and "" leave the service off.
TEST(FastRAMConfigFile, TheSwitchValueChoosesTheFile)
{
    const ConfigFile file("M cpu\n", "FastRAM.cfg");
    const std::string& dir = file.dir();
    struct Case {
        const char* value;
        bool served;
    };
    for (const Case c : {Case{"1", true}, Case{"0", false}, Case{"", false}}) {
        SCOPED_TRACE(c.value);
        const auto result = testsupport::runInChild([&] {
            if (chdir(dir.c_str()) != 0)
                _exit(3);
            setenv("KORROW_FASTRAM", c.value, 1);
            pv::BusMasterImpl master("board.cpu.bus_master", nullptr);
            pv::BusMasterImpl other("board.gpu.bus_master", nullptr);
            _exit((master.channelBusMaster().directMemory() != nullptr ? 1 : 0) |
                  (other.channelBusMaster().directMemory() != nullptr ? 2 : 0));
        });
        EXPECT_EQ(result.exitStatus, c.served ? 1 : 0);
        EXPECT_EQ(result.err, "");
    }
}

TEST(FastRAMConfigFile, TheExecutableAndALoadedModuleShareOneObject)
{
    const ConfigFile file("T\nM cpu\n");
    const std::string& path = file.path();
    const auto result = testsupport::runInChild([&] {
        setenv("KORROW_FASTRAM", path.c_str(), 1);
        pv::BusMasterImpl master("board.cpu.bus_master", nullptr);
        void* module = dlopen(FASTRAM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            _exit(3);
        using Acquire = void* (*)(const char*, int*);
        using Release = void (*)();
        auto acquire = reinterpret_cast<Acquire>(dlsym(module, "fastram_module_acquire"));
        auto release = reinterpret_cast<Release>(dlsym(module, "fastram_module_release"));
        int served = -1;
        void* theirs = acquire("board.cpu1.bus_master", &served);
        void* ours = master.channelBusMaster().directMemory();
        std::printf("same=%d served=%d\n", theirs == ours ? 1 : 0, served);
        release();
        std::fflush(stdout);
    });
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    // Constructed once, destroyed once with the last handle.
    EXPECT_EQ(result.out, traceBanner() + monitorDefaults() +
                              "FastRAM: Enable masters with an id containing 'cpu'\n"
                              "same=1 served=1\n"
                              "FastRAM: DESTRUCT\n");
}

TEST(FastRAMService, MasterIdsMatchBySubstringOrALL)
{
    auto service = makeService();
    EXPECT_FALSE(service->isMasterEnabled("board.cpu"));
    EXPECT_FALSE(applyText(*service, "M cpu\tignored\nM dsp\n").failed);
    EXPECT_TRUE(service->isMasterEnabled("board.cpu0.bus_master"));
    EXPECT_TRUE(service->isMasterEnabled("board.dsp"));
    EXPECT_FALSE(service->isMasterEnabled("board.gpu"));
    EXPECT_FALSE(applyText(*service, "M ALL\n").failed);
    EXPECT_TRUE(service->isMasterEnabled("board.gpu"));
    EXPECT_EQ(service->masterIdCount(), 3u);

    // An id is cut to 63 characters.
    auto other = makeService();
    EXPECT_FALSE(applyText(*other, "M " + std::string(63, 'a') + "b\n").failed);
    EXPECT_TRUE(other->isMasterEnabled(std::string(63, 'a')));
}

TEST(FastRAMService, ANinthAliasLeavesItsRangesEnabled)
{
    auto service = makeService();
    for (uint64_t i = 0; i < 8; ++i)
        EXPECT_TRUE(service->addAlias(i * 2 * kSlabSize, 0x100'0000'0000 / 2 + i * 2 * kSlabSize, kSlabSize));
    // An identical entry is accepted again without a new slot.
    EXPECT_TRUE(service->addAlias(0, 0x100'0000'0000 / 2, kSlabSize));
    const auto result = applyText(*service, "=40000000 9000000000 4000000\n");
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(joined(result.messages, 2), "FastRAM: ERROR in Storage - alias range table full\n"
                                          "FastRAM: ERROR - exit because of configuration failure in 'test.cfg'\n");
    EXPECT_TRUE(service->slabEnabled(0x4000'0000));
    EXPECT_TRUE(service->slabEnabled(0x90'0000'0000));
}

TEST(FastRAMService, AliasedSlabsShareTheirMemory)
{
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "A\n=0 8000000 8000000\n").failed);
    FastRAM::DMI::Master client;
    const uint32_t value = 0x12345678;
    ASSERT_TRUE(service->write(0x4000010, 4, &value, &client));
    uint32_t back = 0;
    ASSERT_TRUE(service->read(0xC000010, 4, &back, &client));
    EXPECT_EQ(back, value);
    // The partner created first is the owner, the other reuses it.
    ASSERT_TRUE(service->write(0x8000000, 4, &value, &client));
    EXPECT_TRUE(service->read(0x0, 4, &back, &client));
    EXPECT_EQ(service->ownedSlabCount(), 2u);
}

TEST(FastRAMService, AccessesMustLieInOneEnabledSlabBelow2To40)
{
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "A\n+0 8000000\n+FFFC000000 4000000\n").failed);
    FastRAM::DMI::Master client;
    uint8_t buffer[16] = {};
    struct Case {
        uint64_t address;
        uint64_t length;
        bool served;
    };
    const Case cases[] = {
        {kSlabSize - 8, 8, true},     {kSlabSize - 4, 8, false}, // crosses into the next slab
        {2 * kSlabSize - 4, 4, true}, {2 * kSlabSize, 4, false}, // not enabled
        {2 * kSlabSize, 0, false},                               // length 0: the slab's enable byte still counts
        {kSlabSize, 0, true},         {0xFF'FFFF'FFF8, 8, true}, // the last bytes of the space
        {0xFF'FFFF'FFFC, 8, false},   {uint64_t(1) << 40, 4, false},
        {~uint64_t(0) - 3, 4, false}, {0x10, ~uint64_t(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(service->read(c.address, c.length, buffer, &client), c.served);
        EXPECT_EQ(service->write(c.address, c.length, buffer, &client), c.served);
    }
    FastRAM::PageRequest request;
    request.client = &client;
    request.pointer = buffer;
    EXPECT_EQ(service->getDMI(uint64_t(1) << 40, request, FastRAM::kGrantOnly), nullptr);
    EXPECT_EQ(request.pointer, nullptr);
    EXPECT_EQ(service->slabFor(uint64_t(1) << 40, &client), nullptr);
    EXPECT_EQ(service->pointerFor(~uint64_t(0), &client), nullptr);
    EXPECT_EQ(service->pointerForWrite(uint64_t(1) << 41, &client), nullptr);
}

// A client whose callbacks count and whose platform memory the test chooses.
class CountingClient : public FastRAM::DMI::Master {
public:
    uint8_t* getPlatformDMI(uint64_t base, uint64_t size) override
    {
        ++platformAsks;
        lastBase = base;
        lastSize = size;
        return platform;
    }
    void dmiNotify(uint64_t base, uint64_t size) override
    {
        ++notifies;
        lastBase = base;
        lastSize = size;
    }
    void revokeDMI(uint64_t base, uint64_t size) override
    {
        ++revokes;
        lastBase = base;
        lastSize = size;
    }

    uint8_t* platform = nullptr;
    std::atomic<int> platformAsks{0};
    std::atomic<int> notifies{0};
    std::atomic<int> revokes{0};
    uint64_t lastBase = 0;
    uint64_t lastSize = 0;
};

TEST(FastRAMService, WritesFromFourThreadsToAWatchedPageNotifyOnce)
{
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "A\n+0 4000000\n").failed);
    CountingClient holder;
    FastRAM::PageRequest request;
    request.client = &holder;
    request.wantsWrite = true;
    uint8_t* host = service->getDMI(0x3010, request, FastRAM::kGrantWatched);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(request.base, 0x3000u);
    EXPECT_EQ(request.size, 4096u);
    EXPECT_EQ(request.pointer + 0x10, host);
    // Nobody held the page yet: nothing to revoke.
    EXPECT_EQ(holder.revokes, 0);
    EXPECT_TRUE(service->slabFor(0x3000, &holder)->pageWatched(0x3000));

    std::vector<std::thread> threads;
    std::vector<FastRAM::DMI::Master> writers(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (uint64_t i = 0; i < 2000; ++i) {
                const uint64_t value = i;
                // Each thread its own words: the test races on the page bits, not on the data.
                service->write(0x3000 + 8 * (uint64_t(t) + 4 * (i % 128)), 8, &value, &writers[size_t(t)]);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(holder.notifies, 1);
    EXPECT_EQ(holder.lastBase, 0x3000u);
    EXPECT_EQ(holder.lastSize, 4096u);
    const uint64_t value = 1;
    service->write(0x3008, 8, &value, &writers[0]);
    EXPECT_EQ(holder.notifies, 1);
    EXPECT_FALSE(service->slabFor(0x3000, &holder)->pageWatched(0x3000));

    // A new mode-2 grant of the unwatched page revokes every holder, the requester included,
    // and the next write notifies once more.
    service->getDMI(0x3000, request, FastRAM::kGrantWatched);
    EXPECT_EQ(holder.revokes, 1);
    service->write(0x3008, 8, &value, &writers[0]);
    service->write(0x3008, 8, &value, &writers[0]);
    EXPECT_EQ(holder.notifies, 2);
}

TEST(FastRAMService, GrantModesRevokeAndLinkHolders)
{
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "A\n+0 4000000\n").failed);
    CountingClient a, b;
    FastRAM::PageRequest ra{&a}, rb{&b};
    service->getDMI(0x1000, ra, FastRAM::kGrantOnly);
    EXPECT_FALSE(a.isLinked());
    service->getDMI(0x1000, ra, FastRAM::kGrantExclusive);
    EXPECT_TRUE(a.isLinked());
    EXPECT_EQ(a.revokes, 0);
    service->getDMI(0x1000, rb, FastRAM::kGrantExclusive);
    EXPECT_EQ(a.revokes, 1);
    EXPECT_EQ(b.revokes, 0);
    FastRAM::ServiceSlab* slab = service->slabFor(0x1000, &a);
    EXPECT_EQ(slab->holders(0x1000), (std::vector<FastRAM::DMI::Master*>{&b, &a}));
    // A client stays in the page list it is already linked in.
    CountingClient c;
    FastRAM::PageRequest rc{&c};
    service->getDMI(0x2000, rc, FastRAM::kGrantExclusive);
    service->getDMI(0x1000, rc, FastRAM::kGrantExclusive);
    EXPECT_EQ(slab->holders(0x2000), (std::vector<FastRAM::DMI::Master*>{&c}));
    {
        // A destroyed client leaves its list.
        CountingClient d;
        FastRAM::PageRequest rd{&d};
        service->getDMI(0x1000, rd, FastRAM::kGrantExclusive);
        EXPECT_EQ(slab->holders(0x1000).size(), 3u);
    }
    EXPECT_EQ(slab->holders(0x1000).size(), 2u);
    // pointerForWrite notes the write and links the writer.
    CountingClient e;
    EXPECT_EQ(service->pointerForWrite(0x5004, &e), service->pointerFor(0x5000, &e) + 4);
    EXPECT_EQ(slab->holders(0x5000), (std::vector<FastRAM::DMI::Master*>{&e}));
    // readWithGrant copies and grants: mode 2 when the request wants to write.
    uint32_t value = 0xA5A5A5A5;
    service->write(0x6000, 4, &value, &e);
    uint32_t back = 0;
    CountingClient f;
    FastRAM::PageRequest rf{&f, true};
    EXPECT_TRUE(service->readWithGrant(0x6000, 4, &back, rf));
    EXPECT_EQ(back, value);
    EXPECT_EQ(rf.base, 0x6000u);
    EXPECT_TRUE(slab->pageWatched(0x6000));
    EXPECT_FALSE(service->readWithGrant(0x4000000, 4, &back, rf));
}

TEST(FastRAMService, PlatformModeBorrowsTheClientsMemoryAndRetriesAfterAFailure)
{
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "T\nD\n+4000000 4000000\n").failed);
    CountingClient client;
    std::vector<FastRAM::Message> messages;
    service->collectOutput(&messages);
    uint32_t value = 7;
    EXPECT_FALSE(service->write(0x4000100, 4, &value, &client));
    EXPECT_EQ(client.platformAsks, 1);
    EXPECT_EQ(client.lastBase, 0x4000000u);
    EXPECT_EQ(client.lastSize, kSlabSize);
    EXPECT_EQ(joined(messages, 2), "FastRAM: ERROR in Storage - failed to gain DMI\n");

    std::vector<uint8_t> memory(kSlabSize);
    client.platform = memory.data();
    messages.clear();
    EXPECT_TRUE(service->write(0x4000100, 4, &value, &client));
    EXPECT_EQ(client.platformAsks, 2);
    EXPECT_EQ(memory[0x100], 7);
    char ready[160];
    std::snprintf(ready, sizeof ready,
                  "FastRAM: Get DMI for 0004000000[0x4000000]\nFastRAM: Got platform DMI => %p\n"
                  "FastRAM: Slab ready 0x0004000000...0007ffffff\n",
                  static_cast<void*>(memory.data()));
    EXPECT_EQ(joined(messages, 1), ready);
    // Removing the range stops accesses; the slab stays until the service goes.
    ASSERT_TRUE(service->addRange(0x4000000, kSlabSize, false));
    EXPECT_FALSE(service->read(0x4000100, 4, &value, &client));
    EXPECT_NE(service->slabFor(0x4000100, &client), nullptr);
    service->setTrace(false);
    service->collectOutput(nullptr);
}

// Memory is given back by whoever allocated it, whatever the mode is when the service goes.
TEST(FastRAMService, BorrowedMemoryIsNeverFreedBySwitchingModes)
{
    std::vector<uint8_t> memory(kSlabSize);
    {
        auto service = makeService();
        ASSERT_FALSE(applyText(*service, "D\n+0 4000000\n").failed);
        CountingClient client;
        client.platform = memory.data();
        const uint32_t value = 0x51AB;
        ASSERT_TRUE(service->write(0x40, 4, &value, &client));
        service->setAllocateMode(true);
    }
    memory[kSlabSize - 1] = 1;
    EXPECT_EQ(memory[0x40], 0xAB);
}

// Which monitors a store closes, under the defaults and under width matching.
TEST(FastRAMGlobalMonitor, ClearOnStore)
{
    struct Monitor {
        uint64_t address;
        uint32_t width;
        bool security;
    };
    struct Case {
        const char* name;
        bool matchWidth;
        Monitor monitor;
        uint64_t address;
        uint64_t length;
        bool security;
        bool closed;
    };
    const Case cases[] = {
        {"same granule", false, {0x1000, 4, true}, 0x1020, 4, true, true},
        {"store ends in the granule", false, {0x1040, 4, true}, 0x103C, 8, true, true},
        {"store spans the granule", false, {0x1040, 4, true}, 0x1000, 0x100, true, true},
        {"granule below", false, {0x1000, 4, true}, 0x1040, 4, true, false},
        {"granule above", false, {0x1080, 4, true}, 0x1040, 0x40, true, false},
        {"other security state", false, {0x1000, 4, false}, 0x1000, 4, true, false},
        {"width not matched by default", false, {0x1000, 8, true}, 0x1000, 4, true, true},
        {"width differs", true, {0x1000, 8, true}, 0x1000, 4, true, false},
        {"width equal", true, {0x1000, 4, true}, 0x1000, 4, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pv::ExclusiveMonitor::Config config;
        config.number_of_monitors = 16;
        config.setGranule(6);
        config.match_access_width = c.matchWidth;
        FastRAM::GlobalMonitor monitor(config);
        EXPECT_FALSE(monitor.clearOnStore(c.address, c.length, c.security));
        ASSERT_TRUE(monitor.openMonitor(c.monitor.address, c.monitor.width, c.monitor.security));
        ASSERT_TRUE(monitor.openMonitor(0x9000, 4, true));
        EXPECT_EQ(monitor.clearOnStore(c.address, c.length, c.security), c.closed);
        EXPECT_EQ(monitor.openCount(), c.closed ? 1u : 2u);
        // The untouched monitor is still there.
        EXPECT_TRUE(monitor.clearOnStore(0x9000, 4, true));
        EXPECT_EQ(monitor.openCount(), c.closed ? 0u : 1u);
    }
}

TEST(FastRAMGlobalMonitor, AClosingWriteTellsTheOtherHoldersListeners)
{
    struct CountingListener : FastRAM::DMI::Listener {
        void notify() override { ++count; }
        int count = 0;
    };
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "A\n+0 4000000\n").failed);
    CountingListener heardByHolder, heardByWriter;
    FastRAM::DMI::Master holder, writer, silent;
    holder.listener = &heardByHolder;
    writer.listener = &heardByWriter;
    FastRAM::PageRequest request{&holder};
    service->getDMI(0x2000, request, FastRAM::kGrantExclusive);
    FastRAM::PageRequest other{&silent};
    service->getDMI(0x2000, other, FastRAM::kGrantExclusive);
    FastRAM::PageRequest mine{&writer};
    service->getDMI(0x2000, mine, FastRAM::kGrantExclusive);

    ASSERT_TRUE(service->globalMonitor().openMonitor(0x2040, 4, true));
    const uint32_t value = 1;
    service->write(0x2000, 4, &value, &writer); // another granule: nothing closed
    EXPECT_EQ(heardByHolder.count, 0);
    service->write(0x2044, 4, &value, &writer);
    EXPECT_EQ(heardByHolder.count, 1);
    EXPECT_EQ(heardByWriter.count, 0);
    EXPECT_EQ(service->globalMonitor().openCount(), 0u);
}

TEST(FastRAMGlobalMonitor, SingleThreadedServiceStillClears)
{
    auto service = makeService();
    ASSERT_FALSE(applyText(*service, "S\nA\n+0 4000000\n").failed);
    EXPECT_FALSE(service->locking());
    ASSERT_TRUE(service->globalMonitor().openMonitor(0x100, 4, true));
    const uint32_t value = 1;
    EXPECT_TRUE(service->write(0x100, 4, &value, nullptr));
    EXPECT_EQ(service->globalMonitor().openCount(), 0u);
}

} // namespace

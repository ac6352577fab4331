#include "cores/Semihosting.h"
#include "debug/Runnable.h"
#include "runtime/platform/InputWake.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tavcores::Semihosting;
using tavcores::SemihostMemory;
using tavcores::SemihostSettings;

constexpr uint32_t Fail = uint32_t(-1);

// A window of target memory; any access reaching outside it fails and moves nothing.
class WindowMemory : public SemihostMemory {
public:
    static constexpr uint32_t Base = 0x1000;
    static constexpr uint32_t Size = 0x10000;
    static constexpr uint32_t End = Base + Size;

    bool read(uint32_t address, uint8_t* data, uint32_t length) override
    {
        if (!inside(address, length)) {
            return false;
        }
        std::memcpy(data, bytes.data() + (address - Base), length);
        return true;
    }
    bool write(uint32_t address, const uint8_t* data, uint32_t length) override
    {
        if (!inside(address, length)) {
            return false;
        }
        std::memcpy(bytes.data() + (address - Base), data, length);
        return true;
    }

    void putWords(uint32_t address, std::initializer_list<uint32_t> words)
    {
        for (uint32_t word : words) {
            for (int b = 0; b < 4; ++b) {
                bytes.at(address - Base + b) = uint8_t(word >> (8 * b));
            }
            address += 4;
        }
    }
    uint32_t word(uint32_t address) const
    {
        uint32_t value = 0;
        for (int b = 0; b < 4; ++b) {
            value |= uint32_t(bytes.at(address - Base + b)) << (8 * b);
        }
        return value;
    }
    // The text and its terminator.
    void putString(uint32_t address, const std::string& text)
    {
        std::memcpy(bytes.data() + (address - Base), text.c_str(), text.size() + 1);
    }
    std::string text(uint32_t address, uint32_t length) const
    {
        return std::string(reinterpret_cast<const char*>(bytes.data()) + (address - Base), length);
    }

    std::vector<uint8_t> bytes = std::vector<uint8_t>(Size, 0xEE);

private:
    static bool inside(uint32_t address, uint32_t length)
    {
        return address >= Base && uint64_t(address) + length <= End;
    }
};

// Addresses in the window used by the tests.
constexpr uint32_t Block = 0x1100; // parameter block
constexpr uint32_t Name = 0x1200;  // file names
constexpr uint32_t Data = 0x2000;  // buffers

enum : uint32_t {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITEC = 0x03,
    SYS_WRITE0 = 0x04,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_READC = 0x07,
    SYS_ISERROR = 0x08,
    SYS_ISTTY = 0x09,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_TMPNAM = 0x0D,
    SYS_REMOVE = 0x0E,
    SYS_RENAME = 0x0F,
    SYS_CLOCK = 0x10,
    SYS_TIME = 0x11,
    SYS_SYSTEM = 0x12,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_HEAPINFO = 0x16,
    SYS_EXIT = 0x18,
    SYS_EXIT_EXTENDED = 0x20,
    SYS_ELAPSED = 0x30,
    SYS_TICKFREQ = 0x31,
};

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }
    std::string drain() const
    {
        std::string text;
        char buffer[256];
        ssize_t got;
        while ((got = ::read(fds_[0], buffer, sizeof buffer)) > 0) {
            text.append(buffer, size_t(got));
        }
        return text;
    }

private:
    int fds_[2] = {-1, -1};
};

class SemihostingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/semihostXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        host.closeAll();
        std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    Semihosting::Result call(uint32_t operation, uint32_t parameter) { return host.call(operation, parameter, memory); }
    Semihosting::Result call(uint32_t operation, std::initializer_list<uint32_t> block)
    {
        memory.putWords(Block, block);
        return call(operation, Block);
    }
    uint32_t open(const std::string& name, uint32_t mode)
    {
        memory.putString(Name, name);
        return call(SYS_OPEN, {Name, mode, uint32_t(name.size())}).value;
    }
    uint32_t lastErrno() { return call(SYS_ERRNO, 0u).value; }
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static size_t openDescriptors()
    {
        size_t count = 0;
        DIR* fds = ::opendir("/proc/self/fd");
        while (::readdir(fds) != nullptr) {
            ++count;
        }
        ::closedir(fds);
        return count;
    }

    std::string dir;
    WindowMemory memory;
    Pipe out, err, in;
    Semihosting host{settings()};

    SemihostSettings settings()
    {
        SemihostSettings s;
        s.commandLine = "prog -v input.txt";
        s.heapBase = 0x80080000;
        s.heapLimit = 0x80180000;
        s.stackBase = 0x80380000;
        s.stackLimit = 0x80280000;
        s.stdinFd = in.readEnd();
        s.stdoutFd = out.writeEnd();
        s.stderrFd = err.writeEnd();
        return s;
    }
};

TEST_F(SemihostingTest, HostFileWriteSeekLengthReadAndClose)
{
    const std::string path = dir + "/data.bin";
    uint32_t handle = open(path, 6); // w+
    ASSERT_NE(handle, Fail);
    memory.putString(Data, "hello semihosted world");
    EXPECT_EQ(call(SYS_WRITE, {handle, Data, 22}).value, 0u);
    EXPECT_EQ(call(SYS_FLEN, {handle}).value, 22u);
    EXPECT_EQ(call(SYS_SEEK, {handle, 6}).value, 0u);
    EXPECT_EQ(call(SYS_READ, {handle, Data + 0x100, 10}).value, 0u);
    EXPECT_EQ(memory.text(Data + 0x100, 10), "semihosted");
    // Reading past the end: the count not read comes back.
    EXPECT_EQ(call(SYS_READ, {handle, Data + 0x100, 10}).value, 4u);
    EXPECT_EQ(memory.text(Data + 0x100, 6), " world");
    EXPECT_EQ(call(SYS_READ, {handle, Data + 0x100, 10}).value, 10u);
    EXPECT_EQ(call(SYS_ISTTY, {handle}).value, 0u);
    EXPECT_EQ(call(SYS_CLOSE, {handle}).value, 0u);
    EXPECT_EQ(fileText(path), "hello semihosted world");
    // Closed means gone.
    EXPECT_EQ(call(SYS_CLOSE, {handle}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EBADF));
    EXPECT_EQ(call(SYS_FLEN, {handle}).value, Fail);
}

TEST_F(SemihostingTest, OpenModesFollowTheModeTable)
{
    const std::string path = dir + "/log.txt";
    {
        std::ofstream(path) << "first;";
    }
    memory.putString(Data, "second;");
    struct Case {
        uint32_t mode;
        std::string after; // the file after writing "second;" through the handle
    };
    const Case cases[] = {
        {9, "first;second;"},  // ab appends
        {10, "first;second;"}, // a+ appends
        {4, "second;"},        // w truncates
    };
    for (const Case& c : cases) {
        {
            std::ofstream(path) << "first;";
        }
        uint32_t handle = open(path, c.mode);
        ASSERT_NE(handle, Fail) << c.mode;
        EXPECT_EQ(call(SYS_WRITE, {handle, Data, 7}).value, 0u) << c.mode;
        EXPECT_EQ(call(SYS_CLOSE, {handle}).value, 0u);
        EXPECT_EQ(fileText(path), c.after) << c.mode;
    }
    // Read-only handles refuse writes; the whole count comes back unwritten.
    uint32_t handle = open(path, 1);
    ASSERT_NE(handle, Fail);
    EXPECT_EQ(call(SYS_WRITE, {handle, Data, 7}).value, 7u);
    EXPECT_EQ(lastErrno(), uint32_t(EBADF));
    EXPECT_EQ(call(SYS_CLOSE, {handle}).value, 0u);
    // Missing files are not created by r modes; unknown modes are refused.
    EXPECT_EQ(open(dir + "/missing", 0), Fail);
    EXPECT_EQ(lastErrno(), uint32_t(ENOENT));
    EXPECT_EQ(open(dir + "/missing", 2), Fail);
    EXPECT_EQ(open(dir + "/created", 12), Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EINVAL));
    EXPECT_NE(::access((dir + "/created").c_str(), F_OK), 0);
}

TEST_F(SemihostingTest, HandlesAreSmallAndReused)
{
    uint32_t a = open(":tt", 0);
    uint32_t b = open(":tt", 4);
    uint32_t c = open(":tt", 8);
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(call(SYS_CLOSE, {b}).value, 0u);
    EXPECT_EQ(open(":tt", 4), 2u);
}

// Handles from 0x10000 up are the side-channel plug-in's: an open that would need one fails.
TEST_F(SemihostingTest, HandlesStayBelowTheSideChannelRange)
{
    for (uint32_t expected = 1; expected <= 0xFFFF; ++expected) {
        ASSERT_EQ(open(":tt", 4), expected);
    }
    const size_t descriptors = openDescriptors();
    const std::string path = dir + "/more.txt";
    for (const std::string& name : {std::string(":tt"), path}) {
        EXPECT_EQ(open(name, 4), Fail) << name;
        EXPECT_EQ(lastErrno(), uint32_t(EMFILE)) << name;
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "no host file is created";
    // A freed number is taken again.
    EXPECT_EQ(call(SYS_CLOSE, {0x8000u}).value, 0u);
    EXPECT_EQ(open(":tt", 4), 0x8000u);
}

TEST_F(SemihostingTest, ConsoleStreamsGoToTheConfiguredDescriptors)
{
    uint32_t input = open(":tt", 1);
    uint32_t output = open(":tt", 5);
    uint32_t errors = open(":tt", 9);
    memory.putString(Data, "to stdout\n");
    EXPECT_EQ(call(SYS_WRITE, {output, Data, 10}).value, 0u);
    memory.putString(Data, "to stderr\n");
    EXPECT_EQ(call(SYS_WRITE, {errors, Data, 10}).value, 0u);
    EXPECT_EQ(out.drain(), "to stdout\n");
    EXPECT_EQ(err.drain(), "to stderr\n");

    ASSERT_EQ(::write(in.writeEnd(), "typed", 5), 5);
    // A console read gives what is there and reports the rest as not read.
    EXPECT_EQ(call(SYS_READ, {input, Data, 16}).value, 11u);
    EXPECT_EQ(memory.text(Data, 5), "typed");

    EXPECT_EQ(call(SYS_ISTTY, {output}).value, 1u);
    EXPECT_EQ(call(SYS_FLEN, {output}).value, Fail); // no length: the C library takes it for a terminal
    EXPECT_EQ(call(SYS_SEEK, {output, 0}).value, Fail);

    // Closing a console handle and closing all leave the host descriptors open.
    EXPECT_EQ(call(SYS_CLOSE, {output}).value, 0u);
    host.closeAll();
    EXPECT_EQ(::write(out.writeEnd(), "x", 1), 1);
    EXPECT_EQ(out.drain(), "x");
    EXPECT_EQ(call(SYS_ISTTY, {input}).value, Fail);
}

TEST_F(SemihostingTest, CharacterAndStringOutputAndCharacterInput)
{
    memory.bytes[Data - WindowMemory::Base] = 'Q';
    EXPECT_EQ(call(SYS_WRITEC, Data).value, 0u);
    memory.putString(Data, "line\n");
    EXPECT_EQ(call(SYS_WRITE0, Data).value, 0u);
    EXPECT_EQ(out.drain(), "Qline\n");

    ASSERT_EQ(::write(in.writeEnd(), "k", 1), 1);
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('k'));
    ::close(::dup2(::open("/dev/null", O_RDONLY | O_CLOEXEC), in.readEnd())); // stdin at its end
    EXPECT_EQ(call(SYS_READC, 0u).value, Fail);

    // A string running to the end of memory without its terminator is an error; its start was written.
    std::memset(memory.bytes.data() + (WindowMemory::End - 4 - WindowMemory::Base), 'z', 4);
    EXPECT_EQ(call(SYS_WRITE0, WindowMemory::End - 4).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EFAULT));
    EXPECT_EQ(out.drain(), "zzzz");
    EXPECT_EQ(call(SYS_WRITEC, WindowMemory::End).value, Fail);
}

TEST_F(SemihostingTest, WriteWithABufferPastMemoryWritesNothing)
{
    const std::string path = dir + "/out.bin";
    uint32_t handle = open(path, 4);
    ASSERT_NE(handle, Fail);
    const uint32_t start = WindowMemory::End - 0x8000; // the buffer's first half is in memory
    for (uint32_t address : {start, WindowMemory::End - 3, 0xFFFFFFF0u}) {
        EXPECT_EQ(call(SYS_WRITE, {handle, address, 0x10000}).value, 0x10000u) << std::hex << address;
        EXPECT_EQ(lastErrno(), uint32_t(EFAULT));
    }
    uint32_t console = open(":tt", 4);
    EXPECT_EQ(call(SYS_WRITE, {console, WindowMemory::End - 8, 9}).value, 9u);
    EXPECT_EQ(out.drain(), "");
    EXPECT_EQ(call(SYS_CLOSE, {handle}).value, 0u);
    EXPECT_EQ(fileText(path), "");
}

TEST_F(SemihostingTest, ReadIntoABufferPastMemoryTakesNothingFromTheHost)
{
    const std::string path = dir + "/in.txt";
    {
        std::ofstream(path) << "0123456789";
    }
    uint32_t handle = open(path, 0);
    ASSERT_NE(handle, Fail);
    EXPECT_EQ(call(SYS_READ, {handle, WindowMemory::End - 4, 8}).value, 8u);
    EXPECT_EQ(lastErrno(), uint32_t(EFAULT));
    EXPECT_EQ(memory.text(WindowMemory::End - 4, 4), "\xEE\xEE\xEE\xEE");
    // The file position did not move.
    EXPECT_EQ(call(SYS_READ, {handle, Data, 4}).value, 0u);
    EXPECT_EQ(memory.text(Data, 4), "0123");
}

TEST_F(SemihostingTest, NamesAreReadWithinTheirStatedLength)
{
    const std::string path = dir + "/named";
    memory.putString(Name, path);
    // The stated length must end at the terminator.
    EXPECT_EQ(call(SYS_OPEN, {Name, 4, uint32_t(path.size() - 1)}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EINVAL));
    EXPECT_EQ(call(SYS_OPEN, {Name, 4, uint32_t(path.size() + 3)}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EINVAL));
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    // A name whose terminator would lie beyond memory.
    std::memset(memory.bytes.data() + (WindowMemory::End - 3 - WindowMemory::Base), 'a', 3);
    EXPECT_EQ(call(SYS_OPEN, {WindowMemory::End - 3, 0, 3}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EFAULT));
    EXPECT_EQ(call(SYS_OPEN, {Name, 0, 0xFFFFFFFF}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(ENAMETOOLONG));
    // A parameter block outside memory.
    EXPECT_EQ(call(SYS_OPEN, WindowMemory::End - 8).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EFAULT));
}

TEST_F(SemihostingTest, RemoveDeletesAHostFile)
{
    const std::string path = dir + "/doomed";
    {
        std::ofstream(path) << "x";
    }
    memory.putString(Name, path);
    EXPECT_EQ(call(SYS_REMOVE, {Name, uint32_t(path.size())}).value, 0u);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_EQ(call(SYS_REMOVE, {Name, uint32_t(path.size())}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(ENOENT));
}

TEST_F(SemihostingTest, CommandLineIsCopiedWithItsTerminatorWhenItFits)
{
    const std::string text = "prog -v input.txt";
    const uint32_t size = uint32_t(text.size());
    // Too short by the terminator: an error, the buffer untouched.
    EXPECT_EQ(call(SYS_GET_CMDLINE, {Data, size}).value, Fail);
    EXPECT_EQ(memory.bytes[Data - WindowMemory::Base], 0xEE);
    EXPECT_EQ(call(SYS_GET_CMDLINE, {Data, size + 1}).value, 0u);
    EXPECT_EQ(memory.text(Data, size + 1), text + '\0');
    EXPECT_EQ(memory.word(Block + 4), size);
    EXPECT_EQ(call(SYS_GET_CMDLINE, {WindowMemory::End - 4, 100}).value, Fail);
    EXPECT_EQ(lastErrno(), uint32_t(EFAULT));
}

TEST_F(SemihostingTest, HeapInfoFillsTheBlockFromTheSettings)
{
    memory.putWords(Block, {0, 0, 0, 0});
    EXPECT_EQ(call(SYS_HEAPINFO, Block).value, 0u);
    EXPECT_EQ(memory.word(Block), 0x80080000u);
    EXPECT_EQ(memory.word(Block + 4), 0x80180000u);
    EXPECT_EQ(memory.word(Block + 8), 0x80380000u);
    EXPECT_EQ(memory.word(Block + 12), 0x80280000u);
    EXPECT_EQ(call(SYS_HEAPINFO, WindowMemory::End - 8).value, Fail);
}

TEST_F(SemihostingTest, ExitStatuses)
{
    struct Case {
        uint32_t operation;
        std::vector<uint32_t> block; // empty: the parameter is the reason itself
        uint32_t reason;
        int status;
    };
    const Case cases[] = {
        {SYS_EXIT, {}, 0x20026, 0},              // application exit
        {SYS_EXIT, {}, 0x20023, 1},              // run-time error: the C library's non-zero exit
        {SYS_EXIT, {}, 0x20020, 1},              // any other reason
        {SYS_EXIT_EXTENDED, {0x20026, 0}, 0, 0}, //
        {SYS_EXIT_EXTENDED, {0x20026, 3}, 0, 3}, // the program's own status
        {SYS_EXIT_EXTENDED, {0x20026, 255}, 0, 255},
        {SYS_EXIT_EXTENDED, {0x20023, 7}, 0, 1}, // not an application exit
    };
    for (const Case& c : cases) {
        Semihosting::Result result;
        if (c.block.empty()) {
            result = call(c.operation, c.reason);
        } else {
            memory.putWords(Block, {c.block[0], c.block[1]});
            result = call(c.operation, Block);
        }
        EXPECT_TRUE(result.exit) << std::hex << c.operation << " " << c.reason;
        EXPECT_EQ(result.exitStatus, c.status) << std::hex << c.operation << " " << c.reason;
    }
    Semihosting::Result outside = call(SYS_EXIT_EXTENDED, WindowMemory::End - 4);
    EXPECT_FALSE(outside.exit);
    EXPECT_EQ(outside.value, Fail);
}

TEST_F(SemihostingTest, FeaturesFileOffersExitExtended)
{
    uint32_t handle = open(":semihosting-features", 0);
    ASSERT_NE(handle, Fail);
    EXPECT_EQ(call(SYS_FLEN, {handle}).value, 5u);
    EXPECT_EQ(call(SYS_READ, {handle, Data, 4}).value, 0u);
    EXPECT_EQ(memory.text(Data, 4), "SHFB");
    EXPECT_EQ(call(SYS_READ, {handle, Data, 4}).value, 3u);
    EXPECT_EQ(memory.bytes[Data - WindowMemory::Base], 0x03);
    EXPECT_EQ(call(SYS_WRITE, {handle, Data, 1}).value, 1u);
    EXPECT_EQ(call(SYS_CLOSE, {handle}).value, 0u);
    EXPECT_EQ(open(":semihosting-features", 4), Fail);
}

TEST_F(SemihostingTest, CloseAllClosesTheProgramsFiles)
{
    size_t before = openDescriptors();
    ASSERT_NE(open(dir + "/a", 4), Fail);
    ASSERT_NE(open(dir + "/b", 4), Fail);
    ASSERT_NE(open(":tt", 4), Fail);
    EXPECT_EQ(openDescriptors(), before + 2);
    host.closeAll();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(open(":tt", 4), 1u);
}

// A reset is a new program: no handle of the old one (descriptors closed), no error number.
TEST_F(SemihostingTest, ResetClosesTheProgramsFilesAndForgetsTheErrorNumber)
{
    size_t before = openDescriptors();
    ASSERT_EQ(open(dir + "/a", 4), 1u);
    ASSERT_EQ(open(":tt", 4), 2u);
    EXPECT_EQ(open(dir + "/missing/b", 0), Fail);
    EXPECT_EQ(lastErrno(), uint32_t(ENOENT));
    host.reset();
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(lastErrno(), 0u);
    EXPECT_EQ(call(SYS_ISTTY, {2}).value, Fail) << "the old handle is gone";
    EXPECT_EQ(open(dir + "/a", 0), 1u);
}

// Console reads that a stop overtakes while they wait: left pending with nothing taken and the
// buffer untouched; input that is there is read even with the wake-up raised.
TEST_F(SemihostingTest, AConsoleReadGivesWayToAStopAndLosesNothing)
{
    kl::platform::InputWake wake;
    host.settings().consoleWake = &wake;
    const uint32_t input = open(":tt", 0);
    wake.raise();

    Semihosting::Result readc = call(SYS_READC, 0u);
    EXPECT_TRUE(readc.pending);
    memory.putString(Data, "....");
    Semihosting::Result read = call(SYS_READ, {input, Data, 4});
    EXPECT_TRUE(read.pending);
    EXPECT_EQ(memory.text(Data, 4), "....");

    ASSERT_EQ(::write(in.writeEnd(), "ab", 2), 2);
    readc = call(SYS_READC, 0u);
    EXPECT_FALSE(readc.pending);
    EXPECT_EQ(readc.value, uint32_t('a'));
    read = call(SYS_READ, {input, Data, 4});
    EXPECT_FALSE(read.pending);
    EXPECT_EQ(read.value, 3u);
    EXPECT_EQ(memory.text(Data, 1), "b");
    EXPECT_TRUE(call(SYS_READC, 0u).pending) << "nothing left to read";

    // Lowered, a read waits for the input.
    wake.lower();
    ASSERT_EQ(::write(in.writeEnd(), "c", 1), 1);
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('c'));
}

// The engine's side of a wait on the simulation thread: runs the work other threads post, on the
// waiting thread, until done() holds or the run is ended. It sleeps until woken, without a time
// limit: a read that returns was woken by its watch on the descriptor.
class ServingPeers : public kl::DebugCallRunner {
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    eslapi::VEXIReturn_t runDebuggerCall(kl::Runnable& call) override { return call.run(); }
    bool serveWhileWaiting(const std::function<bool()>& done, Clock::time_point, std::recursive_mutex*) override
    {
        std::unique_lock<std::mutex> hold(mutex_);
        ++waits_;
        changed_.notify_all();
        while (!done() && !ended_) {
            if (work_.empty()) {
                changed_.wait(hold);
                continue;
            }
            std::function<void()> job = std::move(work_.front());
            work_.pop_front();
            hold.unlock();
            job();
            hold.lock();
        }
        return true;
    }
    void wakeWaiting() override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        changed_.notify_all();
    }

    // Until the given number of serving waits has begun; false when none began within a liveness
    // bound (the read waited without serving).
    bool awaitWaits(int count)
    {
        std::unique_lock<std::mutex> hold(mutex_);
        return changed_.wait_for(hold, std::chrono::seconds(30), [&] { return waits_ >= count; });
    }
    void post(std::function<void()> job)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        work_.push_back(std::move(job));
        changed_.notify_all();
    }
    void endRun()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> work_;
    int waits_ = 0;
    bool ended_ = false;
};

// A console read that waits for input serves the peers' work on its own thread meanwhile and takes
// the input as soon as it comes.
TEST_F(SemihostingTest, AConsoleReadServesThePeersWhileItWaitsForInput)
{
    kl::platform::InputWake wake;
    ServingPeers peers;
    host.settings().consoleWake = &wake;
    host.settings().peers = &peers;
    const std::thread::id reader = std::this_thread::get_id();
    std::vector<std::thread::id> servedOn;
    std::thread peer([&] {
        for (int round = 1; round <= 2; ++round) {
            if (!peers.awaitWaits(round)) {
                ADD_FAILURE() << "the read did not serve the peers";
                EXPECT_EQ(::write(in.writeEnd(), "qrs", 3), 3);
                return;
            }
            std::mutex mutex;
            std::condition_variable ran;
            bool done = false;
            for (int i = 0; i < 3; ++i)
                peers.post([&] { servedOn.push_back(std::this_thread::get_id()); });
            peers.post([&] {
                std::lock_guard<std::mutex> hold(mutex);
                done = true;
                ran.notify_all();
            });
            std::unique_lock<std::mutex> hold(mutex);
            ran.wait(hold, [&] { return done; });
            EXPECT_EQ(::write(in.writeEnd(), round == 1 ? "q" : "rs", round), round);
        }
    });
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('q'));
    const uint32_t console = open(":tt", 0);
    memory.putString(Data, "....");
    EXPECT_EQ(call(SYS_READ, {console, Data, 4}).value, 2u) << "two of four bytes";
    EXPECT_EQ(memory.text(Data, 2), "rs");
    peer.join();
    EXPECT_EQ(servedOn, std::vector<std::thread::id>(6, reader));
    // Input that is there is read without a wait.
    ASSERT_EQ(::write(in.writeEnd(), "t", 1), 1);
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('t'));
}

// While a console read serves the peers, a stop leaves it pending, and the end of the run ends it
// with what it has: nothing read, as at the end of the input. Input that is there is still read.
TEST_F(SemihostingTest, AServingConsoleReadGivesWayToAStopAndEndsWithTheRun)
{
    kl::platform::InputWake wake;
    ServingPeers peers;
    host.settings().consoleWake = &wake;
    host.settings().peers = &peers;
    std::thread stopper([&] {
        EXPECT_TRUE(peers.awaitWaits(1)) << "the read did not serve the peers";
        wake.raise();
    });
    EXPECT_TRUE(call(SYS_READC, 0u).pending);
    stopper.join();
    wake.lower();

    std::thread ender([&] {
        if (!peers.awaitWaits(2)) {
            ADD_FAILURE() << "the read did not serve the peers";
            wake.raise();
        }
        peers.endRun();
    });
    Semihosting::Result readc = call(SYS_READC, 0u);
    ender.join();
    EXPECT_FALSE(readc.pending);
    EXPECT_EQ(readc.value, Fail);
    const uint32_t console = open(":tt", 0);
    memory.putString(Data, "....");
    Semihosting::Result read = call(SYS_READ, {console, Data, 4});
    EXPECT_FALSE(read.pending);
    EXPECT_EQ(read.value, 4u) << "nothing read";
    EXPECT_EQ(memory.text(Data, 4), "....");
    ASSERT_EQ(::write(in.writeEnd(), "u", 1), 1);
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('u'));
}

// Host files and a standard input that is a file are never waited on.
TEST_F(SemihostingTest, FileReadsDoNotGiveWayToAStop)
{
    kl::platform::InputWake wake;
    host.settings().consoleWake = &wake;
    wake.raise();
    const std::string path = dir + "/in.txt";
    std::ofstream(path) << "xyz";
    const uint32_t file = open(path, 0);
    EXPECT_EQ(call(SYS_READ, {file, Data, 3}).value, 0u);
    EXPECT_EQ(memory.text(Data, 3), "xyz");

    const int stdinFile = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stdinFile, 0);
    host.settings().stdinFd = stdinFile;
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('x'));
    const uint32_t console = open(":tt", 0);
    EXPECT_EQ(call(SYS_READ, {console, Data, 8}).value, 6u);
    EXPECT_EQ(memory.text(Data, 2), "yz");
    EXPECT_EQ(call(SYS_READC, 0u).value, Fail) << "its end";
    ::close(stdinFile);
}

TEST_F(SemihostingTest, TimeAndClock)
{
    uint32_t now = uint32_t(std::time(nullptr));
    uint32_t reported = call(SYS_TIME, 0u).value;
    EXPECT_LE(now, reported);
    EXPECT_LE(reported, now + 2);
    EXPECT_EQ(call(SYS_TICKFREQ, 0u).value, 1000000u);
    EXPECT_EQ(call(SYS_ELAPSED, WindowMemory::End - 4).value, Fail);
}

// Clock and elapsed count the simulation's time, not the host's: the same at each call while the
// simulation stands, whole units on ticks of 10 ns and of 1 ps, the elapsed count past 32 bits.
TEST_F(SemihostingTest, ClockAndElapsedCountSimulatedTime)
{
    struct Case {
        uint64_t ticks;
        double period;
        uint32_t centiseconds;
        uint64_t microseconds;
    };
    const Case cases[] = {
        {0, 1e-8, 0, 0},
        {999999, 1e-8, 0, 9999},           // just short of a centisecond
        {1000000, 1e-8, 1, 10000},         // 10 ms of 10 ns ticks
        {1000000000, 1e-8, 1000, 10000000}, // 10 s
        {1500000000000ull, 1e-12, 150, 1500000}, // 1.5 s of 1 ps ticks
        {1000000000000000ull, 1e-8, 1000000000u, 10000000000000ull}, // past 2^32 microseconds
    };
    tavcores::SimulatedTime simulated;
    host.settings().simulatedTime = [&simulated] { return simulated; };
    for (const Case& c : cases) {
        simulated = {c.ticks, c.period};
        EXPECT_EQ(call(SYS_CLOCK, 0u).value, c.centiseconds) << c.ticks;
        memory.putWords(Block, {0xFFFFFFFF, 0xFFFFFFFF});
        EXPECT_EQ(call(SYS_ELAPSED, Block).value, 0u);
        EXPECT_EQ(memory.word(Block) | uint64_t(memory.word(Block + 4)) << 32, c.microseconds) << c.ticks;
    }
    // Without a time source time stands at 0.
    host.settings().simulatedTime = nullptr;
    EXPECT_EQ(call(SYS_CLOCK, 0u).value, 0u);
}

TEST_F(SemihostingTest, SimpleAndUnservedOperations)
{
    struct Case {
        uint32_t operation;
        uint32_t word; // first block word
        uint32_t value;
        int error; // SYS_ERRNO afterwards, or 0 when not checked
    };
    const Case cases[] = {
        {SYS_ISERROR, 0xFFFFFFFF, 1, 0}, {SYS_ISERROR, 0x80000000, 1, 0}, {SYS_ISERROR, 0, 0, 0},
        {SYS_ISERROR, 42, 0, 0},         {SYS_TMPNAM, 0, Fail, ENOSYS},   {SYS_RENAME, 0, Fail, ENOSYS},
        {SYS_SYSTEM, 0, Fail, ENOSYS}, // host commands are never run
        {0x99, 0, Fail, ENOSYS},         {SYS_ISTTY, 77, Fail, EBADF},    {SYS_SEEK, 77, Fail, EBADF},
    };
    for (const Case& c : cases) {
        memory.putString(Data, "true");
        EXPECT_EQ(call(c.operation, {c.word, Data, 4}).value, c.value) << std::hex << c.operation;
        if (c.error != 0) {
            EXPECT_EQ(lastErrno(), uint32_t(c.error)) << std::hex << c.operation;
        }
    }
}

} // namespace

// A debugger's side of the console: it serves the calls it is set to, sees the output and supplies
// input while it has some.
class RecordingClient : public tavcores::SemihostClient {
public:
    bool offer(uint32_t operation, uint32_t parameter, uint32_t& value) override
    {
        offers.emplace_back(operation, parameter);
        if (operation != served)
            return false;
        value = answer;
        return true;
    }
    void output(uint32_t stream, const uint8_t* data, size_t length) override
    {
        shown.emplace_back(stream, std::string(reinterpret_cast<const char*>(data), length));
    }
    bool input(uint32_t length, bool raw, std::vector<uint8_t>& bytes) override
    {
        asked.emplace_back(length, raw);
        if (!serving)
            return false;
        bytes.assign(typed.begin(), typed.begin() + long(std::min<size_t>(typed.size(), length)));
        return true;
    }

    uint32_t served = ~0u;
    uint32_t answer = 0;
    bool serving = false;
    std::string typed;
    std::vector<std::pair<uint32_t, uint32_t>> offers;
    std::vector<std::pair<uint32_t, std::string>> shown;
    std::vector<std::pair<uint32_t, bool>> asked;
};

TEST_F(SemihostingTest, AClientSeesTheConsoleServesItsCallsAndInputWhileItHasSome)
{
    RecordingClient client;
    host.settings().client = &client;
    const uint32_t input = open(":tt", 0);
    const uint32_t output = open(":tt", 5);
    const uint32_t errors = open(":tt", 9);

    // Output still reaches the host, and the client with its stream.
    memory.putString(Data, "abc");
    EXPECT_EQ(call(SYS_WRITE, {output, Data, 3}).value, 0u);
    EXPECT_EQ(call(SYS_WRITE, {errors, Data, 2}).value, 0u);
    memory.putString(Data, "line\n");
    EXPECT_EQ(call(SYS_WRITE0, Data).value, 0u);
    EXPECT_EQ(call(SYS_WRITEC, Data).value, 0u);
    EXPECT_EQ(out.drain(), "abcline\nl");
    EXPECT_EQ(err.drain(), "ab");
    const std::vector<std::pair<uint32_t, std::string>> shown = {{1, "abc"}, {2, "ab"}, {1, "line\n"}, {1, "l"}};
    EXPECT_EQ(client.shown, shown);

    // A served call never reaches the host's implementation; a declined one does.
    client.served = SYS_TIME;
    client.answer = 1234567890;
    EXPECT_EQ(call(SYS_TIME, 0u).value, 1234567890u);
    EXPECT_NE(call(SYS_CLOCK, 0u).value, 1234567890u);
    EXPECT_EQ(client.offers.back(), std::make_pair(uint32_t(SYS_CLOCK), 0u));

    // Input: from the client while it serves (at most the length asked), else from the host's stdin.
    client.serving = true;
    client.typed = "hello";
    EXPECT_EQ(call(SYS_READ, {input, Data, 3}).value, 0u);
    EXPECT_EQ(memory.text(Data, 3), "hel");
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('h'));
    client.typed.clear();
    EXPECT_EQ(call(SYS_READ, {input, Data, 4}).value, 4u); // the read ended with nothing
    EXPECT_EQ(call(SYS_READC, 0u).value, Fail);
    client.serving = false;
    ASSERT_EQ(::write(in.writeEnd(), "k", 1), 1);
    EXPECT_EQ(call(SYS_READC, 0u).value, uint32_t('k'));
    const std::vector<std::pair<uint32_t, bool>> asked = {{3, false}, {1, true}, {4, false}, {1, true}, {1, true}};
    EXPECT_EQ(client.asked, asked);
    host.settings().client = nullptr;
}

TEST_F(SemihostingTest, AClientsReadLeftWithNothingByAComingStopIsMadeAgainAfterIt)
{
    RecordingClient client;
    client.serving = true;
    host.settings().client = &client;
    kl::platform::InputWake wake;
    host.settings().consoleWake = &wake;
    const uint32_t input = open(":tt", 0);
    struct Row {
        bool stopComing;
        const char* typed;
        bool pending;  // made again after the stop, nothing moved
        uint32_t left; // else: what SYS_READ of 4 leaves unread
    };
    const Row rows[] = {
        {true, "", true, 0},
        {true, "ab", false, 2}, // what came first is read
        {false, "", false, 4},  // the input's end
    };
    for (const Row& row : rows) {
        if (row.stopComing)
            wake.raise();
        else
            wake.lower();
        client.typed = row.typed;
        memory.putString(Data, "....");
        const Semihosting::Result read = call(SYS_READ, {input, Data, 4});
        EXPECT_EQ(read.pending, row.pending) << row.typed;
        const Semihosting::Result character = call(SYS_READC, 0u);
        EXPECT_EQ(character.pending, row.pending) << row.typed;
        if (row.pending) {
            EXPECT_EQ(memory.text(Data, 4), "....");
        } else {
            EXPECT_EQ(read.value, row.left) << row.typed;
            EXPECT_EQ(character.value, *row.typed != 0 ? uint32_t(uint8_t(row.typed[0])) : Fail) << row.typed;
        }
    }
    host.settings().client = nullptr;
    host.settings().consoleWake = nullptr;
}

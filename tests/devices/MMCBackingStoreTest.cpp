// The card's image store on real files: window sizes, the window cache, writes reaching the file, and
// the images it refuses or opens read-only.
#include "devices/mmc/MMCBackingStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace G = IoT_Halvane_48_NMS;
using Store = G::MMCBackingStore;
constexpr uint64_t KiB = 1024;
constexpr uint64_t MiB = 1024 * KiB;

// A private directory for one test. Each test declares it before its stores, so C++ destroys it
// after them, when no store holds the image. The `chmod` gives the owner write permission back
// before `rm`, because some tests take it away from their image.
struct Scratch {
    Scratch()
    {
        // `mkdtemp` writes the chosen name over the Xs, so the template has to be a writable
        // array.
        char pattern[] = "/tmp/mmc_store_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~Scratch() { std::system(("chmod -R u+w '" + dir + "'; rm -rf '" + dir + "'").c_str()); }
    // A file of `bytes` bytes, byte i holding i mod 251; sparse and zero when `sparse`.
    std::string file(const std::string& name, uint64_t bytes, bool sparse = false) const
    {
        const std::string path = dir + "/" + name;
        // Opening truncates, so a name used again, as in the row loop below, starts from an empty
        // file. 251 is prime, so the pattern does not line up with block or window sizes: byte 512
        // holds 512 mod 251 = 10, not 0, and a block fetched from the wrong place shows.
        std::ofstream out(path, std::ios::binary);
        if (!sparse)
            for (uint64_t i = 0; i < bytes; ++i)
                out.put(static_cast<char>(i % 251));
        out.close();
        // The stream is closed by now, so `truncate` has the last word on the length. It extends
        // the empty file with a hole that reads as zeros and takes almost no disk space.
        if (sparse) {
            EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
        }
        return path;
    }
    std::string dir;
};

std::string contents(const std::string& path)
{
    // Reads the file through a stream of its own, independent of a store's mapping. An empty file
    // gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process's mappings of `path`, as /proc/self/maps lists them.
std::vector<std::string> mappingsOf(const std::string& path)
{
    // The path is the last column of a maps line, so the end of the line is compared. The length
    // test comes first because the unsigned subtraction would wrap for a line shorter than the
    // path.
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> found;
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0)
            found.push_back(line);
    return found;
}

TEST(MMCBackingStore, WindowsFollowTheImageSizeAndGranularity)
{
    Scratch scratch;
    // `block` has to be a power of two, because the loop below aligns with `block - 1` as a mask.
    struct Row {
        uint64_t size;
        uint64_t granularity;
        uint64_t address;
        uint32_t block;
        uint64_t windowSize;
        uint64_t base;
        uint64_t length;
        bool found;
    };
    // The expected base is the address rounded down to the window size; the length is what the
    // file still holds from there, at most one window. For 64 KiB + 700 in a 100 KiB image that is
    // base 64 KiB and length 100 - 64 = 36 KiB. In the row that is not found, 100 bytes remain for
    // a 512-byte block; the row before it asks for 64 bytes at the same base, which fit.
    const Row rows[] = {
        {100 * KiB, 64 * KiB, 0, 512, 64 * KiB, 0, 64 * KiB, true},
        {100 * KiB, 64 * KiB, 64 * KiB + 700, 512, 64 * KiB, 64 * KiB, 36 * KiB, true},
        // The last block ends at the image's end; the next one would run past it.
        {100 * KiB, 64 * KiB, 100 * KiB - 512, 512, 64 * KiB, 64 * KiB, 36 * KiB, true},
        {2 * MiB, 4 * KiB, 2 * MiB - 512, 512, 2 * MiB, 0, 2 * MiB, true},
        {2 * MiB + 100, 4 * KiB, 2 * MiB + 10, 64, 2 * MiB, 2 * MiB, 100, true},
        {2 * MiB + 100, 4 * KiB, 2 * MiB, 512, 2 * MiB, 2 * MiB, 100, false},
        // Smaller than the granularity: one window of the granularity, cut to the file.
        {8 * KiB, 64 * KiB, 4 * KiB, 512, 64 * KiB, 0, 8 * KiB, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.size) + " at " + std::to_string(row.address));
        const std::string path = scratch.file("image", row.size);
        // The store lives for one iteration, so it has let go of the file before the next row
        // rewrites it.
        Store store(path, "soc.msd_mmc", row.granularity);
        ASSERT_TRUE(store.hasImage());
        EXPECT_EQ(store.size(), row.size);
        EXPECT_EQ(store.windowSize(), row.windowSize);
        // The non-null start value shows that a refused access sets the pointer to null.
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        EXPECT_EQ(store.accessBlock(row.address, row.block, data), row.found);
        // Checked for the refused access too: the window of the address is current even when it
        // has no room for the block.
        EXPECT_EQ(store.windowBase(), row.base);
        EXPECT_EQ(store.windowLength(), row.length);
        if (!row.found) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        // With 512-byte blocks, 64 KiB + 700 becomes 64 KiB + 512. The braces widen `block - 1` to
        // 64 bits before the complement; a 32-bit complement would clear the upper half of a large
        // address.
        const uint64_t aligned = row.address & ~uint64_t{row.block - 1};
        ASSERT_NE(data, nullptr);
        // The block's bytes are the file's bytes at its aligned address.
        for (uint32_t i = 0; i < row.block; ++i)
            ASSERT_EQ(data[i], (aligned + i) % 251) << i;
    }
}

TEST(MMCBackingStore, SeventeenWindowsTouchedKeepSixteenMapped)
{
    Scratch scratch;
    // Seventeen full windows of 2 MiB and a short one of 4 KiB. The file can be sparse because the
    // test looks at mappings and pointers, not at bytes.
    const std::string path = scratch.file("big", 17 * 2 * MiB + 4 * KiB, true);
    {
        Store store(path, "soc.msd_mmc");
        ASSERT_TRUE(store.hasImage());
        uint8_t* data = nullptr;
        // One access in each of the first sixteen windows fills the cache without pushing one out.
        for (uint64_t window = 0; window < 16; ++window)
            ASSERT_TRUE(store.accessBlock(window * 2 * MiB + 512, 512, data));
        EXPECT_EQ(store.mappedWindows(), 16u);
        EXPECT_EQ(mappingsOf(path).size(), 16u);

        // Inside the current window nothing is mapped or dropped.
        const std::vector<std::string> before = mappingsOf(path);
        // The first and last block of one window must lie in the same contiguous mapping, so their
        // pointers differ by 2 MiB - 512. Comparing whole maps lines also shows that the mapped
        // addresses stayed the same.
        uint8_t* first = nullptr;
        ASSERT_TRUE(store.accessBlock(15 * 2 * MiB, 512, first));
        ASSERT_TRUE(store.accessBlock(15 * 2 * MiB + 2 * MiB - 512, 512, data));
        EXPECT_EQ(data, first + 2 * MiB - 512);
        EXPECT_EQ(mappingsOf(path), before);

        // The seventeenth window takes the place of an older one, so the count stays at sixteen.
        // Which one goes is not fixed here.
        ASSERT_TRUE(store.accessBlock(16 * 2 * MiB, 512, data));
        EXPECT_EQ(store.mappedWindows(), 16u);
        EXPECT_EQ(mappingsOf(path).size(), 16u);
        // The short last window (4 KiB) is one of them.
        ASSERT_TRUE(store.accessBlock(17 * 2 * MiB + 3 * KiB, 512, data));
        EXPECT_EQ(store.windowLength(), 4 * KiB);
        EXPECT_EQ(mappingsOf(path).size(), 16u);
    }
    EXPECT_TRUE(mappingsOf(path).empty()) << "the store unmaps every window when it goes";
}

TEST(MMCBackingStore, WritesThroughABlockPointerReachTheFile)
{
    Scratch scratch;
    const std::string path = scratch.file("image", 3 * MiB);
    std::string expected = contents(path);
    {
        Store store(path, "soc.msd_mmc");
        ASSERT_FALSE(store.readOnly());
        uint8_t* data = nullptr;
        // The addresses lie in the first 2 MiB, beyond them and in the first 2 MiB again, so a
        // write is also tried after the store has been to another part of the image.
        for (uint64_t address : {uint64_t{0}, 2 * MiB + 1024, uint64_t{512}}) {
            ASSERT_TRUE(store.accessBlock(address, 512, data));
            // The cast keeps the low eight bits: byte 0 becomes 0xA5, byte 1 becomes 0xA4, and the
            // pattern repeats after 256 bytes.
            for (int i = 0; i < 512; ++i)
                data[i] = static_cast<uint8_t>(0xA5 ^ i);
            for (int i = 0; i < 512; ++i)
                expected[address + i] = static_cast<char>(0xA5 ^ i);
            // Seen by another reader of the file at once, while the store still holds it.
            EXPECT_EQ(contents(path), expected);
        }
    }
    // Destroying the store must neither lose nor alter what was written.
    EXPECT_EQ(contents(path), expected);
}

TEST(MMCBackingStore, ImagesItCannotUseGiveAStatusAndAText)
{
    Scratch scratch;
    const std::string missing = scratch.dir + "/missing.img";
    const std::string fifo = scratch.dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    struct Row {
        std::string file;
        int32_t status;
        std::string text;
    };
    // The number in the text is an `errno` value; on Linux 21 is EISDIR and 22 is EINVAL. A
    // missing file has its own status, apart from a file that exists but cannot be used.
    const Row rows[] = {
        {missing, Store::kNoImage, "no image file connected"},
        {scratch.dir, Store::kFailed, "Couldn't open '" + scratch.dir + "' (21)"},
        // Opening a FIFO would wait for a writer: it is refused before that.
        {fifo, Store::kFailed, "Couldn't open '" + fifo + "' (22)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        Store store(row.file, "soc.msd_mmc");
        EXPECT_FALSE(store.hasImage());
        EXPECT_EQ(store.status(), row.status);
        EXPECT_EQ(store.statusText(), row.text);
        EXPECT_EQ(store.size(), 0u);
        uint8_t* data = reinterpret_cast<uint8_t*>(1);
        EXPECT_FALSE(store.accessBlock(0, 512, data));
        EXPECT_EQ(data, nullptr);
    }
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "a missing image is not created";
}

TEST(MMCBackingStore, ASecondStoreIsRefusedBesideAWriterAndReadOnlyBesideReaders)
{
    Scratch scratch;
    const std::string path = scratch.file("image", 64 * KiB);
    {
        // Both stores belong to one process, so the exclusion has to work between two opens of the
        // file and not just between processes.
        Store writer(path, "first");
        ASSERT_TRUE(writer.hasImage());
        EXPECT_FALSE(writer.readOnly());
        Store second(path, "second");
        EXPECT_FALSE(second.hasImage());
        EXPECT_EQ(second.status(), Store::kFailed);
        EXPECT_EQ(second.statusText(), "Couldn't open '" + path + "' (" + std::to_string(EWOULDBLOCK) + ")");
    }
    // Without write bits both stores open as readers, and readers do not exclude each other.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    {
        Store reader(path, "first");
        Store second(path, "second");
        for (const Store* store : {&reader, &second}) {
            EXPECT_TRUE(store->hasImage());
            EXPECT_TRUE(store->readOnly());
            EXPECT_EQ(store->status(), Store::kOk);
        }
    }
    // A writable image that a reader holds is opened read-only beside it.
    Store reader(path, "first");
    // `reader` was opened while the file had no write bits and lives to the end of the test. The
    // `chmod` that follows makes the file writable again, so what keeps `second` read-only is the
    // reader beside it.
    ASSERT_TRUE(reader.readOnly());
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    Store second(path, "second");
    EXPECT_TRUE(second.hasImage());
    EXPECT_TRUE(second.readOnly());
}

TEST(MMCBackingStore, AnImageWithoutWriteBitsIsReadOnlyEvenForRoot)
{
    Scratch scratch;
    const std::string path = scratch.file("image", 16 * KiB);
    const std::string original = contents(path);
    // Root may open a file for writing whatever its mode, so the store has to go by the mode bits
    // and not by whether such an open succeeds.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    {
        Store store(path, "soc.msd_mmc");
        ASSERT_TRUE(store.hasImage());
        EXPECT_TRUE(store.readOnly());
        uint8_t* data = nullptr;
        ASSERT_TRUE(store.accessBlock(4096, 512, data));
        EXPECT_EQ(data[0], 4096 % 251);
    }
    // Only read views exist: a write through one faults instead of changing the file.
    EXPECT_DEATH(
        {
            Store store(path, "soc.msd_mmc");
            uint8_t* data = nullptr;
            store.accessBlock(0, 512, data);
            data[0] = 0x55;
        },
        "");
    // The death test runs its statement in a child process. A write that had reached the shared
    // file from there would show here.
    EXPECT_EQ(contents(path), original);
}

} // namespace

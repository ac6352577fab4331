#include "Framework/Runtime/SCXStreamInterface.h"
#include "bus/slave/BusSlave.h"
#include "bus/slave/PVBusSlaveMemoryCP.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSlaveSize = 0x10000;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A slave with its control port wired to the checkpoint object that saves it.
struct CheckpointedSlave {
    CheckpointedSlave() { EXPECT_TRUE(control.connect(&slave.control)); }

    uint8_t byteAt(uint64_t address)
    {
        uint64_t limit = 0;
        return *control.getReadStorage(address, &limit);
    }
    void fill(uint64_t address, uint64_t size, uint8_t seed)
    {
        for (uint64_t i = 0; i < size;) {
            uint64_t limit = 0;
            uint8_t* bytes = control.getWriteStorage(address + i, &limit);
            const uint64_t n = std::min(limit - (address + i), size - i);
            for (uint64_t j = 0; j < n; ++j)
                bytes[j] = uint8_t(seed + i + j + ((i + j) >> 8));
            i += n;
        }
    }
    std::vector<pv::PVBusSlaveRegionInfo> regions()
    {
        std::vector<pv::PVBusSlaveRegionInfo> list;
        const uint32_t handle = control.getRegionIterHandle();
        pv::PVBusSlaveRegionInfo info;
        while (control.getNextRegionInfo(handle, &info))
            list.push_back(info);
        return list;
    }

    pv::BusSlave slave{"board:ram", nullptr, kSlaveSize, 3};
    pv::BusSlaveControl control;
    PVBusSlaveMemoryCP checkpoint{nullptr, &control, kSlaveSize};
};

// Fails opening, writing or reading "data"; everything else goes to the directory store.
class FaultyStore : public cp::StreamInterface {
public:
    enum Fault { kNone, kOpen, kWrite, kEmptyWrite };

    FaultyStore(cp::StreamInterface& inner, Fault fault) : inner_(inner), fault_(fault) {}
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    int32_t open(const char* name, int32_t mode) override
    {
        const bool data = std::string(name) == "data";
        if (data && fault_ == kOpen)
            return -1;
        const int32_t handle = inner_.open(name, mode);
        if (data)
            dataHandle_ = handle;
        return handle;
    }
    void close(int32_t handle) override
    {
        if (handle == dataHandle_)
            ++dataCloses;
        inner_.close(handle);
    }
    int32_t read(int32_t handle, void* buffer, uint32_t count) override { return inner_.read(handle, buffer, count); }
    int32_t write(int32_t handle, const void* data, uint32_t count) override
    {
        if (handle == dataHandle_ && fault_ == kWrite)
            return -1;
        if (handle == dataHandle_ && fault_ == kEmptyWrite)
            return 0;
        return inner_.write(handle, data, count);
    }

    int dataCloses = 0;

private:
    cp::StreamInterface& inner_;
    Fault fault_;
    int32_t dataHandle_ = -2;
};

class MemoryCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/memory_checkpoint_XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir_ = path;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string root() const { return dir_ + "/board.ram-root"; }
    std::string data() const { return dir_ + "/board.ram-data"; }

    bool save(CheckpointedSlave& s)
    {
        scx::SCXStreamInterface store(dir_, "board.ram");
        return s.checkpoint.save(&store);
    }
    bool restore(CheckpointedSlave& s)
    {
        scx::SCXStreamInterface store(dir_, "board.ram");
        return s.checkpoint.restore(&store);
    }
    // The error text of a restore that must fail.
    std::string restoreError(CheckpointedSlave& s)
    {
        try {
            restore(s);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(no error)";
    }
    // A "root" stream with the given regions, as a save writes it.
    void writeRoot(const std::string& regions)
    {
        writeFile(root(), "{\n \"component\": \"\",\n \"version\": [1, 0, 0],\n \"preconditions\": {},\n"
                          " \"regions\": [" +
                              regions + "]\n}\n");
    }

    std::string dir_;
};

TEST_F(MemoryCheckpointTest, TwoPagesSaveAsRegionsAndBytesAndRestoreIntoAFreshSlave)
{
    CheckpointedSlave saved;
    saved.fill(0x2000, 0x1000, 3);
    // Making part of a page ignore writes splits it into blocks; each block is a region.
    saved.slave.setAccess(0x5800, 0x6000, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_IGNORE);
    saved.fill(0x5000, 0x1000, 90);
    const auto regions = saved.regions();
    ASSERT_GE(regions.size(), 3u);
    std::string expectedData;
    for (const auto& r : regions)
        for (uint64_t a = r.base; a < r.end; ++a)
            expectedData.push_back(char(saved.byteAt(a)));
    ASSERT_EQ(expectedData.size(), 0x2000u);

    ASSERT_TRUE(save(saved));

    // "root" as Python's json reads it: the header, then base and size of every region in save order.
    const std::string script = R"(
import json, sys
with open(sys.argv[1]) as f:
    root = json.load(f)
print(list(root.keys()))
print(' '.join('%x:%d:%s' % (r['base'], r['size'], ','.join(r.keys())) for r in root['regions']))
)";
    const auto python = testsupport::runProgram("/usr/bin/env", {"python3", "-c", script, root()});
    ASSERT_TRUE(python.exited && python.exitStatus == 0) << python.err;
    std::string listed;
    for (const auto& r : regions) {
        char text[64];
        std::snprintf(text, sizeof text, "%llx:%llu:base,size", static_cast<unsigned long long>(r.base),
                      static_cast<unsigned long long>(r.end - r.base));
        listed += (listed.empty() ? "" : " ") + std::string(text);
    }
    EXPECT_EQ(python.out, "['component', 'version', 'preconditions', 'regions']\n" + listed + "\n");
    // Ascending pages; inside the refined page, descending blocks.
    EXPECT_EQ(regions.front().base, 0x2000u);
    EXPECT_GT(regions[1].base, regions[2].base);

    // "data" byte for byte, as cmp sees it.
    const std::string expectedFile = dir_ + "/expected-data";
    writeFile(expectedFile, expectedData);
    const auto cmp = testsupport::runProgram("/usr/bin/cmp", {expectedFile, data()});
    EXPECT_TRUE(cmp.exited && cmp.exitStatus == 0) << cmp.out << cmp.err;

    CheckpointedSlave fresh;
    ASSERT_TRUE(restore(fresh));
    for (const auto& r : regions)
        for (uint64_t a = r.base; a < r.end; ++a)
            ASSERT_EQ(fresh.byteAt(a), saved.byteAt(a)) << std::hex << a;
    EXPECT_EQ(fresh.regions().size(), 2u);
}

TEST_F(MemoryCheckpointTest, ASlaveWithoutPagesSavesNothingAndRestoresNothing)
{
    CheckpointedSlave empty;
    ASSERT_TRUE(save(empty));
    EXPECT_EQ(readFile(data()), "");
    const auto python = testsupport::runProgram(
        "/usr/bin/env", {"python3", "-c", "import json,sys; print(json.load(open(sys.argv[1]))['regions'])", root()});
    EXPECT_EQ(python.out, "[]\n") << python.err;

    CheckpointedSlave other;
    other.fill(0x1000, 16, 1);
    ASSERT_TRUE(restore(other));
    EXPECT_EQ(other.byteAt(0x1000), 1);
    EXPECT_EQ(other.regions().size(), 1u);
}

TEST_F(MemoryCheckpointTest, AShortDataStreamRestoresNothing)
{
    CheckpointedSlave saved;
    saved.fill(0x1000, 0x1000, 5);
    saved.fill(0x4000, 0x1000, 50);
    ASSERT_TRUE(save(saved));
    const std::string bytes = readFile(data());
    for (size_t length : {size_t(0), size_t(10), size_t(0x1000), size_t(0x1000 + 100), bytes.size() - 1}) {
        SCOPED_TRACE(length);
        writeFile(data(), bytes.substr(0, length));
        CheckpointedSlave fresh;
        fresh.fill(0x1000, 0x1000, 200);
        const uint8_t before[2] = {fresh.byteAt(0x1000), fresh.byteAt(0x1FFF)};
        EXPECT_EQ(restoreError(fresh), "Couldn't read from data stream\n");
        EXPECT_EQ(fresh.byteAt(0x1000), before[0]);
        EXPECT_EQ(fresh.byteAt(0x1FFF), before[1]);
        EXPECT_NE(fresh.byteAt(0x1000), saved.byteAt(0x1000));
    }
    // Regions a data stream never held: the first ones are not restored either.
    writeFile(data(), bytes);
    std::string regions = R"({"base": 4096, "size": 4096}, {"base": 16384, "size": 4096})";
    for (int i = 0; i < 10; ++i)
        regions += R"(, {"base": )" + std::to_string(0x5000 + i * 4096) + R"(, "size": 4096})";
    writeRoot(regions);
    CheckpointedSlave fresh;
    fresh.fill(0x1000, 0x1000, 200);
    const uint8_t before = fresh.byteAt(0x1000);
    EXPECT_EQ(restoreError(fresh), "Couldn't read from data stream\n");
    EXPECT_EQ(fresh.byteAt(0x1000), before);
}

TEST_F(MemoryCheckpointTest, DataStreamFailuresGiveTheirTextsAndCloseTheStream)
{
    CheckpointedSlave slave;
    slave.fill(0x1000, 64, 5);
    scx::SCXStreamInterface directory(dir_, "board.ram");
    const struct {
        FaultyStore::Fault fault;
        const char* text;
        int closes;
    } cases[] = {{FaultyStore::kOpen, "Couldn't open data stream", 0},
                 {FaultyStore::kWrite, "Couldn't write to data stream", 1},
                 {FaultyStore::kEmptyWrite, "Couldn't write to data stream", 1}};
    for (const auto& c : cases) {
        FaultyStore store(directory, c.fault);
        std::string text = "(no error)";
        try {
            slave.checkpoint.save(&store);
        } catch (const std::runtime_error& e) {
            text = e.what();
        }
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(store.dataCloses, c.closes);
    }
    // The next pass starts clean.
    EXPECT_TRUE(save(slave));
}

TEST_F(MemoryCheckpointTest, HostileRegionsAreRefusedBeforeAnythingIsRead)
{
    const struct {
        const char* regions;
        const char* fault;
    } cases[] = {
        {R"({"base": 4096, "size": 5000})", "its size is not 1 to 4096 bytes"},
        {R"({"base": 4096, "size": 0})", "its size is not 1 to 4096 bytes"},
        {R"({"base": 18446744073709551615, "size": 2})", "it runs past the end of the address space"},
        {R"({"base": 18446744073709547520, "size": 4096})", "it runs past the end of the address space"},
        {R"({"base": 65536, "size": 16})", "it lies outside the memory's 0x10000 bytes"},
        {R"({"base": 8192, "size": 16}, {"base": 1099511627776, "size": 4096})",
         "it lies outside the memory's 0x10000 bytes"},
        {R"({"base": 4088, "size": 16})", "it crosses a 4 KiB page"},
        {R"({"base": 8192, "size": 4096}, {"base": 12290, "size": 4096})", "it crosses a 4 KiB page"},
    };
    for (const auto& c : cases) {
        writeRoot(c.regions);
        writeFile(data(), std::string(3 * 4096 + 5000, '\x77'));
        CheckpointedSlave fresh;
        fresh.fill(0x3000, 0x1000, 9);
        const uint8_t before = fresh.byteAt(0x3002);
        const std::string error = restoreError(fresh);
        EXPECT_NE(error.find("Bad region"), std::string::npos) << error;
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        EXPECT_EQ(fresh.byteAt(0x3002), before);
    }
}

} // namespace

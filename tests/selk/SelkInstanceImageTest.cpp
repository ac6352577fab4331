#include "selk/SelkInstanceImage.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkGlobalInstance.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkInstanceImageCallback.h"
#include "selk/SelkRequest.h"
#include "selk/SelkU64Json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

using namespace selk::r0master;
using Words = std::vector<uint64_t>;
using Bytes = std::vector<uint8_t>;

constexpr SelkU64JsonEncodedName kPath("path");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kRawAddr("rawAddr");
constexpr SelkU64JsonEncodedName kRawSpaceId("rawSpaceId");
constexpr SelkU64JsonEncodedName kTag("tag");
constexpr SelkU64JsonEncodedName kPosition("position");
constexpr SelkU64JsonEncodedName kEnd("end");

constexpr uint64_t kMiB = 0x100000;
constexpr uint64_t kNone = ~uint64_t(0);

Words pack(const Bytes& bytes)
{
    Words words((bytes.size() + 7) / 8, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        words[i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
    return words;
}

std::map<std::string, SelkValue> objectOf(const SelkValue& value)
{
    std::map<std::string, SelkValue> members;
    SelkU64JsonReader reader;
    reader.init(value);
    reader.readMap(members);
    return members;
}

std::vector<std::map<std::string, SelkValue>> arrayOfObjects(const SelkValue& value)
{
    std::vector<std::map<std::string, SelkValue>> list;
    SelkU64JsonReader reader;
    reader.init(value);
    SelkU64JsonObjectReader array = reader.openArray();
    while (!array.atEnd()) {
        std::map<std::string, SelkValue> members;
        array.reader().readMap(members);
        list.push_back(members);
    }
    return list;
}

Words wordsOf(const SelkValue& value)
{
    Words words;
    readU64Array(value, words);
    return words;
}

Bytes randomBytes(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = uint8_t(generator());
    return bytes;
}

// A scratch directory of the test's own, removed with its files afterwards.
class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/selk-image-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    ~Scratch()
    {
        for (const std::string& file : files_)
            std::remove(file.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        files_.push_back(path);
        return path;
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

// The chunks a caller hands out for a pull, and the calls it got; a chunk can be bent to test the
// target's checks.
class ChunkServer {
public:
    void image_loadDataRead(SelkIncomingRequest& request)
    {
        const uint64_t tag = request.getArg<uint64_t>(kTag);
        const uint64_t position = request.getArg<uint64_t>(kPosition);
        const uint64_t size = request.getArg<uint64_t>(kSize);
        bool end = false;
        request.getOptionalArg(kEnd, end);
        calls.emplace_back(tag, position, size, end);
        if (failWith != E_ok)
            return answer(request, request.setError(failWith, "the caller's own failure", ""));
        Bytes chunk;
        if (position < image.size())
            chunk.assign(image.begin() + long(position),
                         image.begin() + long(std::min<uint64_t>(image.size(), position + size)));
        Words words = pack(chunk);
        uint64_t reported = chunk.size();
        if (extraWord)
            words.push_back(0);
        if (oversize)
            reported = size + 8, words.resize((reported + 7) / 8);
        SelkU64JsonEncoder& encoder = request.beginResult();
        {
            SelkU64JsonObjectWriter object = encoder.beginObject();
            object.addMember(kData, words);
            object.addMember(kSize, reported);
        }
        answer(request, request.closeResponse());
    }
    void answer(SelkIncomingRequest& request, const Words& words)
    {
        instance->getDecoder().sendResponse(request, words);
    }

    SelkInstance* instance = nullptr;
    Bytes image;
    bool extraWord = false;
    bool oversize = false;
    int32_t failWith = E_ok;
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t, bool>> calls;
};

class Images : public ::testing::Test {
public:
    void SetUp() override
    {
        SelkInstanceMemory& memory = target.getComposer().getMemoryAddOn();
        MemorySpaceInfo& space = memory.addMemorySpace("Memory");
        space.maxAddr = memoryBytes.size() - 1;
        space.writeDelegate = MemoryWriteDelegate::fromMember<Images, &Images::writeMemory>(this);
        image().setLoadFileDelegate(ImageLoadFileDelegate::fromMember<Images, &Images::loadFile>(this));
        server.instance = &client;
    }
    SelkInstanceImage& image() { return target.getComposer().getImageAddOn(); }
    int32_t writeMemory(const MemorySpaceInfo&, uint64_t address, uint64_t byteWidth, uint64_t count,
                        const MemoryAttributes&, const uint64_t* data, MemoryWriteResult&)
    {
        ++writes;
        EXPECT_EQ(byteWidth, 1u);
        for (uint64_t i = 0; i < count; ++i)
            memoryBytes.at(address + i) = uint8_t(data[i / 8] >> (8 * (i % 8)));
        return E_ok;
    }
    int32_t loadFile(const std::string& path)
    {
        files.push_back(path);
        return loadCode;
    }
    int32_t loadData(const Words& words, uint64_t size)
    {
        loaded = words;
        loadedSize = size;
        return loadCode;
    }

    // Calls a function of the target from the client; lastError holds the error text.
    template <typename Build>
    int32_t call(const char* method, Build build)
    {
        SelkRequest request;
        request.setMethod(method, target.getInstanceId());
        build(request);
        SelkValue answer;
        const int32_t code = client.getReturningCaller().call(request, answer);
        lastError = client.getReturningCaller().getLastError();
        result = answer;
        return code;
    }
    std::vector<std::map<std::string, SelkValue>> metaList()
    {
        EXPECT_EQ(call("image_getMetaInfoList", [](SelkRequest&) {}), E_ok);
        return arrayOfObjects(result);
    }
    Bytes memoryAt(uint64_t address, size_t count) const
    {
        return Bytes(memoryBytes.begin() + long(address), memoryBytes.begin() + long(address + count));
    }

    SelkGlobalInstance global;
    SelkInstance target{&global, "component.board.cpu0", SelkInstance::THROW_ON_ERROR};
    SelkInstance client{&global, "client.loader", SelkInstance::THROW_ON_ERROR};
    Bytes memoryBytes = Bytes(4 * kMiB, 0);
    int writes = 0;
    std::vector<std::string> files;
    int32_t loadCode = E_ok;
    Words loaded;
    uint64_t loadedSize = 0;
    SelkValue result;
    std::string lastError;
    ChunkServer server;
    Scratch scratch;
};

TEST_F(Images, RawAndFormatLoadsAreListedInLoadOrderWithWhatTheyWere)
{
    const Bytes bytes = randomBytes(13, 1);
    EXPECT_EQ(call("image_loadFile", [](SelkRequest& r) { r.addParam(kPath, std::string("/boot/app.elf")); }), E_ok);
    EXPECT_EQ(files, std::vector<std::string>{"/boot/app.elf"});
    EXPECT_EQ(call("image_loadData",
                   [&](SelkRequest& r) {
                       r.addParam(kData, pack(bytes));
                       r.addParam(kSize, uint64_t(bytes.size()));
                       r.addParam(kRawAddr, uint64_t(0x1000));
                       r.addParam(kRawSpaceId, uint64_t(0));
                   }),
              E_ok);
    EXPECT_EQ(memoryAt(0x1000, 13), bytes);
    EXPECT_EQ(memoryBytes.at(0x100D), 0);
    const auto list = metaList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].at("path").getString(), "/boot/app.elf");
    EXPECT_TRUE(list[0].at("instanceSideFile").getBool());
    EXPECT_EQ(list[0].at("instId").getU64(), client.getInstanceId());
    EXPECT_EQ(list[0].count("rawAddr") + list[0].count("rawSpaceId"), 0u);
    EXPECT_EQ(list[1].at("path").getString(), "");
    EXPECT_FALSE(list[1].at("instanceSideFile").getBool());
    EXPECT_EQ(list[1].at("rawAddr").getU64(), 0x1000u);
    EXPECT_EQ(list[1].at("rawSpaceId").getU64(), 0u);
    EXPECT_EQ(call("image_clearMetaInfoList", [](SelkRequest&) {}), E_ok);
    EXPECT_TRUE(metaList().empty());
}

TEST_F(Images, BadArgumentsAndFilesAreRefusedWithNothingLoaded)
{
    const std::string missing = scratch.dir() + "/missing.bin";
    image().setLoadFileDelegate(ImageLoadFileDelegate());
    struct Row {
        const char* what;
        const char* method;
        std::string path;
        Words data;
        uint64_t size;
        uint64_t rawAddr, rawSpaceId;
        int32_t code;
        std::string message;
    };
    const Row rows[] = {
        {"address alone",
         "image_loadFile",
         missing,
         {},
         kNone,
         0x1000,
         kNone,
         E_missing_mandatory_argument,
         "Both rawAddr and rawSpaceId must be specified"},
        {"space alone",
         "image_loadFile",
         missing,
         {},
         kNone,
         kNone,
         0,
         E_missing_mandatory_argument,
         "Both rawAddr and rawSpaceId must be specified"},
        {"missing file",
         "image_loadFile",
         missing,
         {},
         kNone,
         0x1000,
         0,
         E_error_opening_file,
         "Failed to read file '" + missing + "'"},
        {"directory",
         "image_loadFile",
         scratch.dir(),
         {},
         kNone,
         0x1000,
         0,
         E_error_opening_file,
         "Failed to read file '" + scratch.dir() + "'"},
        {"no file loader",
         "image_loadFile",
         missing,
         {},
         kNone,
         kNone,
         kNone,
         E_not_implemented,
         "Failed to load image from file '" + missing + "'"},
        {"size 9, one word",
         "image_loadData",
         "",
         {1},
         9,
         0x1000,
         0,
         E_data_size_error,
         "The length of data is always floor((size+7)/8)"},
        {"size 8, two words",
         "image_loadData",
         "",
         {1, 2},
         8,
         0x1000,
         0,
         E_data_size_error,
         "The length of data is always floor((size+7)/8)"},
        {"size near 2^64",
         "image_loadData",
         "",
         {1},
         kNone - 3,
         0x1000,
         0,
         E_data_size_error,
         "The length of data is always floor((size+7)/8)"},
        {"data address alone",
         "image_loadData",
         "",
         {1},
         1,
         0x1000,
         kNone,
         E_missing_mandatory_argument,
         "Both rawAddr and rawSpaceId must be specified"},
        {"no data loader",
         "image_loadData",
         "hint.elf",
         {1},
         1,
         kNone,
         kNone,
         E_not_implemented,
         "Failed to load image from data"},
        {"unknown space",
         "image_loadData",
         "",
         {1},
         1,
         0x1000,
         7,
         E_unknown_memory_space_id,
         "Unknown memory space id."},
        {"outside the space",
         "image_loadData",
         "",
         {1},
         1,
         4 * kMiB,
         0,
         E_address_out_of_range,
         "address should be within [minAddr...maxAddr]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int32_t code = call(row.method, [&](SelkRequest& r) {
            if (!row.path.empty())
                r.addParam(kPath, row.path);
            if (std::string(row.method) == "image_loadData") {
                r.addParam(kData, row.data);
                r.addParam(kSize, row.size);
            }
            if (row.rawAddr != kNone)
                r.addParam(kRawAddr, row.rawAddr);
            if (row.rawSpaceId != kNone)
                r.addParam(kRawSpaceId, row.rawSpaceId);
        });
        EXPECT_EQ(code, row.code);
        EXPECT_EQ(lastError.substr(0, row.message.size()), row.message);
        // A refused memory_write still came back as its own answer: nothing was recorded before it.
        if (row.code != E_unknown_memory_space_id && row.code != E_address_out_of_range) {
            EXPECT_TRUE(metaList().empty());
        }
        EXPECT_EQ(call("image_clearMetaInfoList", [](SelkRequest&) {}), E_ok);
    }
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(call("image_loadData", [](SelkRequest& r) { r.addParam(kSize, uint64_t(1)); }),
              E_missing_mandatory_argument);
}

TEST_F(Images, FormatLoadsHandTheOwnerTheWordsAndPassItsCodeBack)
{
    image().setLoadDataDelegate(ImageLoadDataDelegate::fromMember<Images, &Images::loadData>(this));
    const Bytes bytes = randomBytes(21, 2);
    auto load = [&] {
        return call("image_loadData", [&](SelkRequest& r) {
            r.addParam(kData, pack(bytes));
            r.addParam(kSize, uint64_t(bytes.size()));
            r.addParam(kPath, std::string("host/hello.elf"));
        });
    };
    loadCode = E_unknown_image_format;
    EXPECT_EQ(load(), E_unknown_image_format);
    EXPECT_EQ(lastError, "Failed to load image from data");
    EXPECT_TRUE(metaList().empty());
    loadCode = E_ok;
    EXPECT_EQ(load(), E_ok);
    EXPECT_EQ(loaded, pack(bytes));
    EXPECT_EQ(loadedSize, 21u);
    const auto list = metaList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].at("path").getString(), "host/hello.elf");
    EXPECT_EQ(writes, 0);
}

TEST_F(Images, RawFilesAreWrittenWholeAndAnEmptyOneWritesNothing)
{
    const Bytes bytes = randomBytes(3 * 1024 + 3, 3);
    const std::string path = scratch.write("raw.bin", bytes);
    const std::string empty = scratch.write("empty.bin", {});
    for (const std::string& file : {path, empty}) {
        EXPECT_EQ(call("image_loadFile",
                       [&](SelkRequest& r) {
                           r.addParam(kPath, file);
                           r.addParam(kRawAddr, uint64_t(0x2001));
                           r.addParam(kRawSpaceId, uint64_t(0));
                       }),
                  E_ok);
    }
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(memoryAt(0x2001, bytes.size()), bytes);
    const auto list = metaList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].at("path").getString(), empty);
    EXPECT_TRUE(files.empty());
}

class Pulls : public Images {
protected:
    void SetUp() override
    {
        Images::SetUp();
        client.getDecoder().registerFunction(&server, "image_loadDataRead", &ChunkServer::image_loadDataRead, "{}",
                                             "ChunkServer");
    }
    int32_t pull(uint64_t tag)
    {
        return call("image_loadDataPull", [&](SelkRequest& r) {
            r.addParam(kTag, tag);
            r.addParam(kRawAddr, uint64_t(0x10));
            r.addParam(kRawSpaceId, uint64_t(0));
        });
    }
    typedef std::tuple<uint64_t, uint64_t, uint64_t, bool> Call;
};

TEST_F(Pulls, ChunksAreAskedInMegabytesThenTheEndAndLandInMemory)
{
    struct Row {
        uint64_t bytes;
        std::vector<Call> calls;
    };
    const Row rows[] = {
        {5 * kMiB / 2, {{7, 0, kMiB, false}, {7, kMiB, kMiB, false}, {7, 2 * kMiB, kMiB, false}, {7, 0, 0, true}}},
        {kMiB, {{7, 0, kMiB, false}, {7, kMiB, kMiB, false}, {7, 0, 0, true}}},
        {3, {{7, 0, kMiB, false}, {7, 0, 0, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        server.calls.clear();
        server.image = randomBytes(row.bytes, unsigned(row.bytes));
        EXPECT_EQ(pull(7), E_ok) << lastError;
        EXPECT_EQ(server.calls, row.calls);
        EXPECT_EQ(memoryAt(0x10, row.bytes), server.image);
    }
    EXPECT_EQ(metaList().size(), 3u);
}

TEST_F(Pulls, BentChunksAndCallerFailuresLoadNothing)
{
    struct Row {
        const char* what;
        bool extraWord, oversize;
        int32_t failWith;
        int32_t code;
        const char* message;
    };
    const Row rows[] = {
        {"a word too many", true, false, E_ok, E_data_size_error, "Failed to pull data from the caller"},
        {"more than asked", false, true, E_ok, E_data_size_error, "Failed to pull data from the caller"},
        {"the caller fails", false, false, E_io_error, E_io_error, "the caller's own failure"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        server.image = randomBytes(100, 4);
        server.extraWord = row.extraWord;
        server.oversize = row.oversize;
        server.failWith = row.failWith;
        EXPECT_EQ(pull(1), row.code);
        EXPECT_EQ(lastError, row.message);
    }
    EXPECT_EQ(writes, 0);
    EXPECT_TRUE(metaList().empty());
}

TEST_F(Images, TheCallbackServesAPullFromAHostFileAndClosesItAtTheEnd)
{
    SelkInstanceImage_Callback& callback = client.getComposer().getImageCallbackAddOn();
    const Bytes bytes = randomBytes(kMiB + 5, 5);
    const std::string path = scratch.write("pulled.bin", bytes);
    EXPECT_EQ(callback.openImage(scratch.dir() + "/missing"), SelkInstanceImage_Callback::kInvalidTag);
    const uint64_t tag = callback.openImage(path);
    EXPECT_EQ(tag, 0u);
    EXPECT_EQ(callback.openImage(path), 1u);
    EXPECT_EQ(call("image_loadDataPull",
                   [&](SelkRequest& r) {
                       r.addParam(kTag, tag);
                       r.addParam(kRawAddr, uint64_t(0x100));
                       r.addParam(kRawSpaceId, uint64_t(0));
                   }),
              E_ok)
        << lastError;
    EXPECT_EQ(memoryAt(0x100, bytes.size()), bytes);

    // The end call closed tag 0; tag 1 is still served, from any position.
    auto read = [&](uint64_t which, uint64_t position, uint64_t size, bool end) {
        SelkRequest request;
        request.setMethod("image_loadDataRead", client.getInstanceId());
        request.addParam(kTag, which);
        request.addParam(kPosition, position);
        request.addParam(kSize, size);
        if (end)
            request.addParam(kEnd, true);
        SelkValue answer;
        const int32_t code = target.getReturningCaller().call(request, answer);
        lastError = target.getReturningCaller().getLastError();
        result = answer;
        return code;
    };
    EXPECT_EQ(read(0, 0, 8, false), E_io_error);
    EXPECT_EQ(lastError, "Failed to read data");
    ASSERT_EQ(read(1, 3, 10, false), E_ok);
    EXPECT_EQ(objectOf(result).at("size").getU64(), 10u);
    EXPECT_EQ(wordsOf(objectOf(result).at("data")), pack(Bytes(bytes.begin() + 3, bytes.begin() + 13)));
    ASSERT_EQ(read(1, bytes.size() + 100, 10, false), E_ok);
    EXPECT_EQ(objectOf(result).at("size").getU64(), 0u);
    EXPECT_TRUE(wordsOf(objectOf(result).at("data")).empty());
    EXPECT_EQ(read(1, 0, SelkInstanceImage_Callback::kMaxRead + 1, false), E_data_size_error);
    ASSERT_EQ(read(1, 0, 0, true), E_ok);
    EXPECT_EQ(objectOf(result).at("size").getU64(), 0u);
    EXPECT_EQ(read(1, 0, 1, false), E_io_error);
}

// Records the memory writes of a raw load instead of sending them.
class RecordingCaller : public SelkFunctionCaller {
public:
    RecordingCaller() : SelkFunctionCaller(static_cast<SelkConnectionInterface*>(nullptr), false) {}
    int32_t memory_write(uint64_t, uint64_t, uint64_t address, uint64_t byteWidth, uint64_t count, const Words& data,
                         const std::map<std::string, SelkValue>*, Words& errors) override
    {
        EXPECT_EQ(byteWidth, 1u);
        EXPECT_EQ(data.size(), (count + 7) / 8);
        writes.push_back({address, count, data.empty() ? 0 : data[0]});
        errors.clear();
        return E_ok;
    }
    struct Write {
        uint64_t address, count, firstWord;
    };
    std::vector<Write> writes;
};

class RecordingTarget : public SelkInstance {
public:
    using SelkInstance::SelkInstance;
    SelkFunctionCaller& getFunctionCaller() override { return recorder; }
    RecordingCaller recorder;
};

TEST(ImageFiles, ARawFileAboveOneWriteGoesInMegabyteWritesReadAsTheyGo)
{
    Scratch scratch;
    const std::string path = scratch.write("big.bin", {});
    // Sparse: only the marks take room on disk.
    const uint64_t size = SelkInstanceImage::kMaxOneWrite + 12;
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    const uint64_t mark = 0x0123456789ABCDEFull;
    ASSERT_EQ(::pwrite(fd, &mark, 8, off_t(kMiB)), 8);
    ASSERT_EQ(::pwrite(fd, &mark, 8, off_t(size - 12)), 8);
    ::close(fd);

    SelkGlobalInstance global;
    RecordingTarget target(&global, "component.board.cpu0", SelkInstance::THROW_ON_ERROR);
    target.getComposer().getImageAddOn();
    SelkInstance client(&global, "client.loader", SelkInstance::THROW_ON_ERROR);
    SelkRequest request;
    request.setMethod("image_loadFile", target.getInstanceId());
    request.addParam(kPath, path);
    request.addParam(kRawAddr, uint64_t(0x1000));
    request.addParam(kRawSpaceId, uint64_t(0));
    ASSERT_EQ(client.getReturningCaller().call(request), E_ok) << client.getReturningCaller().getLastError();

    const std::vector<RecordingCaller::Write>& writes = target.recorder.writes;
    ASSERT_EQ(writes.size(), SelkInstanceImage::kMaxOneWrite / kMiB + 1);
    for (size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].address, 0x1000 + i * kMiB) << i;
        EXPECT_EQ(writes[i].count, i + 1 < writes.size() ? kMiB : 12u) << i;
    }
    EXPECT_EQ(writes[0].firstWord, 0u);
    EXPECT_EQ(writes[1].firstWord, mark);
    EXPECT_EQ(writes.back().firstWord, mark);
}

TEST(ImageFiles, AWholeHostFileBecomesImageWords)
{
    Scratch scratch;
    const Bytes bytes = randomBytes(19, 6);
    Words words;
    uint64_t size = 0;
    EXPECT_EQ(SelkInstanceImage_Callback::readImageFile(scratch.write("f.bin", bytes), words, size), E_ok);
    EXPECT_EQ(words, pack(bytes));
    EXPECT_EQ(size, 19u);
    EXPECT_EQ(SelkInstanceImage_Callback::readImageFile(scratch.dir() + "/none", words, size), E_error_opening_file);
    EXPECT_EQ(SelkInstanceImage_Callback::readImageFile(scratch.dir(), words, size), E_error_opening_file);
}

} // namespace

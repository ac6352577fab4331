// The flash loader with real files and real flashes: gzip and plain images, saves read back with
// `gzip -dc` and compared with `cmp`, several devices, the size texts and the file-name cases.
#include "debug/ComponentDescription.h"
#include "devices/flash/FlashLoaderImpl.h"
#include "devices/flash/IntelStrataFlashJ3.h"
#include "gen/GeneratedComponentTypes.h"
#include "runtime/core/KLControlProtocol.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Flash = IoT_Halvane_48_NMS::Component__IntelStrataFlashJ3;
using Bytes = std::vector<uint8_t>;

// Capacity of a default Rig flash, 256 KiB. The image sizes below are chosen around it: 0x30000
// leaves the last 0x10000 bytes unwritten, 0x50000 runs on into a second device.
constexpr uint64_t kBlock = 0x40000;

// Plays the far side of a component's "$control" port: the tests call the phases (init,
// interconnect, reset, terminate) on `port`, and what the component reports is kept in arrival
// order as level and text.
struct Driver {
    kl::KLControlProtocol port;
    std::vector<std::pair<int, std::string>> seen;

    // The behaviour is bound to this very address, so a Driver must stay where it was built. Rig
    // holds its flash drivers behind unique_ptr, so growth of that vector does not move them.
    Driver() { kl::bindMemberBehaviour<&Driver::message>(port.message, this); }
    void message(const std::string& text, int level) { seen.emplace_back(level, text); }
    // Joins level and text with a space so that one string comparison checks both: level 1 with
    // text "x" becomes "1 x".
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& entry : seen)
            out.push_back(std::to_string(entry.first) + " " + entry.second);
        return out;
    }
};

// A scratch directory, removed with its files.
struct TempDir {
    TempDir()
    {
        // mkdtemp overwrites the six trailing X characters in place, so it gets a mutable copy
        // whose terminating zero is added by hand.
        std::string pattern = ::testing::TempDir() + "flashloaderXXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        path = mkdtemp(buffer.data());
    }
    // Runs also after a failed ASSERT, which merely returns from the test body.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

// Creates or truncates the file; empty `bytes` give a file of length zero, which the empty-file
// test relies on. The stream closes on return, so the contents are written out before a loader
// opens the file.
void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

int run(const std::string& command)
{
    // This is the raw wait status, not an exit code. It is 0 when the command exited with 0, and
    // the callers compare with nothing else.
    return std::system(command.c_str());
}

// Distinct bytes that are not the fill pattern.
Bytes image(size_t size, uint32_t seed)
{
    // A linear congruential sequence: the same size and seed give the same bytes, so a failure can
    // be repeated.
    Bytes bytes(size);
    uint32_t x = seed;
    for (uint8_t& byte : bytes) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        byte = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// What a never-written flash of `size` bytes holds.
Bytes fill(size_t size)
{
    Bytes bytes(size);
    // Read as little-endian words these are 0xE7FF0010 and 0xE800E800, the values an unwritten
    // array shows on the bus.
    const uint8_t pattern[8] = {0x10, 0x00, 0xFF, 0xE7, 0x00, 0xE8, 0x00, 0xE8};
    // The phase depends on the offset from the start of the device, so a test that needs the blank
    // tail of a flash cuts it from a full-length fill at the same offset.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = pattern[i % 8];
    return bytes;
}

// Collects what a flash saves: its whole contents.
struct Collector : FlashLoader {
    Bytes bytes;
    // Zero means an image already at its end: this loader serves saves, not loads.
    uint64_t readImageData(uint8_t*, uint64_t) override { return 0; }
    // Chunks are appended as they come, so their order is the order of the saved bytes. Returning
    // `n` says that all was taken; a smaller count would end the save early.
    uint64_t writeImageData(const uint8_t* buffer, uint64_t n) override
    {
        bytes.insert(bytes.end(), buffer, buffer + n);
        return n;
    }
};

// Goes straight to the flash's own save path, without the FlashLoaderImpl under test and without
// the bus, so the result does not depend on the loader's file handling.
Bytes contents(Flash& flash)
{
    Collector collector;
    flash.saveFlashFile(&collector);
    return collector.bytes;
}

// A loader with `devices` flashes of `size` bytes on flash_device0.., the flashes initialised.
struct Rig {
    // The order matters: a flash takes nothing from a loader before its first init, so the flashes
    // are built, wired to their drivers and initialised first. The load itself is left to the
    // test, which starts it with interconnect().
    Rig(const kl::Params& loaderParams, uint32_t devices = 1, uint64_t size = kBlock)
    {
        for (uint32_t i = 0; i < devices; ++i) {
            kl::Params params;
            params["size"] = std::to_string(size);
            flashes.push_back(
                std::make_unique<Flash>(("top.board:flash" + std::to_string(i)).c_str(), nullptr, params));
            flashDrivers.push_back(std::make_unique<Driver>());
            EXPECT_TRUE(flashDrivers.back()->port.connect(flashes.back()->findPort("$control")));
            flashDrivers.back()->port.init();
        }
        loader = std::make_unique<FlashLoaderImpl>("top.board.flashloader0", nullptr, loaderParams);
        // Device i goes on port flash_device<i>; the port number decides which part of the image
        // file a flash gets.
        for (uint32_t i = 0; i < devices; ++i)
            EXPECT_TRUE(
                loader->findPort("flash_device" + std::to_string(i))->connect(flashes[i]->findPort("flashloader")));
        EXPECT_TRUE(driver.port.connect(loader->findPort("$control")));
    }

    // Members are destroyed in reverse order: the loader goes before the flashes it is connected
    // to, and the flash drivers outlive their flashes.
    std::vector<std::unique_ptr<Driver>> flashDrivers;
    std::vector<std::unique_ptr<Flash>> flashes;
    std::unique_ptr<FlashLoaderImpl> loader;
    Driver driver;
};

// "(none)" switches a direction off silently, whereas an empty name produces a warning. With the
// default, the exact message lists below hold no line about saving.
kl::Params names(const std::string& fname, const std::string& fnameWrite = "(none)")
{
    kl::Params params;
    params["fname"] = fname;
    params["fnameWrite"] = fnameWrite;
    return params;
}

TEST(FlashLoader, PlainAndGzipImagesLoadAlike)
{
    TempDir dir;
    // 0x30000 bytes are 196608, or 192 times 1024, which gives the "192 kB" expected below.
    const Bytes data = image(0x30000, 7);
    writeFile(dir.file("image.bin"), data);
    // With -c gzip leaves its input in place, so the plain and the packed form both exist for the
    // loop.
    ASSERT_EQ(run("gzip -c '" + dir.file("image.bin") + "' > '" + dir.file("image.bin.gz") + "'"), 0);

    Bytes expected = data;
    const Bytes rest = fill(kBlock);
    expected.insert(expected.end(), rest.begin() + 0x30000, rest.end());
    for (const char* name : {"image.bin", "image.bin.gz"}) {
        SCOPED_TRACE(name);
        // A fresh rig for each name: the second pass starts from a blank flash and cannot pass on
        // data left by the first.
        Rig rig(names(dir.file(name)));
        rig.driver.port.interconnect();
        EXPECT_TRUE(rig.loader->loaded());
        EXPECT_EQ(contents(*rig.flashes[0]), expected);
        // The count is of unpacked bytes, so the gzip file reports the same 192 kB as the plain
        // one.
        EXPECT_EQ(rig.driver.texts(), std::vector<std::string>{"1 top.board.flashloader0: FlashLoader: Loaded 192 kB "
                                                               "from file '" +
                                                               dir.file(name) + "'\n"});
    }
}

TEST(FlashLoader, SaveIsAGzipImageOfTheFlash)
{
    TempDir dir;
    const Bytes data = image(0x20000, 3);
    writeFile(dir.file("in.bin"), data);
    Rig rig(names(dir.file("in.bin"), dir.file("out.gz")), 2);
    rig.driver.port.interconnect();
    // Programmed through the state machine: the save sees it too.
    rig.flashes[1]->writeFlash(0x100, 4, 0x40);
    // The first write is the word-program command, this one its data. Stored little-endian,
    // 0x04030201 becomes the bytes 1, 2, 3, 4, which the save holds at kBlock + 0x100, as device 1
    // follows device 0.
    rig.flashes[1]->writeFlash(0x100, 4, 0x04030201);
    // The save happens in terminate(). The rig is still alive when the file is checked, so the
    // gzip stream must be complete, trailer included, by the time this call returns.
    rig.driver.port.terminate();

    Bytes expected = data;
    const Bytes blank = fill(2 * kBlock);
    expected.insert(expected.end(), blank.begin() + 0x20000, blank.end());
    expected[kBlock + 0x100] = 1;
    expected[kBlock + 0x101] = 2;
    expected[kBlock + 0x102] = 3;
    expected[kBlock + 0x103] = 4;
    writeFile(dir.file("expected.bin"), expected);
    ASSERT_EQ(run("gzip -t '" + dir.file("out.gz") + "'"), 0);
    ASSERT_EQ(run("gzip -dc '" + dir.file("out.gz") + "' > '" + dir.file("out.bin") + "'"), 0);
    EXPECT_EQ(run("cmp -s '" + dir.file("out.bin") + "' '" + dir.file("expected.bin") + "'"), 0);
    ASSERT_FALSE(rig.driver.seen.empty());
    // The save text drops fractions: two flashes of 256 KiB make 512 KiB, hence "0MB". The load
    // message comes earlier in the list, so back() is the save.
    EXPECT_EQ(rig.driver.texts().back(),
              "1 top.board.flashloader0: FlashLoader: Saved 0MB to file '" + dir.file("out.gz") + "'\n");
}

TEST(FlashLoader, TwoDevicesShareOneFileInOrder)
{
    TempDir dir;
    // 0x50000 is one full block plus 0x10000: device 0 takes the first 0x40000 bytes, device 1 the
    // rest, and keeps its fill from 0x10000 on.
    const Bytes data = image(0x50000, 11);
    writeFile(dir.file("two.bin"), data);
    Rig rig(names(dir.file("two.bin")), 2);
    rig.driver.port.interconnect();
    EXPECT_EQ(contents(*rig.flashes[0]), Bytes(data.begin(), data.begin() + kBlock));
    Bytes second(data.begin() + kBlock, data.end());
    const Bytes blank = fill(kBlock);
    second.insert(second.end(), blank.begin() + 0x10000, blank.end());
    EXPECT_EQ(contents(*rig.flashes[1]), second);
    // One message covers the whole file, not one per device: 327680 bytes / 1024 = 320 kB.
    EXPECT_EQ(rig.driver.texts(), std::vector<std::string>{"1 top.board.flashloader0: FlashLoader: Loaded 320 kB from "
                                                           "file '" +
                                                           dir.file("two.bin") + "'\n"});
}

TEST(FlashLoader, SizeTexts)
{
    // Both sides of each switch of unit. Up to 4096 the size is given in bytes, up to 4096 kB in
    // kB, above that in MB, with fractions rounded up: 4097 / 1024 is a little over 4 and gives "5
    // kB". The last two rows need more than 32 bits.
    const std::pair<uint64_t, const char*> rows[] = {
        {0, "0 bytes"},           {100, "100 bytes"},       {4096, "4096 bytes"}, {4097, "5 kB"},
        {0x10000, "64 kB"},       {0x400000, "4096 kB"},    {0x400001, "5 MB"},   {0x2800000, "40 MB"},
        {0x100000000, "4096 MB"}, {0x100000001, "4097 MB"},
    };
    for (const auto& [bytes, text] : rows)
        EXPECT_EQ(FlashLoaderImpl::sizeText(bytes), text) << bytes;
}

TEST(FlashLoader, NoneLoadsNothingAndCountsAsLoaded)
{
    Rig rig(names("(none)", "(none)"));
    const Bytes before = contents(*rig.flashes[0]);
    rig.driver.port.interconnect();
    EXPECT_TRUE(rig.loader->loaded());
    // With names of "(none)" the loader already counts as loaded, so the first reset has nothing
    // to retry.
    rig.driver.port.reset(0);
    rig.driver.port.terminate();
    EXPECT_TRUE(rig.driver.seen.empty());
    EXPECT_EQ(contents(*rig.flashes[0]), before);
}

TEST(FlashLoader, EmptyNamesWarnAndTheLoadIsRetriedOnceAtTheFirstReset)
{
    Rig rig(names("", ""));
    rig.driver.port.interconnect();
    EXPECT_FALSE(rig.loader->loaded());
    rig.driver.port.reset(0);
    // The second reset must add no message: the load warning is expected twice in all, from
    // interconnect and from the first reset.
    rig.driver.port.reset(0);
    rig.driver.port.terminate();
    const std::string load = "0 top.board.flashloader0: FlashLoader: fname parameter is empty. Nothing loaded.\n";
    const std::vector<std::string> expected = {
        load, load, "0 top.board.flashloader0: FlashLoader: fnameWrite parameter is empty. Nothing saved.\n"};
    EXPECT_EQ(rig.driver.texts(), expected);
}

TEST(FlashLoader, MissingFileIsReportedAndRetriedOnce)
{
    TempDir dir;
    const std::string missing = dir.file("missing.bin");
    // The directory "nodir" does not exist, so the output file cannot be created and the save
    // fails as well.
    Rig rig(names(missing, dir.file("nodir/out.gz")));
    ::testing::internal::CaptureStdout();
    rig.driver.port.interconnect();
    rig.driver.port.reset(0);
    rig.driver.port.reset(0);
    rig.driver.port.terminate();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // The failure to open goes to standard output and the warning through the message port, so
    // both are checked: two attempts to load, then one to save.
    EXPECT_EQ(out, " - Couldn't open file: " + missing + "\n - Couldn't open file: " + missing +
                       "\n - Couldn't open file: " + dir.file("nodir/out.gz") + "\n");
    const std::string warning = "0 top.board.flashloader0: FlashLoader: Error while reading file '" + missing + "'!\n";
    const std::vector<std::string> expected = {warning, warning,
                                               "0 top.board.flashloader0: FlashLoader: Error while writing file '" +
                                                   dir.file("nodir/out.gz") + "'\n"};
    EXPECT_EQ(rig.driver.texts(), expected);
}

// A FIFO without a writer would hold start-up and /dev/zero never ends: both are refused as a file
// that cannot be opened, before anything is read.
TEST(FlashLoader, AFifoOrDeviceIsRefusedLikeAFileThatCannotBeOpened)
{
    TempDir dir;
    const std::string fifo = dir.file("image.fifo");
    // Mode 0600 lets the owner open it, so the refusal comes from the kind of file and not from
    // its permissions.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& image : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(image);
        Rig rig(names(image, "(none)"));
        ::testing::internal::CaptureStdout();
        rig.driver.port.interconnect();
        // No reset is made here, so there is no second attempt and each text appears once.
        rig.driver.port.terminate();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), " - Couldn't open file: " + image + "\n");
        EXPECT_FALSE(rig.loader->loaded());
        const std::vector<std::string> expected = {
            "0 top.board.flashloader0: FlashLoader: Error while reading file '" + image + "'!\n"};
        EXPECT_EQ(rig.driver.texts(), expected);
    }
}

TEST(FlashLoader, AnEmptyFileLoadsNothingAndIsRetriedAtTheFirstReset)
{
    TempDir dir;
    writeFile(dir.file("empty.bin"), Bytes());
    Rig rig(names(dir.file("empty.bin")));
    const Bytes before = contents(*rig.flashes[0]);
    rig.driver.port.interconnect();
    // The file opens without trouble, so nothing is reported, but zero bytes do not count as
    // loaded and the retry stays due.
    EXPECT_FALSE(rig.loader->loaded());
    EXPECT_TRUE(rig.driver.seen.empty());
    // The file is replaced between the phases: the retry has to open it again by name to find the
    // 16 bytes.
    writeFile(dir.file("empty.bin"), image(16, 1));
    rig.driver.port.reset(0);
    EXPECT_TRUE(rig.loader->loaded());
    EXPECT_EQ(rig.driver.texts(), std::vector<std::string>{"1 top.board.flashloader0: FlashLoader: Loaded 16 bytes "
                                                           "from file '" +
                                                           dir.file("empty.bin") + "'\n"});
    EXPECT_EQ(contents(*rig.flashes[0]).size(), kBlock);
}

TEST(FlashLoader, AFlashBeforeItsFirstInitTakesNothing)
{
    kl::Params params;
    Flash flash("top.board:flash0", nullptr, params);
    TempDir dir;
    writeFile(dir.file("image.bin"), image(64, 5));
    FlashLoaderImpl loader("top.board.flashloader0", nullptr, names(dir.file("image.bin")));
    ASSERT_TRUE(loader.findPort("flash_device0")->connect(flash.findPort("flashloader")));
    // The image is readable and holds 64 bytes, so the false result comes from the flash, which
    // has had no init because nothing drives its "$control".
    EXPECT_FALSE(loader.loadImages());
}

TEST(FlashLoader, TheFactoryMakesALoaderWithItsParametersAndPorts)
{
    kl::ComponentFactory* factory = FlashLoader_GetFactory();
    const kl::ComponentInfoRecord* record = factory->findComponentInfo("");
    ASSERT_NE(record, nullptr);
    kl::Params params;
    params["fname"] = "";
    kl::ComponentBase* component = factory->instantiate("top.board:flashloader1", nullptr, params);
    auto* loader = dynamic_cast<FlashLoaderImpl*>(component);
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->fname(), "");
    // fnameWrite was left out of the parameters, so this reads its default.
    EXPECT_EQ(loader->fnameWrite(), "(none)");
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(loader->findPort("flash_device" + std::to_string(i)), nullptr);
    // Its debug object is listed under its name.
    kl::KLControlProtocol driver;
    ASSERT_TRUE(driver.connect(loader->findPort("$control")));
    kl::CAInterfaceMap map;
    driver.populateVEXIMap(map, "top.board.");
    ASSERT_EQ(map.size(), 1u);
    // The instance was made as "top.board:flashloader1"; in the map the colon has become a dot.
    EXPECT_EQ(map.begin()->first, "top.board.flashloader1");
    // What a debugger asks of the target: its name and the release version.
    auto* vexi = static_cast<eslapi::VEXI*>(
        map.begin()->second->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
    ASSERT_NE(vexi, nullptr);
    eslapi::VEXITargetFeatures_t features{};
    ASSERT_EQ(vexi->VEXIXfaceGetFeatures(&features), eslapi::VEXI_STATUS_OK);
    EXPECT_STREQ(features.targetName, "FlashLoader");
    EXPECT_STREQ(features.targetVersion, kl::releaseVersion());
    // The test owns what instantiate() returned and deletes it itself; the factory is given back
    // separately through release().
    delete component;
    factory->release();
}

} // namespace

namespace {

// A device that reports fixed counts and moves nothing.
struct CountingDevice {
    // Stands in for a flash on the loader's port, so that totals of several gigabytes can be
    // tested without storage of that size.
    IoT_Halvane_48_NMS::FlashLoaderPort_1F port;
    uint32_t answer = 0;
    CountingDevice()
    {
        // Load and save share one handler and so one `answer`; the test changes the value between
        // the two phases.
        kl::bindMemberBehaviour<&CountingDevice::transfer>(port.loadFlashFile, this);
        kl::bindMemberBehaviour<&CountingDevice::transfer>(port.saveFlashFile, this);
    }
    // The loader is never read, so the reported total can come only from the returned counts: the
    // file holds 16 bytes and the message says 4096 MB.
    uint32_t transfer(FlashLoader*) { return answer; }
};

// Totals over the devices are 64-bit: two 2 GiB loads are 4 GiB, not 0 (which would count as nothing
// loaded), and two saturated saves report 8191 MiB.
TEST(FlashLoader, TotalsOverTheDevicesDoNotWrap)
{
    TempDir dir;
    writeFile(dir.file("image.bin"), image(16, 2));
    FlashLoaderImpl loader("top.board.flashloader0", nullptr, names(dir.file("image.bin"), dir.file("out.gz")));
    Driver driver;
    ASSERT_TRUE(driver.port.connect(loader.findPort("$control")));
    CountingDevice devices[2];
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(loader.findPort("flash_device" + std::to_string(i))->connect(&devices[i].port));

    // 2 * 0x80000000 = 0x100000000, whose low 32 bits are zero; a 32-bit sum would make loaded()
    // false.
    devices[0].answer = devices[1].answer = 0x80000000u;
    driver.port.interconnect();
    EXPECT_TRUE(loader.loaded());
    // 2 * 0xFFFFFFFF = 0x1FFFFFFFE, two bytes short of 8192 MiB, and the save text rounds down to
    // 8191MB.
    devices[0].answer = devices[1].answer = 0xFFFFFFFFu;
    driver.port.terminate();
    const std::vector<std::string> expected = {
        "1 top.board.flashloader0: FlashLoader: Loaded 4096 MB from file '" + dir.file("image.bin") + "'\n",
        "1 top.board.flashloader0: FlashLoader: Saved 8191MB to file '" + dir.file("out.gz") + "'\n"};
    EXPECT_EQ(driver.texts(), expected);
}

} // namespace

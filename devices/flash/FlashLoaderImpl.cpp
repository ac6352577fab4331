/*
 * Moves flash contents between a host file and up to four flash devices through zlib. loadImages
 * and saveImages open the file, put its handle in file_ and call the connected devices in port
 * order; each device calls back into readImageData or writeImageData, which work on that handle.
 * The file position carries over from device to device, which is why their images lie one after
 * another. Loading happens at interconnect, with one retry at the first reset, and saving at
 * terminate.
 */
#include "devices/flash/FlashLoaderImpl.h"

#include "debug/ComponentDescription.h"
#include "devices/FlashLoaderDescription.h"
#include "runtime/BuildVersion.h"
#include "runtime/core/Params.h"
#include "runtime/core/TypedConnector.h"
#include "runtime/platform/HostInputFile.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unistd.h>

namespace {

// Asks for no file at all, which is accepted silently. An empty name is different: it gives a
// warning, and for a load it counts as a failure.
constexpr const char* kNone = "(none)";
constexpr int kWarning = 0;
constexpr int kInfo = 1;
// gzread and gzwrite move at most this many bytes a call.
constexpr uint64_t kChunk = 1u << 30;

} // namespace

// The gz handle of one load or save; closed when the holder goes.
struct FlashLoaderImpl::GzFile {
    // Takes over the handle, and with it the duty to close it.
    explicit GzFile(gzFile handle) : handle(handle) {}
    ~GzFile()
    {
        if (handle != nullptr)
            gzclose(handle);
    }
    // A copy would close the same handle twice.
    GzFile(const GzFile&) = delete;
    GzFile& operator=(const GzFile&) = delete;
    gzFile handle;
};

FlashLoaderVEXI::FlashLoaderVEXI(kl::SimulationContext* context) : kr::VEXIInterface("FlashLoader", context)
{
    eslapi::copyTextField(features_.targetName, "FlashLoader");
    eslapi::copyTextField(features_.targetVersion, TOLVEX_RELEASE_VERSION_TEXT);
}

// Leaves the caller's value untouched, whatever register is asked for.
uint32_t FlashLoaderVEXI::readRegister(uint32_t, void*, bool)
{
    return 0;
}

uint32_t FlashLoaderVEXI::writeRegister(uint32_t, const void*, bool)
{
    return 0;
}

FlashLoaderImpl::FlashLoaderImpl(const std::string& instanceName, kl::SimulationContext* context,
                                 const kl::Params& params)
    : kl::Component(instanceName, context), vexi_(std::make_unique<FlashLoaderVEXI>(context))
{
    // A name that getText does not deliver leaves the member at its initial "(none)".
    std::string given;
    if (params.getText("fname", given))
        fname_ = given;
    if (params.getText("fnameWrite", given))
        fnameWrite_ = given;

    kl::bindMemberBehaviour<&FlashLoaderImpl::interconnect>(controlPort().interconnect, this);
    kl::bindMemberBehaviour<&FlashLoaderImpl::reset>(controlPort().reset, this);
    kl::bindMemberBehaviour<&FlashLoaderImpl::terminate>(controlPort().terminate, this);
    kl::bindMemberBehaviour<&kl::Component::populateVEXIMap>(controlPort().populateVEXIMap,
                                                             static_cast<kl::Component*>(this));

    for (uint32_t i = 0; i < kDevices; ++i)
        publishPeerPort("flash_device" + std::to_string(i), &devices_[i]);
    addVEXIInterface("", vexi_->ObtainInterface(eslapi::VEXI::IFNAME(), eslapi::VEXI::IFREVISION(), nullptr));
}

FlashLoaderImpl::~FlashLoaderImpl()
{
    file_.reset();
    removeVEXIInterface("");
    vexi_.reset();
}

void FlashLoaderImpl::interconnect()
{
    loaded_ = loadImages();
}

void FlashLoaderImpl::reset(int)
{
    // One retry at most: the flag falls after the first reset, whether or not the load succeeded.
    if (!loaded_ && firstReset_)
        loaded_ = loadImages();
    firstReset_ = false;
}

void FlashLoaderImpl::terminate()
{
    saveImages();
}

uint64_t FlashLoaderImpl::readImageData(uint8_t* buffer, uint64_t n)
{
    // file_ is set only while a load or save runs; a call at another time moves nothing.
    if (!file_ || buffer == nullptr)
        return 0;
    uint64_t done = 0;
    while (done < n) {
        // Each call is limited so that the length fits gzread's unsigned argument and the count
        // its int result. A request of 3 GiB takes at least three calls.
        const int got = gzread(file_->handle, buffer + done, static_cast<unsigned>(std::min(n - done, kChunk)));
        // End of file, or an error: what was read so far stands, the failed call counts nothing.
        if (got <= 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return done;
}

uint64_t FlashLoaderImpl::writeImageData(const uint8_t* buffer, uint64_t n)
{
    if (!file_ || buffer == nullptr)
        return 0;
    uint64_t done = 0;
    while (done < n) {
        const int put = gzwrite(file_->handle, buffer + done, static_cast<unsigned>(std::min(n - done, kChunk)));
        if (put <= 0)
            break;
        done += static_cast<uint64_t>(put);
    }
    return done;
}

// 4096 gives "4096 bytes" and 4097 gives "5 kB". 0x400000 still gives "4096 kB", and one byte more
// gives "5 MB".
std::string FlashLoaderImpl::sizeText(uint64_t bytes)
{
    if (bytes <= 4096)
        return std::to_string(bytes) + " bytes";
    if (bytes > 0x400000)
        return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MB";
    return std::to_string((bytes + (1u << 10) - 1) >> 10) + " kB";
}

bool FlashLoaderImpl::loadImages()
{
    const std::string name = getHierarchicalName();
    if (fname_.empty()) {
        messagef(kWarning, "%s: FlashLoader: fname parameter is empty. Nothing loaded.\n", name.c_str());
        return false;
    }
    // Nothing was asked for, so this is a success and the first reset does not try again.
    if (fname_ == kNone)
        return true;
    // A FIFO would hold start-up and a device never ends: only a regular file is read.
    kl::platform::HostInputFile image;
    gzFile handle = nullptr;
    if (image.open(fname_, true)) {
        // From here the descriptor belongs to this function until gzdopen succeeds; then gzclose
        // closes it too. If gzdopen fails, it has to be closed by hand.
        const int fd = image.release();
        handle = gzdopen(fd, "rb");
        if (handle == nullptr)
            ::close(fd);
    }
    if (handle == nullptr) {
        std::printf(" - Couldn't open file: %s\n", fname_.c_str());
        std::fflush(stdout);
        messagef(kWarning, "%s: FlashLoader: Error while reading file '%s'!\n", name.c_str(), fname_.c_str());
        return false;
    }
    // Must be in place before the loop, because the devices read through it during loadFlashFile.
    file_ = std::make_unique<GzFile>(handle);
    uint64_t total = 0;
    for (IoT_Halvane_48_NMS::FlashLoaderPort_1F& device : devices_)
        if (!device.loadFlashFile.isUnbound())
            total += device.loadFlashFile(this);
    file_.reset();
    // An empty image, or no connected device, counts as not loaded and leaves the retry open.
    if (total == 0)
        return false;
    messagef(kInfo, "%s: FlashLoader: Loaded %s from file '%s'\n", name.c_str(), sizeText(total).c_str(),
             fname_.c_str());
    return true;
}

void FlashLoaderImpl::saveImages()
{
    const std::string name = getHierarchicalName();
    if (fnameWrite_ == kNone)
        return;
    if (fnameWrite_.empty()) {
        messagef(kWarning, "%s: FlashLoader: fnameWrite parameter is empty. Nothing saved.\n", name.c_str());
        return;
    }
    // Mode "wb" empties an existing file even if no device then delivers data.
    gzFile handle = gzopen(fnameWrite_.c_str(), "wb");
    if (handle == nullptr) {
        std::printf(" - Couldn't open file: %s\n", fnameWrite_.c_str());
        std::fflush(stdout);
        messagef(kWarning, "%s: FlashLoader: Error while writing file '%s'\n", name.c_str(), fnameWrite_.c_str());
        return;
    }
    file_ = std::make_unique<GzFile>(handle);
    uint64_t total = 0;
    for (IoT_Halvane_48_NMS::FlashLoaderPort_1F& device : devices_)
        if (!device.saveFlashFile.isUnbound())
            total += device.saveFlashFile(this);
    // Closing writes out what zlib still buffers and completes the gzip stream.
    file_.reset();
    // Whole megabytes, rounded down, unlike sizeText: 0x180000 bytes are reported as 1MB.
    messagef(kInfo, "%s: FlashLoader: Saved %lluMB to file '%s'\n", name.c_str(),
             static_cast<unsigned long long>(total >> 20), fnameWrite_.c_str());
}

FlashLoaderComponentFactory::FlashLoaderComponentFactory()
{
    addComponentInfo(flashLoaderDescription().entry(), "");
}

kl::ComponentBase* FlashLoaderComponentFactory::instantiate(const std::string& instanceName,
                                                            kl::SimulationContext* context, const kl::Params& params)
{
    return new FlashLoaderImpl(instanceName, context, params);
}

kl::ComponentFactory* FlashLoader_GetFactory()
{
    return new FlashLoaderComponentFactory();
}

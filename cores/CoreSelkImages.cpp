/*
 * Loads ELF applications into the cluster at the request of the core's instance, from a host file
 * or from words already in memory. Both routes check for ELF before calling loadApplication(), so
 * a wrong format gets its own code, and each failure leaves through refused(), which logs the
 * reason.
 */
#include "cores/CoreSelkImages.h"

#include "cores/Cluster.h"
#include "cores/ElfLoader.h"
#include "runtime/platform/HostInputFile.h"
#include "selk/SelkErrorCodes.h"
#include "selk/SelkInstance.h"
#include "selk/SelkInstanceComposer.h"
#include "selk/SelkLog.h"

#include <cstring>

namespace tavcores {

namespace sr = selk::r0master;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "image words are read as bytes in place");

CoreSelkImages::CoreSelkImages(CoreSelkOwner& owner) : owner_(owner)
{
    sr::SelkInstanceImage& images = owner.composer().getImageAddOn();
    images.setLoadFileDelegate(sr::ImageLoadFileDelegate::fromMember<CoreSelkImages, &CoreSelkImages::loadFile>(this));
    images.setLoadDataDelegate(sr::ImageLoadDataDelegate::fromMember<CoreSelkImages, &CoreSelkImages::loadData>(this));
}

int32_t CoreSelkImages::refused(int32_t code, const std::string& error)
{
    // The client gets the code with a fixed text; the reason goes to the log.
    sr::selkLogWarning(owner_.instance().getLogChannel(), "image not loaded: %s\n", error.c_str());
    return code;
}

int32_t CoreSelkImages::loadFile(const std::string& path)
{
    kl::platform::HostInputFile file;
    if (!file.open(path, true))
        return refused(sr::E_error_opening_file, path + ": " + std::strerror(file.error()));
    uint8_t magic[4] = {};
    size_t got = 0;
    if (!file.readAt(0, magic, sizeof magic, got))
        return refused(sr::E_io_error, path + ": " + std::strerror(file.error()));
    // The count got, not the array size, is passed on, so that a short read is not judged by the
    // zero padding.
    if (!looksLikeElf(magic, got))
        return refused(sr::E_unknown_image_format, path + ": not an ELF file");
    // loadApplication() is given the path, not this handle, so the probe's handle is closed first.
    file.close();
    std::string error;
    if (!owner_.cluster().loadApplication(path, "", error))
        return refused(sr::E_image_format_error, error);
    return sr::E_ok;
}

int32_t CoreSelkImages::loadData(const std::vector<uint64_t>& words, uint64_t size)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    // The service hands over exactly floor((size + 7) / 8) words; nothing beyond them is read.
    if (size > words.size() * 8)
        return refused(sr::E_data_size_error, "image size above its data");
    if (!looksLikeElf(bytes, size_t(size)))
        return refused(sr::E_unknown_image_format, "image data: not an ELF file");
    ElfImage image;
    std::string error;
    // The || keeps the cluster untouched when parsing fails, and error carries the message of
    // whichever step failed.
    if (!parseElf(bytes, size_t(size), "image data", image, error) ||
        !owner_.cluster().loadApplication(image, "", error))
        return refused(sr::E_image_format_error, error);
    return sr::E_ok;
}

} // namespace tavcores

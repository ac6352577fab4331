#include "selk/SelkInstanceImage.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

#include "runtime/platform/HostInputFile.h"

#include <algorithm>
#include <functional>
#include <new>

namespace selk::r0master {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "image words are filled from the bytes in place");

constexpr const char* kInstanceType = "SelkInstanceImage";
constexpr const char* kInstIdArg =
    "\"instId\": {\"description\": \"Opaque number uniquely identifying the target instance.\", \"type\": "
    "\"NumberU64\"}";
constexpr const char* kPathHintArg =
    "\"path\": {\"description\": \"Name of the client-side file the image comes from; only a hint, never "
    "opened.\", \"type\": \"String\", \"optional\": true}";
constexpr const char* kRawArgs =
    "\"rawAddr\": {\"description\": \"Load the image as one raw chunk at this address, without a format loader; "
    "needs rawSpaceId.\", \"type\": \"NumberU64\", \"optional\": true}, \"rawSpaceId\": {\"description\": "
    "\"Memory space of a raw load; needs rawAddr.\", \"type\": \"NumberU64\", \"optional\": true}";

const std::string kLoadFileInfo =
    std::string("{\"description\": \"Load an image from a file reachable under path on the host that runs the "
                "target. Loading may change state such as the start address or the symbol table. The format is "
                "detected from the content.\", \"args\": {") +
    kInstIdArg +
    ", \"path\": {\"description\": \"Path of the image file on the target's host.\", \"type\": \"String\"}, " +
    kRawArgs +
    "}, \"errors\": [\"E_unknown_instance_id\", \"E_unknown_image_format\", \"E_image_format_error\", "
    "\"E_error_opening_file\", \"E_io_error\", \"E_unknown_memory_space_id\"], \"retval\": {\"description\": "
    "\"Nothing.\", \"type\": \"Null\"}}";
const std::string kLoadDataInfo =
    std::string("{\"description\": \"Load an image sent in data. A non-raw image cannot be pushed in several "
                "chunks (use image_loadDataPull), but several images can be loaded one after the other.\", "
                "\"args\": {\"data\": {\"description\": \"The image bytes, eight per element, little-endian; the "
                "last element holds 1 to 8 valid bytes, zeros above them. floor((size+7)/8) elements.\", "
                "\"type\": \"NumberU64[]\"}, ") +
    kInstIdArg + ", " + kPathHintArg + ", " + kRawArgs +
    ", \"size\": {\"description\": \"Size of the image in bytes.\", \"type\": \"NumberU64\"}}, \"errors\": "
    "[\"E_unknown_instance_id\", \"E_unknown_image_format\", \"E_image_format_error\", "
    "\"E_unsupported_argument_name\", \"E_data_size_error\"], \"retval\": {\"description\": \"Nothing.\", "
    "\"type\": \"Null\"}}";
const std::string kGetListInfo =
    std::string("{\"description\": \"Meta information of the images loaded since the last "
                "image_clearMetaInfoList, in load order.\", \"args\": {") +
    kInstIdArg +
    "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"The loaded images.\", "
    "\"type\": \"ImageMetaInfo[]\"}}";
const std::string kClearListInfo =
    std::string("{\"description\": \"Clear the list of loaded images.\", \"args\": {") + kInstIdArg +
    "}, \"errors\": [\"E_unknown_instance_id\"], \"retval\": {\"description\": \"Nothing.\", \"type\": "
    "\"Null\"}}";
const std::string kPullInfo =
    std::string("{\"description\": \"Load an image whose bytes the target pulls from the caller by calling "
                "image_loadDataRead on it, tag passed back in every callback; the caller's instance id is the "
                "upper 32 bits of the request id.\", \"args\": {") +
    kInstIdArg + ", " + kPathHintArg + ", " + kRawArgs +
    ", \"tag\": {\"description\": \"Passed back in every image_loadDataRead callback.\", \"type\": "
    "\"NumberU64\"}}, \"errors\": [\"E_unknown_instance_id\", \"E_unknown_image_format\", "
    "\"E_image_format_error\", \"E_unsupported_argument_name\", \"E_data_size_error\", "
    "\"E_operation_interrupted\"], \"retval\": {\"description\": \"Nothing.\", \"type\": \"Null\"}}";

constexpr SelkU64JsonEncodedName kPath("path");
constexpr SelkU64JsonEncodedName kRawAddr("rawAddr");
constexpr SelkU64JsonEncodedName kRawSpaceId("rawSpaceId");
constexpr SelkU64JsonEncodedName kData("data");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kTag("tag");
constexpr SelkU64JsonEncodedName kInstanceSideFile("instanceSideFile");
constexpr SelkU64JsonEncodedName kInstId("instId");

const char kBothRaw[] = "Both rawAddr and rawSpaceId must be specified";
const char kPullFailed[] = "Failed to pull data from the caller";

// floor((size + 7) / 8) without overflow.
uint64_t wordsFor(uint64_t size)
{
    return size / 8 + (size % 8 != 0 ? 1 : 0);
}

} // namespace

SelkInstanceImage::SelkInstanceImage(SelkInstance* instance) : log_(std::string())
{
    if (instance != nullptr)
        attachTo(*instance);
}

void SelkInstanceImage::attachTo(SelkInstance& instance)
{
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceImage already attached to an Selk instance");
    instance_ = &instance;
    log_.setPrefix(instance.getInstanceName());
    SelkFunctionDecoder& decoder = instance.getDecoder();
    decoder.registerFunction(this, "image_loadFile", &SelkInstanceImage::image_loadFile, kLoadFileInfo, kInstanceType);
    decoder.registerFunction(this, "image_loadData", &SelkInstanceImage::image_loadData, kLoadDataInfo, kInstanceType);
    decoder.registerFunction(this, "image_getMetaInfoList", &SelkInstanceImage::image_getMetaInfoList, kGetListInfo,
                             kInstanceType);
    decoder.registerFunction(this, "image_clearMetaInfoList", &SelkInstanceImage::image_clearMetaInfoList,
                             kClearListInfo, kInstanceType);
    decoder.registerFunction(this, "image_loadDataPull", &SelkInstanceImage::image_loadDataPull, kPullInfo,
                             kInstanceType);
}

void SelkInstanceImage::dropDelegatesOf(const void* object)
{
    if (loadFile_.getObject() == object)
        loadFile_ = ImageLoadFileDelegate();
    if (loadData_.getObject() == object)
        loadData_ = ImageLoadDataDelegate();
}

void SelkInstanceImage::send(SelkIncomingRequest& request, const std::vector<uint64_t>& words)
{
    instance_->getDecoder().sendResponse(request, words);
}

void SelkInstanceImage::sendError(SelkIncomingRequest& request, int32_t code, const std::string& message)
{
    send(request, request.setError(code, message, std::string()));
}

bool SelkInstanceImage::readRawArgs(SelkIncomingRequest& request, uint64_t& rawAddr, uint64_t& rawSpaceId, bool& raw)
{
    const bool hasAddr = request.getOptionalArg(kRawAddr, rawAddr);
    const bool hasSpace = request.getOptionalArg(kRawSpaceId, rawSpaceId);
    if (hasAddr != hasSpace) {
        sendError(request, E_missing_mandatory_argument, kBothRaw);
        return false;
    }
    raw = hasAddr;
    return true;
}

void SelkInstanceImage::image_loadFile(SelkIncomingRequest& request)
{
    const std::string path = request.getArg<std::string>(kPath);
    uint64_t rawAddr = 0, rawSpaceId = 0;
    bool raw = false;
    if (!readRawArgs(request, rawAddr, rawSpaceId, raw))
        return;
    const uint64_t requester = request.getRequesterInstId();
    if (raw) {
        const std::string failed = "Failed to read file '" + path + "'";
        kl::platform::HostInputFile file;
        uint64_t size = 0;
        if (!file.open(path, true) || !file.size(size))
            return sendError(request, E_error_opening_file, failed);
        // A file that fits one write is read whole first; a larger one is read a chunk per write, so that
        // no host file, however large, is held in memory at once.
        std::vector<uint64_t> words;
        const uint64_t first = std::min(size, size <= kMaxOneWrite ? size : kWriteChunk);
        try {
            words.assign(wordsFor(first), 0);
        } catch (const std::bad_alloc&) {
            return sendError(request, E_io_error, failed);
        }
        size_t got = 0;
        if (first != 0 && (!file.readAt(0, words.data(), first, got) || got != first))
            return sendError(request, E_io_error, failed);
        auto fill = [&](uint64_t offset, uint64_t count, const std::vector<uint64_t>*& data) {
            data = &words;
            if (offset == 0)
                return true;
            words.assign(wordsFor(count), 0);
            return file.readAt(offset, words.data(), count, got) && got == count;
        };
        // Recorded whatever the write answers: the image reached the memory, in part at least.
        rawWrite(request, size, rawAddr, rawSpaceId, fill, failed);
        images_.push_back(ImageMetaInfo{path, true, requester, rawAddr, rawSpaceId});
        return;
    }
    const int32_t code = loadFile_(path);
    instance_->notifyStateChanged();
    if (code != E_ok)
        return sendError(request, code, "Failed to load image from file '" + path + "'");
    images_.push_back(ImageMetaInfo{path, true, requester, ImageMetaInfo::kNone, ImageMetaInfo::kNone});
    send(request, request.finishResponse());
}

void SelkInstanceImage::image_loadData(SelkIncomingRequest& request)
{
    std::vector<uint64_t> words;
    request.getArg(kData, words);
    const uint64_t size = request.getArg<uint64_t>(kSize);
    if (words.size() != wordsFor(size))
        return sendError(request, E_data_size_error, "The length of data is always floor((size+7)/8)");
    loadFromData(request, words, size);
}

void SelkInstanceImage::loadFromData(SelkIncomingRequest& request, const std::vector<uint64_t>& words, uint64_t size)
{
    const std::string path = request.getOptionalArg(kPath, "");
    uint64_t rawAddr = 0, rawSpaceId = 0;
    bool raw = false;
    if (!readRawArgs(request, rawAddr, rawSpaceId, raw))
        return;
    const uint64_t requester = request.getRequesterInstId();
    if (raw) {
        rawWrite(request, words, size, rawAddr, rawSpaceId);
        images_.push_back(ImageMetaInfo{path, false, requester, rawAddr, rawSpaceId});
        return;
    }
    const int32_t code = loadData_(words, size);
    instance_->notifyStateChanged();
    if (code != E_ok)
        return sendError(request, code, "Failed to load image from data");
    images_.push_back(ImageMetaInfo{path, false, requester, ImageMetaInfo::kNone, ImageMetaInfo::kNone});
    send(request, request.finishResponse());
}

void SelkInstanceImage::rawWrite(SelkIncomingRequest& request, const std::vector<uint64_t>& words, uint64_t size,
                                 uint64_t address, uint64_t spaceId)
{
    std::vector<uint64_t> slice;
    auto fill = [&](uint64_t offset, uint64_t count, const std::vector<uint64_t>*& data) {
        if (count == size) {
            data = &words;
            return true;
        }
        const auto first = words.begin() + static_cast<std::ptrdiff_t>(offset / 8);
        slice.assign(first, first + static_cast<std::ptrdiff_t>(wordsFor(count)));
        data = &slice;
        return true;
    };
    rawWrite(request, size, address, spaceId, fill, std::string());
}

void SelkInstanceImage::rawWrite(SelkIncomingRequest& request, uint64_t size, uint64_t address, uint64_t spaceId,
                                 const ChunkSource& fill, const std::string& readFailed)
{
    SelkFunctionCaller& caller = instance_->getFunctionCaller();
    const uint64_t self = instance_->getInstanceId();
    // One write carries what one request may; a larger image goes in chunks of whole words.
    const uint64_t chunk = size <= kMaxOneWrite ? size : kWriteChunk;
    std::vector<uint64_t> errors;
    for (uint64_t offset = 0; offset < size; offset += chunk) {
        const uint64_t count = std::min(chunk, size - offset);
        const std::vector<uint64_t>* data = nullptr;
        if (!fill(offset, count, data))
            return sendError(request, E_io_error, readFailed);
        const int32_t code = caller.memory_write(self, spaceId, address + offset, 1, count, *data, nullptr, errors);
        if (code != E_ok)
            return sendError(request, code, "Failed to write memory");
        if (!errors.empty())
            return sendError(request, E_data_size_error, "Failed to write all the data in memory");
    }
    send(request, request.finishResponse());
}

void SelkInstanceImage::image_getMetaInfoList(SelkIncomingRequest& request)
{
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter array = encoder.beginArray();
        for (const ImageMetaInfo& image : images_) {
            {
                SelkU64JsonObjectWriter object = encoder.beginObject();
                object.addMember(kPath, image.path);
                object.addMember(kInstanceSideFile, image.instanceSideFile);
                object.addMember(kInstId, image.instId);
                object.addMemberIf(kRawAddr, image.rawAddr, image.rawAddr != ImageMetaInfo::kNone);
                object.addMemberIf(kRawSpaceId, image.rawSpaceId, image.rawSpaceId != ImageMetaInfo::kNone);
            }
            array.countItem();
        }
    }
    send(request, request.closeResponse());
}

void SelkInstanceImage::image_clearMetaInfoList(SelkIncomingRequest& request)
{
    images_.clear();
    send(request, request.finishResponse());
}

int32_t SelkInstanceImage::pull(uint64_t requester, uint64_t tag, std::vector<uint64_t>& words, uint64_t& size)
{
    SelkFunctionCaller& caller = instance_->getFunctionCaller();
    std::vector<uint64_t> chunk;
    uint64_t got = 0;
    for (uint64_t position = 0;; position += kPullChunk) {
        const int32_t code = caller.image_loadDataRead(requester, tag, position, kPullChunk, false, chunk, got);
        if (code != E_ok)
            return code;
        // A chunk is appended as words: its words must hold exactly its bytes, and it may not be more
        // than was asked for, or the packing of what follows would shift.
        if (got > kPullChunk || chunk.size() != wordsFor(got) || size + got > kMaxPull) {
            // The caller keeps its file open until the last callback: it is told of the end.
            caller.image_loadDataRead(requester, tag, 0, 0, true, chunk, got);
            return E_data_size_error;
        }
        words.insert(words.end(), chunk.begin(), chunk.end());
        size += got;
        if (got < kPullChunk)
            break;
    }
    return caller.image_loadDataRead(requester, tag, 0, 0, true, chunk, got);
}

void SelkInstanceImage::image_loadDataPull(SelkIncomingRequest& request)
{
    const uint64_t tag = request.getArg<uint64_t>(kTag);
    std::vector<uint64_t> words;
    uint64_t size = 0;
    const int32_t code = pull(request.getRequesterInstId(), tag, words, size);
    instance_->notifyStateChanged();
    if (code != E_ok)
        return sendError(request, code, kPullFailed);
    loadFromData(request, words, size);
}

} // namespace selk::r0master

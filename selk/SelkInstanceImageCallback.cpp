#include "selk/SelkInstanceImageCallback.h"

#include "selk/SelkErrorCodes.h"
#include "selk/SelkException.h"
#include "selk/SelkIncomingRequest.h"
#include "selk/SelkInstance.h"
#include "selk/SelkU64Json.h"

#include "runtime/platform/HostInputFile.h"

#include <new>

namespace selk::r0master {

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "image words are filled from the bytes in place");

constexpr const char* kInstanceType = "SelkInstanceImage_Callback";
const std::string kReadInfo =
    "{\"description\": \"Callback of image_loadDataPull: reads and returns one chunk of the image.\", \"args\": "
    "{\"end\": {\"description\": \"True for the last callback of this tag: the file is closed (data are still "
    "returned when size is above 0).\", \"type\": \"Boolean\", \"optional\": true, \"defval\": false}, "
    "\"instId\": {\"description\": \"Instance id of the caller of image_loadDataPull.\", \"type\": "
    "\"NumberU64\"}, \"position\": {\"description\": \"Absolute byte position, not aligned to anything; at or "
    "beyond the end an empty result.\", \"type\": \"NumberU64\"}, \"size\": {\"description\": \"Number of "
    "bytes to read, may be 0; position + size may pass the end.\", \"type\": \"NumberU64\"}, \"tag\": "
    "{\"description\": \"The tag given to image_loadDataPull.\", \"type\": \"NumberU64\"}}, \"errors\": "
    "[\"E_unknown_instance_id\", \"E_io_error\", \"E_operation_interrupted\"], \"retval\": {\"description\": "
    "\"The bytes read.\", \"type\": \"ImageReadResult\"}}";

constexpr SelkU64JsonEncodedName kTag("tag");
constexpr SelkU64JsonEncodedName kPosition("position");
constexpr SelkU64JsonEncodedName kSize("size");
constexpr SelkU64JsonEncodedName kEnd("end");
constexpr SelkU64JsonEncodedName kData("data");

const char kReadFailed[] = "Failed to read data";

} // namespace

SelkInstanceImage_Callback::SelkInstanceImage_Callback(SelkInstance* instance) : log_(std::string())
{
    if (instance != nullptr)
        attachTo(*instance);
}

SelkInstanceImage_Callback::~SelkInstanceImage_Callback() = default;

void SelkInstanceImage_Callback::attachTo(SelkInstance& instance)
{
    if (instance_ != nullptr)
        throw SelkInternalError("SelkInstanceImage_Callback already attached to an Selk instance");
    instance_ = &instance;
    log_.setPrefix(instance.getInstanceName());
    instance.getDecoder().registerFunction(this, "image_loadDataRead", &SelkInstanceImage_Callback::image_loadDataRead,
                                           kReadInfo, kInstanceType);
}

uint64_t SelkInstanceImage_Callback::openImage(const std::string& path)
{
    auto file = std::make_unique<kl::platform::HostInputFile>();
    // A pipe or device could block the reader for good.
    if (!file->open(path, true))
        return kInvalidTag;
    files_.push_back(std::move(file));
    return files_.size() - 1;
}

int32_t SelkInstanceImage_Callback::readImageFile(const std::string& path, std::vector<uint64_t>& words, uint64_t& size)
{
    words.clear();
    size = 0;
    kl::platform::HostInputFile file;
    uint64_t bytes = 0;
    if (!file.open(path, true) || !file.size(bytes))
        return E_error_opening_file;
    try {
        words.assign(bytes / 8 + (bytes % 8 != 0 ? 1 : 0), 0);
    } catch (const std::bad_alloc&) {
        return E_io_error;
    }
    size_t got = 0;
    if (bytes != 0 && (!file.readAt(0, words.data(), bytes, got) || got != bytes)) {
        words.clear();
        return E_io_error;
    }
    size = bytes;
    return E_ok;
}

void SelkInstanceImage_Callback::sendError(SelkIncomingRequest& request, int32_t code, const char* message)
{
    instance_->getDecoder().sendResponse(request, request.setError(code, message, std::string()));
}

void SelkInstanceImage_Callback::image_loadDataRead(SelkIncomingRequest& request)
{
    const uint64_t tag = request.getArg<uint64_t>(kTag);
    const uint64_t position = request.getArg<uint64_t>(kPosition);
    const uint64_t size = request.getArg<uint64_t>(kSize);
    bool end = false;
    request.getOptionalArg(kEnd, end);
    if (tag >= files_.size() || files_[tag] == nullptr)
        return sendError(request, E_io_error, kReadFailed);
    if (size > kMaxRead)
        return sendError(request, E_data_size_error, "size must not exceed 16 MiB");
    std::vector<uint64_t> words;
    size_t got = 0;
    if (size != 0) {
        try {
            words.assign(size / 8 + (size % 8 != 0 ? 1 : 0), 0);
        } catch (const std::bad_alloc&) {
            return sendError(request, E_io_error, kReadFailed);
        }
        if (!files_[tag]->readAt(position, words.data(), size, got))
            return sendError(request, E_io_error, kReadFailed);
        words.resize(got / 8 + (got % 8 != 0 ? 1 : 0));
    }
    if (end)
        files_[tag].reset();
    SelkU64JsonEncoder& encoder = request.beginResult();
    {
        SelkU64JsonObjectWriter object = encoder.beginObject();
        object.addMember(kData, words);
        object.addMember(kSize, uint64_t(got));
    }
    instance_->getDecoder().sendResponse(request, request.closeResponse());
}

} // namespace selk::r0master

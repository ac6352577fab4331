#pragma once

#include "selk/SelkDelegate.h"
#include "selk/SelkLog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace selk::r0master {

class SelkIncomingRequest;
class SelkInstance;

// One image loaded through the image functions.
struct ImageMetaInfo {
    static constexpr uint64_t kNone = ~uint64_t(0);
    std::string path;
    bool instanceSideFile = false;
    uint64_t instId = 0;
    uint64_t rawAddr = kNone;
    uint64_t rawSpaceId = kNone;
};

// The owner loads a file of its host or image bytes in a format it recognises.
typedef SelkDelegate<int32_t(const std::string& path)> ImageLoadFileDelegate;
// words: the image bytes, eight per word, little-endian; size: the number of bytes that count.
typedef SelkDelegate<int32_t(const std::vector<uint64_t>& words, uint64_t size)> ImageLoadDataDelegate;

// The image add-on of a target instance: loads images from its host's files, from a request, or pulled
// chunk by chunk from the caller. Raw loads go through the instance's own memory_write; format loads
// go to the owner's delegates.
class SelkInstanceImage {
public:
    // Raw images up to this many bytes go in one memory_write (the most one request may carry).
    static constexpr uint64_t kMaxOneWrite = 0x10400000;
    // Larger raw images go in writes of this size.
    static constexpr uint64_t kWriteChunk = 0x100000;
    // The chunk a pull asks for.
    static constexpr uint64_t kPullChunk = 0x100000;
    // The largest image a pull collects.
    static constexpr uint64_t kMaxPull = 256ull << 20;

    explicit SelkInstanceImage(SelkInstance* instance);
    SelkInstanceImage(const SelkInstanceImage&) = delete;
    SelkInstanceImage& operator=(const SelkInstanceImage&) = delete;

    void attachTo(SelkInstance& instance);
    void setLoadFileDelegate(const ImageLoadFileDelegate& delegate) { loadFile_ = delegate; }
    void setLoadDataDelegate(const ImageLoadDataDelegate& delegate) { loadData_ = delegate; }
    const std::vector<ImageMetaInfo>& getMetaInfoList() const { return images_; }
    // Every delegate bound to the object answers E_not_implemented from now on.
    void dropDelegatesOf(const void* object);

private:
    void image_loadFile(SelkIncomingRequest& request);
    void image_loadData(SelkIncomingRequest& request);
    void image_getMetaInfoList(SelkIncomingRequest& request);
    void image_clearMetaInfoList(SelkIncomingRequest& request);
    void image_loadDataPull(SelkIncomingRequest& request);

    // Reads rawAddr and rawSpaceId: false after answering when only one is given.
    bool readRawArgs(SelkIncomingRequest& request, uint64_t& rawAddr, uint64_t& rawSpaceId, bool& raw);
    void loadFromData(SelkIncomingRequest& request, const std::vector<uint64_t>& words, uint64_t size);
    // The words of the count bytes at offset of an image; false when they cannot be read.
    typedef std::function<bool(uint64_t offset, uint64_t count, const std::vector<uint64_t>*& data)> ChunkSource;
    // Writes the bytes through memory_write and answers.
    void rawWrite(SelkIncomingRequest& request, const std::vector<uint64_t>& words, uint64_t size, uint64_t address,
                  uint64_t spaceId);
    void rawWrite(SelkIncomingRequest& request, uint64_t size, uint64_t address, uint64_t spaceId,
                  const ChunkSource& fill, const std::string& readFailed);
    // E_ok with the image, or the code that ended the pull.
    int32_t pull(uint64_t requester, uint64_t tag, std::vector<uint64_t>& words, uint64_t& size);
    void send(SelkIncomingRequest& request, const std::vector<uint64_t>& words);
    void sendError(SelkIncomingRequest& request, int32_t code, const std::string& message);

    SelkInstance* instance_ = nullptr;
    std::vector<ImageMetaInfo> images_;
    SelkLogChannel log_;
    ImageLoadFileDelegate loadFile_;
    ImageLoadDataDelegate loadData_;
};

} // namespace selk::r0master

#pragma once

#include "runtime/platform/MappedFile.h"

#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace IoT_Halvane_48_NMS {

// The card's image file, mapped into memory one window at a time: windows of at most 2 MiB, aligned to
// the host granularity, of which 16 stay mapped and are reused. Block pointers point into the mapped
// file, so writes through them reach the file without copying. The status tells the outcome of the last
// open, map, unmap or close: 0 success, 1 no image file, -1 failure; the status text keeps the last
// failure's text.
class MMCBackingStore {
public:
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNoImage = 1;
    static constexpr int32_t kFailed = -1;
    static constexpr uint64_t kLargestWindow = 0x200000;
    static constexpr size_t kCachedWindows = 16;

    // fileName: the card's `p_mmc_file`; name: the card's instance path; granularity: the alignment of
    // windows, a multiple of the host page size (the page size when 0).
    MMCBackingStore(const std::string& fileName, const std::string& name, uint64_t granularity = 0);
    ~MMCBackingStore();
    MMCBackingStore(const MMCBackingStore&) = delete;
    MMCBackingStore& operator=(const MMCBackingStore&) = delete;

    // Points `data` at the block of `blockSize` bytes (a power of two) that holds `address`, mapping
    // its window when needed; false with `data` null when it cannot be mapped.
    bool accessBlock(uint64_t address, uint32_t blockSize, uint8_t*& data);

    bool hasImage() const { return hasImage_; }
    uint64_t size() const { return size_; }
    bool readOnly() const { return readOnly_; }
    int32_t status() const { return status_; }
    const std::string& statusText() const { return statusText_; }
    const std::string& name() const { return name_; }
    uint64_t windowSize() const { return windowSize_; }
    uint64_t windowBase() const { return windowBase_; }
    uint64_t windowLength() const { return windowLength_; }
    size_t mappedWindows() const { return windows_.size(); }

private:
    struct Window {
        uint8_t* view;
        uint64_t length;
    };
    using WindowCache = std::map<uint64_t, Window>;

    int32_t openImage();
    bool mapWindow(uint64_t offset);
    bool unmapWindow(WindowCache::iterator entry);
    int32_t closeImage();
    void clearCurrentWindow();

    std::string name_;
    std::string fileName_;
    bool hasImage_ = false;
    uint64_t size_ = 0;
    kl::platform::MappedFile file_;
    uint8_t* view_ = nullptr;
    uint64_t windowBase_ = 0;
    uint64_t windowLength_ = 0;
    uint64_t windowSize_ = 0;
    uint64_t windowMask_ = 0;
    uint64_t granularity_ = 0;
    uint64_t granularityMask_ = 0;
    std::string statusText_;
    int32_t status_ = kOk;
    bool readOnly_ = false;
    WindowCache windows_;
    // Picks the window to drop when the cache is full; seeded 0 so runs repeat.
    std::minstd_rand victims_{0};
};

} // namespace IoT_Halvane_48_NMS
